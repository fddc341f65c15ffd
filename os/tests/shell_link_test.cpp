/*
 * Checks ShellLink from both sides: links it saves must load back unchanged and hold set values at
 * fixed byte offsets, and links from the test kit must load with their known texts. The refusal
 * tests start from a link that loads, change or cut a few bytes, and expect load to fail. Offsets
 * differ by source: a link saved from zumrek_link has its link info at 0x4C, right after the
 * header, while the test kit's link has an item ID list there.
 */
#include "zumrek/os/shell_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/shell_link_fixture.h"

namespace zumrek::os {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads four bytes, lowest first, so 4C 00 00 00 gives 0x4C. There is no bounds check: at + 4 must
// not exceed the size. The top byte is cast before its shift because as a plain int a value of
// 0x80 or more would run into the sign bit.
std::uint32_t get32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                    static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The inverse of get32. It overwrites four bytes in place and never grows the buffer, so the field
// must already exist.
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Sets no arguments, which is why the flags checked on its saved bytes lack an arguments bit and
// the description is the first string after the link info.
ShellLink zumrek_link() {
  ShellLink link;
  // EXPECT, since ASSERT returns without a value and cannot be used in a function that returns a
  // link.
  EXPECT_TRUE(link.set_path("C:\\Users\\Пользователь\\AppData\\Local\\Programs\\ZUMREK\\Zumrek.exe"));
  EXPECT_TRUE(link.set_working_directory("C:\\Users\\Пользователь\\AppData\\Local\\Programs\\ZUMREK"));
  EXPECT_TRUE(link.set_description("ZUMREK Desktop \u00B7 KELTAVORN"));
  return link;
}

TEST(ShellLink, SavedLinkLoadsBackWithEveryProperty) {
  const ShellLink link = zumrek_link();
  const Bytes bytes = link.save();
  auto loaded = ShellLink::load(bytes);
  ASSERT_TRUE(loaded) << loaded.error().text;
  EXPECT_EQ(loaded->raw_path(), link.raw_path());
  EXPECT_EQ(loaded->working_directory(), link.working_directory());
  EXPECT_EQ(loaded->description(), "ZUMREK Desktop \u00B7 KELTAVORN");
  EXPECT_EQ(loaded->arguments(), "");

  ShellLink with_args = link;
  ASSERT_TRUE(with_args.set_arguments("--flag \"x y\""));
  auto reloaded = ShellLink::load(with_args.save());
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->arguments(), "--flag \"x y\"");

  // An empty link is a link too.
  auto empty = ShellLink::load(ShellLink().save());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->raw_path(), "");
}

TEST(ShellLink, SavedBytesFollowTheFormat) {
  const Bytes b = zumrek_link().save();
  // Guards the fixed-offset reads below: 0x4C bytes of header and 0x24 of link info header must
  // exist before get32 touches them.
  ASSERT_GE(b.size(), 0x4Cu + 0x24u);
  EXPECT_EQ(get32(b, 0), 0x4Cu);
  const Bytes clsid{0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 20), clsid);
  // HasLinkInfo | HasName | HasWorkingDir | IsUnicode, nothing else.
  EXPECT_EQ(get32(b, 20), 0x2u | 0x4u | 0x10u | 0x80u);
  EXPECT_EQ(get32(b, 60), 1u);  // SW_SHOWNORMAL
  // Link info: Unicode header, a volume ID and local base path.
  const std::size_t info = 0x4C;
  EXPECT_EQ(get32(b, info + 4), 0x24u);
  EXPECT_EQ(get32(b, info + 8), 1u);
  // Offsets inside the link info count from its own start, not from the start of the file, so info
  // is added.
  const std::size_t base = info + get32(b, info + 16);
  // Built from a bare pointer, so it ends at the first NUL; the saved path has to carry its
  // terminator.
  const std::string ansi(reinterpret_cast<const char*>(&b[base]));
  // Cyrillic has no ASCII form: one '?' for each character.
  EXPECT_EQ(ansi, "C:\\Users\\????????????\\AppData\\Local\\Programs\\ZUMREK\\Zumrek.exe");
  // The description follows the link info, its count in UTF-16 units.
  const std::size_t strings = info + get32(b, info);
  // "ZUMREK Desktop · KELTAVORN" is 26 UTF-16 units but 27 bytes in UTF-8, so a count taken from
  // the bytes would show here. The count is two bytes wide, hence the zero high byte.
  EXPECT_EQ(b[strings], 26);
  EXPECT_EQ(b[strings + 1], 0);
  EXPECT_EQ(get32(b, b.size() - 4), 0u);  // TerminalBlock
}

TEST(ShellLink, ReadsALinkAsTheShellWritesIt) {
  const Bytes bytes = testkit::shell_style_link();
  auto link = ShellLink::load(bytes);
  ASSERT_TRUE(link) << link.error().text;
  EXPECT_EQ(link->raw_path(), "C:\\Apps\\Zumrek.exe");
  EXPECT_EQ(link->description(), "Zumrek MP");
  EXPECT_EQ(link->working_directory(), "C:\\Games");
  EXPECT_EQ(link->arguments(), "");
  auto with_args = ShellLink::load(testkit::shell_style_link({.arguments = "-x"}));
  ASSERT_TRUE(with_args);
  EXPECT_EQ(with_args->arguments(), "-x");

  // Bytes after the terminal block are not part of the link.
  Bytes padded = bytes;
  padded.resize(padded.size() + 1000, 0x5A);
  EXPECT_TRUE(ShellLink::load(padded));
}

TEST(ShellLink, ExpandableTargetIsTheRawPath) {
  auto link = ShellLink::load(testkit::shell_style_link({.expandable_target = "%LOCALAPPDATA%\\Z.exe"}));
  ASSERT_TRUE(link) << link.error().text;
  EXPECT_EQ(link->raw_path(), "%LOCALAPPDATA%\\Z.exe");
  // Without the HasExpString flag the block is not the target.
  Bytes unflagged = testkit::shell_style_link({.expandable_target = "%LOCALAPPDATA%\\Z.exe"});
  // Clears only the flag at offset 20 and leaves the block's bytes in place, so the flag alone
  // decides which path is reported.
  set32(unflagged, 20, get32(unflagged, 20) & ~0x200u);
  auto plain = ShellLink::load(unflagged);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->raw_path(), "C:\\Apps\\Zumrek.exe");
}

TEST(ShellLink, MalformedLinksAreRefused) {
  const Bytes good = zumrek_link().save();
  // Every truncation before the terminal block ends is refused, never read past its end.
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto r = ShellLink::load(std::span<const std::uint8_t>(good.data(), n));
    EXPECT_FALSE(r) << "prefix of " << n << " bytes";
  }
  const Bytes shell = testkit::shell_style_link();
  for (std::size_t n = 0; n < shell.size(); ++n)
    EXPECT_FALSE(ShellLink::load(std::span<const std::uint8_t>(shell.data(), n))) << "shell prefix " << n;

  // One 32-bit value written over a good link at a given offset. Each entry is applied to a fresh
  // copy, so every refusal comes from a single changed field.
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  } damages[] = {
      {"header size", 0, 0x4D},
      {"class id", 4, 0},
      {"link info size beyond the file", 0x4C, 0x7FFFFFFF},
      {"link info size below its header", 0x4C, 0x10},
      {"link info header size", 0x4C + 4, 0x20},
      {"link info header beyond the link info", 0x4C + 4, 0x7FFFFFF0},
      {"volume id offset beyond", 0x4C + 12, 0xFFFF},
      {"base path offset beyond", 0x4C + 16, 0xFFFF},
      {"no volume id", 0x4C + 12, 0},
      {"suffix offset beyond", 0x4C + 24, 0xFFFFFFF0},
      {"unicode base path offset beyond", 0x4C + 28, 0x10000},
  };
  for (const Damage& d : damages) {
    Bytes b = good;
    set32(b, d.at, d.value);
    auto r = ShellLink::load(b);
    ASSERT_FALSE(r) << d.what;
    EXPECT_EQ(r.error().code, ERROR_INVALID_DATA) << d.what;
  }

  // A string count beyond the file, an unpaired surrogate, an item ID list that lies.
  Bytes count = good;
  // Where the description starts: a two-byte count, then its UTF-16 units.
  const std::size_t strings = 0x4C + get32(good, 0x4C);
  count[strings] = 0xFF;
  count[strings + 1] = 0xFF;
  EXPECT_FALSE(ShellLink::load(count));
  Bytes surrogate = good;
  // Turns the first unit, 'Z', into 0xD800, low byte first. The next unit is 'U', not a low
  // surrogate, so the pair is broken and the error is about text rather than structure.
  surrogate[strings + 2] = 0x00;
  surrogate[strings + 3] = 0xD8;
  auto bad_text = ShellLink::load(surrogate);
  ASSERT_FALSE(bad_text);
  EXPECT_EQ(bad_text.error().code, ERROR_NO_UNICODE_TRANSLATION);
  Bytes id_list = shell;
  id_list[0x4C] = 9;  // one byte short of the items it holds
  EXPECT_FALSE(ShellLink::load(id_list));
  Bytes item = shell;
  item[0x4C + 2] = 1;  // an item smaller than its own size field
  EXPECT_FALSE(ShellLink::load(item));
  Bytes block = good;
  set32(block, block.size() - 4, 6);  // neither a terminal block nor a whole block
  EXPECT_FALSE(ShellLink::load(block));
  Bytes env = good;
  // The terminal block becomes the size of a new block. Size, signature and padding add up to 0x28
  // bytes, so a block of 0x20 fits and zeros remain after it to end the list. The refusal
  // therefore cannot come from a truncated file.
  set32(env, env.size() - 4, 0x20);
  env.insert(env.end(), {0x01, 0x00, 0x00, 0xA0});  // environment block of the wrong size
  env.resize(env.size() + 0x20, 0);
  EXPECT_FALSE(ShellLink::load(env));
}

TEST(ShellLink, TextsAreTakenUpToTheirFirstNulAndSettersRefuseWhatTheFormatCannotHold) {
  Bytes b = zumrek_link().save();
  const std::size_t strings = 0x4C + get32(b, 0x4C);
  // Skips the two-byte count and six two-byte units, landing on the space after "ZUMREK". The
  // count stays 26, so whatever follows is still found in its place.
  b[strings + 2 + 2 * 6] = 0;  // "ZUMREK" then a NUL
  b[strings + 2 + 2 * 6 + 1] = 0;
  auto link = ShellLink::load(b);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->description(), "ZUMREK");

  ShellLink s;
  // The explicit length keeps the NUL inside the string; without it the text would be just "a" and
  // there would be nothing to refuse.
  EXPECT_FALSE(s.set_description(std::string("a\0b", 3)));
  EXPECT_FALSE(s.set_description("bad \xFF"));
  // String counts are 16 bits wide: 0x10000 units cannot be written, while 0xFFFF on the next line
  // is the largest that can.
  EXPECT_FALSE(s.set_arguments(std::string(0x10000, 'a')));
  EXPECT_TRUE(s.set_arguments(std::string(0xFFFF, 'a')));
  EXPECT_FALSE(s.set_path(std::string(32768, 'a')));
  // A refused setter must not spoil the link: it still saves and keeps the arguments accepted in
  // between.
  auto big = ShellLink::load(s.save());
  ASSERT_TRUE(big);
  EXPECT_EQ(big->arguments().size(), 0xFFFFu);
}

}  // namespace
}  // namespace zumrek::os
