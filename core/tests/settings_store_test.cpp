/*
 * Runs the settings store against real files on a mapped test drive: reading, checked writing,
 * storing the game folder alone, first-run creation and the import of an older launcher's files.
 * The fixture holds each location in two forms, a Windows path for the code under test and a host
 * path through which the tests prepare and inspect the same file. Folder checks are passed in as
 * functions, so a test can pick one that looks for GTA5.exe or one that always fails. Fault plans
 * make a chosen system call fail or run code at a named point, and they act while the plan object
 * lives. After a write the tests look at both the bytes of the settings file and leftover
 * temporary files. The last tests cover the import of single game values and the lenient JSON
 * reader.
 */
#include "zumrek/core/settings/settings_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/drive.h"
#include "testkit/gta_fixture.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/file.h"

namespace zumrek {
namespace {

namespace fs = std::filesystem;
namespace fault = os::fault;

// Replaces the whole file and makes its parent folders first. Binary mode keeps line ends and
// lengths exactly as given, which the size tests need. The stream is a temporary, so it is closed
// and the text is on disk before the function returns.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Gives no value for a missing file, so a test can tell it from an empty one. Comparing the result
// with a string therefore fails if the file is absent.
std::optional<std::string> get(const fs::path& p) {
  if (!fs::exists(p)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  // The empty braces stand for the end-of-stream iterator, so the file is read to its end, zero
  // bytes included.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder that look like our temporary files.
std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> out;
  // A folder that was never created counts as one without temporary files; directory_iterator
  // would throw on it.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".tmp")) out.push_back(e.path().filename().string());
  return out;
}

// A text as a JSON string (our texts here need only the backslash escaped).
std::string json_text(std::string_view s) {
  std::string out = "\"";
  // The text C:\Games comes out as "C:\\Games" with its quotes. A double quote or control
  // character would pass through unescaped and make the JSON invalid.
  for (char ch : s) out += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  return out + "\"";
}

// Stands in for the game module's check: a folder passes when it holds a file GTA5.exe.
Result<void> fake_gta_check(std::string_view folder) {
  // A folder that happens to be called GTA5.exe must not count as the game, so the attributes are
  // tested and not just the presence of the name.
  auto attrs = os::file_attributes(std::string(folder) + "\\GTA5.exe");
  if (!attrs || (*attrs & os::FILE_ATTRIBUTE_DIRECTORY)) return fail("no game here");
  return {};
}
// Given to calls that must not look at the folder: if such a call succeeds, the check was skipped.
Result<void> failing_check(std::string_view) { return fail("the check ran"); }

// GoogleTest builds a new fixture object for each test, so the drive and the paths are set up anew
// each time. Nothing is written at this stage; a test that needs a file makes it itself.
class SettingsStore : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in order of declaration, and the paths
  // below are computed from it.
  testkit::MappedDrive c;
  // settings.json in C:\Local\ZUMREK, the older launcher's config.json and installation folder.
  const std::string path = c.win("Local\\ZUMREK\\settings.json");
  const fs::path host = c.host("Local/ZUMREK/settings.json");
  const std::string config = c.win("Roaming\\zumrek\\config.json");
  const fs::path config_host = c.host("Roaming/zumrek/config.json");
  const std::string launcher = c.win("Launcher");
  const fs::path launcher_host = c.host("Launcher");

  // A game folder that passes the stand-in check.
  std::string game(std::string_view name) {
    put(c.host("Games") / std::string(name) / "GTA5.exe", "MZ");
    return c.win("Games\\" + std::string(name));
  }
  // Rewrites config.json and imports at once. A zumrek.json already in the launcher folder is left
  // there and takes part in the import, so tests that set one must remove it between cases.
  Settings imported(std::string_view config_text) {
    put(config_host, config_text);
    return import_legacy_settings(config, launcher, fake_gta_check);
  }
};

TEST_F(SettingsStore, ReadSettings) {
  // A missing file is no error: it reads as the default record, which is what a first start needs.
  auto absent = read_settings(path);
  ASSERT_TRUE(absent) << absent.error().describe();
  EXPECT_EQ(*absent, default_settings());
  // The same holds when the parent folders are missing too.
  EXPECT_TRUE(read_settings(c.win("Missing\\Folder\\settings.json")));

  // Once the file exists it has to hold a valid document. Empty content is an error here, unlike
  // an absent file, so a damaged file is not mistaken for a first start.
  const struct {
    const char* name;
    std::string content;
    bool ok;
  } cases[] = {
      {"empty", "", false},
      {"white space only", " \n\t", false},
      {"malformed", "{\"player\": }", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"a record", R"({"player": "Игрок", "cacheLimitGib": 45})", true},
  };
  for (const auto& k : cases) {
    put(host, k.content);
    auto r = read_settings(path);
    EXPECT_EQ(r.has_value(), k.ok) << k.name;
    if (k.ok) {
      EXPECT_EQ(r->player, "Игрок");
      EXPECT_EQ(r->cacheLimitGib, 45u);  // read as it stands, not checked
    }
  }
  // Any other read error is passed on: here the path names a folder.
  fs::remove(host);
  // The file has to be removed first, since a folder cannot be created where a file of that name
  // stands.
  fs::create_directories(host);
  EXPECT_FALSE(read_settings(path));
}

TEST_F(SettingsStore, WriteSettingsReplacesTheFileWithItsWrittenForm) {
  Settings s = default_settings();
  s.player = "Игрок";
  s.gtaPath = game("GTA V");
  ASSERT_TRUE(write_settings(s, path, fake_gta_check));  // the folders are created
  // Compared byte for byte with the formatter's output, so an added line end or a different
  // encoding would show up here.
  EXPECT_EQ(get(host), format_settings_json(s));
  EXPECT_TRUE(temp_files(host.parent_path()).empty());

  s.sounds = true;
  // The failing check would turn this into an error if it were called. A changed field other than
  // gtaPath must therefore not make the write depend on the game folder.
  ASSERT_TRUE(write_settings(s, path, failing_check));  // gtaPath unchanged: not checked again
  EXPECT_EQ(read_settings(path).value(), s);
}

TEST_F(SettingsStore, WriteSettingsRefusals) {
  // The stored record differs from the defaults in its player name, so an accidental write of
  // default settings would change the file's bytes and be noticed at the end.
  const Settings before = [] {
    Settings s = default_settings();
    s.player = "Before";
    return s;
  }();
  ASSERT_TRUE(write_settings(before, path, fake_gta_check));
  const auto content = get(host);

  Settings bad_cache = before;
  // 45 is a number the reader accepts but the record check does not, so the refusal comes from the
  // check made before writing.
  bad_cache.cacheLimitGib = 45;
  auto r = write_settings(bad_cache, path, fake_gta_check);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kCacheLimitMessage);

  Settings not_a_game = before;
  not_a_game.gtaPath = c.win("Games\\Empty");
  r = write_settings(not_a_game, path, fake_gta_check);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no game here");

  Settings s = default_settings();
  // A bare file name has no parent folder to put the file in, and this has a message of its own.
  // The record itself is valid, so nothing else can be the cause.
  r = write_settings(s, "settings.json", fake_gta_check);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kNoSettingsFolderMessage);

  // Looked at once after all three refusals: none of them may have touched the old file or left a
  // temporary one beside it.
  EXPECT_EQ(get(host), content);
  EXPECT_TRUE(temp_files(host.parent_path()).empty());
}

TEST_F(SettingsStore, FailedWriteStepsLeaveTheOldFileAndNoTemporaryFile) {
  // The old record is stored before any fault plan exists, so this write runs undisturbed.
  ASSERT_TRUE(write_settings(default_settings(), path, fake_gta_check));
  const auto content = get(host);
  Settings s = default_settings();
  s.player = "New";
  // The new text goes to a temporary file that is flushed and then moved over the old one. Each
  // round breaks one of these steps, and in each the old file must survive whole.
  for (fault::Call call : {fault::Call::Write, fault::Call::Flush, fault::Call::Move}) {
    // Made anew inside the loop, so that the fault of one round is gone before the next begins and
    // just one step fails at a time.
    fault::Plan plan;
    plan.fail(call, 1, os::ERROR_DISK_FULL);
    auto r = write_settings(s, path, fake_gta_check);
    ASSERT_FALSE(r) << static_cast<int>(call);
    // The system error has to be kept as the cause, and this assertion also guards the dereference
    // that follows.
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_DISK_FULL);
    EXPECT_EQ(get(host), content);
    EXPECT_TRUE(temp_files(host.parent_path()).empty()) << static_cast<int>(call);
  }
}

TEST_F(SettingsStore, StoreGtaPath) {
  const std::string first = game("First");
  const std::string second = game("Second");
  // A stored record that would fail the checks: a locale of another program.
  put(host, "{\"gtaPath\": " + json_text(first) + ", \"locale\": \"de\"}");
  ASSERT_EQ(read_settings(path).value().gtaPath, first);
  const auto stored = get(host);

  // The stored record is invalid because of its locale, yet this succeeds: with an unchanged path
  // neither the record nor the folder is checked.
  EXPECT_TRUE(store_gta_path(path, first, failing_check));  // already stored: nothing written
  EXPECT_EQ(get(host), stored);

  // The second folder passes the check, so the refusal comes from the stored locale "de". Storing
  // a path writes the whole record, and an invalid one must not be written again.
  auto r = store_gta_path(path, second, fake_gta_check);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kSettingsMessage);
  EXPECT_EQ(get(host), stored);

  // Replaces the record by one without the bad locale, so that from here on the folder check alone
  // decides.
  put(host, R"({"gtaPath": "C:\\Games\\First"})");
  r = store_gta_path(path, c.win("Games\\Nothing"), fake_gta_check);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no game here");

  ASSERT_TRUE(store_gta_path(path, second, fake_gta_check));
  EXPECT_EQ(read_settings(path).value().gtaPath, second);

  // An empty path means that no folder is chosen. The keys absent from the stored document were
  // read as defaults, so emptying the path gives the complete default record.
  ASSERT_TRUE(store_gta_path(path, "", failing_check));  // emptied without a folder check
  EXPECT_EQ(read_settings(path).value(), default_settings());

  // A file that cannot be parsed is an error and keeps its content; it is not replaced by defaults
  // plus the new path.
  put(host, "{");
  EXPECT_FALSE(store_gta_path(path, second, fake_gta_check));
  EXPECT_EQ(get(host), "{");
}

// Without a check of its own the store asks the game module about the folder.
TEST_F(SettingsStore, StoreGtaPathChecksWithTheGameModuleByDefault) {
  testkit::place_gta_fixture(c.host("Games/Real"));
  // The folder exists but its file has another extension, so the refusal is about the missing game
  // and not about a missing folder.
  put(c.host("Games/Fake/GTA5.txt"), "MZ");
  auto r = store_gta_path(path, c.win("Games\\Fake"));
  ASSERT_FALSE(r);
  // The expected text is taken from the game module itself, so the test follows its wording and
  // still proves that its error is passed on.
  EXPECT_EQ(r.error().message(), check_gta_exe(c.win("Games\\Fake")).error().message());
  // A refused first store must not create a settings file as a side effect.
  EXPECT_FALSE(get(host));
  ASSERT_TRUE(store_gta_path(path, c.win("Games\\Real")));
  EXPECT_EQ(read_settings(path).value().gtaPath, c.win("Games\\Real"));
}

TEST_F(SettingsStore, InitSettingsFileCreatesTheImportedRecordOnce) {
  const std::string folder = game("GTA V");
  // The padded nickname and the folder both differ from the defaults, so the file created below
  // can only match if the import really ran.
  put(config_host, "{\"nickname\": \" Игрок \", \"gtaPath\": " + json_text(folder) + "}");
  ASSERT_TRUE(init_settings_file(path, config, launcher, fake_gta_check));
  const auto created = get(host);
  ASSERT_TRUE(created);
  const Settings s = parse_settings(*created).value();
  EXPECT_EQ(s.player, "Игрок");
  EXPECT_EQ(s.gtaPath, folder);
  // What is created is already in the written form, so saving the same record later gives the same
  // bytes.
  EXPECT_EQ(*created, format_settings_json(s));
  EXPECT_TRUE(temp_files(host.parent_path()).empty());

  // An existing file is kept, and neither of the older launcher's files is opened.
  put(host, "kept");
  // No fault is set here; the plan just counts calls. It is made after the file has been put in
  // place, directly before the call it observes.
  fault::Plan plan;
  // "kept" is not valid JSON, and the call succeeds all the same: an existing file is neither
  // parsed nor judged at this point.
  ASSERT_TRUE(init_settings_file(path, config, launcher, fake_gta_check));
  EXPECT_EQ(plan.calls(fault::Call::Open), 0);
  EXPECT_EQ(get(host), "kept");

  // The root of a drive that is not there: absent, and without a parent.
  auto r = init_settings_file("Q:\\", config, launcher, fake_gta_check);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kSettingsFolderUnavailableMessage);
}

TEST_F(SettingsStore, InitSettingsFileKeepsAFileThatAppearsBeforeTheRename) {
  fault::Plan plan;
  // The action runs inside the call below, after it has found no settings file and just before the
  // temporary one is renamed. This reproduces another process creating the file in that gap. The
  // call must count as success, keep the other file's content and remove its own temporary file.
  plan.at("settings_store.before_rename", [&] { put(host, "the other one"); });
  ASSERT_TRUE(init_settings_file(path, config, launcher, fake_gta_check));
  EXPECT_EQ(get(host), "the other one");
  EXPECT_TRUE(temp_files(host.parent_path()).empty());
}

TEST_F(SettingsStore, InitSettingsFileFailedRenameLeavesNothing) {
  fault::Plan plan;
  // Contrast with the case above: a rename that fails while no settings file has appeared is a
  // real error and has to be reported, with the temporary file cleaned up.
  plan.fail(fault::Call::Move, 1, os::ERROR_ACCESS_DENIED);
  auto r = init_settings_file(path, config, launcher, fake_gta_check);
  ASSERT_FALSE(r);
  EXPECT_FALSE(get(host));
  EXPECT_TRUE(temp_files(host.parent_path()).empty());
}

TEST_F(SettingsStore, TwoFirstRunCreationsAtOnceLeaveOneFile) {
  // The outcome of a race depends on timing, so it is repeated to let different orders of the two
  // threads occur.
  for (int round = 0; round < 20; ++round) {
    // Removes the folder as well, so both threads also compete in creating it.
    fs::remove_all(host.parent_path());
    // A simple barrier: each thread adds one and waits until it reads 2, so neither begins before
    // the other is running.
    std::atomic<int> ready{0};
    // Each thread writes its own slot and the slots are read after both joins, so no lock is
    // needed.
    std::optional<Result<void>> results[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value because the loop changes it while the thread runs. The
      // references stay valid since both threads are joined before the round ends.
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        results[i] = init_settings_file(path, config, launcher, fake_gta_check);
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(*r) << (*r ? "" : r->error().describe());
    // There is no config.json in this test, so both threads make the default record and the bytes
    // are the same whichever of them wins.
    EXPECT_EQ(get(host), format_settings_json(default_settings()));
    EXPECT_TRUE(temp_files(host.parent_path()).empty());
  }
}

// A value of the wrong type or outside its range leaves that field at its default and does not
// spoil the others. Types are strict: 60.0 is not taken for 60, nor true for 1. A document that
// does not parse, or is not an object, gives the defaults.
TEST_F(SettingsStore, ImportFromConfigJson) {
  struct Case {
    // The capture-free lambdas in the table convert to plain function pointers, so a case can
    // change any field but cannot hold state.
    const char* name;
    std::string config;
    void (*expect)(Settings&);  // applied to the defaults: the expected record
  };
  const std::string over(15, 'a');
  // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
  // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const Case cases[] = {
      {"no keys", "{}", [](Settings&) {}},
      {"cache 60", R"({"resourceCacheLimitGiB": 60})", [](Settings& s) { s.cacheLimitGib = 60; }},
      {"cache 15", R"({"resourceCacheLimitGiB": 15})", [](Settings& s) { s.cacheLimitGib = 15; }},
      {"cache 120", R"({"resourceCacheLimitGiB": 120})", [](Settings& s) { s.cacheLimitGib = 120; }},
      {"cache 45 ignored", R"({"resourceCacheLimitGiB": 45})", [](Settings&) {}},
      {"cache as text ignored", R"({"resourceCacheLimitGiB": "60"})", [](Settings&) {}},
      {"cache as 60.0 ignored", R"({"resourceCacheLimitGiB": 60.0})", [](Settings&) {}},
      {"discordRpc false", R"({"discordRpc": false})", [](Settings& s) { s.discordRpc = false; }},
      {"discordRpc as text ignored", R"({"discordRpc": "false"})", [](Settings&) {}},
      {"nickname trimmed", R"({"nickname": "  Игрок \t"})", [](Settings& s) { s.player = "Игрок"; }},
      {"nickname of spaces", R"({"nickname": "   "})", [](Settings&) {}},
      {"nickname of 25 characters", R"({"nickname": "aaaaaaaaaaaaaaaaaaaaaaaaa"})", [](Settings&) {}},
      {"nickname of 24 after trimming", R"({"nickname": "  aaaaaaaaaaaaaaaaaaaaaaaa  "})",
       [](Settings& s) { s.player = "aaaaaaaaaaaaaaaaaaaaaaaa"; }},
      {"nickname with a quote", R"({"nickname": "a\"b"})", [](Settings&) {}},
      {"nickname as a number", R"({"nickname": 5})", [](Settings&) {}},
      {"language en", R"({"language": "en"})", [](Settings& s) { s.locale = "en"; }},
      {"language EN", R"({"language": "EN"})", [](Settings&) {}},
      {"language de", R"({"language": "de"})", [](Settings&) {}},
      {"uiVolume 25", R"({"uiVolume": 25})", [](Settings& s) { s.volume = 0.25; }},
      {"uiVolume 0", R"({"uiVolume": 0})", [](Settings& s) { s.volume = 0.0; }},
      {"uiVolume 100", R"({"uiVolume": 100})", [](Settings& s) { s.volume = 1.0; }},
      {"uiVolume 101", R"({"uiVolume": 101})", [](Settings&) {}},
      {"uiVolume -1", R"({"uiVolume": -1})", [](Settings&) {}},
      {"uiVolume 25.0", R"({"uiVolume": 25.0})", [](Settings&) {}},
      {"uiVolume true", R"({"uiVolume": true})", [](Settings&) {}},
      {"keys never imported",
       R"({"minimizeToTray": false, "favorites": ["a"], "reducedMotion": true, "sounds": true, "player": "x",
           "cacheLimitGib": 60, "locale": "en", "volume": 1})",
       [](Settings&) {}},
      {"game keys", R"({"voiceVolume": 250, "fpsLimit": "off"})",
       [](Settings& s) {
         // Game values are brought into range and not refused: 250 is cut to the maximum of 200,
         // and "off" becomes the canonical "0".
         s.game.voiceVolume = 200;
         s.game.fpsLimit = "0";
       }},
      {"together", R"({"resourceCacheLimitGiB": 60, "uiVolume": 25, "language": "en", "nickname": " Nick "})",
       [](Settings& s) {
         s.cacheLimitGib = 60;
         // The older file keeps the volume as a whole percentage, so 25 becomes 25 / 100 = 0.25.
         s.volume = 0.25;
         s.locale = "en";
         s.player = "Nick";
       }},
      {"a key given twice counts with its later value", R"({"uiVolume": 10, "uiVolume": 30})",
       [](Settings& s) { s.volume = 0.3; }},
      {"top level array", R"([{"uiVolume": 25}])", [](Settings&) {}},
      {"malformed", R"({"uiVolume": 25)", [](Settings&) {}},
  };
#pragma GCC diagnostic pop
  for (const auto& k : cases) {
    Settings expected = default_settings();
    k.expect(expected);
    // No zumrek.json exists in this test, so gtaPath stays empty and the result depends on
    // config.json alone.
    const Settings got = imported(k.config);
    EXPECT_EQ(got, expected) << k.name << "\n" << format_settings_json(got);
    // Whatever the input, the imported record has to pass the full check; otherwise it could not
    // be written as the new settings file.
    EXPECT_TRUE(check_settings(got)) << k.name;
  }
  fs::remove(config_host);
  EXPECT_EQ(import_legacy_settings(config, launcher, fake_gta_check), default_settings());
}

TEST_F(SettingsStore, ImportReadsAtMostOneMebibyte) {
  EXPECT_EQ(kLegacyFileCap, 1048576u);
  // A document of exactly 1048576 bytes is read whole; one byte more and its end is cut off.
  const std::string head = R"({"uiVolume": 25, "pad": ")";
  // The 2 stands for the closing quote and brace. The head has 25 bytes, so 1048549 letters are
  // added and 25 + 1048549 + 2 = 1048576.
  const std::string whole = head + std::string(1048576 - head.size() - 2, 'a') + "\"}";
  ASSERT_EQ(whole.size(), 1048576u);
  EXPECT_EQ(imported(whole).volume, 0.25);
  // One more letter makes 1048577 bytes, and the cut takes off the closing brace. The volume
  // stands within the part that was read, but a broken document gives nothing at all.
  EXPECT_EQ(imported(head + "a" + whole.substr(head.size())), default_settings());
  // A document that ends within the first 1048576 bytes, white space after it to beyond them.
  std::string within = R"({"uiVolume": 25})";
  // Brings the total to 1048676 bytes. The cut falls in the white space after the document, so
  // what is left still parses.
  within += std::string(kLegacyFileCap + 100 - within.size(), ' ');
  EXPECT_EQ(imported(within).volume, 0.25);
  // One that goes on beyond them.
  std::string beyond = R"({"uiVolume": 25, "pad": ")" + std::string(kLegacyFileCap, 'a') + "\"}";
  EXPECT_EQ(imported(beyond), default_settings());
  // The JSON reader refuses the same file, which shows that the limit applies there too and not
  // just in the import.
  EXPECT_FALSE(read_json_file(config));
}

TEST_F(SettingsStore, ImportGtaPathCandidates) {
  // Both folders pass the check, so the path in the result tells which of the two files it came
  // from.
  const std::string good = game("Good");
  const std::string other = game("Other");
  // config.json is tried first and zumrek.json second. The path must be a full one with a drive
  // letter. The verbatim path leads to the good folder and is still turned down, so its form
  // decides and not the check. Forward slashes are accepted and kept as written.
  const struct {
    const char* name;
    // Without a value the key is left out of config.json; for zumrek.json the file is not made at
    // all.
    std::optional<std::string> config;  // the value of gtaPath, as JSON
    std::optional<std::string> zumrek;
    std::string expected;
  } cases[] = {
      {"config first", json_text(good), json_text(other), good},
      {"config failing, zumrek.json good", json_text(c.win("Games\\Nothing")), json_text(good), good},
      {"only zumrek.json", std::nullopt, json_text(good), good},
      {"forward slashes", json_text("C:/Games/Good"), std::nullopt, "C:/Games/Good"},
      {"UNC path", json_text("\\\\server\\share\\Good"), json_text(other), other},
      {"verbatim path", json_text("\\\\?\\" + good), std::nullopt, ""},
      {"rootless path", json_text("\\Games\\Good"), std::nullopt, ""},
      {"relative path", json_text("Games\\Good"), std::nullopt, ""},
      {"drive-relative path", json_text("C:Games\\Good"), std::nullopt, ""},
      {"not a string", "5", json_text(good), good},
      {"neither passes", json_text(c.win("Games\\Nothing")), json_text(c.win("Nowhere")), ""},
  };
  for (const auto& k : cases) {
    // Cases share one drive, so the file of the case before has to go, or it would supply a path
    // to a case that expects none. Removing a file that is not there is no error.
    fs::remove(launcher_host / "zumrek.json");
    if (k.zumrek) put(launcher_host / "zumrek.json", "{\"gtaPath\": " + *k.zumrek + "}");
    const Settings s = imported(k.config ? "{\"gtaPath\": " + *k.config + "}" : "{}");
    EXPECT_EQ(s.gtaPath, k.expected) << k.name;
  }
  // zumrek.json is read even when config.json is missing.
  fs::remove(config_host);
  put(launcher_host / "zumrek.json", "{\"gtaPath\": " + json_text(good) + "}");
  EXPECT_EQ(import_legacy_settings(config, launcher, fake_gta_check).gtaPath, good);
}

// Numbers and their text forms are treated alike: 250 and "250" both become 200. The bounds are
// not symmetric: 4294967295, which is 2^32 - 1, is still cut to 200, while 4294967296 and negative
// volumes are ignored.
TEST(ImportGameSettings, ValuesFromTheOlderLauncher) {
  struct Case {
    const char* name;
    const char* doc;
    void (*expect)(GameSettings&);
  };
  // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
  // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const Case cases[] = {
      {"not an object", "[1]", [](GameSettings&) {}},
      {"fpsLimit off", R"({"fpsLimit": "off"})", [](GameSettings& g) { g.fpsLimit = "0"; }},
      {"fpsLimit number 60", R"({"fpsLimit": 60})", [](GameSettings& g) { g.fpsLimit = "60"; }},
      {"fpsLimit true ignored", R"({"fpsLimit": true})", [](GameSettings&) {}},
      {"fpsLimit -1", R"({"fpsLimit": -1})", [](GameSettings& g) { g.fpsLimit = "display"; }},
      {"fpsLimit 2500", R"({"fpsLimit": "2500"})", [](GameSettings& g) { g.fpsLimit = "1000"; }},
      {"voiceVolume number 250", R"({"voiceVolume": 250})", [](GameSettings& g) { g.voiceVolume = 200; }},
      {"voiceVolume text 250", R"({"voiceVolume": "250"})", [](GameSettings& g) { g.voiceVolume = 200; }},
      {"voiceVolume 150.0 ignored", R"({"voiceVolume": 150.0})", [](GameSettings&) {}},
      {"voiceVolume +20", R"({"voiceVolume": "+20"})", [](GameSettings& g) { g.voiceVolume = 20; }},
      {"voiceInputVolume 4294967295", R"({"voiceInputVolume": 4294967295})",
       [](GameSettings& g) { g.voiceInputVolume = 200; }},
      {"voiceInputVolume 4294967296 ignored", R"({"voiceInputVolume": 4294967296})", [](GameSettings&) {}},
      {"voiceInputSensitivity 150", R"({"voiceInputSensitivity": 150})",
       [](GameSettings& g) { g.voiceInputSensitivity = 100; }},
      {"voiceInputSensitivity -5 ignored", R"({"voiceInputSensitivity": -5})", [](GameSettings&) {}},
      {"voiceEnabled text 0", R"({"voiceEnabled": "0"})", [](GameSettings& g) { g.voiceEnabled = false; }},
      {"voiceEnabled false", R"({"voiceEnabled": false})", [](GameSettings& g) { g.voiceEnabled = false; }},
      {"voiceEnabled TRUE ignored", R"({"voiceEnabled": "TRUE", "netgraphPersistent": "TRUE"})", [](GameSettings&) {}},
      {"netgraphPersistent text 1", R"({"netgraphPersistent": "1"})",
       [](GameSettings& g) { g.netgraphPersistent = true; }},
      {"voiceActivationEnabled number 1", R"({"voiceActivationEnabled": 1})",
       [](GameSettings& g) { g.voiceActivationEnabled = true; }},
      {"noise and normalization off", R"({"voiceNoiseSuppression": "false", "voiceInputNormalization": 0})",
       [](GameSettings& g) {
         // The text "false" and the number 0 both switch a flag off; in capitals the words are not
         // recognised.
         g.voiceNoiseSuppression = false;
         g.voiceInputNormalization = false;
       }},
      {"devices", R"({"voiceInputDevice": "in-1", "voiceOutputDevice": "out 2"})",
       [](GameSettings& g) {
         g.voiceInputDevice = "in-1";
         g.voiceOutputDevice = "out 2";
       }},
      {"bad devices ignored", R"({"voiceInputDevice": " in", "voiceOutputDevice": "a#b"})", [](GameSettings&) {}},
      {"key f", R"({"voiceActivationKey": "f"})",
       [](GameSettings& g) {
         // A single letter is taken in upper case and its code becomes the key: "f" gives F, which
         // is 70. The label is derived along with it, so key and label stay in step.
         g.voiceActivationKey = 70;
         g.voiceActivationKeyLabel = "F";
       }},
      {"key 112", R"({"voiceActivationKey": 112})",
       [](GameSettings& g) {
         // Code 112 is neither a letter nor a digit, so the label is made from the number.
         g.voiceActivationKey = 112;
         g.voiceActivationKeyLabel = "VK112";
       }},
      {"key 0 ignored", R"({"voiceActivationKey": 0})", [](GameSettings&) {}},
      {"key 300 ignored", R"({"voiceActivationKey": 300})", [](GameSettings&) {}},
      {"key with its own label", R"({"voiceActivationKey": 112, "voiceActivationKeyLabel": "F1"})",
       [](GameSettings& g) {
         // A label in the document takes precedence over the derived one, so "F1" replaces
         // "VK112".
         g.voiceActivationKey = 112;
         g.voiceActivationKeyLabel = "F1";
       }},
      {"names", R"({"voiceInputDeviceName": "Микрофон", "voiceOutputDeviceName": ""})",
       [](GameSettings& g) { g.voiceInputDeviceName = "Микрофон"; }},
      {"name with a control character ignored", R"({"voiceInputDeviceName": "a\u0085b"})", [](GameSettings&) {}},
      {"label of 65 bytes ignored",
       R"({"voiceActivationKeyLabel": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})",
       [](GameSettings&) {}},
      {"label as a number ignored", R"({"voiceActivationKeyLabel": 5})", [](GameSettings&) {}},
      {"null, arrays and objects skipped", R"({"voiceVolume": null, "fpsLimit": [60], "voiceEnabled": {"x": 0}})",
       [](GameSettings&) {}},
      {"nested under game is not read", R"({"game": {"voiceVolume": 5}})", [](GameSettings&) {}},
  };
#pragma GCC diagnostic pop
  for (const auto& k : cases) {
    GameSettings expected = default_game_settings();
    k.expect(expected);
    // The whole record is compared, so a change to a field the case does not mention also fails.
    // The one-argument parse throws on malformed text, so each document in the table must be valid
    // JSON.
    EXPECT_EQ(import_game_settings(nlohmann::json::parse(k.doc)), expected) << k.name;
  }
  // Names of exactly 1024 bytes are taken, 1025 not; a label of 64 bytes is taken.
  GameSettings g = import_game_settings({{"voiceInputDeviceName", std::string(1024, 'a')},
                                         {"voiceOutputDeviceName", std::string(1025, 'a')},
                                         {"voiceActivationKeyLabel", std::string(64, 'b')}});
  EXPECT_EQ(g.voiceInputDeviceName, std::string(1024, 'a'));
  // A name that is too long is dropped whole and not shortened to the limit.
  EXPECT_EQ(g.voiceOutputDeviceName, "");
  EXPECT_EQ(g.voiceActivationKeyLabel, std::string(64, 'b'));
  // The same bound for each name, seen from the other side.
  g = import_game_settings(
      {{"voiceInputDeviceName", std::string(1025, 'a')}, {"voiceOutputDeviceName", std::string(1024, 'a')}});
  EXPECT_EQ(g.voiceInputDeviceName, "");
  EXPECT_EQ(g.voiceOutputDeviceName, std::string(1024, 'a'));
}

TEST(ApplyLegacyGameValue, ActivationKey) {
  // Letters name a key, but digits are read as a code: "5" is code 5, while the digit key 5 would
  // be 53. Codes from 1 to 255 count and a leading plus is allowed. Zero, larger numbers, spaces
  // and characters outside ASCII leave key and label alone.
  const struct {
    const char* text;
    std::uint8_t key;
    const char* label;
  } cases[] = {
      {"n", 78, "custom"},  // the current key: nothing changes
      {"78", 78, "custom"},  {"N", 78, "custom"},   {"f", 70, "F"},        {"Z", 90, "Z"},
      {"+65", 65, "A"},      {"48", 48, "0"},       {"57", 57, "9"},       {"5", 5, "VK5"},
      {"255", 255, "VK255"}, {"112", 112, "VK112"}, {"0", 78, "custom"},   {"256", 78, "custom"},
      {"300", 78, "custom"}, {"+", 78, "custom"},   {"", 78, "custom"},    {"ab", 78, "custom"},
      {"Ж", 78, "custom"},   {" 70", 78, "custom"}, {"-70", 78, "custom"}, {"99999999999", 78, "custom"},
  };
  for (const auto& k : cases) {
    GameSettings g = default_game_settings();
    // A label that cannot be derived from any key shows whether the call touched it. For "N" or
    // "78", the key already set, it must survive.
    g.voiceActivationKeyLabel = "custom";
    apply_legacy_game_value(g, "voiceActivationKey", k.text);
    EXPECT_EQ(g.voiceActivationKey, k.key) << k.text;
    EXPECT_EQ(g.voiceActivationKeyLabel, k.label) << k.text;
  }
}

TEST(ApplyLegacyGameValue, ChangesAtMostTheNamedField) {
  // Each case has one key and one text. Numbers must be plain digits, optionally after a plus:
  // "007" gives 7, but "1e2" changes nothing. A frame limit of 5 is raised to the minimum of 30.
  // Unknown keys and refused texts leave the record as it was.
  const struct {
    const char* key;
    const char* text;
    void (*expect)(GameSettings&);
  } cases[] = {
      {"fpsLimit", "monitor", [](GameSettings& g) { g.fpsLimit = "display"; }},
      {"fpsLimit", "5", [](GameSettings& g) { g.fpsLimit = "30"; }},
      {"fpsLimit", "60.0", [](GameSettings&) {}},
      {"voiceVolume", "007", [](GameSettings& g) { g.voiceVolume = 7; }},
      {"voiceVolume", "1e2", [](GameSettings&) {}},
      {"voiceInputVolume", "201", [](GameSettings& g) { g.voiceInputVolume = 200; }},
      {"voiceInputSensitivity", "+100", [](GameSettings& g) { g.voiceInputSensitivity = 100; }},
      {"voiceEnabled", "false", [](GameSettings& g) { g.voiceEnabled = false; }},
      {"voiceEnabled", "False", [](GameSettings&) {}},
      {"netgraphPersistent", "true", [](GameSettings& g) { g.netgraphPersistent = true; }},
      {"voiceOutputDevice", "", [](GameSettings&) {}},
      {"voiceInputDevice", "dev\"ice", [](GameSettings&) {}},
      {"voiceActivationKeyLabel", "X", [](GameSettings&) {}},  // not one of the value keys
      {"voiceInputDeviceName", "X", [](GameSettings&) {}},
      {"unknown", "1", [](GameSettings&) {}},
  };
  for (const auto& k : cases) {
    GameSettings expected = default_game_settings();
    k.expect(expected);
    GameSettings g = default_game_settings();
    apply_legacy_game_value(g, k.key, k.text);
    EXPECT_EQ(g, expected) << k.key << "=" << k.text;
  }
}

TEST_F(SettingsStore, ReadJsonFile) {
  EXPECT_FALSE(read_json_file(config));  // missing
  put(config_host, R"({"k": 1, "k": 2})");
  auto v = read_json_file(config);
  ASSERT_TRUE(v);
  // A repeated key counts with its last value here, whereas parse_settings treats repetition as a
  // fault.
  EXPECT_EQ((*v)["k"], 2);
  put(config_host, "\"text\" \n");
  // The top level may be any JSON value, and white space after it is allowed.
  EXPECT_EQ(read_json_file(config), nlohmann::json("text"));
  // Two values in a row are no single document, so the text after the first one makes the whole
  // read fail.
  put(config_host, "1 2");
  EXPECT_FALSE(read_json_file(config));
  fs::remove(config_host);
  fs::create_directories(config_host);
  EXPECT_FALSE(read_json_file(config));  // a folder
}

}  // namespace
}  // namespace zumrek
