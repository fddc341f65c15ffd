#include "testkit/drive.h"

#include <stdexcept>

#include "zumrek/os/path.h"

namespace zumrek::testkit {

MappedDrive::MappedDrive(char letter) : letter_(letter) {
  if (!os::map_drive(letter, dir_.path().string())) throw std::runtime_error("map_drive failed");
}

MappedDrive::~MappedDrive() { os::unmap_drive(letter_); }

std::string MappedDrive::win(std::string_view relative) const {
  std::string out;
  out += letter_;
  out += ":\\";
  out += relative;
  return out;
}

}  // namespace zumrek::testkit
