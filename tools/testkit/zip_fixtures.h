#pragma once
// ZIP archives written byte by byte, so a test can have exactly the fault it needs: another
// method, the encryption flag, a wrong CRC, a size that lies, ZIP64 records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zumrek::testkit {

struct ZipEntry {
  enum class Method { stored, deflated, bzip2_id };

  std::string name;
  std::string data;
  Method method = Method::deflated;
  bool encrypted = false;                      // traditional encryption flag (the data is left as it is)
  bool aes = false;                            // method 99 with an AES extra field
  std::optional<std::uint32_t> crc;            // instead of the data's own CRC-32
  std::optional<std::uint64_t> declared_size;  // uncompressed size written in both headers
  std::uint32_t unix_mode = 0100644;           // made by Unix, with this mode

  static ZipEntry file(std::string name, std::string data) {
    ZipEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
  }
};

// An archive of `entries`; with `zip64` every size and offset is in ZIP64 fields and the
// ZIP64 end records are written.
std::string make_zip(const std::vector<ZipEntry>& entries, bool zip64 = false);

struct ZipFixture {
  std::string name;  // what it shows, e.g. "stored", "wrong-crc"
  std::string bytes;
};

// One archive of each kind, each holding `launcher` as "Zumrek.exe" (or under the name the
// fixture is about) beside another small file.
std::vector<ZipFixture> zip_fixtures(const std::string& launcher);

}  // namespace zumrek::testkit
