#pragma once
// The temporary-file facility: files named ".tmp" and six random letters or digits, created
// new in the folder of their target, deleted unless they are renamed into place.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zumrek/core/base/error.h"
#include "zumrek/os/file.h"

namespace zumrek {

// ".tmp" followed by six random letters or digits, no extension.
std::string temp_file_name();
// Whether `name` has the form of temp_file_name: ".tmp" and exactly six ASCII letters or digits.
bool is_temp_file_name(std::string_view name);

// The path of a temporary file that this program created. Dropping it deletes the file, unless
// it was persisted (renamed into place) or released.
class TempPath {
 public:
  TempPath() = default;
  explicit TempPath(std::string path) : path_(std::move(path)) {}
  ~TempPath();
  TempPath(TempPath&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempPath& operator=(TempPath&& other) noexcept;
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;

  const std::string& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  // Gives up ownership: the file is no longer deleted.
  std::string release() { return std::exchange(path_, {}); }

 private:
  std::string path_;
};

struct NewTempFile {
  TempPath path;
  os::Handle handle;  // written through; no sharing
};

// Creates a new temporary file in `folder`, exclusively (an existing file is never opened; a
// taken name is retried with another a few times).
Result<NewTempFile> create_temp_file(std::string_view folder);

// A new temporary file in `folder` holding `bytes`, flushed and closed; on failure it is gone.
Result<TempPath> write_temp_file(std::string_view folder, std::span<const std::uint8_t> bytes);

// A failed rename: the error, and the temporary file, which is deleted when this goes.
struct PersistError {
  Error error;
  TempPath temp;
};

// Renames the temporary file to `target` (in the same folder): without replacing an existing
// target, or replacing it. On failure the temporary path comes back with the error.
os::Expected<void, PersistError> persist(TempPath temp, std::string_view target, bool replace);

}  // namespace zumrek
