#include "integration/protocol.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testkit/user_world.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/registry.h"

namespace zumrek {
namespace {

using namespace os;  // the registry calls and their constants read as on Windows
namespace fs = std::filesystem;

// Compared as a whole, and it also decides an exit code in register_at_once: a child that gets any
// other wording reports 3 instead of 1.
constexpr std::string_view kOtherProgram =
    "Ссылка zumrek:// связана с другим приложением. Настройки Windows сохранены.";
// A path refused for its form gives this same text from protocol_command, registration and
// removal.
constexpr std::string_view kInvalidPath = "Недопустимый путь к лаунчеру.";

// GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
// a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string command_of(std::string_view exe) { return "\"" + std::string(exe) + "\" \"%1\""; }
#pragma GCC diagnostic pop

// GoogleTest builds a new fixture object for each test, so world_ and exe_ are made afresh. The
// registry helpers are static because they go through HKEY_CURRENT_USER and need no member, which
// also lets lambdas without captures call them.
class ProtocolTest : public ::testing::Test {
 protected:
  // Registration refuses a path where no launcher is installed, so one has to be in place before
  // any test body runs.
  void SetUp() override { exe_ = world_.install_launcher("Apps"); }

  // Makes missing parent keys too and opens a key that is already there, so it can be called
  // repeatedly on one path. A failure is recorded with EXPECT, since a fatal assertion can't be
  // used in a function that returns a value; the caller then gets an empty RegKey.
  static RegKey create(std::string_view path) {
    auto made = reg_create_key(HKEY_CURRENT_USER, path, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE);
    EXPECT_TRUE(made) << (made ? "" : made.error().text);
    return made ? std::move(made->key) : RegKey();
  }
  // Creates the key and its parents when needed: setting the command text alone also leaves
  // zumrek, shell and open as keys without values. The assertion ends this helper, not the test
  // that called it.
  static void set(std::string_view path, std::string_view name, std::string_view text) {
    ASSERT_TRUE(reg_set_string(create(path), name, text));
  }
  // Any failure to open counts as absent, not just a missing key.
  static bool key_exists(std::string_view path) { return reg_open_key(HKEY_CURRENT_USER, path, KEY_READ).has_value(); }
  // The text of a value, or nothing when the key or the value is missing.
  static std::optional<std::string> text(std::string_view path, std::string_view name) {
    auto key = reg_open_key(HKEY_CURRENT_USER, path, KEY_READ);
    if (!key) return std::nullopt;
    // An empty text comes back as "" and a missing value as nothing, which is how the checks tell
    // an empty URL Protocol from an absent one.
    auto t = reg_get_string(*key, name);
    return t ? std::optional<std::string>(*t) : std::nullopt;
  }
  // Removes the zumrek key and every key a case below puts under it.
  static void clear() {
    // Deepest first, because a key that still has subkeys can't be deleted. Single failures are
    // ignored since many of these keys are often not there; the check after the loop catches
    // anything that stayed. A test that adds a key outside this list has to delete it before
    // calling clear().
    for (std::string_view k :
         {"Software\\Classes\\zumrek\\DefaultIcon", "Software\\Classes\\zumrek\\shell\\open\\command",
          "Software\\Classes\\zumrek\\shell\\open", "Software\\Classes\\zumrek\\shell", "Software\\Classes\\zumrek"})
      (void)reg_delete_key(HKEY_CURRENT_USER, k, 0);
    ASSERT_FALSE(key_exists("Software\\Classes\\zumrek"));
  }
  static RegKeyInfo info(std::string_view path) {
    auto key = reg_open_key(HKEY_CURRENT_USER, path, KEY_READ);
    EXPECT_TRUE(key);
    return key ? reg_query_info_key(*key).value_or(RegKeyInfo{}) : RegKeyInfo{};
  }

  // The registry database as bytes: a call that wrote nothing leaves them as they were.
  std::vector<char> database() const {
    std::ifstream in(world_.state() / "registry.sqlite3", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Registration for this launcher is refused as another program's and removal changes
  // nothing.
  void expect_left_as_another_programs() {
    // One snapshot covers both calls. Removal reports success here although it removed nothing: a
    // registration that belongs to someone else is no error for it, while registering over it is.
    const auto before = database();
    auto r = register_url_protocol(exe_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kOtherProgram);
    ASSERT_TRUE(unregister_url_protocol(exe_));
    EXPECT_EQ(database(), before);
  }

  // Every value of a complete registration for `exe`, as registration writes it.
  void expect_registered(std::string_view exe) {
    // The owner value ZumrekDesktop holds the same text as the command, so both are compared with
    // one string.
    const std::string command = command_of(exe);
    EXPECT_EQ(text("Software\\Classes\\zumrek", ""), "URL:ZUMREK Protocol");
    EXPECT_EQ(text("Software\\Classes\\zumrek", "URL Protocol"), "");
    EXPECT_EQ(text("Software\\Classes\\zumrek", "ZumrekDesktop"), command);
    EXPECT_EQ(text("Software\\Classes\\zumrek\\shell\\open\\command", ""), command);
    // The counts make the check exact: three values in the main key, none in shell and open, one
    // in command. A stray extra value fails here even when the four expected ones are right.
    EXPECT_EQ(info("Software\\Classes\\zumrek").values, 3u);
    EXPECT_EQ(info("Software\\Classes\\zumrek\\shell").values, 0u);
    EXPECT_EQ(info("Software\\Classes\\zumrek\\shell\\open").values, 0u);
    EXPECT_EQ(info("Software\\Classes\\zumrek\\shell\\open\\command").values, 1u);
  }

  testkit::UserWorld world_;
  std::string exe_;
};

// Runs without the fixture, as building the command is work on text and the files need not exist.
// The path goes in as given: letters outside ASCII, an upper-case file name and a launcher
// directly in the drive root all stay as they are.
TEST(ProtocolCommand, QuotesThePathAndTheArgument) {
  EXPECT_EQ(protocol_command("C:\\Apps\\Zumrek.exe").value(), "\"C:\\Apps\\Zumrek.exe\" \"%1\"");
  EXPECT_EQ(protocol_command("D:\\Игры\\ZUMREK.EXE").value(), "\"D:\\Игры\\ZUMREK.EXE\" \"%1\"");
  EXPECT_EQ(protocol_command("C:\\zumrek.exe").value(), "\"C:\\zumrek.exe\" \"%1\"");
}

// Launcher paths that no operation accepts.
const char* const kInvalidLaunchers[] = {
    "C:\\Ap%ps\\Zumrek.exe",
    "C:\\Ap\"ps\\Zumrek.exe",
    "C:\\Apps.\\Zumrek.exe",
    "C:\\Apps \\Zumrek.exe",
    "Apps\\Zumrek.exe",
    "C:Zumrek.exe",
    "\\Apps\\Zumrek.exe",
    "C:\\Apps\\Launcher.exe",
    "C:\\Apps\\Zumrek.exe.bak",
    "C:\\Apps\\Zumrek.ex",
    "C:\\Apps\\..\\Zumrek.exe",
    "\\\\srv\\share\\Zumrek.exe",
    "\\\\?\\C:\\Apps\\Zumrek.exe",
    "C:\\Ap\x01ps\\Zumrek.exe",
    "C:\\Apps\\Zumrek.exe.",
    "",
};

// Several of these paths would break the command itself. With C:\Ap"ps\Zumrek.exe, for example,
// the quoted part would end after C:\Ap, and a percent sign could be read as the start of a
// placeholder such as %1.
TEST_F(ProtocolTest, InvalidLauncherPathsFailInEveryOperation) {
  for (const char* exe : kInvalidLaunchers) {
    SCOPED_TRACE(exe);
    auto command = protocol_command(exe);
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error().message(), kInvalidPath);
    // From the second path on, the command key written at the end of the previous round is still
    // there. The answer must stay "invalid path" and not "another program", so the form of the
    // path is judged before what the registry holds.
    auto registered = register_url_protocol(exe);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().message(), kInvalidPath);
    auto removed = unregister_url_protocol(exe);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message(), kInvalidPath);
    // A command in the program's form for such a path names no folder.
    set("Software\\Classes\\zumrek\\shell\\open\\command", "", command_of(exe));
    // The outer result is a success: a command that can't be used means "no folder", not an error.
    EXPECT_EQ(registered_protocol_folder().value(), std::nullopt);
  }
}

TEST_F(ProtocolTest, RegistersTheFourValuesAndTheSecondTimeWritesNothing) {
  // The message part of the assertion is evaluated only when the first call failed, so in a
  // passing run registration happens once here.
  ASSERT_TRUE(register_url_protocol(exe_)) << register_url_protocol(exe_).error().describe();
  expect_registered(exe_);
  // No view flag: HKEY_LOCAL_MACHINE is untouched.
  EXPECT_FALSE(reg_open_key(HKEY_LOCAL_MACHINE, "Software\\Classes\\zumrek", KEY_READ));
  // A value that a rewrite would put back shows that the second call writes nothing (the
  // database alone would not: SQLite skips a write of identical bytes).
  set("Software\\Classes\\zumrek", "", "URL:changed by the test");
  // Taken after the change above, so the comparison covers the second call alone.
  const auto before = database();
  auto again = register_url_protocol(exe_);
  ASSERT_TRUE(again) << again.error().describe();
  // The command and URL Protocol are still in place, and that is enough to count as registered; a
  // changed description doesn't trigger a repair.
  EXPECT_EQ(database(), before);
  EXPECT_EQ(text("Software\\Classes\\zumrek", ""), "URL:changed by the test");
  EXPECT_EQ(registered_protocol_folder().value(), world_.drive().win("Apps"));
}

TEST_F(ProtocolTest, RefusedWhenNoLauncherIsInstalled) {
  const std::string bare = world_.drive().win("Bare\\Zumrek.exe");
  fs::create_directories(world_.drive().host("Bare"));
  std::ofstream(world_.drive().host("Bare/Zumrek.exe")) << "x";  // a file, but no marker
  // Both paths are valid in form, so they pass the path check and fail on the missing
  // installation, with its own message. The first has a file of the right name, the second not
  // even a folder.
  for (const std::string& exe : {bare, world_.drive().win("Missing\\Zumrek.exe")}) {
    auto r = register_url_protocol(exe);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Лаунчер не установлен.");
  }
  // Not even an empty key may stay behind, so the installation is checked before the first
  // registry write.
  EXPECT_FALSE(key_exists("Software\\Classes\\zumrek"));
}

TEST_F(ProtocolTest, CommandDifferingOnlyInCaseCountsAsRegisteredWhateverTheOwner) {
  std::string upper = command_of(exe_);
  // Raises a to z only, which is enough to make the command differ from the exact text in every
  // part but the quotes, punctuation and digits.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // No owner and a foreign owner are both accepted, because a matching command together with a URL
  // Protocol value of any text already counts as registered. The unchanged database shows that the
  // owner isn't corrected either.
  for (std::optional<std::string_view> owner :
       {std::optional<std::string_view>(), std::optional<std::string_view>("someone else")}) {
    clear();
    set("Software\\Classes\\zumrek\\shell\\open\\command", "", upper);
    set("Software\\Classes\\zumrek", "URL Protocol", "anything");
    if (owner) set("Software\\Classes\\zumrek", "ZumrekDesktop", *owner);
    const auto before = database();
    auto r = register_url_protocol(exe_);
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(database(), before);
  }
}

// These cases miss the "already registered" test, either by the command or by URL Protocol, and
// then also fail the stricter one for a registration that may be continued: the owner must match
// exactly, and a command that exists must match exactly as well.
TEST_F(ProtocolTest, AnotherProgramsKeyStaysUnchanged) {
  struct Case {
    const char* name;
    // Nothing here means the value isn't written at all, which differs from writing an empty text.
    std::optional<std::string> command;
    std::optional<std::string> owner;
    bool url_protocol;
  };
  const std::string mine = command_of(exe_);
  std::string case_differs = mine;
  // Index 0 is the opening quote, so index 1 is the drive letter.
  case_differs[1] = 'c';  // "c:\Apps..."
  const std::vector<Case> cases = {
      {"no owner value", "\"C:\\Other\\app.exe\" \"%1\"", std::nullopt, true},
      {"no owner, our command, no URL Protocol", mine, std::nullopt, false},
      {"owner of another folder", mine, command_of(world_.drive().win("Old\\Zumrek.exe")), false},
      {"owner differs in case", std::nullopt, case_differs, true},
      {"our owner, command of another program", "\"C:\\Other\\app.exe\" \"%1\"", mine, true},
      {"our owner, command differs in case, no URL Protocol", case_differs, mine, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, values of earlier cases would leak into later ones. The fourth case sets no
    // command; with the third one's command still there beside its URL Protocol, it would count as
    // registered instead of being refused.
    clear();
    set("Software\\Classes\\zumrek", "", "URL:Other");
    if (c.command) set("Software\\Classes\\zumrek\\shell\\open\\command", "", *c.command);
    if (c.owner) set("Software\\Classes\\zumrek", "ZumrekDesktop", *c.owner);
    if (c.url_protocol) set("Software\\Classes\\zumrek", "URL Protocol", "");
    const auto before = database();
    auto r = register_url_protocol(exe_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kOtherProgram);
    EXPECT_EQ(database(), before);
  }
}

TEST_F(ProtocolTest, CommandOfAnotherTypeIsAnotherProgram) {
  set("Software\\Classes\\zumrek", "ZumrekDesktop", command_of(exe_));
  // A number where the command text belongs must not pass for a missing command: with this same
  // owner value, a missing command would be written anew.
  const std::uint32_t one = 1;
  ASSERT_TRUE(reg_set_value(create("Software\\Classes\\zumrek\\shell\\open\\command"), "", REG_DWORD,
                            {reinterpret_cast<const std::uint8_t*>(&one), sizeof one}));
  auto r = register_url_protocol(exe_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kOtherProgram);
}

TEST_F(ProtocolTest, OurOwnerWithoutCommandIsRewrittenCompletely) {
  // Without the command key, then with the key but no value, then with URL Protocol missing.
  set("Software\\Classes\\zumrek", "ZumrekDesktop", command_of(exe_));
  // The exact owner value alone is enough to let registration continue, and it fills in the other
  // three values.
  auto r = register_url_protocol(exe_);
  ASSERT_TRUE(r) << r.error().describe();
  expect_registered(exe_);

  auto command = reg_open_key(HKEY_CURRENT_USER, "Software\\Classes\\zumrek\\shell\\open\\command", KEY_WRITE);
  ASSERT_TRUE(command && reg_delete_value(*command, ""));
  set("Software\\Classes\\zumrek", "", "changed");
  // The command text is gone, so this is again an unfinished registration. The description changed
  // above must come back, which shows that all values are written and not just the missing one.
  ASSERT_TRUE(register_url_protocol(exe_));
  expect_registered(exe_);

  auto main = reg_open_key(HKEY_CURRENT_USER, "Software\\Classes\\zumrek", KEY_WRITE);
  // Here the command is right and just URL Protocol is missing. That value is the last one
  // registration writes, so its absence marks a run that didn't finish.
  ASSERT_TRUE(main && reg_delete_value(*main, "URL Protocol"));
  ASSERT_TRUE(register_url_protocol(exe_));
  expect_registered(exe_);
}

TEST_F(ProtocolTest, EmptyKeysAKilledRunLeftAreWrittenOverAndRemoved) {
  // Keys without a value anywhere, only along the way to the command: what a run killed before
  // its first value or after its last deletion leaves.
  const std::vector<std::string_view> bare = {
      "Software\\Classes\\zumrek",
      "Software\\Classes\\zumrek\\shell",
      "Software\\Classes\\zumrek\\shell\\open",
      "Software\\Classes\\zumrek\\shell\\open\\command",
  };
  // Creating the deepest key makes those above it, so the four rounds start with one, two, three
  // and four bare keys.
  for (std::string_view deepest : bare) {
    SCOPED_TRACE(deepest);
    create(deepest);
    auto r = register_url_protocol(exe_);
    ASSERT_TRUE(r) << r.error().describe();
    expect_registered(exe_);
    clear();
    create(deepest);
    // There is no owner value to prove whose keys these are; removal takes them because they are
    // empty. Elsewhere a missing owner value makes it leave the key alone.
    auto removed = unregister_url_protocol(exe_);
    ASSERT_TRUE(removed) << removed.error().describe();
    EXPECT_FALSE(key_exists("Software\\Classes\\zumrek"));
  }

  // Anything more in them is another program's: neither operation changes a thing.
  struct Other {
    const char* name;
    std::function<void()> make;
  };
  // Each entry adds a single thing to the bare chain. A default value with empty text is still a
  // value, so it is enough to make the key someone else's.
  const Other others[] = {
      {"a value in shell\\open", [] { set("Software\\Classes\\zumrek\\shell\\open", "x", ""); }},
      {"an empty value name in command", [] { set("Software\\Classes\\zumrek\\shell\\open\\command", "", ""); }},
      {"another subkey", [] { create("Software\\Classes\\zumrek\\DefaultIcon"); }},
      {"another subkey beside shell",
       [] {
         // The full bare chain by itself would be accepted, so it is the sibling DefaultIcon that
         // has to cause the refusal.
         create("Software\\Classes\\zumrek\\shell\\open\\command");
         create("Software\\Classes\\zumrek\\DefaultIcon");
       }},
      {"a key below command", [] { create("Software\\Classes\\zumrek\\shell\\open\\command\\more"); }},
  };
  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    o.make();
    expect_left_as_another_programs();
    (void)reg_delete_key(HKEY_CURRENT_USER, "Software\\Classes\\zumrek\\shell\\open\\command\\more", 0);
    // The key below command had to go first: clear() doesn't list it, and command couldn't be
    // deleted with it inside.
    clear();
  }
}

TEST_F(ProtocolTest, AnotherFoldersRegistrationIsRefusedAndKeptOnRemoval) {
  const std::string old_exe = world_.install_launcher("Old");
  ASSERT_TRUE(register_url_protocol(old_exe));
  // The key holds a complete and well-formed registration, but its owner value names the launcher
  // in Old, so neither operation for exe_ may touch it.
  expect_left_as_another_programs();
  expect_registered(old_exe);
  EXPECT_EQ(registered_protocol_folder().value(), world_.drive().win("Old"));
}

TEST_F(ProtocolTest, RemovalTakesEverythingOfOurs) {
  set("Software\\Classes\\other", "", "kept");
  ASSERT_TRUE(register_url_protocol(exe_));
  auto r = unregister_url_protocol(exe_);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_FALSE(key_exists("Software\\Classes\\zumrek"));
  EXPECT_EQ(text("Software\\Classes\\other", ""), "kept");
  EXPECT_EQ(registered_protocol_folder().value(), std::nullopt);
  // Absent now: removal again succeeds.
  EXPECT_TRUE(unregister_url_protocol(exe_));
}

// Removal is stricter than registration: a command that differs only in case counts as registered
// there, but here it is enough to keep everything. All four values must be exactly as registration
// writes them.
TEST_F(ProtocolTest, RemovalWithoutOwnerOrWithAnyValueChangedRemovesNothing) {
  struct Case {
    const char* name;
    std::string_view key;
    std::string_view value;
    std::optional<std::string> replacement;  // nothing: deleted
  };
  std::string case_differs = command_of(exe_);
  case_differs[1] = 'c';
  const std::vector<Case> cases = {
      {"owner missing", "Software\\Classes\\zumrek", "ZumrekDesktop", std::nullopt},
      {"owner differs in case", "Software\\Classes\\zumrek", "ZumrekDesktop", case_differs},
      {"command differs in case", "Software\\Classes\\zumrek\\shell\\open\\command", "", case_differs},
      {"description changed", "Software\\Classes\\zumrek", "", "URL:zumrek protocol"},
      {"URL Protocol not empty", "Software\\Classes\\zumrek", "URL Protocol", " "},
      {"URL Protocol missing", "Software\\Classes\\zumrek", "URL Protocol", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from a complete registration and alters one value, so that value alone
    // explains why nothing is removed.
    ASSERT_TRUE(register_url_protocol(exe_));
    auto key = reg_open_key(HKEY_CURRENT_USER, c.key, KEY_WRITE);
    ASSERT_TRUE(key);
    if (c.replacement)
      ASSERT_TRUE(reg_set_string(*key, c.value, *c.replacement));
    else
      ASSERT_TRUE(reg_delete_value(*key, c.value));
    // Taken after the alteration, which must itself survive the call.
    const auto before = database();
    auto r = unregister_url_protocol(exe_);
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(database(), before);
    clear();
  }
}

TEST_F(ProtocolTest, RemovalWithOurOwnerButNoCommandKeyIsTheSystemError) {
  set("Software\\Classes\\zumrek", "ZumrekDesktop", command_of(exe_));
  // Unlike a changed value, a missing command key under our own owner value isn't passed over
  // silently: opening it fails and that error is returned. Registration in the same state would
  // write the missing parts instead.
  auto r = unregister_url_protocol(exe_);
  ASSERT_FALSE(r);
  // Fatal, so that the next line doesn't follow a null pointer.
  ASSERT_NE(r.error().sys_cause(), nullptr);
  EXPECT_EQ(r.error().sys_cause()->code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text("Software\\Classes\\zumrek", "ZumrekDesktop"), command_of(exe_));
}

TEST_F(ProtocolTest, RemovalKeepsKeysThatStillHoldSomething) {
  struct Case {
    const char* name;
    std::string_view extra_key;  // where another program added something
    bool as_subkey;              // a subkey there, else a value
    std::vector<std::string_view> kept;
    std::vector<std::string_view> gone;
  };
  // Keys are deleted from the deepest up, and one that still holds a value or subkey stays along
  // with its parents. With a value in shell\open, command goes but open stays, and so do shell and
  // zumrek above it. With DefaultIcon, the whole shell branch goes and just zumrek stays.
  const std::vector<Case> cases = {
      {"value under shell\\open",
       "Software\\Classes\\zumrek\\shell\\open",
       false,
       {"Software\\Classes\\zumrek\\shell\\open", "Software\\Classes\\zumrek\\shell", "Software\\Classes\\zumrek"},
       {"Software\\Classes\\zumrek\\shell\\open\\command"}},
      {"value in command",
       "Software\\Classes\\zumrek\\shell\\open\\command",
       false,
       {"Software\\Classes\\zumrek\\shell\\open\\command", "Software\\Classes\\zumrek"},
       {}},
      {"DefaultIcon below zumrek",
       "Software\\Classes\\zumrek\\DefaultIcon",
       true,
       {"Software\\Classes\\zumrek"},
       {"Software\\Classes\\zumrek\\shell"}},
      {"value in zumrek",
       "Software\\Classes\\zumrek",
       false,
       {"Software\\Classes\\zumrek"},
       {"Software\\Classes\\zumrek\\shell"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(register_url_protocol(exe_));
    // Added after registering, because registration refuses a key that already holds something
    // foreign.
    if (c.as_subkey)
      create(c.extra_key);
    else
      set(c.extra_key, "Other", "x");
    auto r = unregister_url_protocol(exe_);
    ASSERT_TRUE(r) << r.error().describe();
    for (std::string_view k : c.kept) EXPECT_TRUE(key_exists(k)) << k;
    for (std::string_view k : c.gone) EXPECT_FALSE(key_exists(k)) << k;
    // The four values are gone in every case; what the other program added stays.
    EXPECT_EQ(text("Software\\Classes\\zumrek", "ZumrekDesktop"), std::nullopt);
    EXPECT_EQ(text("Software\\Classes\\zumrek", "URL Protocol"), std::nullopt);
    EXPECT_EQ(text("Software\\Classes\\zumrek", ""), std::nullopt);
    EXPECT_EQ(text("Software\\Classes\\zumrek\\shell\\open\\command", ""), std::nullopt);
    if (!c.as_subkey)
      EXPECT_EQ(text(c.extra_key, "Other"), "x");
    else
      EXPECT_TRUE(key_exists(c.extra_key));
    clear();
  }
}

TEST_F(ProtocolTest, RegisteredFolderOnlyForTheExactForm) {
  EXPECT_EQ(registered_protocol_folder().value(), std::nullopt);  // nothing registered
  const std::string key = "Software\\Classes\\zumrek\\shell\\open\\command";
  set(key, "", "\"C:\\Apps\\Zumrek.exe\" \"%1\"");
  EXPECT_EQ(registered_protocol_folder().value(), "C:\\Apps");
  set(key, "", "\"C:\\Apps\\ZUMREK.EXE\" \"%1\"");
  EXPECT_EQ(registered_protocol_folder().value(), "C:\\Apps");
  set(key, "", "\"C:\\Zumrek.exe\" \"%1\"");
  // A folder normally comes back without a trailing backslash, but the root keeps it: C: alone
  // would mean the current folder of that drive.
  EXPECT_EQ(registered_protocol_folder().value(), "C:\\");
  // The form is an opening quote, the path, then the six characters of " "%1". The entry made of
  // just those six starts with a quote and ends in the right way, yet has no room for a path: one
  // quote must not serve as both the opening and the closing one.
  for (const char* near_miss :
       {"\"C:\\Apps\\Zumrek.exe\"  \"%1\"", " \"C:\\Apps\\Zumrek.exe\" \"%1\"", "\"C:\\Apps\\Zumrek.exe\" \"%1\" ",
        "\"C:\\Apps\\Zumrek.exe\" \"%2\"", "\"C:\\Apps\\Zumrek.exe\" %1", "\"C:\\Apps\\Zumrek.exe\" \"%1\" --x",
        "\"C:\\Apps\\Other.exe\" \"%1\"", "C:\\Apps\\Zumrek.exe \"%1\"", "\"\" \"%1\"", "\" \"%1\"", "", "\"%1\"",
        "\"C:\\Apps\\Zumrek.exe\" \"%1\"\"", "\"C:\\A\"pps\\Zumrek.exe\" \"%1\""}) {
    SCOPED_TRACE(near_miss);
    set(key, "", near_miss);
    EXPECT_EQ(registered_protocol_folder().value(), std::nullopt);
  }
  // It only reads.
  set(key, "", "\"C:\\Apps\\Zumrek.exe\" \"%1\"");
  const auto before = database();
  EXPECT_EQ(registered_protocol_folder().value(), "C:\\Apps");
  EXPECT_EQ(database(), before);
}

#ifdef ZUMREK_FAULT_SEAM
// What of a registration is there, in a fixed order: the keys and the four values.
std::vector<std::string> parts_present() {
  // A free function, since expect_each_cut_short is outside the fixture and can't use its
  // protected helpers. The names are added in the order registration makes the parts, and the
  // expected lists must use that order because vectors compare element by element.
  std::vector<std::string> out;
  const auto has_key = [](std::string_view path) {
    return reg_open_key(HKEY_CURRENT_USER, path, KEY_READ).has_value();
  };
  // Tells whether the value can be read as text, not what it says.
  const auto has_value = [](std::string_view path, std::string_view name) {
    auto key = reg_open_key(HKEY_CURRENT_USER, path, KEY_READ);
    return key && reg_get_string(*key, name).has_value();
  };
  if (has_key("Software\\Classes\\zumrek")) out.push_back("zumrek");
  if (has_value("Software\\Classes\\zumrek", "ZumrekDesktop")) out.push_back("owner");
  if (has_value("Software\\Classes\\zumrek", "")) out.push_back("description");
  if (has_key("Software\\Classes\\zumrek\\shell")) out.push_back("shell");
  if (has_key("Software\\Classes\\zumrek\\shell\\open")) out.push_back("open");
  if (has_key("Software\\Classes\\zumrek\\shell\\open\\command")) out.push_back("command");
  if (has_value("Software\\Classes\\zumrek\\shell\\open\\command", "")) out.push_back("command text");
  if (has_value("Software\\Classes\\zumrek", "URL Protocol")) out.push_back("URL Protocol");
  return out;
}

// Runs `operation` once for each of left.size() registry writes, after `prepare`, with that write
// failing: what each run leaves is the matching entry of `left`.
void expect_each_cut_short(const std::function<void()>& prepare, const std::function<Result<void>()>& operation,
                           const std::vector<std::vector<std::string>>& left) {
  for (std::size_t n = 1; n <= left.size(); ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    prepare();
    // Set up after prepare(), so the writes made there aren't counted and n starts at the first
    // write of the operation. It goes out of scope with the round, before the next prepare().
    fault::Plan plan;
    plan.fail(fault::Call::RegistryWrite, static_cast<int>(n), ERROR_ACCESS_DENIED);
    auto r = operation();
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_EQ(r.error().sys_cause()->code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(parts_present(), left[n - 1]);
  }
}

TEST_F(ProtocolTest, RegistrationWritesInItsOrder) {
  // The owner value comes first, so that a registration cut short is ours to continue; URL
  // Protocol comes last. What the failing write would have made is missing, nothing after it.
  const std::vector<std::vector<std::string>> left = {
      {},
      {"zumrek"},
      {"zumrek", "owner"},
      {"zumrek", "owner", "description"},
      {"zumrek", "owner", "description", "shell", "open", "command"},
      {"zumrek", "owner", "description", "shell", "open", "command", "command text"},
  };
  // Six writes: the main key, the owner, the description, the command key, its text and URL
  // Protocol. Creating the command key makes shell and open in the same write, which is why those
  // three appear together between the fourth and fifth entries.
  expect_each_cut_short([] { clear(); }, [&] { return register_url_protocol(exe_); }, left);
  // No other write: with the next one failing, the registration is complete.
  clear();
  // The seventh write is set to fail; a successful call proves that none is made.
  fault::Plan plan;
  plan.fail(fault::Call::RegistryWrite, static_cast<int>(left.size()) + 1, ERROR_ACCESS_DENIED);
  ASSERT_TRUE(register_url_protocol(exe_));
  expect_registered(exe_);
}

TEST_F(ProtocolTest, RemovalDeletesInItsOrder) {
  // The command text first, the owner value last of the values; then the keys, deepest first.
  const std::vector<std::vector<std::string>> left = {
      {"zumrek", "owner", "description", "shell", "open", "command", "command text", "URL Protocol"},
      {"zumrek", "owner", "description", "shell", "open", "command", "URL Protocol"},
      {"zumrek", "owner", "description", "shell", "open", "command"},
      {"zumrek", "owner", "shell", "open", "command"},
      {"zumrek", "shell", "open", "command"},
      {"zumrek", "shell", "open"},
      {"zumrek", "shell"},
      {"zumrek"},
  };
  // With the owner value last of the values, each interrupted state can be picked up by a new
  // registration: either our owner is still there without a command text, or just bare keys are
  // left, and both are accepted.
  expect_each_cut_short(
      [&] {
        // The previous round left a half-removed registration, so each one starts again from a
        // complete one.
        clear();
        ASSERT_TRUE(register_url_protocol(exe_));
      },
      [&] { return unregister_url_protocol(exe_); }, left);
}

TEST_F(ProtocolTest, RemovalOpenFailuresAreTheSystemError) {
  const struct {
    const char* name;
    int nth;  // the main key is opened first, then the command key, then each key before it goes
    std::uint32_t code;
    std::vector<std::string> left;
  } cases[] = {
      {"the main key cannot be opened",
       1,
       ERROR_ACCESS_DENIED,
       {"zumrek", "owner", "description", "shell", "open", "command", "command text", "URL Protocol"}},
      {"the command key is missing when the empty keys go",
       3,
       ERROR_FILE_NOT_FOUND,
       {"zumrek", "shell", "open", "command"}},
      {"the zumrek key is missing when the empty keys go", 6, ERROR_FILE_NOT_FOUND, {"zumrek"}},
  };
  // The opens are numbered main key 1, command key 2, then before deletion command 3, open 4,
  // shell 5 and zumrek 6. A failure at 3 comes after the four values are gone, so all keys remain;
  // at 6 the three below are gone too. The first case uses access denied because a main key that
  // isn't found just means there is nothing to remove.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    ASSERT_TRUE(register_url_protocol(exe_));
    fault::Plan plan;
    plan.fail(fault::Call::RegistryOpen, c.nth, c.code);
    auto r = unregister_url_protocol(exe_);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_EQ(r.error().sys_cause()->code, c.code);
    EXPECT_EQ(parts_present(), c.left);
  }
}
#endif

// Processes that register at once. Each child reports 0 (registered), 1 (another program's), 2
// (its key went under it: another process took the main key while it was still empty) or 3 (any
// other failure).
std::vector<int> register_at_once(const std::vector<std::string>& launchers) {
  // Used as a starting gun: the children block reading from the pipe until every copy of its write
  // end is closed.
  int go[2];
  if (::pipe(go) != 0) return {};
  std::vector<pid_t> children;
  for (const std::string& exe : launchers) {
    const pid_t pid = ::fork();
    // Stops with fewer children; the callers notice because the number of outcomes no longer
    // matches.
    if (pid < 0) break;
    if (pid == 0) {
      ::close(go[1]);
      char c;
      // Returns 0 at end of file, once the parent has closed its write end after the last fork.
      // Each child closes its own copy first, as otherwise it would hold the pipe open and wait
      // for itself.
      if (::read(go[0], &c, 1) != 0) ::_exit(3);  // the start is the pipe closing
      auto r = register_url_protocol(exe);
      // Ends the child without running destructors or exit handlers, so it neither tears down the
      // world it shares with the parent nor goes on with the tests.
      if (r) ::_exit(0);
      if (r.error().message() == kOtherProgram) ::_exit(1);
      if (r.error().sys_cause() && r.error().sys_cause()->code == ERROR_KEY_DELETED) ::_exit(2);
      std::fprintf(stderr, "%s\n", r.error().describe().c_str());
      ::_exit(3);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  std::vector<int> outcomes;
  // Waited for in the order they were started, so outcome i belongs to launcher i whichever
  // finished first.
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no caller accepts.
    outcomes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return outcomes;
}

TEST_F(ProtocolTest, ProcessesRegisteringDifferentLaunchersAtOnceLeaveOneRegistration) {
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> launchers;
    // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
    // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 6; ++i)
      launchers.push_back(world_.install_launcher("R" + std::to_string(round) + "L" + std::to_string(i)));
#pragma GCC diagnostic pop
    // Each round installs six new launchers, R0L0 to R0L5 in the first, so they all compete for
    // the same key with different owner values.
    const std::vector<int> outcomes = register_at_once(launchers);
    ASSERT_EQ(outcomes.size(), launchers.size());
    int winner = -1;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i] == 0) {
        // Two successes would mean that one process overwrote a registration the other had already
        // been told was its own.
        EXPECT_EQ(winner, -1) << "two launchers registered";
        winner = static_cast<int>(i);
      } else {
        EXPECT_TRUE(outcomes[i] == 1 || outcomes[i] == 2) << "launcher " << i << ": " << outcomes[i];
      }
    }
    // At least one must get through, and the index below would be out of range without a winner.
    ASSERT_NE(winner, -1);
    expect_registered(launchers[static_cast<std::size_t>(winner)]);
    // Removal needs the exact owner, so it has to be called for the winner. That the main key is
    // then gone shows that the losers left nothing of theirs in it.
    ASSERT_TRUE(unregister_url_protocol(launchers[static_cast<std::size_t>(winner)]));
    ASSERT_FALSE(key_exists("Software\\Classes\\zumrek"));
  }
}

TEST_F(ProtocolTest, ProcessesRegisteringTheSameLauncherAtOnceLeaveItRegistered) {
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    // All six write identical values, so more than one may report success, unlike with different
    // launchers.
    const std::vector<int> outcomes = register_at_once(std::vector<std::string>(6, exe_));
    ASSERT_EQ(outcomes.size(), 6u);
    int registered = 0;
    for (int outcome : outcomes) {
      // One that looks in the moment between another's creating the key and writing its owner
      // value sees a key that is not ours yet, or takes that empty key from under the other;
      // nothing else may happen.
      EXPECT_TRUE(outcome == 0 || outcome == 1 || outcome == 2) << outcome;
      registered += outcome == 0;
    }
    EXPECT_GE(registered, 1);
    // Whatever the single processes reported, the values they leave together must form one
    // complete registration.
    expect_registered(exe_);
    ASSERT_TRUE(unregister_url_protocol(exe_));
  }
}

}  // namespace
}  // namespace zumrek
