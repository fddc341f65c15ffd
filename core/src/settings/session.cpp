#include "zumrek/core/settings/session.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "base/json_reader.h"
#include "zumrek/os/file.h"
#include "zumrek/os/path.h"
#include "zumrek/os/protect.h"

namespace zumrek {
namespace {

constexpr json::Field kSavedFields[] = {
    json::field<&Saved::refreshToken>("refreshToken"),
    json::field<&Saved::channel>("channel"),
};
constexpr json::Form kSavedForm{"Saved", json::UnknownKeys::Refuse, true, kSavedFields};

constexpr std::uint32_t kShareAll = os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE;

// Every failure reaches the caller as the one message; what went wrong is dropped, so that no
// part of the file (or of the token) can travel in an error.
std::unexpected<Error> failed() { return fail(std::string(kSessionFailed)); }

bool acceptable_path(std::string_view path) {
  if (!os::path_is_absolute(path) || !os::path_file_name(path)) return false;
  const auto comps = os::path_components(path);
  return std::none_of(comps.begin(), comps.end(),
                      [](const os::Component& c) { return c.kind == os::ComponentKind::ParentDir; });
}

bool same_components(std::string_view a, std::string_view b) {
  const auto ca = os::path_components(a);
  const auto cb = os::path_components(b);
  return std::equal(ca.begin(), ca.end(), cb.begin(), cb.end(), [](const os::Component& x, const os::Component& y) {
    return x.kind == y.kind && x.text == y.text;
  });
}

// The entry's own attributes, a link at its end not followed; the query handle is closed at once.
os::SysResult<std::uint32_t> own_attributes(const std::string& entry) {
  auto h = os::create_file(entry, 0, kShareAll, os::OPEN_EXISTING,
                           os::FILE_FLAG_BACKUP_SEMANTICS | os::FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) {
    const auto code = h.error().code;
    if (code == os::ERROR_ACCESS_DENIED || code == os::ERROR_SHARING_VIOLATION) return os::file_attributes(entry);
    return std::unexpected(h.error());
  }
  return ZUMREK_TRY(os::file_information(*h)).attributes;
}

bool token_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }

// Absent, a plain file at the path, or an error, from a walk of the path root first.
Result<bool> walk(std::string_view path) {
  const std::vector<std::string> entries = os::ancestor_paths(path);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!os::path_is_absolute(*it)) continue;
    auto attrs = own_attributes(*it);
    if (!attrs) {
      if (is_not_found(attrs.error())) return false;
      return failed();
    }
    if (*attrs & os::FILE_ATTRIBUTE_REPARSE_POINT) return failed();
    const bool is_dir = *attrs & os::FILE_ATTRIBUTE_DIRECTORY;
    if (same_components(*it, path) ? is_dir : !is_dir) return failed();
  }
  return true;
}

// The whole file, never more than one byte over the largest size.
Result<std::vector<std::uint8_t>> read_capped(std::string_view path) {
  auto h = os::create_file(path, os::GENERIC_READ, kShareAll, os::OPEN_EXISTING, 0);
  if (!h) return failed();
  std::vector<std::uint8_t> bytes(kSessionMaxSize + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    auto n = os::read_file(*h, std::span(bytes).subspan(got));
    if (!n) return failed();
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

Result<Saved> parse_saved(std::string_view document) {
  return json::parse_record_document<Saved, kSavedForm>(document);
}

bool is_valid_saved(const Saved& saved) {
  return saved.refreshToken.size() == 43 &&
         std::all_of(saved.refreshToken.begin(), saved.refreshToken.end(), token_char) &&
         (saved.channel == "rc" || saved.channel == "beta");
}

Result<std::optional<Saved>> read_session(std::string_view path) {
  if (!acceptable_path(path)) return failed();
  const bool present = ZUMREK_TRY(walk(path));
  if (!present) return std::optional<Saved>();

  const std::vector<std::uint8_t> file = ZUMREK_TRY(read_capped(path));
  if (file.size() > kSessionMaxSize || file.size() < kSessionHeader.size()) return failed();
  if (!std::equal(kSessionHeader.begin(), kSessionHeader.end(), file.begin(),
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
    return failed();

  std::optional<Saved> saved;
  {
    // The system's output is copied into a buffer of our own and wiped; the copy is wiped
    // once it has been read.
    auto plain = os::unprotect_for_user(std::span(file).subspan(kSessionHeader.size()));
    if (!plain) return failed();
    os::SecretBytes copy(plain->size());
    if (plain->size() != 0) std::memcpy(copy.bytes().data(), plain->bytes().data(), plain->size());
    plain->wipe();
    auto parsed = parse_saved(std::string_view(reinterpret_cast<const char*>(copy.bytes().data()), copy.size()));
    if (!parsed || !is_valid_saved(*parsed)) return failed();
    saved = std::move(*parsed);
  }
  return saved;
}

Result<void> delete_session(std::string_view path) {
  std::optional<Saved> session = ZUMREK_TRY(read_session(path));
  if (!session) return {};
  session.reset();
  // The layer's delete takes a read-only file too.
  if (!os::delete_file(path)) return failed();
  return {};
}

}  // namespace zumrek
