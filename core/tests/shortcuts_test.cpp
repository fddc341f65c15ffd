/*
 * Checks how the Start menu shortcut is created, inspected and removed, first alone and then
 * together with the zumrek protocol registration. The fixture installs a launcher in a
 * testkit::UserWorld and looks up the programs folder. A typical test then puts a link file of
 * chosen content at the shortcut's place, runs an operation on it, and compares the bytes left on
 * disk and the error's message or system cause. The central rule is ownership: a shortcut is kept
 * or deleted only if its target, arguments and description match, and a foreign one must survive
 * unchanged.
 */
#include "zumrek/core/integration/shortcuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "integration/protocol.h"
#include "testkit/shell_link_fixture.h"
#include "testkit/user_world.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/path.h"
#include "zumrek/os/registry.h"
#include "zumrek/os/shell_link.h"

namespace zumrek {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Compared for equality with the returned message, so a change of wording in the tested code, even
// of the full stop, fails these tests.
constexpr std::string_view kOtherShortcut = "В меню «Пуск» уже есть другой ярлык ZUMREK. Он оставлен без изменений.";
constexpr std::string_view kShellFailed = "Ошибка работы с меню «Пуск».";

// Builds a link in memory and returns its saved form. The default working folder is deliberately
// not the launcher's, so tests that treat such a link as own also show that the working folder
// plays no part in ownership. EXPECT is used because a fatal ASSERT cannot stand in a function
// that returns a value.
Bytes link_bytes(std::string_view target, std::string_view description, std::string_view arguments = {},
                 std::string_view working = "C:\\Elsewhere") {
  os::ShellLink link;
  EXPECT_TRUE(link.set_path(target));
  EXPECT_TRUE(link.set_working_directory(working));
  EXPECT_TRUE(link.set_description(description));
  EXPECT_TRUE(link.set_arguments(arguments));
  return link.save();
}

// Replaces the whole content of the file. A failed ASSERT leaves only this helper; the calling
// test goes on with the failure recorded.
void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out);
}

// A file that does not open gives an empty vector, so equality with non-empty bytes also proves
// that the file exists.
Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ShortcutTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests may rely on programs_ being a
  // real folder.
  void SetUp() override {
    exe_ = world_.install_launcher("Apps");
    auto folder = programs_folder();
    ASSERT_TRUE(folder) << folder.error().describe();
    programs_ = *folder;
  }

  // The same file under two names: the host path for std::filesystem, and the Windows path for the
  // operations under test.
  fs::path shortcut() const { return world_.programs() / "Zumrek.lnk"; }
  std::string shortcut_win() const { return os::path_join(programs_, kShortcutName); }

  // The names in the programs folder and in the temporary folder: nothing of an operation's
  // own may stay behind.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // The iteration order of a directory is unspecified; sorting makes the list comparable with a
    // literal one.
    std::sort(names.begin(), names.end());
    return names;
  }
  void expect_no_leftovers() const {
    // rfind with position 0 can match only at the start, so it returns 0 exactly for names
    // beginning with ".tmp". Other files, such as real.lnk, may stay here, while the temporary
    // folder must be quite empty.
    for (const std::string& name : names_in(world_.programs())) EXPECT_NE(name.rfind(".tmp", 0), 0u) << name;
    EXPECT_TRUE(names_in(world_.temp()).empty());
  }

  // Success becomes an empty text, so comparing with "" asserts success, and comparing with a
  // message also fails when the call unexpectedly succeeds.
  static std::string message(const Result<void>& r) { return r ? "" : r.error().message(); }

  testkit::UserWorld world_;
  std::string exe_;
  std::string programs_;
};

// Tests hand programs_ to the operations but look for the results under world_.programs(), so
// their findings depend on both being one folder.
TEST_F(ShortcutTest, ProgramsFolderIsTheKnownFolder) {
  EXPECT_EQ(os::to_host(programs_).value(), world_.programs().string());
}

TEST_F(ShortcutTest, CreatesTheShortcutAndLeavesNothingElse) {
  auto r = create_shortcut(programs_, exe_);
  ASSERT_TRUE(r) << r.error().describe();
  auto link = os::ShellLink::load(read_bytes(shortcut()));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->raw_path(), exe_);
  // The working folder is derived from the launcher's path: the folder that holds the executable.
  EXPECT_EQ(link->working_directory(), world_.drive().win("Apps"));
  // Spelled out instead of using kShortcutDescription, so that a changed constant is noticed. The
  // two escaped bytes are the UTF-8 form of the middle dot, U+00B7.
  EXPECT_EQ(link->description(), "ZUMREK Desktop \xC2\xB7 KELTAVORN");
  EXPECT_EQ(link->arguments(), "");
  EXPECT_EQ(names_in(world_.programs()), std::vector<std::string>{"Zumrek.lnk"});
  expect_no_leftovers();
  // What it wrote is its own at removal too.
  ASSERT_TRUE(remove_shortcut(programs_, exe_));
  EXPECT_FALSE(fs::exists(shortcut()));
}

TEST_F(ShortcutTest, CreationNeedsALauncherFile) {
  // A folder with the launcher's name: the path exists but is not a file. It gets the same message
  // as a missing launcher and as a relative path, even though a launcher is installed under Apps.
  fs::create_directories(world_.drive().host("Dir/Zumrek.exe"));
  for (const std::string& exe : {std::string("Apps\\Zumrek.exe"), world_.drive().win("Missing\\Zumrek.exe"),
                                 world_.drive().win("Dir\\Zumrek.exe")}) {
    SCOPED_TRACE(exe);
    EXPECT_EQ(message(create_shortcut(programs_, exe)), "Лаунчер не установлен.");
  }
  // A link to the launcher is followed.
  fs::create_symlink(world_.drive().host("Apps/Zumrek.exe"), world_.drive().host("Apps/Linked.exe"));
  EXPECT_TRUE(create_shortcut(programs_, world_.drive().win("Apps\\Linked.exe")));
  EXPECT_TRUE(fs::exists(shortcut()));
}

TEST_F(ShortcutTest, OwnShortcutIsKeptByteForByte) {
  // Our own, with a working folder we would not write: kept as it is, never rewritten.
  const Bytes own = link_bytes(exe_, kShortcutDescription);
  write_bytes(shortcut(), own);
  // Success means that a shortcut of our own is in place, not that one was written. A rewrite
  // would show in the bytes, because creation sets the launcher's folder as the working folder.
  ASSERT_TRUE(create_shortcut(programs_, exe_));
  EXPECT_EQ(read_bytes(shortcut()), own);
  expect_no_leftovers();
}

// The two operations judge the description differently: creation accepts the older text as good
// enough to keep, while removal deletes only a link with the current one. Both ways of building
// the link must give the same answer.
TEST_F(ShortcutTest, OlderDescriptionIsKeptAtCreationAndRefusedAtRemoval) {
  for (const Bytes& older :
       {link_bytes(exe_, "Zumrek MP"), testkit::shell_style_link({.target = exe_, .description = "Zumrek MP"})}) {
    write_bytes(shortcut(), older);
    ASSERT_TRUE(create_shortcut(programs_, exe_));
    EXPECT_EQ(read_bytes(shortcut()), older);
    EXPECT_EQ(message(remove_shortcut(programs_, exe_)), kOtherShortcut);
    EXPECT_EQ(read_bytes(shortcut()), older);
  }
}

TEST_F(ShortcutTest, WhatCountsAsOwn) {
  // Only a to z are raised, which is the range in which target paths may differ in case.
  std::string upper = exe_;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The padding brings a valid link exactly to kMaxShortcutSize, which is still accepted; one more
  // byte makes it foreign, although the link at its start is the same.
  Bytes exactly_limit = link_bytes(exe_, kShortcutDescription);
  exactly_limit.resize(kMaxShortcutSize, 0xEE);  // bytes after the link's end are not read
  Bytes over_limit = exactly_limit;
  over_limit.push_back(0xEE);
  Bytes truncated = link_bytes(exe_, kShortcutDescription);
  // Half a link starts like a genuine one but ends early, so the loader has to notice the missing
  // rest.
  truncated.resize(truncated.size() / 2);

  struct Case {
    const char* name;
    Bytes bytes;
    bool own;
  };
  const std::vector<Case> cases = {
      {"target in other letter case", link_bytes(upper, kShortcutDescription), true},
      {"exactly 1 MiB", exactly_limit, true},
      {"another target", link_bytes(world_.drive().win("Apps\\Zumrek2.exe"), kShortcutDescription), false},
      {"arguments", link_bytes(exe_, kShortcutDescription, "--x"), false},
      {"another description", link_bytes(exe_, "ZUMREK Desktop - KELTAVORN"), false},
      {"description in other case", link_bytes(exe_, "zumrek desktop \xC2\xB7 keltavorn"), false},
      {"empty", {}, false},
      {"one byte over 1 MiB", over_limit, false},
      {"not a shell link", truncated, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(shortcut(), c.bytes);
    // Both modes must agree on these cases, since none of them uses the older description, the one
    // on which creation and removal differ.
    for (bool removal : {false, true}) {
      auto r = inspect_shortcut(shortcut_win(), exe_, removal);
      if (c.own) {
        ASSERT_TRUE(r) << r.error().describe();
        // A filled value means that our own shortcut is there; an empty one would mean that there
        // is no file.
        EXPECT_TRUE(r->has_value());
      } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), kOtherShortcut);
      }
    }
    // Creation has to run before removal, because removal deletes an own shortcut. After creation
    // the bytes are unchanged in either case: an own link is kept and a foreign one refused. After
    // removal only the foreign one still exists.
    EXPECT_EQ(message(create_shortcut(programs_, exe_)), c.own ? "" : kOtherShortcut);
    EXPECT_EQ(read_bytes(shortcut()), c.bytes);
    EXPECT_EQ(message(remove_shortcut(programs_, exe_)), c.own ? "" : kOtherShortcut);
    EXPECT_EQ(fs::exists(shortcut()), !c.own);
    expect_no_leftovers();
  }
}

// The target comparison folds ASCII letters only. "ИГРЫ" against "Игры" is therefore another
// target, while "ZUMREK.exe" against "Zumrek.exe" is the same one.
TEST_F(ShortcutTest, OnlyAsciiLettersIgnoreCase) {
  const std::string exe = world_.install_launcher("Игры");
  write_bytes(shortcut(), link_bytes(world_.drive().win("ИГРЫ\\Zumrek.exe"), kShortcutDescription));
  EXPECT_EQ(message(create_shortcut(programs_, exe)), kOtherShortcut);
  write_bytes(shortcut(), link_bytes(world_.drive().win("Игры\\ZUMREK.exe"), kShortcutDescription));
  EXPECT_TRUE(create_shortcut(programs_, exe));
  EXPECT_TRUE(remove_shortcut(programs_, exe));
  EXPECT_FALSE(fs::exists(shortcut()));
}

// Unreadable content gets the same message as another program's link, but the loader's own error
// must stay attached as the system cause, so that the reason is not lost.
TEST_F(ShortcutTest, LoaderFailureIsTheCause) {
  write_bytes(shortcut(), Bytes(100, 0x4C));
  auto r = inspect_shortcut(shortcut_win(), exe_, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kOtherShortcut);
  EXPECT_NE(r.error().sys_cause(), nullptr);
}

TEST_F(ShortcutTest, LinkOrFolderNamedLikeTheShortcut) {
  // A link, even to our own shortcut, is another program's.
  const fs::path real = world_.programs() / "real.lnk";
  write_bytes(real, link_bytes(exe_, kShortcutDescription));
  // One link leads to a valid shortcut of our own and the other to nothing. Both are refused, so
  // it is the link itself that is judged and not what it points to.
  for (const fs::path& to : {real, world_.programs() / "dangling.lnk"}) {
    fs::create_symlink(to, shortcut());
    EXPECT_EQ(message(create_shortcut(programs_, exe_)), kOtherShortcut);
    EXPECT_EQ(message(remove_shortcut(programs_, exe_)), kOtherShortcut);
    EXPECT_TRUE(fs::is_symlink(shortcut()));
    // Removes the link and not its target. Without this the next create_symlink, and the
    // create_directory after the loop, would meet a taken name.
    fs::remove(shortcut());
  }
  // A folder does not open as a file: the opening's error, not the other-shortcut message.
  fs::create_directory(shortcut());
  for (bool removal : {false, true}) {
    auto r = inspect_shortcut(shortcut_win(), exe_, removal);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_ACCESS_DENIED);
  }
  EXPECT_TRUE(fs::is_directory(shortcut()));
}

TEST_F(ShortcutTest, AbsentShortcut) {
  // Absence is a success without a value, which keeps it apart from an own shortcut and from an
  // error. Removal relies on this and succeeds when there is nothing to delete.
  auto r = inspect_shortcut(shortcut_win(), exe_, true);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(remove_shortcut(programs_, exe_));
}

TEST_F(ShortcutTest, AShortcutWrittenBeforeTheRenameStays) {
  const Bytes theirs = link_bytes("C:\\Other\\Other.exe", "Other");
  os::fault::Plan plan;
  // The hook runs after the inspection has found the place free and just before the rename. The
  // rename therefore has to refuse an existing name instead of replacing it, or the other
  // program's file would be lost in that gap.
  plan.at("create_shortcut.before_rename", [&] { write_bytes(shortcut(), theirs); });
  auto r = create_shortcut(programs_, exe_);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().sys_cause(), nullptr);
  EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(read_bytes(shortcut()), theirs);
  expect_no_leftovers();
}

// Each step in turn fails with a full disk. The code must come back unchanged as the system cause,
// with no shortcut and no temporary file left, which also gives the next case a clean start.
TEST_F(ShortcutTest, AFailedStepLeavesTheFolderAsItWas) {
  struct Case {
    const char* name;
    os::fault::Call call;
    int nth;
  };
  // The calls of one creation after the inspection: the temporary folder, the saved link
  // (open, write), the temporary file (open), the copy (open, read), the flush, the rename.
  const Case cases[] = {
      {"temporary folder", os::fault::Call::CreateDirectory, 1},
      {"saving the link", os::fault::Call::Write, 1},
      {"copying", os::fault::Call::Read, 1},
      {"flush", os::fault::Call::Flush, 1},
      {"rename", os::fault::Call::Move, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::fault::Plan plan;
    // The count is per kind of call. With no shortcut present the inspection has no content to
    // read, so the first Read belongs to the copy.
    plan.fail(c.call, c.nth, os::ERROR_DISK_FULL);
    auto r = create_shortcut(programs_, exe_);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_DISK_FULL);
    EXPECT_FALSE(fs::exists(shortcut()));
    expect_no_leftovers();
  }
}

TEST_F(ShortcutTest, ShellThreadRunsEachOperationOnItsOwnThread) {
  // Static, so that the lambda can use them without a capture; only a lambda without captures
  // converts to a plain function pointer. The operation's result is returned by
  // run_on_shell_thread, so the operation has finished before they are read.
  static std::thread::id seen;
  static std::string seen_programs;
  auto record = [](std::string_view programs, std::string_view) -> Result<void> {
    seen = std::this_thread::get_id();
    seen_programs = programs;
    return fail("from the operation");
  };
  auto r = run_on_shell_thread(record, exe_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "from the operation");
  EXPECT_NE(seen, std::this_thread::get_id());
  // The caller passes only the launcher's path; the programs folder is looked up by
  // run_on_shell_thread and handed to the operation.
  EXPECT_EQ(seen_programs, programs_);

  // An exception that escaped the thread's function would end the whole process through
  // std::terminate, so it must be caught there and turned into an error.
  auto throws = [](std::string_view, std::string_view) -> Result<void> { throw std::runtime_error("boom"); };
  EXPECT_EQ(message(run_on_shell_thread(throws, exe_)), kShellFailed);

  // The programs folder's failure comes back without running the operation.
  ::unsetenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Copied, because the pointer from getenv may not outlive the unsetenv below. HOME is put back
  // before the assertions, since a failed ASSERT leaves the test at once and later tests would run
  // without it.
  const std::string saved_home = home ? home : "";
  ::unsetenv("HOME");
  // A default id belongs to no running thread, so finding it unchanged afterwards proves that the
  // operation was not called.
  seen = {};
  auto no_folder = run_on_shell_thread(record, exe_);
  if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
  ASSERT_FALSE(no_folder);
  EXPECT_NE(no_folder.error().sys_cause(), nullptr);
  EXPECT_EQ(seen, std::thread::id());
}

// The combined operations, with the protocol in the same world.

TEST_F(ShortcutTest, CreateBothThenRemoveBothOnlyOnceTheLauncherIsGone) {
  auto made = create_shortcut_and_protocol(exe_);
  ASSERT_TRUE(made) << made.error().describe();
  ASSERT_TRUE(fs::exists(shortcut()));
  EXPECT_EQ(registered_protocol_folder().value(), world_.drive().win("Apps"));

  // While the launcher exists nothing changes.
  const Bytes before = read_bytes(shortcut());
  // Reports success although nothing is removed: the launcher's presence decides, and the shortcut
  // and registration are still of use to it.
  ASSERT_TRUE(remove_shortcut_and_protocol(exe_));
  EXPECT_EQ(read_bytes(shortcut()), before);
  EXPECT_EQ(registered_protocol_folder().value(), world_.drive().win("Apps"));

  fs::remove(world_.drive().host("Apps/Zumrek.exe"));
  auto removed = remove_shortcut_and_protocol(exe_);
  ASSERT_TRUE(removed) << removed.error().describe();
  EXPECT_FALSE(fs::exists(shortcut()));
  EXPECT_FALSE(os::reg_open_key(os::HKEY_CURRENT_USER, "Software\\Classes\\zumrek", os::KEY_READ));
  // Both absent: removal again succeeds.
  EXPECT_TRUE(remove_shortcut_and_protocol(exe_));
}

TEST_F(ShortcutTest, RemovalDoesNothingWhenTheLauncherCannotBeLookedFor) {
  ASSERT_TRUE(create_shortcut_and_protocol(exe_));
  const Bytes before = read_bytes(shortcut());
  // A link to itself: whether a launcher is there cannot be told.
  const fs::path launcher = world_.drive().host("Apps/Zumrek.exe");
  fs::remove(launcher);
  // The relative target is resolved in the link's own folder, so the link leads to itself and the
  // lookup never ends at a file. That is not the same as a missing launcher, which would allow
  // removal; here both the shortcut and the registration must stay.
  fs::create_symlink("Zumrek.exe", launcher);
  auto r = remove_shortcut_and_protocol(exe_);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().sys_cause(), nullptr);
  EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_CANT_RESOLVE_FILENAME);
  EXPECT_EQ(read_bytes(shortcut()), before);
  EXPECT_EQ(registered_protocol_folder().value(), world_.drive().win("Apps"));
}

TEST_F(ShortcutTest, ProtocolErrorComesFirstAndTheShortcutIsStillMade) {
  auto key = os::reg_create_key(os::HKEY_CURRENT_USER, "Software\\Classes\\zumrek", os::REG_OPTION_NON_VOLATILE,
                                os::KEY_WRITE);
  // The empty value name addresses the key's default value. Its text makes the registration look
  // like another program's.
  ASSERT_TRUE(key && os::reg_set_string(key->key, "", "URL:Other"));
  const std::string other_program = "Ссылка zumrek:// связана с другим приложением. Настройки Windows сохранены.";

  // The shortcut alone fails too: the protocol's error is the one returned.
  const Bytes theirs = link_bytes("C:\\Other\\Other.exe", "Other");
  write_bytes(shortcut(), theirs);
  EXPECT_EQ(message(create_shortcut_and_protocol(exe_)), other_program);
  EXPECT_EQ(read_bytes(shortcut()), theirs);

  // Only the protocol fails: its error, and the shortcut is made all the same.
  fs::remove(shortcut());
  EXPECT_EQ(message(create_shortcut_and_protocol(exe_)), other_program);
  // Inspected as for removal, the stricter mode, so the new shortcut must carry the current
  // description.
  EXPECT_TRUE(inspect_shortcut(shortcut_win(), exe_, true).value().has_value());

  // Only the shortcut fails: its error.
  ASSERT_TRUE(os::reg_delete_key(os::HKEY_CURRENT_USER, "Software\\Classes\\zumrek", 0));
  write_bytes(shortcut(), theirs);
  EXPECT_EQ(message(create_shortcut_and_protocol(exe_)), kOtherShortcut);
  // The registration was made although the shortcut failed: neither half stops the other, and only
  // the choice of the returned error has an order.
  EXPECT_EQ(registered_protocol_folder().value(), world_.drive().win("Apps"));
}

TEST_F(ShortcutTest, RemovalErrorsComeProtocolFirst) {
  ASSERT_TRUE(create_shortcut_and_protocol(exe_));
  fs::remove(world_.drive().host("Apps/Zumrek.exe"));
  // The registration lost its command key (a removal fails on it) and the shortcut is older.
  ASSERT_TRUE(os::reg_delete_key(os::HKEY_CURRENT_USER, "Software\\Classes\\zumrek\\shell\\open\\command", 0));
  // This description is refused at removal, so both halves fail, and the missing key's code must
  // win over the other-shortcut message.
  write_bytes(shortcut(), link_bytes(exe_, "Zumrek MP"));
  auto r = remove_shortcut_and_protocol(exe_);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().sys_cause(), nullptr);
  EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(fs::exists(shortcut()));

  // An invalid launcher path: the protocol's message, the shortcut still looked at.
  write_bytes(shortcut(), link_bytes(world_.drive().win("Apps\\Launcher.exe"), kShortcutDescription));
  // The protocol half rejects this file name, yet the shortcut half compares the link's target
  // with the same path, finds it own and deletes it. An error here therefore does not mean that
  // nothing was changed.
  auto invalid = remove_shortcut_and_protocol(world_.drive().win("Apps\\Launcher.exe"));
  EXPECT_EQ(message(invalid), "Недопустимый путь к лаунчеру.");
  EXPECT_FALSE(fs::exists(shortcut()));
}

}  // namespace
}  // namespace zumrek
