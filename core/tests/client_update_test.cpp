#include "zumrek/core/client/client_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "client/client_folder.h"
#include "client/client_manifest.h"
#include "client/client_readers.h"
#include "json_faults.h"
#include "testkit/client_folder.h"
#include "testkit/drive.h"
#include "testkit/testkit.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/os/fault.h"

namespace zumrek::client_update {
namespace {

using json::FaultKind;
using json::kind;

const std::string kDigest(64, 'e');
const std::string kRest = R"("generation": "g1", "version": "0.9.1", "digest": ")" + kDigest + "\"";

// GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
// a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string current_with(std::string_view channel) { return "{" + std::string(channel) + kRest + "}"; }
#pragma GCC diagnostic pop

TEST(ParseCurrent, Channels) {
  const struct {
    const char* name;
    std::string doc;
    std::optional<ClientChannel> channel;  // none: refused
    std::optional<FaultKind> fault;
  } cases[] = {
      {"absent gives rc", current_with(""), ClientChannel::rc, std::nullopt},
      {"rc", current_with(R"("channel": "rc", )"), ClientChannel::rc, std::nullopt},
      {"dev", current_with(R"("channel": "dev", )"), ClientChannel::dev, std::nullopt},
      {"escaped dev", current_with(R"("channel": "d\u0065v", )"), ClientChannel::dev, std::nullopt},
      {"object form dev", current_with(R"("channel": {"dev": null}, )"), ClientChannel::dev, std::nullopt},
      {"null", current_with(R"("channel": null, )"), std::nullopt, FaultKind::InvalidType},
      {"beta", current_with(R"("channel": "beta", )"), std::nullopt, FaultKind::UnknownVariant},
      {"RC", current_with(R"("channel": "RC", )"), std::nullopt, FaultKind::UnknownVariant},
      {"rc with a space", current_with(R"("channel": " rc", )"), std::nullopt, FaultKind::UnknownVariant},
      {"number", current_with(R"("channel": 1, )"), std::nullopt, FaultKind::InvalidType},
      {"object with an empty object", current_with(R"("channel": {"dev": {}}, )"), std::nullopt,
       FaultKind::InvalidType},
      {"object with two keys", current_with(R"("channel": {"dev": null, "rc": null}, )"), std::nullopt,
       FaultKind::InvalidType},
      {"empty object", current_with(R"("channel": {}, )"), std::nullopt, FaultKind::InvalidType},
      {"object with an unknown name", current_with(R"("channel": {"beta": null}, )"), std::nullopt,
       FaultKind::UnknownVariant},
      {"channel twice", current_with(R"("channel": "rc", "channel": "rc", )"), std::nullopt, FaultKind::DuplicateField},
  };
  for (const auto& c : cases) {
    auto r = parse_current(c.doc);
    EXPECT_EQ(kind(r), c.fault) << c.name;
    if (r && c.channel) {
      EXPECT_EQ(r->channel, *c.channel) << c.name;
    }
  }
}

TEST(ParseCurrent, FormsAndRefusals) {
  const Current expected{ClientChannel::dev, "g1", "0.9.1", kDigest};
  for (const std::string& doc :
       {current_with(R"("channel": "dev", )"), R"(["dev", "g1", "0.9.1", ")" + kDigest + "\"] \n",
        R"({"digest": ")" + kDigest + R"(", "version": "0.9.1", "generation": "g1", "channel": "dev"})"}) {
    auto r = parse_current(doc);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, expected);
  }
  const struct {
    const char* name;
    std::string doc;
    FaultKind fault;
  } cases[] = {
      {"extra key", current_with(R"("x": 1, )"), FaultKind::UnknownField},
      {"three values", R"(["dev", "g1", "0.9.1"])", FaultKind::InvalidLength},
      {"five values", R"(["dev", "g1", "0.9.1", "d", 1])", FaultKind::InvalidLength},
      {"missing generation", R"({"version": "v", "digest": "d"})", FaultKind::MissingField},
      {"version a number", R"({"generation": "g", "version": 1, "digest": "d"})", FaultKind::InvalidType},
      {"byte-order mark", "\xEF\xBB\xBF" + current_with(""), FaultKind::Syntax},
      {"trailing byte", current_with("") + ";", FaultKind::TrailingCharacters},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_current(c.doc)), c.fault) << c.name;

  auto r = parse_current(R"(["dev"])");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("invalid length 1, expected struct Current with 4 elements"), std::string::npos)
      << r.error().message();
  auto m = parse_current(R"({"generation": "g", "digest": "d"})");
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().message().find("missing field `version`"), std::string::npos) << m.error().message();
  auto t = parse_current("[]x");
  ASSERT_FALSE(t);
  auto n = parse_current("null");
  ASSERT_FALSE(n);
  EXPECT_NE(n.error().message().find("expected struct Current"), std::string::npos);
}

TEST(ParseVersionIdentity, KeepsOnlyTheVersion) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  auto r = parse_version_identity(R"({"package": "p", "files": [{"path": "a"}], "deep": )" + deep +
                                  R"(, "version": "0.9.1", "build": 7})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->version, "0.9.1");
  auto a = parse_version_identity(R"(["0.9.1"])");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->version, "0.9.1");
  EXPECT_EQ(kind(parse_version_identity(R"({"version": "1", "version": "1"})")), FaultKind::DuplicateField);
  EXPECT_EQ(kind(parse_version_identity(R"({"package": "p"})")), FaultKind::MissingField);
  EXPECT_EQ(kind(parse_version_identity(R"(["1", "2"])")), FaultKind::InvalidLength);
  EXPECT_EQ(kind(parse_version_identity(R"({"x": [}, "version": "1"})")), FaultKind::Syntax);
  EXPECT_EQ(kind(parse_version_identity("\"1\"")), FaultKind::InvalidType);
  auto e = parse_version_identity("[]");
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().message().find("expected struct Identity with 1 element "), std::string::npos)
      << e.error().message();
}

TEST(CurrentFieldOf, MatchesExactly) {
  EXPECT_EQ(current_field_of("digest"), CurrentField::digest);
  EXPECT_EQ(current_field_of("channel"), CurrentField::channel);
  EXPECT_EQ(current_field_of("Digest"), std::nullopt);
}

// ---- client folders ----

namespace fs = std::filesystem;
using testkit::ClientFileSpec;
using testkit::ClientVersion;

constexpr const char* kSlotTaken = "Вместо файла установщика найдена папка или ссылка.";
constexpr const char* kThroughLink = "Путь установки проходит через ссылку или точку подключения.";
constexpr const char* kBadPointer = "Повреждена ссылка на версию клиента.";
constexpr const char* kUnknownFolder = "Неизвестный формат папки клиента.";
constexpr const char* kOverCap = "Файл клиента превышает лимит.";
constexpr const char* kMismatch = "Данные об установленном клиенте не совпадают с подписанным манифестом.";

template <class T>
std::string message_of(const Result<T>& r) {
  return r ? std::string() : r.error().message();
}

TEST(VersionFolderName, Form) {
  for (const char* good : {"v-0123456789abcdef", "v-ABCDEFGHIJKLMNOP", "v-0000000000000000"})
    EXPECT_TRUE(is_version_folder_name(good)) << good;
  for (const char* bad :
       {"v-123", "V-0123456789abcdef", "v_0123456789abcdef", "v-0123456789abcde", "v-0123456789abcdef0",
        "v-0123456789abcde-", "v-0123456789abcd.f", "", "v-", "w-0123456789abcdef"})
    EXPECT_FALSE(is_version_folder_name(bad)) << bad;
  EXPECT_FALSE(is_version_folder_name("v-0123456789abcd\xC3\xA9"));
}

// A client folder on drive C: of a test's own.
class ClientFolder : public ::testing::Test {
 protected:
  const std::string rc_ = "C:\\Users\\u\\AppData\\Local\\client-rc";
  fs::path host() const { return c_.host("Users/u/AppData/Local/client-rc"); }
  std::vector<std::string> tree() const { return testkit::tree_of(host()); }

  // A folder of the channel rc with the current version A and an older version B, each with one
  // unlisted file; the manifest bytes of each are kept.
  void write_standard_folder() {
    current_ = testkit::client_version("v-AAAAAAAAAAAAAAAA", "rc",
                                       {{"Zumrek.Client.exe", "exe"}, {"bin/a.dll", "a"}, {"bin/deep/er/b.dll", "b"}});
    current_.unlisted = {{"bin/deep/user.cfg", "mine"}};
    older_ = testkit::client_version("v-BBBBBBBBBBBBBBBB", "rc", {{"Zumrek.Client.exe", "old"}, {"data/x.pak", "x"}});
    older_.unlisted = {{"data/saves/s1", "save"}};
    current_bytes_ = testkit::write_client_version(host(), current_);
    testkit::write_client_version(host(), older_);
    testkit::write_client_marker(host(), "rc");
    testkit::write_current_for(host(), current_, current_bytes_);
  }

  testkit::MappedDrive c_;
  ClientVersion current_;
  ClientVersion older_;
  std::string current_bytes_;
};

TEST_F(ClientFolder, FullRemovalLeavesExactlyTheUnlistedFiles) {
  write_standard_folder();
  testkit::write_host_file(host() / "launcher.log", "not ours");
  testkit::write_host_file(host() / "v-short" / "x", "not a version folder");
  fs::create_directories(host() / "v-CCCCCCCCCCCCCCCC" / "empty");  // neither manifest nor signature
  fs::permissions(host() / "v-AAAAAAAAAAAAAAAA" / "bin" / "a.dll", fs::perms::owner_read);  // read-only goes too

  auto r = remove_rc_client_folder(rc_);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"launcher.log", "v-AAAAAAAAAAAAAAAA/bin/deep/user.cfg",
                                      "v-BBBBBBBBBBBBBBBB/data/saves/s1", "v-CCCCCCCCCCCCCCCC/empty/", "v-short/x"}));
}

TEST_F(ClientFolder, NamesNoWindowsNameCanCarryArePassedOver) {
  write_standard_folder();
  ASSERT_TRUE(remove_rc_client_folder(rc_));
  std::vector<std::string> expected = tree();

  // A name with a backslash and one that is no UTF-8 are no version folders: they stay, and the
  // removal does all it does without them.
  fs::remove_all(host());
  write_standard_folder();
  const std::vector<std::string> strays = {"back\\slash", "caf\xE9"};
  for (const std::string& name : strays) testkit::write_host_file(host() / name, "not ours");
  auto r = remove_rc_client_folder(rc_);
  ASSERT_TRUE(r) << r.error().describe();
  expected.insert(expected.end(), strays.begin(), strays.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree(), expected);
  for (const std::string& name : strays) EXPECT_EQ(testkit::read_host_file(host() / name), "not ours") << name;
}

TEST_F(ClientFolder, CurrentGoesBeforeItsVersionFolder) {
  // A folder in the place of a listed file stops the removal inside the current version.
  write_standard_folder();
  fs::remove(host() / "v-AAAAAAAAAAAAAAAA" / "bin" / "a.dll");
  fs::create_directory(host() / "v-AAAAAAAAAAAAAAAA" / "bin" / "a.dll");
  EXPECT_EQ(message_of(remove_rc_client_folder(rc_)), kSlotTaken);
  // The pointer is gone already, so the next removal finds the version folder by the listing.
  const auto left = tree();
  EXPECT_EQ(std::count(left.begin(), left.end(), "current"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "v-AAAAAAAAAAAAAAAA/.zumrek-manifest.json"), 1);
  fs::remove(host() / "v-AAAAAAAAAAAAAAAA" / "bin" / "a.dll");
  ASSERT_TRUE(remove_rc_client_folder(rc_));
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"v-AAAAAAAAAAAAAAAA/bin/deep/user.cfg", "v-BBBBBBBBBBBBBBBB/data/saves/s1"}));
}

TEST_F(ClientFolder, CleanFolderGoesWhole) {
  auto v = testkit::client_version("v-0123456789abcdef", "dev", {{"a/b/c.dll", "c"}, {"d.exe", "d"}});
  v.bom = true;  // signed over the mark, parsed without it, its digest taken with it
  const std::string bytes = testkit::write_client_version(host(), v);
  testkit::write_client_marker(host(), "dev");
  testkit::write_current_for(host(), v, bytes);
  auto pointer = read_current_pointer(rc_, ClientChannel::dev);
  ASSERT_TRUE(pointer) << pointer.error().describe();
  ASSERT_TRUE(*pointer);
  EXPECT_EQ((*pointer)->name, "v-0123456789abcdef");
  EXPECT_EQ((*pointer)->version, "1.4.0");
  EXPECT_EQ((*pointer)->digest, sha256_hex(bytes));
  EXPECT_EQ((*pointer)->channel, ClientChannel::dev);
  EXPECT_EQ(
      (*pointer)->files,
      (std::vector<ClientFileRecord>{
          {"a/b/c.dll", 1, sha256_hex(std::string_view("c")), "_objects/sha256/" + sha256_hex(std::string_view("c"))},
          {"d.exe", 1, sha256_hex(std::string_view("d")), "_objects/sha256/" + sha256_hex(std::string_view("d"))}}));

  ASSERT_TRUE(remove_beta_client_folder(rc_));
  EXPECT_FALSE(fs::exists(host()));
  EXPECT_TRUE(fs::is_directory(host().parent_path()));
}

TEST_F(ClientFolder, NoFolderOrNoMarkerIsLeftAlone) {
  EXPECT_TRUE(remove_rc_client_folder(rc_));
  write_standard_folder();
  fs::remove(host() / ".zumrek-client-preview");
  const auto before = tree();
  EXPECT_TRUE(remove_rc_client_folder(rc_));
  EXPECT_EQ(tree(), before);
}

TEST_F(ClientFolder, WhatAKilledRemovalLeftIsFinishedAndNothingElseIsTouched) {
  const fs::path older = host() / "v-BBBBBBBBBBBBBBBB";
  const fs::path lock = host() / ".zumrek-install.lock";
  struct Row {
    const char* name;
    std::function<void()> make;
    std::optional<std::vector<std::string>> left;  // in the client folder; none: it is gone
  };
  // What write_standard_folder's removal leaves: the unlisted files.
  const std::vector<std::string> unlisted = {"v-AAAAAAAAAAAAAAAA/bin/deep/user.cfg",
                                             "v-BBBBBBBBBBBBBBBB/data/saves/s1"};
  const Row rows[] = {
      // Killed inside the older version folder, after its manifest went.
      {"its signature and the unlisted file",
       [&] {
         write_standard_folder();
         for (const char* f : {"Zumrek.Client.exe", "data/x.pak", ".zumrek-manifest.json"}) fs::remove(older / f);
       },
       unlisted},
      {"only its signature",
       [&] {
         write_standard_folder();
         fs::remove_all(older);
         testkit::write_host_file(older / ".zumrek-manifest.json.sig", "signature");
       },
       std::vector<std::string>{"v-AAAAAAAAAAAAAAAA/bin/deep/user.cfg"}},
      {"the emptied version folder",
       [&] {
         write_standard_folder();
         fs::remove_all(older);
         fs::create_directories(older);
       },
       std::vector<std::string>{"v-AAAAAAAAAAAAAAAA/bin/deep/user.cfg"}},
      // Killed after the marker went.
      {"the bare folder", [&] { fs::create_directories(host()); }, std::nullopt},
      {"the abandoned lock alone", [&] { testkit::write_host_file(lock, ""); }, std::nullopt},
      {"the lock beside a file that is not ours",
       [&] {
         testkit::write_host_file(lock, "");
         testkit::write_host_file(host() / "launcher.log", "x");
       },
       std::vector<std::string>{"launcher.log"}},
      {"an emptied version folder without the marker", [&] { fs::create_directories(host() / "v-AAAAAAAAAAAAAAAA"); },
       std::vector<std::string>{"v-AAAAAAAAAAAAAAAA/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(host());
    row.make();
    auto r = remove_rc_client_folder(rc_);
    ASSERT_TRUE(r) << r.error().describe();
    if (row.left) {
      EXPECT_EQ(tree(), *row.left);
    } else {
      EXPECT_FALSE(fs::exists(host()));
    }
  }

  // A lock that a live holder keeps is no leftover: the unmarked folder stays.
  fs::remove_all(host());
  fs::create_directories(host());
  auto held = take_install_lock(rc_);
  ASSERT_TRUE(held);
  ASSERT_TRUE(remove_rc_client_folder(rc_));
  EXPECT_TRUE(fs::exists(lock));
}

TEST_F(ClientFolder, FailuresBeforeAnyDeletionLeaveTheFolderAsItWas) {
  const std::string padded_current = [] {
    std::string s = testkit::current_json("rc", "v-AAAAAAAAAAAAAAAA", "1.4.0", std::string(64, '0'));
    return s + std::string(4097 - s.size(), ' ');
  }();
  const struct {
    const char* name;
    void (*damage)(const fs::path& folder, const std::string& manifest);
    std::string message;
  } cases[] = {
      {"the other channel's marker",
       [](const fs::path& f, const std::string&) {
         testkit::write_host_file(f / ".zumrek-client-preview", "ZUMREK dev client\n1\n");
       },
       kUnknownFolder},
      {"a marker with CR LF",
       [](const fs::path& f, const std::string&) {
         testkit::write_host_file(f / ".zumrek-client-preview", "ZUMREK RC client\r\n1\r\n");
       },
       kUnknownFolder},
      {"a marker with one byte more",
       [](const fs::path& f, const std::string&) {
         testkit::write_host_file(f / ".zumrek-client-preview", "ZUMREK RC client\n1\n\n");
       },
       kUnknownFolder},
      {"an empty marker",
       [](const fs::path& f, const std::string&) { testkit::write_host_file(f / ".zumrek-client-preview", ""); },
       kUnknownFolder},
      {"a marker over its cap",
       [](const fs::path& f, const std::string&) {
         testkit::write_host_file(f / ".zumrek-client-preview", std::string(129, 'Z'));
       },
       kOverCap},
      {"a folder as the marker",
       [](const fs::path& f, const std::string&) {
         fs::remove(f / ".zumrek-client-preview");
         fs::create_directory(f / ".zumrek-client-preview");
       },
       kSlotTaken},
      {"current with an unknown key",
       [](const fs::path& f, const std::string& m) {
         std::string c = testkit::current_json("rc", "v-AAAAAAAAAAAAAAAA", "1.4.0", sha256_hex(m));
         testkit::write_host_file(f / "current", c.substr(0, c.size() - 1) + ",\"x\":1}");
       },
       kBadPointer},
      {"current of the other channel",
       [](const fs::path& f, const std::string& m) {
         testkit::write_host_file(f / "current",
                                  testkit::current_json("dev", "v-AAAAAAAAAAAAAAAA", "1.4.0", sha256_hex(m)));
       },
       kBadPointer},
      {"current naming v-123",
       [](const fs::path& f, const std::string& m) {
         testkit::write_host_file(f / "current", testkit::current_json("rc", "v-123", "1.4.0", sha256_hex(m)));
       },
       kBadPointer},
      {"current naming a capital V",
       [](const fs::path& f, const std::string& m) {
         testkit::write_host_file(f / "current",
                                  testkit::current_json("rc", "V-AAAAAAAAAAAAAAAA", "1.4.0", sha256_hex(m)));
       },
       kBadPointer},
      {"current with a byte-order mark",
       [](const fs::path& f, const std::string& m) {
         testkit::write_host_file(
             f / "current", "\xEF\xBB\xBF" + testkit::current_json("rc", "v-AAAAAAAAAAAAAAAA", "1.4.0", sha256_hex(m)));
       },
       kBadPointer},
      {"current not JSON",
       [](const fs::path& f, const std::string&) { testkit::write_host_file(f / "current", "v-AAAAAAAAAAAAAAAA"); },
       kBadPointer},
      {"current naming a missing folder",
       [](const fs::path& f, const std::string& m) {
         testkit::write_host_file(f / "current",
                                  testkit::current_json("rc", "v-ZZZZZZZZZZZZZZZZ", "1.4.0", sha256_hex(m)));
       },
       "Папка версии клиента не найдена."},
      {"current with the digest in capitals",
       [](const fs::path& f, const std::string& m) {
         std::string d = sha256_hex(m);
         for (char& ch : d) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         testkit::write_host_file(f / "current", testkit::current_json("rc", "v-AAAAAAAAAAAAAAAA", "1.4.0", d));
       },
       kMismatch},
      {"current with another version",
       [](const fs::path& f, const std::string& m) {
         testkit::write_host_file(f / "current",
                                  testkit::current_json("rc", "v-AAAAAAAAAAAAAAAA", "1.4.1", sha256_hex(m)));
       },
       kMismatch},
      {"a folder as current",
       [](const fs::path& f, const std::string&) {
         fs::remove(f / "current");
         fs::create_directory(f / "current");
       },
       kSlotTaken},
      {"a link as current",
       [](const fs::path& f, const std::string&) {
         fs::rename(f / "current", f.parent_path() / "real-current");
         fs::create_symlink(f.parent_path() / "real-current", f / "current");
       },
       kSlotTaken},
      {"the current manifest damaged after signing",
       [](const fs::path& f, const std::string& m) {
         std::string changed = m;
         changed[changed.find("1400")] = '2';
         testkit::write_host_file(f / "v-AAAAAAAAAAAAAAAA" / ".zumrek-manifest.json", changed);
         testkit::write_host_file(f / "current",
                                  testkit::current_json("rc", "v-AAAAAAAAAAAAAAAA", "1.4.0", sha256_hex(changed)));
       },
       "Не удалось проверить подпись манифеста клиента"},
  };
  for (const auto& c : cases) {
    fs::remove_all(host());
    fs::remove_all(host().parent_path() / "real-current");
    write_standard_folder();
    c.damage(host(), current_bytes_);
    const auto before = tree();
    auto r = remove_rc_client_folder(rc_);
    EXPECT_EQ(message_of(r), c.message) << c.name;
    EXPECT_EQ(tree(), before) << c.name;
  }

  // current over its cap, and exactly at it.
  fs::remove_all(host());
  write_standard_folder();
  testkit::write_host_file(host() / "current", padded_current);
  EXPECT_EQ(message_of(remove_rc_client_folder(rc_)), kOverCap);
  std::string at_cap = testkit::current_json("rc", "v-AAAAAAAAAAAAAAAA", "1.4.0", sha256_hex(current_bytes_));
  at_cap += std::string(4096 - at_cap.size(), ' ');
  testkit::write_host_file(host() / "current", at_cap);
  EXPECT_TRUE(remove_rc_client_folder(rc_));
}

TEST_F(ClientFolder, MarkerRemovedBeforeTheLockIsAChangedFolder) {
  write_standard_folder();
  const fs::path marker = host() / ".zumrek-client-preview";
  os::fault::Plan plan;
  plan.at("remove_client_folder.before_lock", [&] { fs::remove(marker); });
  auto before = tree();
  std::erase(before, ".zumrek-client-preview");
  EXPECT_EQ(message_of(remove_rc_client_folder(rc_)), "Изменилась папка клиента.");
  EXPECT_EQ(tree(), before);  // nothing deleted, and the lock file is gone with its handle
}

TEST_F(ClientFolder, AnotherHolderOfTheLockStopsTheRemoval) {
  write_standard_folder();
  auto lock = take_install_lock(rc_);
  ASSERT_TRUE(lock);
  const auto before = tree();
  EXPECT_EQ(message_of(remove_rc_client_folder(rc_)), "Папка занята. Закройте другие окна установщика и повторите.");
  EXPECT_EQ(tree(), before);
}

TEST_F(ClientFolder, VersionFolderNamesThatAreNoFolders) {
  write_standard_folder();
  testkit::write_host_file(host() / "v-0123456789abcdef", "a file");
  EXPECT_EQ(message_of(remove_rc_client_folder(rc_)), kThroughLink);
  fs::remove(host() / "v-0123456789abcdef");
  // A link to a folder that looks like a version folder of this channel is not followed.
  const fs::path outside = host().parent_path() / "outside";
  testkit::write_client_version(outside, testkit::client_version("v-0123456789abcdef", "rc", {{"x.dll", "x"}}));
  fs::create_directory_symlink(outside / "v-0123456789abcdef", host() / "v-0123456789abcdef");
  EXPECT_EQ(message_of(remove_rc_client_folder(rc_)), kThroughLink);
  EXPECT_TRUE(fs::exists(outside / "v-0123456789abcdef" / "x.dll"));
  EXPECT_TRUE(fs::exists(outside / "v-0123456789abcdef" / ".zumrek-manifest.json"));
}

TEST_F(ClientFolder, OlderVersionFolders) {
  // A manifest of the other channel is refused with the check's message.
  fs::remove_all(host());
  older_ = testkit::client_version("v-BBBBBBBBBBBBBBBB", "dev", {{"x", "x"}});
  write_standard_folder();
  testkit::write_client_version(host(), testkit::client_version("v-DDDDDDDDDDDDDDDD", "dev", {{"x", "x"}}));
  EXPECT_EQ(message_of(remove_rc_client_folder(rc_)), "Неизвестный формат или канал клиента ZUMREK");

  // Without current, every verified version folder goes; one with neither file stays untouched.
  fs::remove_all(host());
  write_standard_folder();
  fs::remove(host() / "current");
  fs::remove(host() / older_.name / ".zumrek-manifest.json");
  fs::remove(host() / older_.name / ".zumrek-manifest.json.sig");
  ASSERT_TRUE(remove_rc_client_folder(rc_));
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"v-AAAAAAAAAAAAAAAA/bin/deep/user.cfg", "v-BBBBBBBBBBBBBBBB/Zumrek.Client.exe",
                                      "v-BBBBBBBBBBBBBBBB/data/saves/s1", "v-BBBBBBBBBBBBBBBB/data/x.pak"}));
}

TEST_F(ClientFolder, RemoveVersionFolderSkipsWhatIsNotThere) {
  auto v = testkit::client_version("v-0123456789abcdef", "rc", {{"a/b.dll", "b"}, {"c/d.dll", "d"}, {"e.dll", "e"}});
  testkit::write_client_version(host(), v);
  fs::remove_all(host() / v.name / "a");  // a listed folder already gone
  fs::remove(host() / v.name / "e.dll");  // a listed file already gone
  std::vector<ClientFileRecord> records;
  for (const auto& f : v.manifest.files) records.push_back({f.path, f.size, f.sha256, f.cdn_path});
  ASSERT_TRUE(remove_version_folder(rc_ + "\\" + v.name, records));
  EXPECT_FALSE(fs::exists(host() / v.name));
  EXPECT_TRUE(remove_version_folder(rc_ + "\\" + v.name, records));  // absent: done

  // A folder where a listed file should be is an error.
  testkit::write_client_version(host(), v);
  fs::remove(host() / v.name / "e.dll");
  fs::create_directory(host() / v.name / "e.dll");
  EXPECT_EQ(message_of(remove_version_folder(rc_ + "\\" + v.name, records)), kSlotTaken);
}

TEST_F(ClientFolder, ClientFileReadsAndRemovals) {
  fs::create_directories(host());
  testkit::write_host_file(host() / "doc", std::string(100, 'x'));
  EXPECT_EQ(read_client_file(rc_ + "\\doc", 100).value_or(""), std::string(100, 'x'));
  EXPECT_EQ(message_of(read_client_file(rc_ + "\\doc", 99)), kOverCap);
  testkit::write_host_file(host() / "big", std::string(8388609, 'm'));
  EXPECT_EQ(message_of(read_client_file(rc_ + "\\big", client_manifest::kClientManifestCap)), kOverCap);
  EXPECT_EQ(read_client_file(rc_ + "\\big", client_manifest::kClientManifestCap + 1).value_or("").size(), 8388609u);

  fs::create_symlink(host() / "doc", host() / "link");
  EXPECT_EQ(message_of(open_client_file(rc_ + "\\link")), "Недопустимый файл клиента.");
  auto missing = open_client_file(rc_ + "\\missing");
  ASSERT_FALSE(missing);
  ASSERT_NE(missing.error().sys_cause(), nullptr);
  EXPECT_EQ(missing.error().sys_cause()->code, os::ERROR_FILE_NOT_FOUND);

  EXPECT_TRUE(remove_file_if_present(rc_ + "\\missing"));
  EXPECT_EQ(message_of(remove_file_if_present(rc_ + "\\link")), kSlotTaken);
  EXPECT_TRUE(fs::is_symlink(host() / "link"));
  EXPECT_TRUE(remove_file_if_present(rc_ + "\\doc"));
  EXPECT_FALSE(fs::exists(host() / "doc"));

  fs::create_directories(host() / "full" / "x");
  fs::create_directories(host() / "empty");
  EXPECT_TRUE(remove_dir_if_empty(rc_ + "\\missing"));
  EXPECT_TRUE(remove_dir_if_empty(rc_ + "\\full"));
  EXPECT_TRUE(fs::exists(host() / "full" / "x"));
  EXPECT_TRUE(remove_dir_if_empty(rc_ + "\\empty"));
  EXPECT_FALSE(fs::exists(host() / "empty"));
  auto on_file = remove_dir_if_empty(rc_ + "\\big");
  ASSERT_FALSE(on_file);
  EXPECT_NE(on_file.error().sys_cause(), nullptr);
  EXPECT_TRUE(fs::exists(host() / "big"));
}

}  // namespace
}  // namespace zumrek::client_update
