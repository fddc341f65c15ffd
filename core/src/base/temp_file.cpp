#include "zumrek/core/base/temp_file.h"

#include <sodium.h>

#include <algorithm>

#include "base/ascii.h"
#include "zumrek/os/path.h"

namespace zumrek {

std::string temp_file_name() {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Idempotent and thread-safe; -1 only when the system has no randomness at all, and then
  // randombytes aborts rather than hand out a predictable name.
  [[maybe_unused]] const int ready = sodium_init();
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += alphabet[randombytes_uniform(sizeof alphabet - 1)];
  return name;
}

bool is_temp_file_name(std::string_view name) {
  if (name.size() != 10 || !name.starts_with(".tmp")) return false;
  return std::all_of(name.begin() + 4, name.end(), is_ascii_alnum);
}

TempPath::~TempPath() {
  if (!path_.empty()) (void)os::delete_file(path_);
}

TempPath& TempPath::operator=(TempPath&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) (void)os::delete_file(path_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Result<NewTempFile> create_temp_file(std::string_view folder) {
  constexpr int kAttempts = 8;
  os::SysError last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path = os::path_join(folder, temp_file_name());
    // Marked temporary: the mark tells a temporary file of this program's from anyone else's
    // of the same form.
    auto h = os::create_file(path, os::GENERIC_WRITE, 0, os::CREATE_NEW,
                             os::FILE_FLAG_OPEN_REPARSE_POINT | os::FILE_ATTRIBUTE_TEMPORARY);
    if (h) return NewTempFile{TempPath(std::move(path)), std::move(*h)};
    last = h.error();
    if (!is_existing(last)) break;
  }
  return fail(std::move(last));
}

Result<TempPath> write_temp_file(std::string_view folder, std::span<const std::uint8_t> bytes) {
  auto temp = ZUMREK_TRY(create_temp_file(folder));
  ZUMREK_TRY_SYS(os::write_file(temp.handle, bytes));
  ZUMREK_TRY_SYS(os::flush_file(temp.handle));
  // The file is used by name from here on; its handle has done its work.
  ZUMREK_TRY_SYS(temp.handle.close());
  return std::move(temp.path);
}

os::Expected<void, PersistError> persist(TempPath temp, std::string_view target, bool replace) {
  auto moved = os::move_file(temp.path(), target, replace ? os::MOVEFILE_REPLACE_EXISTING : 0);
  if (!moved) return std::unexpected(PersistError{system_error(moved.error()), std::move(temp)});
  temp.release();
  // In place, the file is no temporary one any more; a failure leaves only the mark on it.
  (void)os::set_file_attributes(target, os::FILE_ATTRIBUTE_NORMAL);
  return {};
}

}  // namespace zumrek
