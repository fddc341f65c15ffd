#include "zumrek/os/shell_link.h"

#include <array>
#include <optional>

#include "zumrek/os/utf16.h"

namespace zumrek::os {

namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::array<std::uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags.
constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
constexpr std::uint32_t kHasName = 0x4;
constexpr std::uint32_t kHasRelativePath = 0x8;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasArguments = 0x20;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;
constexpr std::uint32_t kForceNoLinkInfo = 0x100;
constexpr std::uint32_t kHasExpString = 0x200;

// LinkInfoFlags.
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;

constexpr std::uint32_t kLinkInfoHeaderSize = 0x1C;
constexpr std::uint32_t kLinkInfoHeaderSizeUnicode = 0x24;
constexpr std::uint32_t kVolumeIdHeaderSize = 0x10;
constexpr std::uint32_t kDriveFixed = 3;
constexpr std::uint32_t kShowNormal = 1;

constexpr std::uint32_t kEnvironmentBlockSignature = 0xA0000001;
constexpr std::uint32_t kEnvironmentBlockSize = 0x314;

constexpr std::size_t kMaxStringUnits = 0xFFFF;  // CountCharacters is 16 bits
constexpr std::size_t kMaxPathUnits = 32767;     // the longest Windows path

std::unexpected<SysError> malformed(const char* what) {
  return std::unexpected(sys_error(ERROR_INVALID_DATA, std::string("not a shell link: ") + what));
}

// Bounded little-endian reads from one region of the file.
class Region {
 public:
  explicit Region(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }

  std::optional<std::uint16_t> u16(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::optional<std::uint32_t> u32(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 4) return std::nullopt;
    return static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[at + 2]) << 16 | static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
  }
  std::optional<Region> sub(std::size_t at, std::size_t length) const {
    if (at > bytes_.size() || bytes_.size() - at < length) return std::nullopt;
    return Region(bytes_.subspan(at, length));
  }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  // A NUL-terminated ANSI string at `at`, its NUL inside the region.
  std::optional<std::span<const std::uint8_t>> ansi_z(std::size_t at) const {
    for (std::size_t i = at; i < bytes_.size(); ++i)
      if (bytes_[i] == 0) return bytes_.subspan(at, i - at);
    return std::nullopt;
  }
  // A NUL-terminated UTF-16LE string at `at`, its NUL inside the region.
  std::optional<std::span<const std::uint8_t>> unicode_z(std::size_t at) const {
    for (std::size_t i = at; i < bytes_.size() && bytes_.size() - i >= 2; i += 2)
      if (bytes_[i] == 0 && bytes_[i + 1] == 0) return bytes_.subspan(at, i - at);
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | b >> 6));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

SysResult<std::string> decode(std::span<const std::uint8_t> bytes, bool unicode) {
  if (!unicode) return latin1_to_utf8(bytes);
  return utf16le_to_utf8(bytes);
}

// A getter's view of a text: up to its first NUL.
std::string up_to_nul(std::string text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// Stores `text` in `field` when it is a text a link can hold in `max_units` UTF-16 units.
SysResult<void> set_checked(std::string& field, std::string_view text, std::size_t max_units) {
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(sys_error(ERROR_INVALID_PARAMETER, "shell link: NUL in a text"));
  auto units = utf8_to_utf16(text);
  if (!units) return std::unexpected(sys_error(ERROR_INVALID_PARAMETER, "shell link: text is not UTF-8"));
  if (units->size() > max_units)
    return std::unexpected(sys_error(ERROR_INVALID_PARAMETER, "shell link: text too long"));
  field = std::string(text);
  return {};
}

// The optional text at `offset` of a structure: absent when the offset is 0.
SysResult<std::optional<std::string>> text_at(const Region& r, std::uint32_t offset, bool unicode, const char* what) {
  if (offset == 0) return std::optional<std::string>();
  auto raw = unicode ? r.unicode_z(offset) : r.ansi_z(offset);
  if (!raw) return malformed(what);
  return std::optional<std::string>(ZUMREK_TRY(decode(*raw, unicode)));
}

SysResult<void> check_volume_id(const Region& info, std::uint32_t offset) {
  auto size = info.u32(offset);
  if (!size || *size <= kVolumeIdHeaderSize) return malformed("volume id size");
  auto volume = info.sub(offset, *size);
  if (!volume) return malformed("volume id outside the link info");
  auto label = volume->u32(12);
  if (*label == 0x14) {
    auto label_unicode = volume->u32(0x10);
    if (!label_unicode) return malformed("volume id unicode label offset");
    if (!volume->unicode_z(*label_unicode)) return malformed("volume label");
  } else if (!volume->ansi_z(*label)) {
    return malformed("volume label");
  }
  return {};
}

// The network share of a CommonNetworkRelativeLink, as \\server\share.
SysResult<std::string> network_name(const Region& info, std::uint32_t offset) {
  auto size = info.u32(offset);
  if (!size || *size < 0x14) return malformed("network link size");
  auto link = info.sub(offset, *size);
  if (!link) return malformed("network link outside the link info");
  const std::uint32_t flags = *link->u32(4);
  const std::uint32_t net_name = *link->u32(8);
  const std::uint32_t device_name = *link->u32(12);
  if (net_name == 0) return malformed("network name offset");
  std::optional<std::uint32_t> net_name_unicode;
  if (net_name > 0x14) {
    net_name_unicode = link->u32(0x14);
    auto device_unicode = link->u32(0x18);
    if (!net_name_unicode || !device_unicode) return malformed("network link unicode offsets");
    if ((flags & 1) && *device_unicode != 0 && !link->unicode_z(*device_unicode)) return malformed("device name");
  }
  if ((flags & 1) && device_name != 0 && !link->ansi_z(device_name)) return malformed("device name");
  // Both offsets are known not to be 0 here, so each text is there.
  auto ansi = ZUMREK_TRY(text_at(*link, net_name, false, "network name"));
  if (net_name_unicode && *net_name_unicode != 0)
    return ZUMREK_TRY(text_at(*link, *net_name_unicode, true, "network name")).value_or(std::string());
  return std::move(ansi).value_or(std::string());
}

// The raw target of a LinkInfo structure.
SysResult<std::string> link_info_path(const Region& info) {
  const std::uint32_t header = *info.u32(4);
  if (header != kLinkInfoHeaderSize && header < kLinkInfoHeaderSizeUnicode) return malformed("link info header size");
  if (header > info.size()) return malformed("link info header outside the link info");
  const std::uint32_t flags = *info.u32(8);
  const std::uint32_t volume_id = *info.u32(12);
  const std::uint32_t base = *info.u32(16);
  const std::uint32_t network = *info.u32(20);
  const std::uint32_t suffix = *info.u32(24);
  const bool wide = header >= kLinkInfoHeaderSizeUnicode;
  const std::uint32_t base_unicode = wide ? *info.u32(28) : 0;
  const std::uint32_t suffix_unicode = wide ? *info.u32(32) : 0;

  const auto suffix_ansi = ZUMREK_TRY(text_at(info, suffix, false, "common path suffix"));
  const auto suffix_wide = ZUMREK_TRY(text_at(info, suffix_unicode, true, "common path suffix"));
  const std::string tail = suffix_wide.value_or(suffix_ansi.value_or(""));

  if (flags & kVolumeIdAndLocalBasePath) {
    if (volume_id == 0 || base == 0) return malformed("local base path offsets");
    ZUMREK_TRY(check_volume_id(info, volume_id));
    const auto base_ansi = ZUMREK_TRY(text_at(info, base, false, "local base path"));
    const auto base_wide = ZUMREK_TRY(text_at(info, base_unicode, true, "local base path"));
    return base_wide.value_or(*base_ansi) + tail;
  }
  if (flags & kCommonNetworkRelativeLinkAndPathSuffix) {
    if (network == 0) return malformed("network link offset");
    const std::string share = ZUMREK_TRY(network_name(info, network));
    return tail.empty() ? share : share + "\\" + tail;
  }
  return std::string();
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// UTF-16LE of text already checked by a setter.
std::vector<std::uint8_t> wide(const std::string& text) {
  return utf8_to_utf16le(text).value_or(std::vector<std::uint8_t>());
}

std::vector<std::uint8_t> link_info(const std::string& path) {
  std::vector<std::uint8_t> out(kLinkInfoHeaderSizeUnicode, 0);
  set32(out, 4, kLinkInfoHeaderSizeUnicode);
  set32(out, 8, kVolumeIdAndLocalBasePath);
  // VolumeID: a fixed drive, no serial number, an empty label.
  set32(out, 12, static_cast<std::uint32_t>(out.size()));
  put32(out, kVolumeIdHeaderSize + 1);
  put32(out, kDriveFixed);
  put32(out, 0);
  put32(out, kVolumeIdHeaderSize);
  out.push_back(0);
  // LocalBasePath in ANSI: what has no ASCII form becomes '?', as a code page without it does.
  set32(out, 16, static_cast<std::uint32_t>(out.size()));
  const std::u16string units = utf8_to_utf16(path).value_or(std::u16string());
  for (char16_t u : units) {
    if (u >= 0xDC00 && u <= 0xDFFF) continue;  // second half of a pair: one '?' for the pair
    out.push_back(u < 0x80 ? static_cast<std::uint8_t>(u) : '?');
  }
  out.push_back(0);
  set32(out, 24, static_cast<std::uint32_t>(out.size()));  // CommonPathSuffix: empty
  out.push_back(0);
  set32(out, 28, static_cast<std::uint32_t>(out.size()));
  const auto path16 = wide(path);
  out.insert(out.end(), path16.begin(), path16.end());
  put16(out, 0);
  set32(out, 32, static_cast<std::uint32_t>(out.size()));
  put16(out, 0);
  set32(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

void string_data(std::vector<std::uint8_t>& out, const std::string& text) {
  const auto units = wide(text);
  put16(out, static_cast<std::uint16_t>(units.size() / 2));
  out.insert(out.end(), units.begin(), units.end());
}

}  // namespace

SysResult<void> ShellLink::set_path(std::string_view path) { return set_checked(path_, path, kMaxPathUnits); }

SysResult<void> ShellLink::set_working_directory(std::string_view folder) {
  return set_checked(working_directory_, folder, kMaxStringUnits);
}

SysResult<void> ShellLink::set_description(std::string_view text) {
  return set_checked(description_, text, kMaxStringUnits);
}

SysResult<void> ShellLink::set_arguments(std::string_view text) {
  return set_checked(arguments_, text, kMaxStringUnits);
}

std::vector<std::uint8_t> ShellLink::save() const {
  std::uint32_t flags = kIsUnicode;
  if (!path_.empty()) flags |= kHasLinkInfo;
  if (!description_.empty()) flags |= kHasName;
  if (!working_directory_.empty()) flags |= kHasWorkingDir;
  if (!arguments_.empty()) flags |= kHasArguments;

  std::vector<std::uint8_t> out;
  put32(out, kHeaderSize);
  // GCC 12 at -O3 sizes this insert against the vector's capacity before it grows and reports
  // an overflow and an over-read inside std::vector (a known false positive of its headers).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
  out.insert(out.end(), kLinkClsid.begin(), kLinkClsid.end());
#pragma GCC diagnostic pop
  put32(out, flags);
  out.resize(kHeaderSize, 0);  // attributes, times, size, icon index: none known
  set32(out, 60, kShowNormal);
  if (flags & kHasLinkInfo) {
    const auto info = link_info(path_);
    out.insert(out.end(), info.begin(), info.end());
  }
  if (flags & kHasName) string_data(out, description_);
  if (flags & kHasWorkingDir) string_data(out, working_directory_);
  if (flags & kHasArguments) string_data(out, arguments_);
  put32(out, 0);  // TerminalBlock
  return out;
}

namespace {

// The offset just past the item ID list at `at`: its items, each with its own size, end with a
// zero TerminalID at the list's very end.
SysResult<std::size_t> item_id_list_end(const Region& file, std::size_t at) {
  auto size = file.u16(at);
  if (!size) return malformed("item id list size");
  auto list = file.sub(at + 2, *size);
  if (!list) return malformed("item id list outside the file");
  std::size_t item = 0;
  while (true) {
    auto item_size = list->u16(item);
    if (!item_size) return malformed("item id list without its end");
    if (*item_size == 0) {
      if (item + 2 != list->size()) return malformed("item id list size");
      break;
    }
    if (*item_size < 2 || !list->sub(item, *item_size)) return malformed("item id size");
    item += *item_size;
  }
  return at + 2 + std::size_t{*size};
}

struct LinkInfo {
  std::size_t end = 0;
  std::string path;
};

SysResult<LinkInfo> read_link_info(const Region& file, std::size_t at) {
  auto size = file.u32(at);
  if (!size || *size < kLinkInfoHeaderSize) return malformed("link info size");
  auto info = file.sub(at, *size);
  if (!info) return malformed("link info outside the file");
  return LinkInfo{at + *size, up_to_nul(ZUMREK_TRY(link_info_path(*info)))};
}

// The string data that `flags` announce, in their fixed order; the relative path and the icon
// location are read past.
struct StringData {
  std::size_t end = 0;
  std::string description;
  std::string working_directory;
  std::string arguments;
};

SysResult<StringData> read_string_data(const Region& file, std::size_t at, std::uint32_t flags) {
  const bool unicode = flags & kIsUnicode;
  StringData out;
  for (const std::uint32_t flag : {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation}) {
    if (!(flags & flag)) continue;
    auto count = file.u16(at);
    if (!count) return malformed("string data count");
    const std::size_t length = std::size_t{*count} * (unicode ? 2 : 1);
    auto raw = file.sub(at + 2, length);
    if (!raw) return malformed("string data outside the file");
    std::string text = ZUMREK_TRY(decode(raw->bytes(), unicode));
    at += 2 + length;
    if (flag == kHasName) out.description = up_to_nul(std::move(text));
    if (flag == kHasWorkingDir) out.working_directory = up_to_nul(std::move(text));
    if (flag == kHasArguments) out.arguments = up_to_nul(std::move(text));
  }
  out.end = at;
  return out;
}

// The extra data blocks up to the TerminalBlock (a size below 4): the target that an environment
// block gives, when the link says its target is to be expanded.
SysResult<std::optional<std::string>> environment_target(const Region& file, std::size_t at, std::uint32_t flags) {
  std::optional<std::string> target;
  while (true) {
    auto size = file.u32(at);
    if (!size) return malformed("extra data without its terminal block");
    if (*size < 4) break;
    if (*size < 8) return malformed("extra data block size");
    auto block = file.sub(at, *size);
    if (!block) return malformed("extra data block outside the file");
    if (*block->u32(4) == kEnvironmentBlockSignature) {
      if (*size != kEnvironmentBlockSize) return malformed("environment block size");
      auto ansi = block->sub(8, 260)->ansi_z(0);
      auto wide = block->sub(268, 520)->unicode_z(0);
      if (!ansi || !wide) return malformed("environment block target");
      if (flags & kHasExpString) target = ZUMREK_TRY(wide->empty() ? decode(*ansi, false) : decode(*wide, true));
    }
    at += *size;
  }
  return target;
}

}  // namespace

SysResult<ShellLink> ShellLink::load(std::span<const std::uint8_t> bytes) {
  const Region file(bytes);
  if (file.size() < kHeaderSize) return malformed("shorter than its header");
  if (*file.u32(0) != kHeaderSize) return malformed("header size");
  for (std::size_t i = 0; i < kLinkClsid.size(); ++i)
    if (bytes[4 + i] != kLinkClsid[i]) return malformed("class id");
  const std::uint32_t flags = *file.u32(20);
  std::size_t at = kHeaderSize;
  if (flags & kHasLinkTargetIdList) at = ZUMREK_TRY(item_id_list_end(file, at));

  ShellLink link;
  if (flags & kHasLinkInfo) {
    LinkInfo info = ZUMREK_TRY(read_link_info(file, at));
    if (!(flags & kForceNoLinkInfo)) link.path_ = std::move(info.path);
    at = info.end;
  }
  StringData strings = ZUMREK_TRY(read_string_data(file, at, flags));
  link.description_ = std::move(strings.description);
  link.working_directory_ = std::move(strings.working_directory);
  link.arguments_ = std::move(strings.arguments);
  if (auto target = ZUMREK_TRY(environment_target(file, strings.end, flags))) link.path_ = std::move(*target);
  return link;
}

}  // namespace zumrek::os
