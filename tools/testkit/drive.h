#pragma once
// A drive mapped to a fresh temporary folder for one test, unmapped when it goes.
#include <filesystem>
#include <string>
#include <string_view>

#include "testkit/testkit.h"

namespace zumrek::testkit {

class MappedDrive {
 public:
  explicit MappedDrive(char letter = 'C');
  ~MappedDrive();
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;

  // The host folder behind the drive's root.
  const std::filesystem::path& host() const { return dir_.path(); }
  // The host path of a Windows path relative to the root: host("A/B") for C:\A\B.
  std::filesystem::path host(std::string_view relative) const { return dir_.path() / relative; }
  // The Windows path of a relative one: win("A\\B") -> "C:\\A\\B".
  std::string win(std::string_view relative = "") const;

 private:
  TempDir dir_;
  char letter_;
};

}  // namespace zumrek::testkit
