/*
 * Reads a file up to a byte limit, and creates a folder together with its missing parents.
 */
#include "zumrek/core/base/files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "zumrek/os/file.h"
#include "zumrek/os/path.h"

namespace zumrek {

os::SysResult<std::string> read_bytes(std::string_view path, std::size_t cap) {
  auto h = os::create_file(path, os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE,
                           os::OPEN_EXISTING, 0);
  if (!h) return std::unexpected(std::move(h.error()));
  std::string out;
  std::array<std::uint8_t, 65536> buf;
  while (out.size() < cap) {
    // The last request shrinks to what the cap leaves: with a cap of 100000, 65536 bytes are asked
    // for first and, after a full read, 34464 next. A longer file comes back cut, without an
    // error.
    const std::size_t want = std::min(buf.size(), cap - out.size());
    auto n = ZUMREK_TRY(os::read_file(*h, std::span(buf).first(want)));
    if (n == 0) break;
    out.append(reinterpret_cast<const char*>(buf.data()), n);
  }
  return out;
}

Result<void> create_folders(std::string_view folder) {
  std::vector<std::string> levels = os::ancestor_paths(folder);
  std::reverse(levels.begin(), levels.end());
  for (const std::string& level : levels) {
    if (!os::path_parent(level)) continue;  // a root is not made
    auto made = os::create_directory(level);
    // A level that already exists counts as made, so repeating the call succeeds.
    if (!made && !is_existing(made.error())) return fail(std::move(made.error()));
  }
  return {};
}

}  // namespace zumrek
