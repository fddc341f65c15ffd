#include "zumrek/core/game/game.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/drive.h"
#include "testkit/gta_fixture.h"
#include "testkit/gta_pin_list.h"
#include "testkit/release_tree.h"
#include "testkit/testkit.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/registry.h"
#include "zumrek/os/utf16.h"

namespace zumrek {
namespace {

namespace fs = std::filesystem;
using testkit::kGtaFixtureFiles;

// The system's texts, written out here rather than taken from the code under test.
constexpr const char* kNotLocalDrive = "Выбери папку GTA V Legacy на локальном диске.";
constexpr const char* kListDigest = "Контрольная сумма списка файлов GTA V не совпала.";
constexpr const char* kListSignature = "Не удалось проверить подпись списка файлов GTA V.";
constexpr const char* kListContents = "Неверный список файлов GTA V Legacy.";
constexpr const char* kFolderMissing = "Папка GTA V не найдена. Укажи её в настройках.";
constexpr const char* kEnhanced = "Выбрана GTA V Enhanced. Для этого клиента нужна GTA V Legacy.";
constexpr const char* kNoExe = "В выбранной папке нет GTA5.exe. Укажи папку GTA V Legacy.";
constexpr const char* kSteamFile =
    "Проверь целостность файлов GTA V Legacy в Steam. Не удалось проверить steam_api64.dll.";
constexpr const char* kTypeOrSize = "Неверный тип или размер файла.";
constexpr const char* kFileDigest = "Контрольная сумма файла не совпала.";
// The folder primitives' own texts, which pass through unchanged.
constexpr const char* kBadPath = "Недопустимый путь установки.";
constexpr const char* kThroughLink = "Путь установки проходит через ссылку или точку подключения.";

std::string pinned(std::string_view file) {
  return "Не удалось проверить " + std::string(file) + " для GTA V Legacy 3889. Проверь целостность игры в магазине.";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A test file of its own: a placed fixture file may be a hard link to the shared copy.
void put(const fs::path& p, std::string_view content) {
  fs::remove(p);
  std::ofstream(p, std::ios::binary) << content;
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Reads of 128 KiB until one returns 0 bytes.
int reads_of(std::uint64_t size) { return static_cast<int>((size + 131071) / 131072) + 1; }

// A dev build carries the list made from the stand-in folder, signed with the dev key.
bool built_in_list_is_dev() {
  return testkit::dev_key_is_built_in() && slurp(ZUMREK_SOURCE_DIR "/dev/gta-pin.json") == trust::gta_pin_text;
}

std::string message_of(const auto& r) { return r ? std::string("success") : r.error().message(); }

class Game : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZUMREK_OS_STATE", (state_.path() / "state").c_str(), 1);
    if (!built_in_list_is_dev()) GTEST_SKIP() << "this build's GTA V list is not the development one";
  }
  void TearDown() override { ::unsetenv("ZUMREK_OS_STATE"); }

 public:  // for the cases of the tables
  // The host path of C:\<rel>, `rel` written with '\'.
  fs::path host(std::string rel) const {
    for (char& c : rel)
      if (c == '\\') c = '/';
    return c_.host(rel);
  }
  std::string win(std::string_view rel) const { return c_.win(rel); }
  // Empties the drive, for the next case of a table.
  void clear_drive() const {
    for (const auto& e : fs::directory_iterator(c_.host())) fs::remove_all(e.path());
  }

  // A complete stand-in game folder at C:\<rel>: the seven pinned files, and steam_api64.dll if asked.
  std::string game(std::string_view rel, bool steam_api = false) const {
    const fs::path dir = host(std::string(rel));
    fs::create_directories(dir);
    for (std::size_t i = 0; i < 7; ++i) testkit::place_gta_file(dir, kGtaFixtureFiles[i].name);
    if (steam_api) testkit::place_gta_file(dir, "steam_api64.dll");
    return win(rel);
  }

 protected:
  testkit::TempDir state_;
  testkit::MappedDrive c_{'C'};
};

// ---- the list ----

TEST(GameFixture, TheDevListIsTheStandInFolderSignedWithTheDevKey) {
  if (!testkit::dev_key_is_built_in()) GTEST_SKIP() << "no development key in this build";
  const fs::path fixture = testkit::gta_fixture_dir();
  const auto made = testkit::sign_gta_pin(testkit::gta_pin_text(testkit::gta_pin_fields_of_folder(fixture)),
                                          testkit::dev_private_key_pem());
  EXPECT_EQ(made.text.size(), 1135u);
  EXPECT_EQ(made.text, slurp(ZUMREK_SOURCE_DIR "/dev/gta-pin.json"));
  EXPECT_EQ(made.sha256 + "\n", slurp(ZUMREK_SOURCE_DIR "/dev/gta-pin.json.sha256"));
  EXPECT_EQ(made.signature + "\n", slurp(ZUMREK_SOURCE_DIR "/dev/gta-pin.json.sig"));
  EXPECT_EQ(testkit::gta_fixture_sha256("steam_api64.dll") + "\n",
            slurp(ZUMREK_SOURCE_DIR "/dev/steam_api64.dll.sha256"));
  for (const auto& f : kGtaFixtureFiles) EXPECT_EQ(fs::file_size(fixture / f.name), f.size) << f.name;
}

TEST(GameFixture, MakeGtaPinWritesTheFourInputsAndRefusesAWrongSize) {
  if (!testkit::dev_key_is_built_in()) GTEST_SKIP() << "no development key in this build";
  testkit::TempDir out;
  const std::string tool = ZUMREK_BINARY_DIR "/tools/make-gta-pin/make-gta-pin";
  const std::string key = ZUMREK_SOURCE_DIR "/dev/release-key.pem";
  const std::string run = tool + " --folder '" + testkit::gta_fixture_dir().string() + "' --key '" + key + "' --out '" +
                          (out.path() / "pin").string() + "' >/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0);
  for (const char* name : {"gta-pin.json", "gta-pin.json.sha256", "gta-pin.json.sig", "steam_api64.dll.sha256"})
    EXPECT_EQ(slurp(out.path() / "pin" / name), slurp(fs::path(ZUMREK_SOURCE_DIR "/dev") / name)) << name;

  // A folder that is not build 3889 by its sizes gets no list.
  const fs::path wrong = out.path() / "wrong";
  testkit::place_gta_fixture(wrong);
  put(wrong / "zlib1.dll", "short");
  const std::string refused = tool + " --folder '" + wrong.string() + "' --key '" + key + "' --out '" +
                              (out.path() / "none").string() + "' 2>/dev/null";
  const int status = std::system(refused.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_FALSE(fs::exists(out.path() / "none"));
}

TEST_F(Game, BuiltInListReadsIntoTheExpectedPolicy) {
  auto policy = check_gta_pin(trust::gta_pin_text, trust::gta_pin_signature, trust::gta_pin_sha256);
  ASSERT_TRUE(policy) << policy.error().describe();
  EXPECT_EQ(policy->build, "3889");
  EXPECT_EQ(policy->version, "1.0.3889.0");
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(policy->files[i].path, kGtaFixtureFiles[i].name);
    EXPECT_EQ(policy->files[i].size, kGtaFixtureFiles[i].size);
  }
  EXPECT_EQ(kSteamApiEntry.path, "steam_api64.dll");
  EXPECT_EQ(kSteamApiEntry.size, 239904u);
  EXPECT_EQ(kSteamApiEntry.sha256, testkit::gta_fixture_sha256("steam_api64.dll"));
}

TEST_F(Game, ListDigestIsComparedByteForByteBeforeTheSignature) {
  const std::string text(trust::gta_pin_text);
  const std::string sig(trust::gta_pin_signature);
  std::string upper(trust::gta_pin_sha256);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string changed = text;
  changed[changed.find("3889")] = '4';
  struct Case {
    std::string list, digest;
  } cases[] = {
      {changed, std::string(trust::gta_pin_sha256)},      // the text changed, the pin did not
      {text, upper},                                      // capital digits
      {text, std::string(trust::gta_pin_sha256) + "\n"},  // one byte more
      {text, ""},
      {text + " ", std::string(trust::gta_pin_sha256)},
  };
  for (const Case& c : cases) {
    auto r = check_gta_pin(c.list, sig, c.digest);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kListDigest);
    EXPECT_EQ(r.error().cause(), nullptr);
  }
}

TEST_F(Game, ListSignatureFailureKeepsItsCause) {
  const std::string text(trust::gta_pin_text);
  const std::string other = testkit::sign_document(testkit::dev_private_key_pem(), text + "x");
  for (const std::string& sig : {other, std::string("not base64"), std::string()}) {
    auto r = check_gta_pin(text, sig, trust::gta_pin_sha256);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kListSignature);
    EXPECT_NE(r.error().cause(), nullptr);
  }
  // White space around the signature does not count.
  EXPECT_TRUE(check_gta_pin(text, "  " + std::string(trust::gta_pin_signature) + "\r\n", trust::gta_pin_sha256));
}

TEST_F(Game, ListContentsMustHoldTheExpectedValues) {
  const testkit::GtaPinFields good = testkit::gta_pin_fields_of_folder(testkit::gta_fixture_dir());
  using Change = std::function<void(testkit::GtaPinFields&)>;
  const std::vector<std::pair<std::string, Change>> wrong = {
      {"schemaVersion 2", [](auto& f) { f.schema_version = 2; }},
      {"schemaVersion 0", [](auto& f) { f.schema_version = 0; }},
      {"package", [](auto& f) { f.package = "Zumrek-GTA-pin"; }},
      {"build", [](auto& f) { f.build = "3890"; }},
      {"version", [](auto& f) { f.version = "1.0.3889.1"; }},
      {"path case", [](auto& f) { f.files[0].path = "gta5.exe"; }},
      {"path order", [](auto& f) { std::swap(f.files[5].path, f.files[6].path); }},
      {"size 0", [](auto& f) { f.files[3].size = 0; }},
      {"capital digest", [](auto& f) { f.files[2].sha256[10] = 'A'; }},
      {"short digest", [](auto& f) { f.files[4].sha256.pop_back(); }},
      {"non-hex digest", [](auto& f) { f.files[1].sha256[0] = 'g'; }},
  };
  const std::string key = testkit::dev_private_key_pem();
  {
    const auto signed_good = testkit::sign_gta_pin(testkit::gta_pin_text(good), key);
    EXPECT_TRUE(check_gta_pin(signed_good.text, signed_good.signature, signed_good.sha256));
  }
  for (const auto& [what, change] : wrong) {
    testkit::GtaPinFields f = good;
    change(f);
    const auto s = testkit::sign_gta_pin(testkit::gta_pin_text(f), key);
    auto r = check_gta_pin(s.text, s.signature, s.sha256);
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().message(), kListContents) << what;
  }
  // A list the reader refuses gives the reader's own error, after digest and signature passed.
  testkit::GtaPinFields eight = good;
  eight.files.push_back(good.files[0]);
  const auto s = testkit::sign_gta_pin(testkit::gta_pin_text(eight), key);
  auto r = check_gta_pin(s.text, s.signature, s.sha256);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), parse_gta_pin(s.text).error().message());
  EXPECT_NE(r.error().message(), kListContents);
}

// ---- one file ----

TEST_F(Game, PinnedFileIsReadIn128KiBPiecesAndItsHandleKept) {
  const std::string folder = game("Games\\GTA V");
  for (std::size_t i : {2u, 1u}) {  // fvad.dll is below one piece, libtox.dll above two
    const auto& f = kGtaFixtureFiles[i];
    const std::string digest = testkit::gta_fixture_sha256(f.name);
    const Policy::Entry entry{f.name, f.size, digest};
    os::fault::Plan plan;
    auto h = check_pinned_file(folder, entry);
    ASSERT_TRUE(h) << h.error().describe();
    EXPECT_EQ(plan.calls(os::fault::Call::Read), reads_of(f.size)) << f.name;
    EXPECT_TRUE(h->valid());
    EXPECT_EQ(os::file_information(*h)->size, f.size);
  }
}

TEST_F(Game, PinnedFileFailuresNameTheirCause) {
  const std::string folder = game("Games\\GTA V");
  const fs::path dir = host("Games\\GTA V");
  const auto& f = kGtaFixtureFiles[2];  // fvad.dll
  const std::string digest = testkit::gta_fixture_sha256(f.name);
  const Policy::Entry entry{f.name, f.size, digest};

  {  // one byte changed, same size
    std::string bytes = slurp(dir / "fvad.dll");
    bytes[1000] ^= 1;
    put(dir / "fvad.dll", bytes);
    EXPECT_EQ(message_of(check_pinned_file(folder, entry)), kFileDigest);
  }
  {  // a byte more
    put(dir / "fvad.dll", slurp(testkit::gta_fixture_dir() / "fvad.dll") + "x");
    EXPECT_EQ(message_of(check_pinned_file(folder, entry)), kTypeOrSize);
  }
  {  // a link to the right file is not followed
    fs::remove(dir / "fvad.dll");
    fs::create_symlink(testkit::gta_fixture_dir() / "fvad.dll", dir / "fvad.dll");
    EXPECT_EQ(message_of(check_pinned_file(folder, entry)), kTypeOrSize);
  }
  {  // a folder of that name cannot be opened as a file
    fs::remove(dir / "fvad.dll");
    fs::create_directory(dir / "fvad.dll");
    auto r = check_pinned_file(folder, entry);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_ACCESS_DENIED);
  }
  {  // missing
    fs::remove(dir / "fvad.dll");
    auto r = check_pinned_file(folder, entry);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_FILE_NOT_FOUND);
  }
  {  // a read that fails is the system's error
    testkit::place_gta_file(dir, "fvad.dll");
    os::fault::Plan plan;
    plan.fail(os::fault::Call::Read, 1, os::ERROR_READ_FAULT);
    auto r = check_pinned_file(folder, entry);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_READ_FAULT);
  }
}

TEST_F(Game, ExecutableCheckTellsLegacyEnhancedAndNeitherApart) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* expect;
  } cases[] = {
      {"GTA5.exe", [](const fs::path& d) { put(d / "GTA5.exe", "x"); }, "success"},
      {"both", [](const fs::path& d) { put(d / "GTA5.exe", "x"), put(d / "GTA5_Enhanced.exe", "x"); }, "success"},
      {"GTA5.exe as a link to a file",
       [](const fs::path& d) { put(d / "real", "x"), fs::create_symlink(d / "real", d / "GTA5.exe"); }, "success"},
      {"Enhanced only", [](const fs::path& d) { put(d / "GTA5_Enhanced.exe", "x"); }, kEnhanced},
      {"GTA5.exe a dangling link, Enhanced",
       [](const fs::path& d) { fs::create_symlink(d / "gone", d / "GTA5.exe"), put(d / "GTA5_Enhanced.exe", "x"); },
       kEnhanced},
      {"GTA5.exe a folder", [](const fs::path& d) { fs::create_directory(d / "GTA5.exe"); }, kNoExe},
      {"Enhanced a folder", [](const fs::path& d) { fs::create_directory(d / "GTA5_Enhanced.exe"); }, kNoExe},
      {"neither", [](const fs::path& d) { put(d / "opus.dll", "x"); }, kNoExe},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string rel = "Exe" + std::to_string(n++);
    fs::create_directories(host(rel));
    c.make(host(rel));
    EXPECT_EQ(message_of(check_gta_exe(win(rel))), c.expect) << c.what;
  }
}

// ---- the whole folder ----

TEST_F(Game, PathsThatAreNotOnALocalDriveAreRefusedBeforeAnythingOpens) {
  game("Games\\GTA V");
  for (const char* path :
       {"\\\\server\\share\\Games\\GTA V", "\\Games\\GTA V", "/Games/GTA V", "C:Games\\GTA V", "Games\\GTA V", "GTA V",
        "", "\\\\.\\C:\\Games\\GTA V", "\\\\?\\UNC\\server\\share\\GTA V", "\\\\?\\Volume{0}\\GTA V"}) {
    os::fault::Plan plan;
    auto r = verify_gta_folder(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().message(), kNotLocalDrive) << path;
    EXPECT_EQ(plan.calls(os::fault::Call::Open), 0) << path;
    EXPECT_EQ(plan.calls(os::fault::Call::FileInformation), 0) << path;
  }
}

TEST_F(Game, ValidFolderInEveryDriveFormHoldsItsHandles) {
  game("Games\\GTA V");
  for (const char* path :
       {"C:\\Games\\GTA V", "C:/Games/GTA V", "c:\\Games\\GTA V\\", "\\\\?\\C:\\Games\\GTA V", "C:\\Games\\.\\GTA V"}) {
    auto r = verify_gta_folder(path);
    ASSERT_TRUE(r) << path << ": " << r.error().describe();
    EXPECT_EQ(r->path(), path);
    EXPECT_EQ(r->store(), GameStore::Other) << path;
    EXPECT_EQ(r->folder().size(), 3u) << path;  // C:\, Games, GTA V
    ASSERT_EQ(r->files().size(), 7u) << path;
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(os::file_information(r->files()[i])->size, kGtaFixtureFiles[i].size);
    EXPECT_TRUE(is_valid_gta_folder(path));
  }
}

TEST_F(Game, EveryFailureNamesItsPlaceAndClosesWhatItOpened) {
  struct Case {
    const char* what;
    std::function<std::string(Game&)> make;  // returns the path to check
    std::string message;                     // "sys" for the system error itself
    std::string cause;                       // message of the first cause, "" for none, "sys" for a system error
  } cases[] = {
      {"a .. component",
       [](Game& t) {
         t.game("Games\\GTA V");
         return t.win("Games\\..\\Games\\GTA V");
       },
       kBadPath, ""},
      {"missing folder", [](Game& t) { return t.win("Games\\Nowhere\\GTA V"); }, kFolderMissing, ""},
      {"a link on the way",
       [](Game& t) {
         t.game("Real\\GTA V");
         fs::create_directory_symlink(t.host("Real"), t.host("Games"));
         return t.win("Games\\GTA V");
       },
       kThroughLink, ""},
      {"the folder itself a link",
       [](Game& t) {
         t.game("Real\\GTA V");
         fs::create_directory_symlink(t.host("Real\\GTA V"), t.host("GTA V"));
         return t.win("GTA V");
       },
       kThroughLink, ""},
      {"Enhanced only",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         fs::rename(t.host("Games\\GTA V\\GTA5.exe"), t.host("Games\\GTA V\\GTA5_Enhanced.exe"));
         return p;
       },
       kEnhanced, ""},
      {"neither executable",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         fs::remove(t.host("Games\\GTA V\\GTA5.exe"));
         return p;
       },
       kNoExe, ""},
      {"both, GTA5.exe wrong",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         fs::rename(t.host("Games\\GTA V\\GTA5.exe"), t.host("Games\\GTA V\\GTA5_Enhanced.exe"));
         std::string bytes = slurp(testkit::gta_fixture_dir() / "GTA5.exe");
         bytes[bytes.size() / 2] ^= 0x40;
         put(t.host("Games\\GTA V\\GTA5.exe"), bytes);
         return p;
       },
       pinned("GTA5.exe"), kFileDigest},
      {"GTA5.exe a link to a valid file",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         fs::remove(t.host("Games\\GTA V\\GTA5.exe"));
         fs::create_symlink(testkit::gta_fixture_dir() / "GTA5.exe", t.host("Games\\GTA V\\GTA5.exe"));
         return p;
       },
       pinned("GTA5.exe"), kTypeOrSize},
      {"wrong libtox.dll",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         std::string bytes = slurp(testkit::gta_fixture_dir() / "libtox.dll");
         bytes[0] ^= 1;
         put(t.host("Games\\GTA V\\libtox.dll"), bytes);
         return p;
       },
       pinned("libtox.dll"), kFileDigest},
      {"zlib1.dll of another size",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         put(t.host("Games\\GTA V\\zlib1.dll"), "tiny");
         return p;
       },
       pinned("zlib1.dll"), kTypeOrSize},
      {"a folder named opus.dll",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         fs::remove(t.host("Games\\GTA V\\opus.dll"));
         fs::create_directory(t.host("Games\\GTA V\\opus.dll"));
         return p;
       },
       pinned("opus.dll"), "sys"},
      {"Steam library without steam_api64.dll",
       [](Game& t) { return t.game("Library\\STEAMAPPS\\Common\\Grand Theft Auto V"); }, kSteamFile, "sys"},
      {"Steam library with .egstore and a wrong steam_api64.dll",
       [](Game& t) {
         const std::string p = t.game("Library\\steamapps\\common\\GTA V");
         fs::create_directory(t.host("Library\\steamapps\\common\\GTA V\\.egstore"));
         put(t.host("Library\\steamapps\\common\\GTA V\\steam_api64.dll"), std::string(239904, 'x'));
         return p;
       },
       kSteamFile, kFileDigest},
      {"steam_api64.dll of another size",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         put(t.host("Games\\GTA V\\steam_api64.dll"), std::string(239903, '\0'));
         return p;
       },
       kSteamFile, kTypeOrSize},
      {"steam_api64.dll a folder",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         fs::create_directory(t.host("Games\\GTA V\\steam_api64.dll"));
         return p;
       },
       kSteamFile, "sys"},
      {"steam_api64.dll a link to itself, whose test fails",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         fs::create_symlink("steam_api64.dll", t.host("Games\\GTA V\\steam_api64.dll"));
         return p;
       },
       "sys", "sys"},
      {".egstore a file",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V", true);
         put(t.host("Games\\GTA V\\.egstore"), "");
         return p;
       },
       kThroughLink, ""},
      {".egstore a link to a folder",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V", true);
         fs::create_directory(t.host("Elsewhere"));
         fs::create_directory_symlink(t.host("Elsewhere"), t.host("Games\\GTA V\\.egstore"));
         return p;
       },
       kThroughLink, ""},
  };
  testkit::gta_fixture_dir();  // made before the descriptors are counted
  for (const Case& c : cases) {
    clear_drive();
    const std::string path = c.make(*this);
    const std::size_t before = open_descriptors();
    auto r = verify_gta_folder(path);
    EXPECT_EQ(open_descriptors(), before) << c.what;
    ASSERT_FALSE(r) << c.what;
    if (c.message == "sys") {
      ASSERT_NE(r.error().sys_cause(), nullptr) << c.what;
      EXPECT_EQ(r.error().message(), r.error().sys_cause()->text) << c.what;
    } else {
      EXPECT_EQ(r.error().message(), c.message) << c.what << ": " << r.error().describe();
    }
    if (c.cause.empty()) {
      EXPECT_EQ(r.error().cause(), nullptr) << c.what << ": " << r.error().describe();
    } else if (c.cause == "sys") {
      EXPECT_NE(r.error().sys_cause(), nullptr) << c.what << ": " << r.error().describe();
    } else {
      ASSERT_NE(r.error().cause(), nullptr) << c.what;
      EXPECT_EQ(r.error().cause()->message(), c.cause) << c.what;
    }
  }
}

TEST_F(Game, MissingOpusDllFailsAfterTheSixFilesBeforeItWereHashed) {
  const std::string path = game("Games\\GTA V");
  fs::remove(host("Games\\GTA V\\opus.dll"));
  int expected_reads = 0;
  for (std::size_t i = 0; i < 6; ++i) expected_reads += reads_of(kGtaFixtureFiles[i].size);
  os::fault::Plan plan;
  auto r = verify_gta_folder(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), pinned("opus.dll"));
  ASSERT_NE(r.error().sys_cause(), nullptr);
  EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(plan.calls(os::fault::Call::Read), expected_reads);
}

TEST_F(Game, StoreIsSteamEpicOrOther) {
  struct Case {
    const char* what;
    std::function<std::string(Game&)> make;
    GameStore store;
    std::size_t files;
  } cases[] = {
      {"plain folder", [](Game& t) { return t.game("Games\\GTA V"); }, GameStore::Other, 7},
      {"steam_api64.dll beside the game", [](Game& t) { return t.game("Games\\GTA V", true); }, GameStore::Steam, 8},
      {"Steam library in any case",
       [](Game& t) { return t.game("SteamLibrary\\SteamApps\\COMMON\\Grand Theft Auto V", true); }, GameStore::Steam,
       8},
      {"deeper inside a Steam library", [](Game& t) { return t.game("Steam\\steamapps\\common\\GTA\\V", true); },
       GameStore::Steam, 8},
      {"common not inside steamapps", [](Game& t) { return t.game("Games\\common\\GTA V"); }, GameStore::Other, 7},
      {".egstore with a wrong steam_api64.dll",
       [](Game& t) {
         const std::string p = t.game("Epic\\GTAV");
         fs::create_directory(t.host("Epic\\GTAV\\.egstore"));
         put(t.host("Epic\\GTAV\\steam_api64.dll"), "not Steam's");
         return p;
       },
       GameStore::Epic, 7},
      {"steam_api64.dll a link to the right file",
       [](Game& t) {
         const std::string p = t.game("Games\\GTA V");
         fs::create_symlink(testkit::gta_fixture_dir() / "steam_api64.dll", t.host("Games\\GTA V\\steam_api64.dll"));
         return p;
       },
       GameStore::Steam, 0},  // a Steam folder by the link, then refused by the opening as itself
  };
  for (const Case& c : cases) {
    clear_drive();
    const std::string path = c.make(*this);
    auto r = verify_gta_folder(path);
    if (c.files == 0) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().message(), kSteamFile) << c.what;
      ASSERT_NE(r.error().cause(), nullptr);
      EXPECT_EQ(r.error().cause()->message(), kTypeOrSize) << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what << ": " << r.error().describe();
    EXPECT_EQ(r->store(), c.store) << c.what;
    EXPECT_EQ(r->files().size(), c.files) << c.what;
    if (c.files == 8) {
      EXPECT_EQ(os::file_information(r->files()[7])->size, 239904u);
    }
  }
}

TEST_F(Game, DroppingTheResultClosesEveryHandle) {
  const std::string path = game("Steam\\steamapps\\common\\GTA V", true);
  testkit::gta_fixture_dir();
  const std::size_t before = open_descriptors();
  {
    auto r = verify_gta_folder(path);
    ASSERT_TRUE(r) << r.error().describe();
    // The five folders from the root down and the eight files, each held.
    EXPECT_EQ(r->folder().size(), 5u);
    EXPECT_EQ(open_descriptors(), before + 5 + 8);
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(is_valid_gta_folder(path));
  EXPECT_EQ(open_descriptors(), before);
}

// ---- detection ----

TEST(SameFolderText, ComparesComponentsWithOnlyTheDriveLetterCaseless) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"C:\\Games\\GTA V", "C:\\Games\\GTA V", true},
      {"C:\\Games\\GTA V", "C:\\Games\\GTA V\\", true},
      {"C:\\Games\\GTA V", "C:/Games/GTA V", true},
      {"C:\\Games\\GTA V", "c:\\Games\\GTA V", true},
      {"C:\\Games\\GTA V", "C:\\\\Games\\\\GTA V", true},
      {"C:\\Games\\GTA V", "C:\\Games\\.\\GTA V", true},
      {"C:\\Games\\GTA V", "C:\\games\\GTA V", false},
      {"C:\\Games\\GTA V", "C:\\Games\\gta v", false},
      {"C:\\Games\\GTA V", "D:\\Games\\GTA V", false},
      {"C:\\Games\\GTA V", "C:\\Games", false},
      {"C:\\Games\\GTA V", "C:\\Games\\GTA V\\x", false},
      {"C:\\Games\\GTA V", "\\\\?\\C:\\Games\\GTA V", false},
      {"\\\\?\\C:\\Games\\GTA V", "\\\\?\\c:\\Games\\GTA V", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_folder_text(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(same_folder_text(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

constexpr const char* kRockstar = "SOFTWARE\\Rockstar Games\\Grand Theft Auto V";
constexpr const char* kSteamApp = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 271590";

class Detect : public Game {
 protected:
  static os::RegKey key(const char* path, std::uint32_t view) {
    auto made = os::reg_create_key(os::HKEY_LOCAL_MACHINE, path, os::REG_OPTION_NON_VOLATILE,
                                   os::KEY_READ | os::KEY_WRITE | view);
    EXPECT_TRUE(made) << (made ? "" : made.error().text);
    return made ? std::move(made->key) : os::RegKey();
  }
  static void set(const char* path, const char* name, std::string_view text, std::uint32_t type = os::REG_SZ,
                  std::uint32_t view = os::KEY_WOW64_64KEY) {
    ASSERT_TRUE(os::reg_set_string(key(path, view), name, text, type));
  }
  static void set_raw(const char* path, const char* name, std::uint32_t type, std::span<const std::uint8_t> data,
                      std::uint32_t view = os::KEY_WOW64_64KEY) {
    ASSERT_TRUE(os::reg_set_value(key(path, view), name, type, data));
  }
};

TEST_F(Detect, NothingRegisteredSuggestsNothing) {
  game("Games\\GTA V");
  EXPECT_EQ(detect_gta_folder(), std::nullopt);
  // The keys exist but hold none of the values.
  set(kRockstar, "Other", win("Games\\GTA V"));
  set(kSteamApp, "DisplayName", "Grand Theft Auto V");
  EXPECT_EQ(detect_gta_folder(), std::nullopt);
}

TEST_F(Detect, TheSameFolderRegisteredTwiceIsOneCandidate) {
  const std::string p = game("Games\\GTA V");
  set(kRockstar, "InstallFolder", p);
  set(kSteamApp, "InstallLocation", p, os::REG_SZ, os::KEY_WOW64_32KEY);
  EXPECT_EQ(detect_gta_folder(), p);
}

TEST_F(Detect, TwoValidFoldersSuggestNothing) {
  const std::string a = game("Games\\GTA V");
  const std::string b = game("Steam\\steamapps\\common\\Grand Theft Auto V", true);
  set(kRockstar, "InstallFolder", a);
  set(kSteamApp, "InstallLocation", b);
  EXPECT_EQ(detect_gta_folder(), std::nullopt);
  // Only the 32-bit view holds the second one: still two.
  clear_drive();
  game("Games\\GTA V");
  game("Steam\\steamapps\\common\\Grand Theft Auto V", true);
  ASSERT_TRUE(os::reg_delete_value(key(kSteamApp, os::KEY_WOW64_64KEY), "InstallLocation"));
  set(kRockstar, "InstallFolderEpic", b, os::REG_SZ, os::KEY_WOW64_32KEY);
  EXPECT_EQ(detect_gta_folder(), std::nullopt);
}

TEST_F(Detect, OneValidAndOneInvalidSuggestsTheValidOne) {
  const std::string valid = game("Games\\GTA V");
  const std::string broken = game("Other\\GTA V");
  fs::remove(host("Other\\GTA V\\opus.dll"));
  for (int order = 0; order < 2; ++order) {
    set(kRockstar, "InstallFolderSteam", order == 0 ? broken : valid);
    set(kRockstar, "InstallFolder", order == 0 ? valid : broken);
    set(kSteamApp, "InstallLocation", win("Nowhere"), os::REG_SZ, os::KEY_WOW64_32KEY);
    EXPECT_EQ(detect_gta_folder(), valid) << order;
  }
  // The 32-bit view alone is read too.
  ASSERT_TRUE(os::reg_delete_key(os::HKEY_LOCAL_MACHINE, kRockstar, os::KEY_WOW64_64KEY));
  set(kSteamApp, "InstallLocation", valid, os::REG_SZ, os::KEY_WOW64_32KEY);
  EXPECT_EQ(detect_gta_folder(), valid);
}

TEST_F(Detect, TextsThatDifferOnlyInSeparatorsOrDriveCaseAreOneCandidate) {
  game("Games\\GTA V");
  // Were any of these a second candidate, two valid folders would suggest nothing.
  set(kRockstar, "InstallFolderSteam", "c:/Games/GTA V/");
  set(kRockstar, "InstallFolder", "C:\\Games\\GTA V\\");
  set(kRockstar, "InstallFolderEpic", "C:\\Games\\\\GTA V", os::REG_SZ, os::KEY_WOW64_32KEY);
  set(kSteamApp, "InstallLocation", "C:\\Games\\.\\GTA V");
  EXPECT_EQ(detect_gta_folder(), "c:/Games/GTA V/");  // the first, as it was read
}

TEST_F(Detect, TextsThatDifferInAFolderNamesCaseAreTwoCandidates) {
  game("Games\\GTA V");
  game("games\\GTA V");  // the host tells the two apart, so both are valid
  set(kRockstar, "InstallFolder", win("Games\\GTA V"));
  set(kSteamApp, "InstallLocation", win("games\\GTA V"));
  EXPECT_EQ(detect_gta_folder(), std::nullopt);
}

TEST_F(Detect, OnlyTextValuesAreReadAndNothingIsExpanded) {
  const std::string p = game("Games\\GTA V");
  auto utf16 = os::utf8_to_utf16le(p);
  ASSERT_TRUE(utf16);
  utf16->push_back(0);
  utf16->push_back(0);
  // The folder's text under types that are not text: none of them is a candidate.
  set_raw(kRockstar, "InstallFolderSteam", os::REG_BINARY, *utf16);
  set_raw(kRockstar, "InstallFolder", os::REG_DWORD, std::vector<std::uint8_t>{1, 0, 0, 0});
  set_raw(kRockstar, "InstallFolderEpic", 0x1234, *utf16);
  set_raw(kSteamApp, "InstallLocation", os::REG_NONE, *utf16);
  EXPECT_EQ(detect_gta_folder(), std::nullopt);

  // An environment reference is kept as written, and then is no drive path.
  ::setenv("GTA_DIR", p.c_str(), 1);
  set(kRockstar, "InstallFolder", "%GTA_DIR%", os::REG_EXPAND_SZ);
  set(kSteamApp, "InstallLocation", "%SystemDrive%\\Games\\GTA V", os::REG_EXPAND_SZ);
  EXPECT_EQ(detect_gta_folder(), std::nullopt);
  ::unsetenv("GTA_DIR");

  // A plain path is taken from every text type, trailing NULs removed.
  std::vector<std::uint8_t> many_nuls = *utf16;
  many_nuls.insert(many_nuls.end(), 6, 0);
  for (std::uint32_t type : {os::REG_SZ, os::REG_EXPAND_SZ, os::REG_MULTI_SZ}) {
    set_raw(kSteamApp, "InstallLocation", type, many_nuls);
    EXPECT_EQ(detect_gta_folder(), p) << type;
  }
}

TEST_F(Detect, AValueLongerThanTheFirstBufferIsReadWhole) {
  // More than 2048 bytes of UTF-16: six names of 180 characters.
  std::string rel;
  for (int i = 0; i < 6; ++i) rel += (i ? "\\" : "") + std::string(179, static_cast<char>('a' + i)) + "Z";
  const std::string p = game(rel);
  ASSERT_GT(p.size() * 2, 2048u);
  set(kSteamApp, "InstallLocation", p);
  EXPECT_EQ(detect_gta_folder(), p);
}

}  // namespace
}  // namespace zumrek
