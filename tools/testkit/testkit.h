#pragma once
// Shared helpers of the fixtures; each fixture has its own header beside this one.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zumrek::testkit {

// The whole content of a host file; throws when it cannot be read.
std::string read_host_file(const std::filesystem::path& p);
// Writes a host file whole, making its folders; throws when it cannot be written.
void write_host_file(const std::filesystem::path& p, const std::string& data);

// Writes each (name, bytes) as "seed-<name>" into `dir` (a fuzz target's seed corpus); false
// when one of them could not be written.
bool write_seed_files(const std::filesystem::path& dir, const std::vector<std::pair<std::string, std::string>>& seeds);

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
