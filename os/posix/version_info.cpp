#include "zumrek/os/version_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zumrek::os {
namespace {

// Larger version blocks are refused outright: no real one comes near it, and the block is the
// only read whose size the file chooses.
constexpr std::uint64_t kMaxVersionBlock = 1u << 20;

constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kHighBit = 0x80000000u;

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kLfanewOffset = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kResourceDirectorySize = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::size_t kResourceDataEntrySize = 16;
constexpr std::size_t kResourceDirectoryIndex = 2;

// VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO" with its terminator in
// UTF-16, padding to a 32-bit boundary, then VS_FIXEDFILEINFO (13 double words).
constexpr std::size_t kVersionKeyOffset = 6;
constexpr std::size_t kFixedInfoOffset = 40;
constexpr std::size_t kFixedInfoSize = 52;
constexpr char16_t kVersionKey[] = u"VS_VERSION_INFO";

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Bytes at file offsets. A read fails unless the whole range lies inside the file.
class Source {
 public:
  explicit Source(std::uint64_t size) : size_(size) {}
  virtual ~Source() = default;

  std::optional<std::vector<std::uint8_t>> bytes(std::uint64_t offset, std::uint64_t length) const {
    if (offset > size_ || length > size_ - offset) return std::nullopt;
    std::vector<std::uint8_t> out(length);
    if (!read(offset, out)) return std::nullopt;
    return out;
  }

 private:
  // Called only for ranges inside the file.
  virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  std::uint64_t size_;
};

class SpanSource final : public Source {
 public:
  explicit SpanSource(std::span<const std::uint8_t> image) : Source(image.size()), image_(image) {}

 private:
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }
  std::span<const std::uint8_t> image_;
};

class FdSource final : public Source {
 public:
  FdSource(int fd, std::uint64_t size) : Source(size), fd_(fd) {}

 private:
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // An error, or the file got shorter since it was measured.
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_;
};

struct Section {
  std::uint32_t virtual_address;
  std::uint32_t extent;  // bytes of the section that the file holds
  std::uint32_t raw_pointer;
};

// The file offset of the RVA range [rva, rva + length), when one section's raw data holds it whole.
std::optional<std::uint64_t> map_rva(const std::vector<Section>& sections, std::uint64_t rva, std::uint64_t length) {
  for (const Section& s : sections) {
    if (rva < s.virtual_address) continue;
    std::uint64_t into = rva - s.virtual_address;
    if (into > s.extent || length > s.extent - into) continue;
    return static_cast<std::uint64_t>(s.raw_pointer) + into;
  }
  return std::nullopt;
}

struct ResourceEntry {
  std::uint32_t name;
  std::uint32_t target;
};

// The resource directory, read through the section mapping. Offsets inside it are relative to
// its start, as the format has them.
class ResourceTree {
 public:
  ResourceTree(const Source& source, const std::vector<Section>& sections, std::uint32_t rva)
      : source_(source), sections_(sections), rva_(rva) {}

  std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) const {
    auto at = map_rva(sections_, static_cast<std::uint64_t>(rva_) + offset, length);
    if (!at) return std::nullopt;
    return source_.bytes(*at, length);
  }

  std::optional<std::vector<ResourceEntry>> entries(std::uint64_t offset) const {
    auto header = read(offset, kResourceDirectorySize);
    if (!header) return std::nullopt;
    std::uint64_t count = static_cast<std::uint64_t>(le16(header->data() + 12)) + le16(header->data() + 14);
    auto raw = read(offset + kResourceDirectorySize, count * kResourceEntrySize);
    if (!raw) return std::nullopt;
    std::vector<ResourceEntry> out(count);
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = {le32(raw->data() + i * kResourceEntrySize), le32(raw->data() + i * kResourceEntrySize + 4)};
    }
    return out;
  }

 private:
  const Source& source_;
  const std::vector<Section>& sections_;
  std::uint32_t rva_;
};

// The RVA and size of the version block: type RT_VERSION, its first name, that name's first
// language. The walk is three levels deep by construction; a directory that names one of its
// own ancestors is refused all the same, since no well-formed image has one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> find_version_block(const ResourceTree& tree) {
  std::array<std::uint64_t, 3> path{0, 0, 0};
  std::size_t depth = 0;
  auto descend = [&](std::uint32_t target) -> bool {
    if (!(target & kHighBit)) return false;
    std::uint64_t next = target & ~kHighBit;
    for (std::size_t i = 0; i <= depth; ++i) {
      if (path[i] == next) return false;
    }
    path[++depth] = next;
    return true;
  };

  auto types = tree.entries(0);
  if (!types) return std::nullopt;
  auto type = std::find_if(types->begin(), types->end(), [](const ResourceEntry& e) { return e.name == kRtVersion; });
  if (type == types->end() || !descend(type->target)) return std::nullopt;

  auto names = tree.entries(path[1]);
  if (!names || names->empty() || !descend(names->front().target)) return std::nullopt;

  auto languages = tree.entries(path[2]);
  if (!languages || languages->empty()) return std::nullopt;
  std::uint32_t data_entry = languages->front().target;
  if (data_entry & kHighBit) return std::nullopt;

  auto entry = tree.read(data_entry, kResourceDataEntrySize);
  if (!entry) return std::nullopt;
  return std::pair{le32(entry->data()), le32(entry->data() + 4)};
}

VersionQuad quad(std::uint32_t ms, std::uint32_t ls) {
  return {static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
          static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

std::optional<FixedFileInfo> parse_version_block(std::span<const std::uint8_t> block) {
  if (block.size() < kFixedInfoOffset + kFixedInfoSize) return std::nullopt;
  const std::uint8_t* b = block.data();
  std::uint16_t length = le16(b);
  std::uint16_t value_length = le16(b + 2);
  // The root block must hold its fixed information and lie within the resource.
  if (length > block.size() || length < kFixedInfoOffset + kFixedInfoSize) return std::nullopt;
  if (value_length < kFixedInfoSize) return std::nullopt;
  for (std::size_t i = 0; i < std::size(kVersionKey); ++i) {
    if (le16(b + kVersionKeyOffset + 2 * i) != static_cast<std::uint16_t>(kVersionKey[i])) return std::nullopt;
  }
  const std::uint8_t* fixed = b + kFixedInfoOffset;
  if (le32(fixed) != kFixedFileInfoSignature) return std::nullopt;
  return FixedFileInfo{quad(le32(fixed + 8), le32(fixed + 12)), quad(le32(fixed + 16), le32(fixed + 20))};
}

std::optional<FixedFileInfo> read_version_info(const Source& source) {
  auto dos = source.bytes(0, kDosHeaderSize);
  if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return std::nullopt;
  std::uint64_t pe = le32(dos->data() + kLfanewOffset);

  auto headers = source.bytes(pe, 4 + kCoffHeaderSize);
  if (!headers || std::memcmp(headers->data(), "PE\0\0", 4) != 0) return std::nullopt;
  const std::uint8_t* coff = headers->data() + 4;
  std::uint16_t section_count = le16(coff + 2);
  std::uint16_t optional_size = le16(coff + 16);

  auto optional = source.bytes(pe + 4 + kCoffHeaderSize, optional_size);
  if (!optional || optional_size < 2) return std::nullopt;
  std::size_t count_offset = 0;
  switch (le16(optional->data())) {
    case 0x10B: count_offset = 92; break;   // PE32
    case 0x20B: count_offset = 108; break;  // PE32+
    default: return std::nullopt;
  }
  std::size_t directory_offset = count_offset + 4 + 8 * kResourceDirectoryIndex;
  if (optional_size < directory_offset + 8) return std::nullopt;
  if (le32(optional->data() + count_offset) <= kResourceDirectoryIndex) return std::nullopt;
  std::uint32_t resource_rva = le32(optional->data() + directory_offset);
  if (resource_rva == 0) return std::nullopt;

  auto table = source.bytes(pe + 4 + kCoffHeaderSize + optional_size,
                            static_cast<std::uint64_t>(section_count) * kSectionHeaderSize);
  if (!table) return std::nullopt;
  std::vector<Section> sections;
  sections.reserve(section_count);
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::uint8_t* s = table->data() + i * kSectionHeaderSize;
    std::uint32_t virtual_size = le32(s + 8);
    std::uint32_t raw_size = le32(s + 16);
    // The loader maps no more than the virtual size; what lies beyond it in the file is padding.
    std::uint32_t extent = virtual_size != 0 ? std::min(virtual_size, raw_size) : raw_size;
    sections.push_back({le32(s + 12), extent, le32(s + 20)});
  }

  ResourceTree tree(source, sections, resource_rva);
  auto block = find_version_block(tree);
  if (!block) return std::nullopt;
  auto [block_rva, block_size] = *block;
  if (block_size == 0 || block_size > kMaxVersionBlock) return std::nullopt;
  auto at = map_rva(sections, block_rva, block_size);
  if (!at) return std::nullopt;
  auto bytes = source.bytes(*at, block_size);
  if (!bytes) return std::nullopt;
  return parse_version_block(*bytes);
}

}  // namespace

std::optional<FixedFileInfo> parse_version_info(std::span<const std::uint8_t> image) {
  return read_version_info(SpanSource(image));
}

std::optional<FixedFileInfo> read_version_info_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
  return read_version_info(FdSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

}  // namespace zumrek::os
