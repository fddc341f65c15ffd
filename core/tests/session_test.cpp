#include "zumrek/core/settings/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "json_faults.h"
#include "testkit/env.h"
#include "testkit/session_file.h"
#include "testkit/user_world.h"

namespace zumrek {
namespace {

namespace fs = std::filesystem;
using json::FaultKind;
using json::kind;

// A test token only; still, no assertion below prints a token (they compare with EXPECT_TRUE).
const std::string kToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";

TEST(ParseSaved, ObjectAndArrayForms) {
  for (const std::string& doc :
       {R"({"refreshToken":")" + kToken + R"(","channel":"rc"})",
        R"({"channel":"rc","refreshToken":")" + kToken + R"("})", R"([")" + kToken + R"(","rc"])" + "\n"}) {
    auto r = parse_saved(doc);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->refreshToken == kToken);
    EXPECT_EQ(r->channel, "rc");
  }
}

TEST(ParseSaved, Refusals) {
  const struct {
    const char* name;
    std::string doc;
    FaultKind fault;
  } cases[] = {
      {"third key", R"({"refreshToken":"t","channel":"rc","x":1})", FaultKind::UnknownField},
      {"key given twice", R"({"refreshToken":"t","channel":"rc","channel":"rc"})", FaultKind::DuplicateField},
      {"without channel", R"({"refreshToken":"t"})", FaultKind::MissingField},
      {"one-value array", R"(["t"])", FaultKind::InvalidLength},
      {"three-value array", R"(["t","rc",1])", FaultKind::InvalidLength},
      {"channel null", R"({"refreshToken":"t","channel":null})", FaultKind::InvalidType},
      {"byte-order mark", "\xEF\xBB\xBF[\"t\",\"rc\"]", FaultKind::Syntax},
      {"trailing bytes", "[\"t\",\"rc\"]x", FaultKind::TrailingCharacters},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_saved(c.doc)), c.fault) << c.name;
  auto r = parse_saved(R"(["t"])");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("expected struct Saved with 2 elements"), std::string::npos);
}

// GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
// a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST(SavedRules, TokenAndChannel) {
  const struct {
    const char* name;
    std::string token;
    std::string channel;
    bool valid;
  } cases[] = {
      {"rc", kToken, "rc", true},
      {"beta", kToken, "beta", true},
      {"42 characters", kToken.substr(1), "rc", false},
      {"44 characters", kToken + "a", "rc", false},
      {"plus", "+" + kToken.substr(1), "rc", false},
      {"slash", kToken.substr(1) + "/", "rc", false},
      {"padding", kToken.substr(1) + "=", "rc", false},
      {"a non-ASCII letter", "\xC3\xA9" + kToken.substr(2), "rc", false},
      {"empty token", "", "rc", false},
      {"channel RC", kToken, "RC", false},
      {"channel dev", kToken, "dev", false},
      {"channel with a leading space", kToken, " rc", false},
      {"channel Beta", kToken, "Beta", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_saved(Saved{c.token, c.channel}), c.valid) << c.name;
  // The fixtures' tokens have the launcher's form.
  EXPECT_TRUE(is_valid_saved(Saved{testkit::random_refresh_token(), "rc"}));
}
#pragma GCC diagnostic pop

// The world of one test (drive C:, a machine of its own) with the session file's folder.
class SessionFile : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(c_.host("Users/u/AppData/Local/ZUMREK")); }

  const std::string path_ = "C:\\Users\\u\\AppData\\Local\\ZUMREK\\account";
  fs::path host() const { return c_.host("Users/u/AppData/Local/ZUMREK/account"); }
  void write(const std::string& bytes) const { std::ofstream(host(), std::ios::binary | std::ios::trunc) << bytes; }
  std::string content() const {
    std::ifstream in(host(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The file for `payload`, padded with white space after the JSON to `size` bytes.
  static std::string file_of_size(std::size_t size) {
    const std::string payload = testkit::saved_json(kToken, "rc");
    return testkit::session_file_bytes(payload + std::string(size - 23 - 40 - payload.size(), ' '));
  }

  testkit::UserWorld world_;
  const testkit::MappedDrive& c_ = world_.drive();
};

void expect_session_failure(const Error& e, const char* name) {
  EXPECT_EQ(e.message(), kSessionFailed) << name;
  EXPECT_EQ(e.describe(), kSessionFailed) << name;
  EXPECT_EQ(e.cause(), nullptr) << name;
  EXPECT_EQ(e.sys_cause(), nullptr) << name;
  EXPECT_EQ(e.describe().find(kToken), std::string::npos) << name;
}

TEST_F(SessionFile, AbsentFileOrFolderIsAbsentAndDeleteChangesNothing) {
  for (const char* p : {"C:\\Users\\u\\AppData\\Local\\ZUMREK\\account",
                        "C:\\Users\\u\\AppData\\Missing\\ZUMREK\\account", "C:\\Nobody\\account"}) {
    auto r = read_session(p);
    ASSERT_TRUE(r) << p;
    EXPECT_FALSE(*r) << p;
    EXPECT_TRUE(delete_session(p)) << p;
  }
  EXPECT_TRUE(fs::is_directory(c_.host("Users/u/AppData/Local/ZUMREK")));
  EXPECT_TRUE(fs::is_empty(c_.host("Users/u/AppData/Local/ZUMREK")));
}

TEST_F(SessionFile, ValidFilesAreReadAndDeletedLeavingTheFolder) {
  for (const std::string& payload :
       {testkit::saved_json(kToken, "rc"), testkit::saved_json(kToken, "beta"), "[\"" + kToken + "\",\"rc\"]"}) {
    write(testkit::session_file_bytes(payload));
    auto r = read_session(path_);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(*r);
    EXPECT_TRUE((*r)->refreshToken == kToken);
    ASSERT_TRUE(delete_session(path_));
    EXPECT_FALSE(fs::exists(host()));
    EXPECT_TRUE(fs::is_directory(host().parent_path()));
  }
}

TEST_F(SessionFile, ReadOnlyFileIsDeletedToo) {
  write(testkit::session_file_bytes(testkit::saved_json(kToken, "rc")));
  fs::permissions(host(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(delete_session(path_));
  EXPECT_FALSE(fs::exists(host()));
}

TEST_F(SessionFile, SizeLimits) {
  write(file_of_size(16384));
  ASSERT_EQ(fs::file_size(host()), 16384u);
  auto ok = read_session(path_);
  ASSERT_TRUE(ok && *ok);

  // A file that would be valid but for its one byte too many is refused, and so is one far larger.
  for (std::size_t size : {std::size_t{16385}, std::size_t{1} << 20}) {
    write(file_of_size(size));
    auto r = read_session(path_);
    ASSERT_FALSE(r) << size;
    expect_session_failure(r.error(), "oversized");
  }
}

TEST_F(SessionFile, RefusedFilesStayAsTheyWere) {
  const std::string rc = testkit::saved_json(kToken, "rc");
  std::string other_key;
  {
    testkit::TempDir other_machine;
    testkit::EnvVar state("ZUMREK_OS_STATE", other_machine.path().c_str());
    other_key = testkit::session_file_bytes(rc);
  }
  std::string lower_case = testkit::session_file_bytes(rc);
  lower_case.replace(0, 6, "zumrek");
  // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
  // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"22 bytes: the text alone", "ZUMREK Preview account"},
      {"23 bytes: an empty protected block", std::string(kSessionHeader)},
      {"format byte 0x02", testkit::session_file_bytes(rc, '\x02')},
      {"text in other letter case", lower_case},
      {"protected under another key", other_key},
      {"block not protected", std::string(kSessionHeader) + rc},
      {"payload not JSON", testkit::session_file_bytes("not json")},
      {"payload with a byte-order mark", testkit::session_file_bytes("\xEF\xBB\xBF" + rc)},
      {"payload with a third key", testkit::session_file_bytes(rc.substr(0, rc.size() - 1) + ",\"x\":1}")},
      {"payload with a repeated key",
       testkit::session_file_bytes(rc.substr(0, rc.size() - 1) + ",\"channel\":\"rc\"}")},
      {"payload without channel", testkit::session_file_bytes("{\"refreshToken\":\"" + kToken + "\"}")},
      {"token of 42", testkit::session_file_bytes(testkit::saved_json(kToken.substr(1), "rc"))},
      {"token of 44", testkit::session_file_bytes(testkit::saved_json(kToken + "A", "rc"))},
      {"token with +", testkit::session_file_bytes(testkit::saved_json("+" + kToken.substr(1), "rc"))},
      {"token with /", testkit::session_file_bytes(testkit::saved_json("/" + kToken.substr(1), "rc"))},
      {"token with =", testkit::session_file_bytes(testkit::saved_json(kToken.substr(1) + "=", "rc"))},
      {"channel RC", testkit::session_file_bytes(testkit::saved_json(kToken, "RC"))},
      {"channel dev", testkit::session_file_bytes(testkit::saved_json(kToken, "dev"))},
      {"channel ' rc'", testkit::session_file_bytes(testkit::saved_json(kToken, " rc"))},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) {
    write(c.bytes);
    auto r = read_session(path_);
    ASSERT_FALSE(r) << c.name;
    expect_session_failure(r.error(), c.name);
    auto d = delete_session(path_);
    ASSERT_FALSE(d) << c.name;
    expect_session_failure(d.error(), c.name);
    EXPECT_TRUE(content() == c.bytes) << c.name;
  }
}

TEST_F(SessionFile, FoldersAndLinksOnThePathAreRefusedWithNothingDeleted) {
  const std::string valid = testkit::session_file_bytes(testkit::saved_json(kToken, "rc"));
  const fs::path elsewhere = c_.host("Elsewhere");
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "account", std::ios::binary) << valid;

  // A folder named account.
  fs::create_directory(host());
  auto dir = delete_session(path_);
  ASSERT_FALSE(dir);
  expect_session_failure(dir.error(), "folder");
  EXPECT_TRUE(fs::is_directory(host()));
  fs::remove(host());

  // A link named account to a valid file.
  fs::create_symlink(elsewhere / "account", host());
  auto link = delete_session(path_);
  ASSERT_FALSE(link);
  expect_session_failure(link.error(), "link");
  EXPECT_TRUE(fs::is_symlink(host()));
  fs::remove(host());

  // A link among the ancestors, to a folder that holds a valid file.
  fs::create_directory_symlink(elsewhere, c_.host("Users/u/AppData/Linked"));
  auto ancestor = delete_session("C:\\Users\\u\\AppData\\Linked\\account");
  ASSERT_FALSE(ancestor);
  expect_session_failure(ancestor.error(), "linked ancestor");

  // A file where a folder is needed.
  std::ofstream(c_.host("Users/u/AppData/Plain")) << "x";
  auto file_as_folder = read_session("C:\\Users\\u\\AppData\\Plain\\account");
  ASSERT_FALSE(file_as_folder);
  expect_session_failure(file_as_folder.error(), "file as folder");

  EXPECT_EQ(fs::file_size(elsewhere / "account"), valid.size());
}

TEST_F(SessionFile, PathRules) {
  for (const char* p : {"account", "ZUMREK\\account", "C:account", "\\account", "C:\\",
                        "C:\\Users\\u\\..\\u\\AppData\\Local\\ZUMREK\\account", ""}) {
    auto r = read_session(p);
    ASSERT_FALSE(r) << p;
    expect_session_failure(r.error(), p);
  }
}

}  // namespace
}  // namespace zumrek
