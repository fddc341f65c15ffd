#include "resolve.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <optional>

namespace zumrek::os {
namespace {

struct HeldEntry {
  std::uint64_t id;
  std::string host;
  int fd;  // owned by the HeldDirectory; the table only borrows it
};

// The folders held open in this process. It is the layer's answer to a Windows handle without
// delete sharing, so it is process-wide by nature.
struct HeldTable {
  std::mutex mu;
  std::uint64_t next = 1;
  std::vector<HeldEntry> entries;
};

HeldTable& held() {
  static HeldTable table;
  return table;
}

bool is_below(const std::string& host, const std::string& folder) {
  if (folder == "/") return true;
  return host.size() >= folder.size() && host.compare(0, folder.size(), folder) == 0 &&
         (host.size() == folder.size() || host[folder.size()] == '/');
}

// A duplicate of the deepest held descriptor at or above `host`, with its host path.
std::optional<std::pair<UniqueFd, std::string>> deepest_held(const std::string& host) {
  HeldTable& t = held();
  std::lock_guard lock(t.mu);
  const HeldEntry* best = nullptr;
  for (const HeldEntry& e : t.entries) {
    if (!is_below(host, e.host)) continue;
    // The longest folder wins; among equals the latest holder.
    if (!best || e.host.size() >= best->host.size()) best = &e;
  }
  if (!best) return std::nullopt;
  int fd = ::fcntl(best->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return std::pair{UniqueFd(fd), best->host};
}

SysError path_error(int err, const std::string& what) {
  // A folder on the way is missing or is no folder: the path, not the file, is not found.
  if (err == ENOENT || err == ENOTDIR) return sys_error(ERROR_PATH_NOT_FOUND, sys_error_from_errno(err, what).text);
  return sys_error_from_errno(err, what);
}

}  // namespace

std::uint64_t register_held(const std::string& host, int fd) {
  HeldTable& t = held();
  std::lock_guard lock(t.mu);
  std::uint64_t id = t.next++;
  t.entries.push_back({id, host, fd});
  return id;
}

void unregister_held(std::uint64_t id) {
  HeldTable& t = held();
  std::lock_guard lock(t.mu);
  std::erase_if(t.entries, [&](const HeldEntry& e) { return e.id == id; });
}

SysResult<Resolved> resolve(std::string_view windows_path) {
  const HostPath hp = ZUMREK_TRY(host_path_of(windows_path));
  Resolved out;
  out.host = hp.full();

  if (auto h = deepest_held(out.host)) {
    auto& [fd, folder] = *h;
    std::vector<std::string> rest;
    std::string_view tail = std::string_view(out.host).substr(folder == "/" ? 0 : folder.size());
    std::size_t i = 0;
    while (i < tail.size()) {
      std::size_t end = tail.find('/', i);
      if (end == std::string_view::npos) end = tail.size();
      if (end > i) rest.emplace_back(tail.substr(i, end - i));
      i = end + 1;
    }
    UniqueFd cur = std::move(fd);
    for (std::size_t k = 0; k + 1 < rest.size(); ++k) {
      int next = ::openat(cur.get(), rest[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        int err = errno;
        struct stat st;
        if (::fstatat(cur.get(), rest[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
          std::string text = out.host;
          text.append(": a link below a held folder is not followed: ").append(rest[k]);
          return std::unexpected(sys_error(ERROR_CANT_RESOLVE_FILENAME, std::move(text)));
        }
        return std::unexpected(path_error(err, out.host));
      }
      cur.reset(next);
    }
    out.dir = std::move(cur);
    out.name = rest.empty() ? "." : rest.back();
    return out;
  }

  if (hp.names.empty()) {
    int fd = ::open(hp.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(path_error(errno, hp.root));
    out.dir.reset(fd);
    out.name.push_back('.');  // (assigning "." trips a false -Wrestrict in GCC 12)
    return out;
  }
  HostPath parent{hp.root, hp.names};
  parent.names.pop_back();
  std::string parent_host = parent.full();
  int fd = ::open(parent_host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(path_error(errno, out.host));
  out.dir.reset(fd);
  out.name = hp.names.back();
  return out;
}

}  // namespace zumrek::os
