#pragma once
// Shared helpers of the fixtures; each fixture has its own header beside this one.
#include <filesystem>
#include <string>

namespace zumrek::testkit {

// A fresh empty folder under the system's temporary folder, removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zumrek::testkit
