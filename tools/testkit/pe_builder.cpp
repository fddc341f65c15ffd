#include "testkit/pe_builder.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zumrek::testkit {
namespace {

constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::size_t kPeOffset = 0x40;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kRtManifest = 24;
constexpr std::uint16_t kLangEnUs = 0x0409;
constexpr std::uint32_t kFillerSize = 0x180000;  // 1.5 MiB

std::size_t align_up(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

// A little-endian byte buffer that grows as fields are written.
struct Bytes {
  std::vector<std::uint8_t> v;

  void fit(std::size_t n) {
    if (v.size() < n) v.resize(n);
  }
  void u8(std::size_t at, std::uint8_t x) {
    fit(at + 1);
    v[at] = x;
  }
  void u16(std::size_t at, std::uint16_t x) {
    fit(at + 2);
    v[at] = static_cast<std::uint8_t>(x);
    v[at + 1] = static_cast<std::uint8_t>(x >> 8);
  }
  void u32(std::size_t at, std::uint32_t x) {
    u16(at, static_cast<std::uint16_t>(x));
    u16(at + 2, static_cast<std::uint16_t>(x >> 16));
  }
  void u64(std::size_t at, std::uint64_t x) {
    u32(at, static_cast<std::uint32_t>(x));
    u32(at + 4, static_cast<std::uint32_t>(x >> 32));
  }
  std::uint32_t get32(std::size_t at) const {
    return static_cast<std::uint32_t>(v.at(at)) | static_cast<std::uint32_t>(v.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(v.at(at + 2)) << 16 | static_cast<std::uint32_t>(v.at(at + 3)) << 24;
  }
  void append(std::span<const std::uint8_t> data) { v.insert(v.end(), data.begin(), data.end()); }
  void append_utf16z(std::u16string_view text) {
    for (char16_t c : text) u16(v.size(), static_cast<std::uint16_t>(c));
    u16(v.size(), 0);
  }
  void pad_to(std::size_t a) { v.resize(align_up(v.size(), a)); }
};

std::uint32_t high(const os::VersionQuad& q) { return static_cast<std::uint32_t>(q.major) << 16 | q.minor; }
std::uint32_t low(const os::VersionQuad& q) { return static_cast<std::uint32_t>(q.build) << 16 | q.revision; }

std::u16string utf16(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

std::u16string dotted(const os::VersionQuad& q) {
  return utf16(std::to_string(q.major) + "." + std::to_string(q.minor) + "." + std::to_string(q.build) + "." +
               std::to_string(q.revision));
}

// One node of a version resource: wLength, wValueLength, wType, key, value, children, each part
// starting on a 32-bit boundary. wLength ends with the last child, before any trailing padding.
std::vector<std::uint8_t> version_node(std::u16string_view key, std::uint16_t type, std::span<const std::uint8_t> value,
                                       std::uint16_t value_length,
                                       std::span<const std::vector<std::uint8_t>> children) {
  Bytes n;
  n.fit(6);
  n.append_utf16z(key);
  n.pad_to(4);
  n.append(value);
  for (const auto& child : children) {
    n.pad_to(4);
    n.append(child);
  }
  n.u16(0, static_cast<std::uint16_t>(n.v.size()));
  n.u16(2, value_length);
  n.u16(4, type);
  return n.v;
}

std::vector<std::uint8_t> string_node(std::u16string_view key, std::u16string_view text) {
  Bytes value;
  value.append_utf16z(text);
  return version_node(key, 1, value.v, static_cast<std::uint16_t>(text.size() + 1), {});
}

// VS_VERSIONINFO with its fixed information and the string and translation tables a resource
// compiler writes beside it (the strings say what the fixed information says).
std::vector<std::uint8_t> version_block(const PeVersion& version) {
  Bytes fixed;
  fixed.u32(0, 0xFEEF04BD);
  fixed.u32(4, 0x00010000);  // structure version 1.0
  fixed.u32(8, high(version.file));
  fixed.u32(12, low(version.file));
  fixed.u32(16, high(version.product));
  fixed.u32(20, low(version.product));
  fixed.u32(24, 0x3F);     // flags mask
  fixed.u32(28, 0);        // flags
  fixed.u32(32, 0x40004);  // VOS_NT_WINDOWS32
  fixed.u32(36, 1);        // VFT_APP
  fixed.u32(40, 0);        // subtype
  fixed.u32(44, 0);        // date
  fixed.u32(48, 0);

  std::vector<std::vector<std::uint8_t>> strings{
      string_node(u"CompanyName", u"ZUMREK"),
      string_node(u"FileVersion", dotted(version.file)),
      string_node(u"ProductName", u"ZUMREK"),
      string_node(u"ProductVersion", dotted(version.product)),
  };
  std::vector<std::vector<std::uint8_t>> table{version_node(u"040904b0", 1, {}, 0, strings)};
  Bytes translation;
  translation.u16(0, kLangEnUs);
  translation.u16(2, 1200);  // UTF-16
  std::vector<std::vector<std::uint8_t>> var{version_node(u"Translation", 0, translation.v, 4, {})};
  std::vector<std::vector<std::uint8_t>> children{
      version_node(u"StringFileInfo", 1, {}, 0, table),
      version_node(u"VarFileInfo", 1, {}, 0, var),
  };
  return version_node(u"VS_VERSION_INFO", 0, fixed.v, static_cast<std::uint16_t>(fixed.v.size()), children);
}

struct Resource {
  std::uint32_t type;
  std::vector<std::uint8_t> data;
};

struct ResourceOffsets {  // relative to the start of the section
  std::size_t version_type_entry = 0;
  std::size_t version_name_directory = 0;
  std::size_t version_language_directory = 0;
  std::size_t version_data_entry = 0;
  std::size_t version_data = 0;
};

// The resource section for `resources` (sorted by type), as it lies at `rva`: the root directory
// of types, a name directory and a language directory per type (name 1, language en-US), the
// data entries, then the data.
Bytes resource_section(const std::vector<Resource>& resources, std::uint32_t rva, ResourceOffsets& out) {
  Bytes s;
  const std::size_t n = resources.size();
  auto directory = [&s](std::size_t at, std::uint16_t id_entries) {
    s.u32(at, 0);       // characteristics
    s.u32(at + 4, 0);   // time stamp
    s.u32(at + 8, 0);   // version
    s.u16(at + 12, 0);  // named entries
    s.u16(at + 14, id_entries);
  };
  const std::size_t root = 0;
  const std::size_t subdirs = root + 16 + 8 * n;
  const std::size_t entries = subdirs + n * 2 * 24;
  std::size_t data = align_up(entries + 16 * n, 8);

  directory(root, static_cast<std::uint16_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t names = subdirs + i * 48;
    const std::size_t languages = names + 24;
    const std::size_t entry = entries + i * 16;
    s.u32(root + 16 + 8 * i, resources[i].type);
    s.u32(root + 16 + 8 * i + 4, kHighBit | static_cast<std::uint32_t>(names));
    directory(names, 1);
    s.u32(names + 16, 1);
    s.u32(names + 20, kHighBit | static_cast<std::uint32_t>(languages));
    directory(languages, 1);
    s.u32(languages + 16, kLangEnUs);
    s.u32(languages + 20, static_cast<std::uint32_t>(entry));
    if (resources[i].type == kRtVersion) out = {root + 16 + 8 * i, names, languages, entry, 0};
  }
  // The data in reverse order of types, so that the version's comes last.
  for (std::size_t i = n; i-- > 0;) {
    const std::size_t entry = entries + i * 16;
    const std::vector<std::uint8_t>& bytes = resources[i].data;
    s.u32(entry, rva + static_cast<std::uint32_t>(data));
    s.u32(entry + 4, static_cast<std::uint32_t>(bytes.size()));
    s.u32(entry + 8, 0);  // code page
    s.u32(entry + 12, 0);
    if (resources[i].type == kRtVersion) out.version_data = data;
    s.fit(data + bytes.size());
    std::copy(bytes.begin(), bytes.end(), s.v.begin() + static_cast<std::ptrdiff_t>(data));
    data = align_up(data + bytes.size(), 8);
  }
  return s;
}

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <assemblyIdentity type=\"win32\" name=\"ZUMREK.Test\" version=\"1.0.0.0\"/>\n"
    "</assembly>\n";

struct Section {
  std::array<char, 8> name;
  std::uint32_t virtual_size;
  std::uint32_t characteristics;
  std::vector<std::uint8_t> content;  // empty with raw_size set: zeros
  std::uint32_t raw_size = 0;
  std::uint32_t rva = 0;
  std::uint32_t raw_pointer = 0;
};

constexpr std::uint32_t kCode = 0x60000020;  // code, execute, read
constexpr std::uint32_t kData = 0x40000040;  // initialized data, read

}  // namespace

PeImage build_pe(const PeOptions& options) {
  const bool plus = options.format == PeFormat::Pe32Plus;
  std::vector<Resource> resources;
  if (options.version) {
    std::vector<std::uint8_t> block = version_block(*options.version);
    if (options.version_data_size != 0) {
      if (options.version_data_size < block.size()) throw std::invalid_argument("version data smaller than its block");
      block.resize(options.version_data_size);
    }
    resources.push_back({kRtVersion, std::move(block)});
  }
  if (options.manifest) resources.push_back({kRtManifest, {kManifest.begin(), kManifest.end()}});

  std::vector<Section> sections;
  // xor eax, eax; ret
  sections.push_back({{'.', 't', 'e', 'x', 't'}, 3, kCode, {0x31, 0xC0, 0xC3}});
  if (options.resources_beyond_first_mib) {
    sections.push_back({{'.', 'r', 'd', 'a', 't', 'a'}, kFillerSize, kData, {}, kFillerSize});
  }
  const std::size_t optional_size = plus ? 240 : 224;
  const std::size_t section_table = kPeOffset + 4 + 20 + optional_size;
  const std::size_t section_count = sections.size() + (resources.empty() ? 0 : 1);
  const std::uint32_t headers_size =
      static_cast<std::uint32_t>(align_up(section_table + 40 * section_count, kFileAlignment));

  std::uint32_t rva = kSectionAlignment;
  std::uint32_t raw = headers_size;
  auto place = [&](Section& s) {
    if (s.raw_size == 0) s.raw_size = static_cast<std::uint32_t>(align_up(s.content.size(), kFileAlignment));
    s.rva = rva;
    s.raw_pointer = raw;
    rva += static_cast<std::uint32_t>(align_up(s.virtual_size, kSectionAlignment));
    raw += s.raw_size;
  };
  for (Section& s : sections) place(s);

  PeImage image;
  PeLayout& layout = image.layout;
  if (!resources.empty()) {
    ResourceOffsets rel;
    Bytes content = resource_section(resources, rva, rel);
    Section rsrc{{'.', 'r', 's', 'r', 'c'}, static_cast<std::uint32_t>(content.v.size()), kData, std::move(content.v)};
    place(rsrc);
    layout.resource_section_header = section_table + 40 * sections.size();
    layout.resource_section = rsrc.raw_pointer;
    layout.resource_rva = rsrc.rva;
    if (options.version) {
      layout.version_type_entry = rsrc.raw_pointer + rel.version_type_entry;
      layout.version_name_directory = rsrc.raw_pointer + rel.version_name_directory;
      layout.version_language_directory = rsrc.raw_pointer + rel.version_language_directory;
      layout.version_data_entry = rsrc.raw_pointer + rel.version_data_entry;
      layout.version_block = rsrc.raw_pointer + rel.version_data;
      layout.version_data_size = resources.front().data.size();
    }
    sections.push_back(std::move(rsrc));
  }
  const std::uint32_t image_size = rva;

  Bytes f;
  // DOS header: the signature and the offset of the PE header; no DOS program.
  f.u8(0, 'M');
  f.u8(1, 'Z');
  f.u32(0x3C, static_cast<std::uint32_t>(kPeOffset));

  layout.pe_signature = kPeOffset;
  f.u32(kPeOffset, 0x00004550);  // "PE\0\0"
  const std::size_t coff = kPeOffset + 4;
  f.u16(coff, plus ? 0x8664 : 0x014C);  // AMD64 or i386
  f.u16(coff + 2, static_cast<std::uint16_t>(sections.size()));
  f.u32(coff + 4, 0);  // time stamp
  f.u32(coff + 8, 0);  // symbol table
  f.u32(coff + 12, 0);
  f.u16(coff + 16, static_cast<std::uint16_t>(optional_size));
  // Executable, relocations stripped; 32-bit machine or large-address aware.
  f.u16(coff + 18, plus ? 0x0023 : 0x0103);

  const std::size_t opt = coff + 20;
  layout.optional_header = opt;
  std::uint32_t code_size = 0;
  std::uint32_t data_size = 0;
  for (const Section& s : sections) (s.characteristics == kCode ? code_size : data_size) += s.raw_size;
  f.u16(opt, plus ? 0x20B : 0x10B);
  f.u8(opt + 2, 14);  // linker version
  f.u32(opt + 4, code_size);
  f.u32(opt + 8, data_size);
  f.u32(opt + 12, 0);
  f.u32(opt + 16, sections.front().rva);  // entry point
  f.u32(opt + 20, sections.front().rva);  // base of code
  if (plus) {
    f.u64(opt + 24, 0x140000000ull);
  } else {
    f.u32(opt + 24, sections.size() > 1 ? sections[1].rva : sections.front().rva);  // base of data
    f.u32(opt + 28, 0x400000);
  }
  f.u32(opt + 32, kSectionAlignment);
  f.u32(opt + 36, kFileAlignment);
  f.u16(opt + 40, 6);  // operating system 6.0
  f.u16(opt + 48, 6);  // subsystem 6.0
  f.u32(opt + 56, image_size);
  f.u32(opt + 60, headers_size);
  f.u16(opt + 68, 2);       // Windows GUI
  f.u16(opt + 70, 0x8100);  // NX compatible, terminal-server aware
  const std::size_t sizes = 72;
  const std::size_t word = plus ? 8 : 4;
  const std::uint64_t reserves[] = {0x100000, 0x1000, 0x100000, 0x1000};  // stack and heap
  for (std::size_t i = 0; i < 4; ++i) {
    if (plus) {
      f.u64(opt + sizes + i * word, reserves[i]);
    } else {
      f.u32(opt + sizes + i * word, static_cast<std::uint32_t>(reserves[i]));
    }
  }
  const std::size_t count = plus ? 108 : 92;
  f.u32(opt + count - 4, 0);  // loader flags
  f.u32(opt + count, 16);
  if (!resources.empty()) {
    f.u32(opt + count + 4 + 16, layout.resource_rva);
    f.u32(opt + count + 4 + 20, sections.back().virtual_size);
  }
  f.fit(opt + optional_size);

  layout.section_table = section_table;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    const std::size_t at = section_table + 40 * i;
    for (std::size_t c = 0; c < 8; ++c) f.u8(at + c, static_cast<std::uint8_t>(s.name[c]));
    f.u32(at + 8, s.virtual_size);
    f.u32(at + 12, s.rva);
    f.u32(at + 16, s.raw_size);
    f.u32(at + 20, s.raw_pointer);
    f.u32(at + 36, s.characteristics);
  }
  f.fit(headers_size);
  for (const Section& s : sections) {
    f.fit(s.raw_pointer + s.raw_size);
    std::copy(s.content.begin(), s.content.end(), f.v.begin() + s.raw_pointer);
  }
  image.bytes = std::move(f.v);
  return image;
}

std::span<const PeDamage> all_pe_damages() {
  static constexpr PeDamage kAll[] = {
      PeDamage::NoMzSignature,
      PeDamage::PeHeaderBeyondFile,
      PeDamage::PeHeaderOffsetOverflows,
      PeDamage::NoPeSignature,
      PeDamage::UnknownOptionalMagic,
      PeDamage::OptionalHeaderWithoutResourceDirectory,
      PeDamage::TooFewDataDirectories,
      PeDamage::SectionTableBeyondFile,
      PeDamage::ResourceSectionBeyondFile,
      PeDamage::ResourceRvaOutsideSections,
      PeDamage::TypeCountBeyondSection,
      PeDamage::TypeDirectoryOutOfRange,
      PeDamage::TypeEntryNotADirectory,
      PeDamage::NameDirectoryLoopsToRoot,
      PeDamage::LoopBackToRootReachingData,
      PeDamage::NameDirectoryLoopsToItself,
      PeDamage::LanguageEntryLoopsToItself,
      PeDamage::NameDirectoryEmpty,
      PeDamage::LanguageDirectoryEmpty,
      PeDamage::DataEntryOutOfRange,
      PeDamage::DataRvaOutsideSections,
      PeDamage::DataSizeZero,
      PeDamage::DataSizeOverOneMiB,
      PeDamage::DataBeyondSection,
      PeDamage::DataBeyondVirtualSize,
      PeDamage::WrongKey,
      PeDamage::UnterminatedKey,
      PeDamage::WrongSignature,
      PeDamage::ValueTooShort,
      PeDamage::RootLengthTooShort,
      PeDamage::RootLengthBeyondData,
  };
  return kAll;
}

const char* pe_damage_name(PeDamage damage) {
  switch (damage) {
    case PeDamage::NoMzSignature: return "NoMzSignature";
    case PeDamage::PeHeaderBeyondFile: return "PeHeaderBeyondFile";
    case PeDamage::PeHeaderOffsetOverflows: return "PeHeaderOffsetOverflows";
    case PeDamage::NoPeSignature: return "NoPeSignature";
    case PeDamage::UnknownOptionalMagic: return "UnknownOptionalMagic";
    case PeDamage::OptionalHeaderWithoutResourceDirectory: return "OptionalHeaderWithoutResourceDirectory";
    case PeDamage::TooFewDataDirectories: return "TooFewDataDirectories";
    case PeDamage::SectionTableBeyondFile: return "SectionTableBeyondFile";
    case PeDamage::ResourceSectionBeyondFile: return "ResourceSectionBeyondFile";
    case PeDamage::ResourceRvaOutsideSections: return "ResourceRvaOutsideSections";
    case PeDamage::TypeCountBeyondSection: return "TypeCountBeyondSection";
    case PeDamage::TypeDirectoryOutOfRange: return "TypeDirectoryOutOfRange";
    case PeDamage::TypeEntryNotADirectory: return "TypeEntryNotADirectory";
    case PeDamage::NameDirectoryLoopsToRoot: return "NameDirectoryLoopsToRoot";
    case PeDamage::LoopBackToRootReachingData: return "LoopBackToRootReachingData";
    case PeDamage::NameDirectoryLoopsToItself: return "NameDirectoryLoopsToItself";
    case PeDamage::LanguageEntryLoopsToItself: return "LanguageEntryLoopsToItself";
    case PeDamage::NameDirectoryEmpty: return "NameDirectoryEmpty";
    case PeDamage::LanguageDirectoryEmpty: return "LanguageDirectoryEmpty";
    case PeDamage::DataEntryOutOfRange: return "DataEntryOutOfRange";
    case PeDamage::DataRvaOutsideSections: return "DataRvaOutsideSections";
    case PeDamage::DataSizeZero: return "DataSizeZero";
    case PeDamage::DataSizeOverOneMiB: return "DataSizeOverOneMiB";
    case PeDamage::DataBeyondSection: return "DataBeyondSection";
    case PeDamage::DataBeyondVirtualSize: return "DataBeyondVirtualSize";
    case PeDamage::WrongKey: return "WrongKey";
    case PeDamage::UnterminatedKey: return "UnterminatedKey";
    case PeDamage::WrongSignature: return "WrongSignature";
    case PeDamage::ValueTooShort: return "ValueTooShort";
    case PeDamage::RootLengthTooShort: return "RootLengthTooShort";
    case PeDamage::RootLengthBeyondData: return "RootLengthBeyondData";
  }
  return "?";
}

std::vector<std::uint8_t> damaged_pe(const PeOptions& options, PeDamage damage) {
  if (!options.version) throw std::invalid_argument("damaged_pe needs an image with a version resource");
  PeImage image = build_pe(options);
  const PeLayout& l = image.layout;
  Bytes f{std::move(image.bytes)};
  const std::size_t size = f.v.size();
  const bool plus = options.format == PeFormat::Pe32Plus;
  const std::size_t count = l.optional_header + (plus ? 108 : 92);
  const std::size_t resource_directory = count + 4 + 16;
  const auto rel = [&l](std::size_t at) { return static_cast<std::uint32_t>(at - l.resource_section); };
  const std::size_t language_entry_target = l.version_language_directory + 20;
  switch (damage) {
    case PeDamage::NoMzSignature: f.u8(0, 'X'); break;
    case PeDamage::PeHeaderBeyondFile: f.u32(0x3C, static_cast<std::uint32_t>(size)); break;
    case PeDamage::PeHeaderOffsetOverflows: f.u32(0x3C, 0xFFFFFFFE); break;
    case PeDamage::NoPeSignature: f.u8(l.pe_signature + 1, 'X'); break;
    case PeDamage::UnknownOptionalMagic: f.u16(l.optional_header, 0x107); break;
    case PeDamage::OptionalHeaderWithoutResourceDirectory:
      // Ends after the second data directory; the section table moves with it.
      f.u16(l.pe_signature + 4 + 16, static_cast<std::uint16_t>(resource_directory - l.optional_header));
      break;
    case PeDamage::TooFewDataDirectories: f.u32(count, 2); break;
    case PeDamage::SectionTableBeyondFile: f.u16(l.pe_signature + 4 + 2, 0xFFFF); break;
    case PeDamage::ResourceSectionBeyondFile:
      f.u32(l.resource_section_header + 20, static_cast<std::uint32_t>(size));
      break;
    case PeDamage::ResourceRvaOutsideSections: f.u32(resource_directory, 0x7FFF0000); break;
    case PeDamage::TypeCountBeyondSection: f.u16(l.resource_section + 14, 0xFFFF); break;
    case PeDamage::TypeDirectoryOutOfRange: f.u32(l.version_type_entry + 4, kHighBit | 0x7FFFFF00); break;
    case PeDamage::TypeEntryNotADirectory: f.u32(l.version_type_entry + 4, rel(l.version_name_directory)); break;
    case PeDamage::NameDirectoryLoopsToRoot: f.u32(l.version_name_directory + 20, kHighBit); break;
    case PeDamage::LoopBackToRootReachingData:
      if (!options.manifest) throw std::invalid_argument("this damage needs the manifest beside the version");
      // Root: the manifest type first, its entry pointing straight at the version's data entry;
      // then the version type, whose name directory leads back to the root.
      f.u32(l.resource_section + 16, kRtManifest);
      f.u32(l.resource_section + 20, rel(l.version_data_entry));
      f.u32(l.resource_section + 24, kRtVersion);
      f.u32(l.resource_section + 28, kHighBit | rel(l.version_name_directory));
      f.u32(l.version_name_directory + 20, kHighBit);
      break;
    case PeDamage::NameDirectoryLoopsToItself:
      f.u32(l.version_name_directory + 20, kHighBit | rel(l.version_name_directory));
      break;
    case PeDamage::LanguageEntryLoopsToItself:
      f.u32(language_entry_target, kHighBit | rel(l.version_language_directory));
      break;
    case PeDamage::NameDirectoryEmpty: f.u16(l.version_name_directory + 14, 0); break;
    case PeDamage::LanguageDirectoryEmpty: f.u16(l.version_language_directory + 14, 0); break;
    case PeDamage::DataEntryOutOfRange: f.u32(language_entry_target, 0x7FFFFFF0); break;
    case PeDamage::DataRvaOutsideSections: f.u32(l.version_data_entry, 0x7FFF0000); break;
    case PeDamage::DataSizeZero: f.u32(l.version_data_entry + 4, 0); break;
    case PeDamage::DataSizeOverOneMiB: f.u32(l.version_data_entry + 4, (1u << 20) + 1); break;
    case PeDamage::DataBeyondSection: {
      // As long as the whole section: more than is left of it after the block's start.
      f.u32(l.version_data_entry + 4, f.get32(l.resource_section_header + 8));
      break;
    }
    case PeDamage::DataBeyondVirtualSize: f.u32(l.resource_section_header + 8, rel(l.version_block) + 8); break;
    case PeDamage::WrongKey: f.u16(l.version_block + 6 + 2 * 14, 'X'); break;
    case PeDamage::UnterminatedKey: f.u16(l.version_block + 6 + 2 * 15, 'X'); break;
    case PeDamage::WrongSignature: f.u8(l.version_block + 40, 0xBC); break;
    case PeDamage::ValueTooShort: f.u16(l.version_block + 2, 51); break;
    case PeDamage::RootLengthTooShort: f.u16(l.version_block, 91); break;
    case PeDamage::RootLengthBeyondData:
      if (l.version_data_size >= 0xFFFF) throw std::invalid_argument("version data too large for this damage");
      f.u16(l.version_block, static_cast<std::uint16_t>(l.version_data_size + 1));
      break;
  }
  return std::move(f.v);
}

bool write_pe(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace zumrek::testkit
