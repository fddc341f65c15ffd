/*
 * Assembles ZIP archives in memory and derives a set of test archives from one launcher.
 * make_zip() writes each entry's local header and data to the output while it gathers the matching
 * central directory records in a second string, which is appended once the last entry is out. Both
 * headers are filled from the same computed values, so an overridden CRC or size is the same in
 * both. zip_fixtures() alters a copy of one base entry per archive and passes it to make_zip().
 */
#include "testkit/zip_fixtures.h"

#include <zlib.h>

#include <stdexcept>

namespace zumrek::testkit {

namespace {

// ZIP numbers are little-endian, whatever the host's order: 0x9901 goes out as 01 99. Bits above
// the low 16 are dropped.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Negative window bits give a bare deflate stream without zlib header or checksum, which is the
// form ZIP method 8 holds.
std::string raw_deflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // deflateBound() gives room for the worst case, so a single deflate() call with Z_FINISH can
  // complete the stream; the string is cut to the real length afterwards.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Checked only after deflateEnd(), so the stream's memory is released before a throw.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

constexpr std::uint32_t kMax32 = 0xffffffff;

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries, bool zip64) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    // Only `deflated` is compressed. With bzip2_id the plain bytes are written under method number
    // 12.
    const std::string packed = e.method == ZipEntry::Method::deflated ? raw_deflate(e.data) : e.data;
    const std::uint32_t crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    // Only the uncompressed size can be overridden; packed_size stays true, so the next header is
    // still found where the data ends.
    const std::uint64_t size = e.declared_size.value_or(e.data.size());
    const std::uint64_t packed_size = packed.size();
    std::uint32_t method = e.method == ZipEntry::Method::stored ? 0 : e.method == ZipEntry::Method::deflated ? 8 : 12;
    std::uint32_t flags = 0;
    std::string extra_aes;
    if (e.encrypted || e.aes) flags |= 1;
    if (e.aes) {
      put16(extra_aes, 0x9901);
      // Seven bytes follow: version 2, vendor 2, key strength 1, real method 2.
      put16(extra_aes, 7);
      put16(extra_aes, 2);  // AE-2
      extra_aes += "AE";
      extra_aes.push_back(3);  // AES-256
      // The real method moves in here before the headers' method becomes 99; the other order would
      // lose it.
      put16(extra_aes, method);
      method = 99;
    }
    const std::uint32_t needed = zip64 ? 45 : 20;
    // Taken before the local header is appended, as the central record must point at that header's
    // first byte.
    const std::uint64_t offset = out.size();

    std::string local_extra = extra_aes;
    if (zip64) {
      put16(local_extra, 0x0001);
      // Two 8-byte values here; the central record has 24 bytes because it adds the offset. The
      // order of the values is fixed by the format.
      put16(local_extra, 16);
      put64(local_extra, size);
      put64(local_extra, packed_size);
    }
    put32(out, 0x04034b50);
    put16(out, needed);
    put16(out, flags);
    put16(out, method);
    put16(out, 0);     // time
    put16(out, 0x21);  // 1980-01-01
    put32(out, crc);
    put32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(packed_size));
    put32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(size));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(local_extra.size()));
    out += e.name;
    out += local_extra;
    out += packed;

    std::string central_extra = extra_aes;
    if (zip64) {
      put16(central_extra, 0x0001);
      put16(central_extra, 24);
      put64(central_extra, size);
      put64(central_extra, packed_size);
      put64(central_extra, offset);
    }
    put32(central, 0x02014b50);
    // The high byte 3 marks the upper half of the external attributes as a Unix mode; with version
    // 20 the field is 0x0314.
    put16(central, (3u << 8) | needed);  // made by Unix
    put16(central, needed);
    put16(central, flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, zip64 ? kMax32 : static_cast<std::uint32_t>(packed_size));
    put32(central, zip64 ? kMax32 : static_cast<std::uint32_t>(size));
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, static_cast<std::uint32_t>(central_extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // Mode 0100644 is 0x81A4, so the field becomes 0x81A40000.
    put32(central, e.unix_mode << 16);
    put32(central, zip64 ? kMax32 : static_cast<std::uint32_t>(offset));
    central += e.name;
    central += central_extra;
  }
  const std::uint64_t central_offset = out.size();
  out += central;
  const std::uint64_t count = entries.size();
  if (zip64) {
    // Kept for the locator, which must give the position of the record that starts here.
    const std::uint64_t end64 = out.size();
    put32(out, 0x06064b50);
    // The length counts what follows this field: 2+2+4+4+8+8+8+8 = 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, central.size());
    put64(out, central_offset);
    put32(out, 0x07064b50);  // locator
    put32(out, 0);
    put64(out, end64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // All ones in a count, size or offset tells a reader to take the value from the ZIP64 record
  // instead.
  put16(out, zip64 ? 0xffff : static_cast<std::uint32_t>(count));
  put16(out, zip64 ? 0xffff : static_cast<std::uint32_t>(count));
  put32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(central.size()));
  put32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(central_offset));
  put16(out, 0);
  return out;
}

std::vector<ZipFixture> zip_fixtures(const std::string& launcher) {
  using M = ZipEntry::Method;
  const ZipEntry other = ZipEntry::file("readme.txt", "other entries are not checked\n");
  // The launcher comes second, so its local header is never at offset 0 and a reader has to use
  // the recorded offset.
  auto with = [&](ZipEntry launcher_entry, bool zip64 = false) {
    return make_zip({other, std::move(launcher_entry)}, zip64);
  };
  const ZipEntry base = ZipEntry::file("Zumrek.exe", launcher);
  std::vector<ZipFixture> out;
  // Each change works on a fresh copy of `base`, so no alteration carries over into the next
  // archive.
  auto variant = [&](std::string name, auto change, bool zip64 = false) {
    ZipEntry e = base;
    change(e);
    out.push_back({std::move(name), with(std::move(e), zip64)});
  };
  variant("stored", [](ZipEntry& e) { e.method = M::stored; });
  variant("deflated", [](ZipEntry&) {});
  variant("other-method", [](ZipEntry& e) { e.method = M::bzip2_id; });
  variant("encrypted", [](ZipEntry& e) { e.encrypted = true; });
  variant("aes", [](ZipEntry& e) { e.aes = true; });
  variant("wrong-crc", [](ZipEntry& e) { e.crc = 0x12345678; });
  variant("in-folder", [](ZipEntry& e) { e.name = "bin/Zumrek.exe"; });
  variant("case-different", [](ZipEntry& e) { e.name = "zumrek.exe"; });
  // Stored, so the launcher's bytes stand unpacked where a link's target would be; 0120777 is the
  // mode of a symbolic link.
  variant("symlink", [](ZipEntry& e) {
    e.method = M::stored;
    e.unix_mode = 0120777;
  });
  // A launcher of 100 bytes is declared as 99 but still inflates to 100.
  variant("size-too-small", [](ZipEntry& e) { e.declared_size = e.data.size() - 1; });
  variant(
      "zip64", [](ZipEntry&) {}, true);
  variant(
      "zip64-stored", [](ZipEntry& e) { e.method = M::stored; }, true);
  return out;
}

}  // namespace zumrek::testkit
