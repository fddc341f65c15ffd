/*
 * Pins down path handling as work on text alone: splitting into components, finding parents,
 * joining, and translating between Windows and host form. The tests create none of the paths they
 * use. Translation depends on a drive map shared by the whole process, which the DriveMap fixture
 * clears of C: and D: after each test. Z: needs no mapping and stands for the host's root.
 */
#include "zumrek/os/path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zumrek::os {
namespace {

// Writes the components as one line so that a whole parse fits in a table cell: C:\Users\x becomes
// "P(C:) R N(Users) N(x)". An empty path gives an empty string.
std::string kinds(std::string_view path) {
  std::string out;
  for (const Component& c : path_components(path)) {
    if (!out.empty()) out += ' ';
    switch (c.kind) {
      case ComponentKind::Prefix: out += "P(" + std::string(c.text) + ")"; break;
      case ComponentKind::RootDir: out += "R"; break;
      case ComponentKind::CurDir: out += "."; break;
      case ComponentKind::ParentDir: out += ".."; break;
      case ComponentKind::Normal: out += "N(" + std::string(c.text) + ")"; break;
    }
  }
  return out;
}

struct ParseCase {
  const char* path;
  std::optional<PrefixKind> prefix;
  bool absolute;
  const char* components;
  std::optional<std::string> file_name;
};

TEST(Path, ParsesEveryPrefixForm) {
  // Rules worth knowing when adding a row: "." survives at the start of a relative path and in
  // verbatim paths, and is dropped elsewhere; ".." is kept, never resolved; UNC and device
  // prefixes have a root even when no separator follows; in verbatim paths "/" is part of a name,
  // so b/c is one component.
  const ParseCase cases[] = {
      {R"(C:\Users\x)", PrefixKind::Disk, true, "P(C:) R N(Users) N(x)", "x"},
      {"c:/Users//x/", PrefixKind::Disk, true, "P(c:) R N(Users) N(x)", "x"},
      {"C:x", PrefixKind::Disk, false, "P(C:) N(x)", "x"},
      {"C:", PrefixKind::Disk, false, "P(C:)", std::nullopt},
      {R"(C:\)", PrefixKind::Disk, true, "P(C:) R", std::nullopt},
      {R"(\x)", std::nullopt, false, "R N(x)", "x"},
      {R"(Programs\ZUMREK)", std::nullopt, false, "N(Programs) N(ZUMREK)", "ZUMREK"},
      {R"(.\x)", std::nullopt, false, ". N(x)", "x"},
      {R"(C:\a\.\b\.)", PrefixKind::Disk, true, "P(C:) R N(a) N(b)", "b"},
      {R"(C:\Users\..\x)", PrefixKind::Disk, true, "P(C:) R N(Users) .. N(x)", "x"},
      {R"(C:\Users\..)", PrefixKind::Disk, true, "P(C:) R N(Users) ..", std::nullopt},
      {R"(\\server\share\ZUMREK)", PrefixKind::Unc, true, R"(P(\\server\share) R N(ZUMREK))", "ZUMREK"},
      {R"(\\server\share)", PrefixKind::Unc, true, R"(P(\\server\share) R)", std::nullopt},
      {R"(\\.\COM1)", PrefixKind::Device, true, R"(P(\\.\COM1) R)", std::nullopt},
      {R"(\\?\C:\ZUMREK)", PrefixKind::VerbatimDisk, true, R"(P(\\?\C:) R N(ZUMREK))", "ZUMREK"},
      {R"(\\?\C:\a\.\b/c)", PrefixKind::VerbatimDisk, true, R"(P(\\?\C:) R N(a) . N(b/c))", "b/c"},
      {R"(\\?\UNC\server\share\x)", PrefixKind::VerbatimUnc, true, R"(P(\\?\UNC\server\share) R N(x))", "x"},
      {R"(\\?\pictures\x)", PrefixKind::Verbatim, true, R"(P(\\?\pictures) R N(x))", "x"},
      {"", std::nullopt, false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto prefix = path_prefix(c.path);
    EXPECT_EQ(prefix ? std::optional(prefix->kind) : std::nullopt, c.prefix);
    EXPECT_EQ(path_is_absolute(c.path), c.absolute);
    EXPECT_EQ(kinds(c.path), c.components);
    auto name = path_file_name(c.path);
    EXPECT_EQ(name ? std::optional(std::string(*name)) : std::nullopt, c.file_name);
  }
  // The drive letter is given in upper case, while the prefix text keeps the case it was written
  // in, as in "P(c:)" above.
  EXPECT_EQ(path_prefix("c:")->drive, 'C');
  EXPECT_EQ(path_prefix(R"(\\?\d:\x)")->drive, 'D');
}

TEST(Path, AncestorsGoFromThePathToItsRoot) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ancestor_paths(R"(C:\A\B\C)"), (V{R"(C:\A\B\C)", R"(C:\A\B)", R"(C:\A)", R"(C:\)"}));
  // The first entry is the input untouched. Later ones are cut at component borders, so the
  // doubled and trailing separators are gone.
  EXPECT_EQ(ancestor_paths(R"(C:\A\\B\)"), (V{R"(C:\A\\B\)", R"(C:\A)", R"(C:\)"}));
  // The "." is not a component, so this is C:\A written differently and its parent is the root.
  EXPECT_EQ(ancestor_paths(R"(C:\A\.)"), (V{R"(C:\A\.)", R"(C:\)"}));
  EXPECT_EQ(ancestor_paths(R"(\\server\share\x)"), (V{R"(\\server\share\x)", R"(\\server\share\)"}));
  EXPECT_EQ(ancestor_paths("C:x"), (V{"C:x", "C:"}));
  // A relative path ends with the empty string, not with a root.
  EXPECT_EQ(ancestor_paths(R"(Programs\ZUMREK)"), (V{R"(Programs\ZUMREK)", "Programs", ""}));
  EXPECT_EQ(ancestor_paths(R"(C:\)"), (V{R"(C:\)"}));
}

TEST(Path, JoinAddsOneSeparator) {
  EXPECT_EQ(path_join(R"(C:\A)", "b"), R"(C:\A\b)");
  EXPECT_EQ(path_join(R"(C:\)", "b"), R"(C:\b)");
  // No separator is added after a bare drive: "C:b" is relative to the drive's current folder, and
  // "C:\b" would be a different place.
  EXPECT_EQ(path_join("C:", "b"), "C:b");
  EXPECT_EQ(path_join("", "b"), "b");
  EXPECT_EQ(path_join(R"(C:\A)", R"(D:\x)"), R"(D:\x)");
  // A second part with a root but no drive replaces everything except the drive; one with its own
  // drive, as above, replaces all.
  EXPECT_EQ(path_join(R"(C:\A)", R"(\x)"), R"(C:\x)");
  EXPECT_EQ(path_join(R"(C:\A)", ""), R"(C:\A)");
}

class DriveMap : public ::testing::Test {
 protected:
  // Runs even after a failed assertion, so no mapping leaks into the next test.
  void TearDown() override {
    unmap_drive('C');
    unmap_drive('D');
  }
};

TEST_F(DriveMap, ToHostMapsDrivesAndRefusesWhatHasNoHostForm) {
  // A lower-case letter and a trailing slash are both accepted; the results below show neither.
  ASSERT_TRUE(map_drive('c', "/tmp/world/"));
  EXPECT_EQ(to_host(R"(C:\Users\x)").value(), "/tmp/world/Users/x");
  // Doubled separators and "." vanish and ".." cancels y, which leaves Users/x/z.
  EXPECT_EQ(to_host(R"(c:/Users\\x\.\y\..\z)").value(), "/tmp/world/Users/x/z");
  // ".." stops at the root of the drive and cannot climb to the folder above the mapping.
  EXPECT_EQ(to_host(R"(C:\..\..\x)").value(), "/tmp/world/x");
  EXPECT_EQ(to_host(R"(C:\)").value(), "/tmp/world");
  EXPECT_EQ(to_host(R"(\\?\C:\x\.)").value(), "/tmp/world/x");
  EXPECT_EQ(to_host(R"(Z:\etc\hosts)").value(), "/etc/hosts");
  EXPECT_EQ(to_host(R"(Z:\)").value(), "/");

  struct Bad {
    const char* path;
    std::uint32_t code;
  };
  // Two kinds of refusal: ERROR_PATH_NOT_FOUND for well-formed paths that have no place on the
  // host, and ERROR_INVALID_NAME for paths that are not absolute, hold bytes that are not UTF-8,
  // or use ".." or "/" in verbatim form.
  const Bad bad[] = {
      {R"(D:\x)", ERROR_PATH_NOT_FOUND},
      {R"(\\server\share\x)", ERROR_PATH_NOT_FOUND},
      {R"(\\.\COM1)", ERROR_PATH_NOT_FOUND},
      {R"(\\?\UNC\s\h\x)", ERROR_PATH_NOT_FOUND},
      {"C:x", ERROR_INVALID_NAME},
      {R"(\x)", ERROR_INVALID_NAME},
      {R"(\\?\C:\a\..\b)", ERROR_INVALID_NAME},
      {R"(\\?\C:\a/b)", ERROR_INVALID_NAME},
      {"C:\\bad\xff", ERROR_INVALID_NAME},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.path);
    auto r = to_host(b.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, b.code);
  }
  // The length is given because a plain literal would end at the zero byte: C, colon, backslash,
  // a, zero and b make 6.
  auto nul = to_host(std::string_view("C:\\a\0b", 6));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().code, ERROR_INVALID_NAME);
}

TEST_F(DriveMap, FromHostPicksTheDeepestMappedDrive) {
  ASSERT_TRUE(map_drive('C', "/tmp/world"));
  ASSERT_TRUE(map_drive('D', "/tmp/world/deeper"));
  EXPECT_EQ(from_host("/tmp/world/Users/x").value(), R"(C:\Users\x)");
  EXPECT_EQ(from_host("/tmp/world").value(), R"(C:\)");
  // Both mappings contain this path, and the longer one wins, so it is D:\y and not C:\deeper\y.
  EXPECT_EQ(from_host("/tmp/world/deeper/y").value(), R"(D:\y)");
  // A mapping matches whole names: /tmp/worldly merely begins with the same letters as /tmp/world,
  // so it falls to Z:.
  EXPECT_EQ(from_host("/tmp/worldly/y").value(), R"(Z:\tmp\worldly\y)");
  EXPECT_EQ(from_host("/home//u/./.local/").value(), R"(Z:\home\u\.local)");
  EXPECT_EQ(from_host("/").value(), R"(Z:\)");
  // Names that cannot be written as Windows names are refused, never changed.
  for (const char* bad : {"/tmp/a\\b", "/tmp/\xc3", "relative/x", "/tmp/../x"}) {
    SCOPED_TRACE(bad);
    auto r = from_host(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ERROR_INVALID_NAME);
  }
  // A drive needs a letter and an absolute host path; anything else is refused.
  EXPECT_FALSE(map_drive('1', "/tmp"));
  EXPECT_FALSE(map_drive('C', "relative"));
}

TEST_F(DriveMap, RoundTripsThroughTheHost) {
  ASSERT_TRUE(map_drive('C', "/srv/c"));
  // These paths are already in their simplest form, with capital drive letters and single
  // backslashes. Others, such as c:/x, would come back in a different spelling.
  for (const char* p : {R"(C:\Users\User\AppData\Local\Programs\ZUMREK)", R"(C:\Привет\мир)", R"(Z:\usr\bin)"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(from_host(to_host(p).value()).value(), p);
  }
}

}  // namespace
}  // namespace zumrek::os
