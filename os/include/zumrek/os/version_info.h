#pragma once
// The fixed file information of a PE image's version resource, read by parsing the file itself:
// this host has no version API, and the image may come from anywhere, so every offset and length
// in it is checked before it is used. Anything malformed gives nothing.
#include <cstdint>
#include <optional>
#include <span>

namespace zumrek::os {

// A four-part version as VS_FIXEDFILEINFO stores it: major and minor in the high and low words of
// the MS double word, build and revision in those of the LS double word.
struct VersionQuad {
  std::uint16_t major, minor, build, revision;
  bool operator==(const VersionQuad&) const = default;
};

struct FixedFileInfo {
  VersionQuad file_version;
  VersionQuad product_version;
};

// The fixed file information of the first RT_VERSION resource (first name, first language) of
// the PE image in `image`; nothing when there is none or the image is malformed anywhere on the
// way to it. The version block itself may hold at most 1 MiB; the image may be of any size.
std::optional<FixedFileInfo> parse_version_info(std::span<const std::uint8_t> image);

// The same for the open file `fd`, reading only the headers, the section table, the resource
// directory entries on the way and the version block (positioned reads; the file offset of `fd`
// is left alone), never the whole file.
std::optional<FixedFileInfo> read_version_info_fd(int fd);

}  // namespace zumrek::os
