#include "testkit/shell_link_fixture.h"

#include <algorithm>
#include <cstring>

namespace zumrek::testkit {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void string_data(Bytes& b, std::string_view s) {
  put16(b, static_cast<std::uint16_t>(s.size()));
  for (char c : s) put16(b, static_cast<std::uint8_t>(c));
}

}  // namespace

Bytes shell_style_link(const ShellStyleLink& link) {
  Bytes b;
  put32(b, 0x4C);
  for (std::uint8_t x :
       {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46})
    b.push_back(x);
  // HasLinkTargetIDList | HasLinkInfo | HasName | HasWorkingDir | IsUnicode | EnableTargetMetadata
  std::uint32_t flags = 0x1 | 0x2 | 0x4 | 0x10 | 0x80 | 0x80000;
  if (!link.arguments.empty()) flags |= 0x20;
  if (!link.expandable_target.empty()) flags |= 0x200;
  put32(b, flags);
  put32(b, 0x20);  // FILE_ATTRIBUTE_ARCHIVE
  for (int i = 0; i < 3; ++i) {
    put32(b, 0x12345678);
    put32(b, 0x01D9ABCD);
  }
  put32(b, 239904);  // target size
  put32(b, 0);       // icon index
  put32(b, 1);       // SW_SHOWNORMAL
  b.resize(0x4C, 0);

  // Item ID list: two items and the terminal ID.
  put16(b, 3 + 5 + 2);
  put16(b, 3);
  b.push_back(0x1F);
  put16(b, 5);
  b.insert(b.end(), {0x2F, 'C', ':'});
  put16(b, 0);

  // Link info with the 0x1C header: a volume ID and the ANSI base path only.
  const std::size_t info = b.size();
  b.resize(b.size() + 0x1C, 0);
  set32(b, info + 4, 0x1C);
  set32(b, info + 8, 1);
  set32(b, info + 12, 0x1C);
  put32(b, 0x10 + 6);
  put32(b, 3);  // DRIVE_FIXED
  put32(b, 0xCAFEF00D);
  put32(b, 0x10);
  b.insert(b.end(), {'D', 'a', 't', 'a', 0, 0});
  set32(b, info + 16, static_cast<std::uint32_t>(b.size() - info));
  b.insert(b.end(), link.target.begin(), link.target.end());
  b.push_back(0);
  set32(b, info + 24, static_cast<std::uint32_t>(b.size() - info));
  b.push_back(0);
  set32(b, info, static_cast<std::uint32_t>(b.size() - info));

  string_data(b, link.description);
  string_data(b, link.working_directory);
  if (!link.arguments.empty()) string_data(b, link.arguments);

  // Extra data: a special folder block, a known folder block, the environment block when
  // asked for, then the terminal block.
  put32(b, 0x10);
  put32(b, 0xA0000005);
  put32(b, 0x26);
  put32(b, 0x4C);
  put32(b, 0x1C);
  put32(b, 0xA000000B);
  b.resize(b.size() + 20, 0xAB);
  if (!link.expandable_target.empty()) {
    const std::size_t block = b.size();
    b.resize(block + 0x314, 0);
    set32(b, block, 0x314);
    set32(b, block + 4, 0xA0000001);
    const std::size_t n = std::min<std::size_t>(link.expandable_target.size(), 259);
    std::memcpy(&b[block + 8], link.expandable_target.data(), n);
    for (std::size_t i = 0; i < n; ++i) b[block + 268 + 2 * i] = static_cast<std::uint8_t>(link.expandable_target[i]);
  }
  put32(b, 0);
  return b;
}

}  // namespace zumrek::testkit
