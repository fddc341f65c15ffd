#include "zumrek/os/path.h"

#include <array>
#include <mutex>

#include "resolve.h"
#include "utf8.h"

namespace zumrek::os {
namespace {

bool is_sep(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Length of the text up to the next separator (or the end) from `pos`.
std::size_t until_sep(std::string_view s, std::size_t pos, bool verbatim) {
  std::size_t i = pos;
  while (i < s.size() && !is_sep(s[i], verbatim)) ++i;
  return i;
}

// The end of "server\share" read from `pos`: after the share name.
std::size_t server_share_end(std::string_view s, std::size_t pos, bool verbatim) {
  std::size_t end = until_sep(s, pos, verbatim);
  if (end < s.size()) end = until_sep(s, end + 1, verbatim);
  return end;
}

struct Parsed {
  std::optional<PathPrefix> prefix;
  std::size_t prefix_len = 0;
  bool physical_root = false;
  std::size_t body = 0;  // where the names start
};

Parsed parse(std::string_view s) {
  Parsed p;
  if (s.size() >= 4 && s.substr(0, 4) == R"(\\?\)") {
    std::string_view rest = s.substr(4);
    if (rest.size() >= 4 && rest.substr(0, 4) == R"(UNC\)") {
      std::size_t end = server_share_end(s, 8, true);
      p.prefix = PathPrefix{PrefixKind::VerbatimUnc, s.substr(0, end)};
    } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || rest[2] == '\\')) {
      p.prefix = PathPrefix{PrefixKind::VerbatimDisk, s.substr(0, 6), upper(rest[0])};
    } else {
      std::size_t end = until_sep(s, 4, true);
      p.prefix = PathPrefix{PrefixKind::Verbatim, s.substr(0, end)};
    }
  } else if (s.size() >= 4 && is_sep(s[0], false) && is_sep(s[1], false) && s[2] == '.' && is_sep(s[3], false)) {
    std::size_t end = until_sep(s, 4, false);
    p.prefix = PathPrefix{PrefixKind::Device, s.substr(0, end)};
  } else if (s.size() >= 3 && is_sep(s[0], false) && is_sep(s[1], false) && !is_sep(s[2], false)) {
    std::size_t end = server_share_end(s, 2, false);
    p.prefix = PathPrefix{PrefixKind::Unc, s.substr(0, end)};
  } else if (s.size() >= 2 && is_letter(s[0]) && s[1] == ':') {
    p.prefix = PathPrefix{PrefixKind::Disk, s.substr(0, 2), upper(s[0])};
  }
  p.prefix_len = p.prefix ? p.prefix->text.size() : 0;
  bool verbatim = p.prefix && p.prefix->verbatim();
  p.physical_root = p.prefix_len < s.size() && is_sep(s[p.prefix_len], verbatim);
  p.body = p.prefix_len + (p.physical_root ? 1 : 0);
  return p;
}

}  // namespace

std::optional<PathPrefix> path_prefix(std::string_view path) { return parse(path).prefix; }

std::vector<Component> path_components(std::string_view path) {
  Parsed p = parse(path);
  bool verbatim = p.prefix && p.prefix->verbatim();
  std::vector<Component> out;
  if (p.prefix) out.push_back({ComponentKind::Prefix, p.prefix->text, 0});
  if (p.physical_root) {
    out.push_back({ComponentKind::RootDir, path.substr(p.prefix_len, 1), p.prefix_len});
  } else if (p.prefix && p.prefix->implicit_root() && !verbatim) {
    out.push_back({ComponentKind::RootDir, std::string_view(), p.prefix_len});
  }
  bool leading_relative = !p.prefix && !p.physical_root;
  std::size_t i = p.body;
  bool first = true;
  while (i < path.size()) {
    std::size_t end = until_sep(path, i, verbatim);
    std::string_view name = path.substr(i, end - i);
    if (!name.empty()) {
      if (name == ".") {
        if (verbatim || (leading_relative && first)) out.push_back({ComponentKind::CurDir, name, i});
      } else if (name == "..") {
        out.push_back({ComponentKind::ParentDir, name, i});
      } else {
        out.push_back({ComponentKind::Normal, name, i});
      }
      first = false;
    }
    i = end + 1;
  }
  return out;
}

bool path_has_root(std::string_view path) {
  Parsed p = parse(path);
  return p.physical_root || (p.prefix && p.prefix->implicit_root());
}

bool path_is_absolute(std::string_view path) { return path_prefix(path).has_value() && path_has_root(path); }

std::optional<std::string_view> path_file_name(std::string_view path) {
  auto comps = path_components(path);
  if (comps.empty() || comps.back().kind != ComponentKind::Normal) return std::nullopt;
  return comps.back().text;
}

std::optional<std::string> path_parent(std::string_view path) {
  auto comps = path_components(path);
  if (comps.empty()) return std::nullopt;
  const Component& last = comps.back();
  if (last.kind != ComponentKind::Normal && last.kind != ComponentKind::CurDir && last.kind != ComponentKind::ParentDir)
    return std::nullopt;
  Parsed p = parse(path);
  bool verbatim = p.prefix && p.prefix->verbatim();
  std::size_t end = last.offset;
  while (end > p.body && is_sep(path[end - 1], verbatim)) --end;
  return std::string(path.substr(0, end));
}

std::vector<std::string> ancestor_paths(std::string_view path) {
  std::vector<std::string> out;
  std::optional<std::string> cur(std::in_place, path);
  while (cur) {
    out.push_back(*cur);
    cur = path_parent(*cur);
  }
  return out;
}

std::string path_join(std::string_view base, std::string_view name) {
  if (name.empty()) return std::string(base);
  Parsed n = parse(name);
  if (n.prefix) return std::string(name);
  if (n.physical_root) {
    auto bp = path_prefix(base);
    return std::string(bp ? bp->text : std::string_view()) + std::string(name);
  }
  if (base.empty()) return std::string(name);
  Parsed b = parse(base);
  bool verbatim = b.prefix && b.prefix->verbatim();
  std::string out(base);
  // C: joined with x is the drive-relative C:x, as Windows has it.
  bool bare_disk = b.prefix && b.prefix->kind == PrefixKind::Disk && base.size() == 2;
  if (!bare_disk && !is_sep(base.back(), verbatim)) out += '\\';
  out += name;
  return out;
}

// ---- drive mapping ----

namespace {

struct DriveTable {
  std::mutex mu;
  std::array<std::optional<std::string>, 26> host;
  DriveTable() { host['Z' - 'A'] = "/"; }
};

DriveTable& drives() {
  static DriveTable table;
  return table;
}

std::optional<std::string> drive_host(char letter) {
  DriveTable& t = drives();
  std::lock_guard lock(t.mu);
  return t.host[static_cast<std::size_t>(letter - 'A')];
}

// "/a//b/" -> "/a/b"; "/" stays.
std::string normalise_host(std::string_view p) {
  std::string out;
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

SysResult<void> map_drive(char letter, std::string_view host_dir) {
  if (!is_letter(letter) || host_dir.empty() || host_dir.front() != '/')
    return std::unexpected(sys_error(ERROR_INVALID_PARAMETER, "map_drive: needs a letter and an absolute host folder"));
  DriveTable& t = drives();
  std::lock_guard lock(t.mu);
  t.host[static_cast<std::size_t>(upper(letter) - 'A')] = normalise_host(host_dir);
  return {};
}

void unmap_drive(char letter) {
  if (!is_letter(letter)) return;
  DriveTable& t = drives();
  std::lock_guard lock(t.mu);
  t.host[static_cast<std::size_t>(upper(letter) - 'A')].reset();
}

SysResult<HostPath> host_path_of(std::string_view windows_path) {
  const std::string what = "path " + std::string(windows_path);
  if (windows_path.find('\0') != std::string_view::npos)
    return std::unexpected(sys_error(ERROR_INVALID_NAME, what + ": holds a NUL"));
  if (!utf8_valid(windows_path)) return std::unexpected(sys_error(ERROR_INVALID_NAME, what + ": not valid UTF-8"));
  auto prefix = path_prefix(windows_path);
  if (!path_is_absolute(windows_path) || !prefix)
    return std::unexpected(sys_error(ERROR_INVALID_NAME, what + ": not an absolute path"));
  if (prefix->kind != PrefixKind::Disk && prefix->kind != PrefixKind::VerbatimDisk)
    return std::unexpected(sys_error(ERROR_PATH_NOT_FOUND, what + ": no such drive or share on this host"));
  auto root = drive_host(prefix->drive);
  if (!root) return std::unexpected(sys_error(ERROR_PATH_NOT_FOUND, what + ": the drive is not mapped"));
  std::vector<std::string_view> names;
  for (const Component& c : path_components(windows_path)) {
    switch (c.kind) {
      case ComponentKind::Prefix:
      case ComponentKind::RootDir:
      case ComponentKind::CurDir: break;
      case ComponentKind::ParentDir:
        if (prefix->verbatim())
          return std::unexpected(sys_error(ERROR_INVALID_NAME, what + ": \"..\" cannot be a host name"));
        if (!names.empty()) names.pop_back();
        break;
      case ComponentKind::Normal:
        if (c.text.find('/') != std::string_view::npos)
          return std::unexpected(sys_error(ERROR_INVALID_NAME, what + ": a name holds '/'"));
        names.push_back(c.text);
        break;
    }
  }
  HostPath out{*root, {}};
  for (std::string_view n : names) out.names.emplace_back(n);
  return out;
}

std::string HostPath::full() const {
  std::string out = root;
  for (const std::string& n : names) {
    if (out.back() != '/') out += '/';
    out += n;
  }
  return out;
}

SysResult<std::string> to_host(std::string_view windows_path) { return ZUMREK_TRY(host_path_of(windows_path)).full(); }

SysResult<std::string> from_host(std::string_view host_path) {
  const std::string what = "host path " + std::string(host_path);
  if (host_path.empty() || host_path.front() != '/')
    return std::unexpected(sys_error(ERROR_INVALID_NAME, what + ": not absolute"));
  if (!utf8_valid(host_path)) return std::unexpected(sys_error(ERROR_INVALID_NAME, what + ": not valid UTF-8"));
  if (host_path.find('\\') != std::string_view::npos)
    return std::unexpected(sys_error(ERROR_INVALID_NAME, what + ": a name holds '\\'"));
  std::string host = normalise_host(host_path);
  char best = 0;
  std::size_t best_len = 0;
  {
    DriveTable& t = drives();
    std::lock_guard lock(t.mu);
    for (std::size_t i = 0; i < t.host.size(); ++i) {
      const auto& root = t.host[i];
      if (!root) continue;
      bool under =
          *root == "/" || host == *root ||
          (host.size() > root->size() && host.compare(0, root->size(), *root) == 0 && host[root->size()] == '/');
      if (!under) continue;
      std::size_t len = *root == "/" ? 0 : root->size();
      if (!best || len > best_len) {
        best = static_cast<char>('A' + i);
        best_len = len;
      }
    }
  }
  if (!best) return std::unexpected(sys_error(ERROR_PATH_NOT_FOUND, what + ": on no mapped drive"));
  std::string out;
  out += best;
  out += ":\\";
  std::string_view rest = std::string_view(host).substr(best_len);
  bool first = true;
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t end = rest.find('/', i);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view name = rest.substr(i, end - i);
    if (!name.empty() && name != ".") {
      if (name == "..") return std::unexpected(sys_error(ERROR_INVALID_NAME, what + ": holds \"..\""));
      if (!first) out += '\\';
      out += name;
      first = false;
    }
    i = end + 1;
  }
  return out;
}

}  // namespace zumrek::os
