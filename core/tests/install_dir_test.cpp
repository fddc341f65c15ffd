#include "zumrek/core/folder/install_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "testkit/drive.h"
#include "testkit/pe_builder.h"
#include "testkit/testkit.h"
#include "zumrek/os/fault.h"

namespace zumrek {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBadPath = "Недопустимый путь установки.";
constexpr std::string_view kFolderBusy = "Папка недоступна или занята другой установкой.";
constexpr std::string_view kThroughLink = "Путь установки проходит через ссылку или точку подключения.";
constexpr std::string_view kSlotTaken = "Вместо файла установщика найдена папка или ссылка.";
constexpr std::string_view kUnknownMarker = "Неизвестный формат установки ZUMREK.";
constexpr std::string_view kLockTaken = "Папка занята. Закройте другие окна установщика и повторите.";
constexpr std::string_view kBadTemp = "Недопустимый временный файл.";
constexpr std::string_view kBadWrite = "Файл записан с ошибкой. Проверьте диск.";

void put(const fs::path& p, std::string_view text) { testkit::write_host_file(p, std::string(text)); }

std::string get(const fs::path& p) { return testkit::read_host_file(p); }

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Descriptors this process has open: a failed or absent open must leave none behind.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

template <class T>
std::string message_of(const Result<T>& r) {
  return r ? std::string("(success)") : r.error().message();
}

template <class T>
std::uint32_t sys_code_of(const Result<T>& r) {
  if (r) return os::ERROR_SUCCESS;
  const os::SysError* s = r.error().sys_cause();
  return s ? s->code : 0xFFFFFFFFu;
}

// A failure passed on as the system error itself: no message of ours, the system's text.
template <class T>
void expect_system_error(const Result<T>& r, std::uint32_t code) {
  ASSERT_FALSE(r);
  const os::SysError* s = r.error().sys_cause();
  ASSERT_NE(s, nullptr) << r.error().describe();
  EXPECT_EQ(s->code, code);
  EXPECT_EQ(r.error().message(), s->text);
  EXPECT_EQ(r.error().cause(), nullptr);
}

class InstallDir : public ::testing::Test {
 protected:
  testkit::MappedDrive c;
};

// ---- open_safe_dir ----

TEST_F(InstallDir, OpenSafeDirRefusesWhatIsNoPlainAbsoluteFolderPath) {
  fs::create_directories(c.host("Users"));
  for (const char* path : {R"(C:\)", R"(C:\Users\..\x)", R"(Programs\ZUMREK)", "C:x", R"(\x)", "", "C:", R"(C:\x\..)",
                           R"(\\?\C:\x\..\y)", R"(\\?\C:\x\.)"}) {
    SCOPED_TRACE(path);
    for (bool create : {false, true}) {
      auto held = open_safe_dir(path, create);
      ASSERT_FALSE(held);
      EXPECT_EQ(held.error().message(), kBadPath);
      EXPECT_EQ(held.error().cause(), nullptr);
      EXPECT_EQ(held.error().sys_cause(), nullptr);
    }
  }
  EXPECT_EQ(names_in(c.host()), std::vector<std::string>{"Users"});
}

TEST_F(InstallDir, CreationMakesEachMissingLevelAndHoldsEveryLevelRootFirst) {
  fs::create_directory(c.host("A"));
  auto held = open_safe_dir(R"(C:\A\B\C)", true);
  ASSERT_TRUE(held) << held.error().describe();
  ASSERT_TRUE(held->has_value());
  const HeldFolder& h = **held;
  EXPECT_EQ(h.paths(), (std::vector<std::string>{R"(C:\)", R"(C:\A)", R"(C:\A\B)", R"(C:\A\B\C)"}));
  ASSERT_TRUE(fs::is_directory(c.host("A/B/C")));
  // Each handle is the folder of its level, not merely one with its name.
  const fs::path hosts[] = {c.host(), c.host("A"), c.host("A/B"), c.host("A/B/C")};
  for (std::size_t i = 0; i < h.size(); ++i) {
    auto info = os::file_information(h.level(i).handle());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->attributes, os::FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(fs::read_symlink("/proc/self/fd/" + std::to_string(h.level(i).handle().fd())), hosts[i]);
  }

  // Opening what now exists creates nothing more and holds the same four levels.
  auto again = open_safe_dir(R"(C:\A\B\C\)", false);
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ((*again)->size(), 4u);
}

TEST_F(InstallDir, WithoutCreationAMissingLevelIsAbsentAndNothingStaysOpen) {
  fs::create_directory(c.host("A"));
  const std::size_t before = open_descriptors();
  for (const char* path : {R"(C:\A\B\C)", R"(C:\A\B)", R"(C:\missing)"}) {
    SCOPED_TRACE(path);
    auto held = open_safe_dir(path, false);
    ASSERT_TRUE(held) << held.error().describe();
    EXPECT_FALSE(held->has_value());
    EXPECT_EQ(open_descriptors(), before);
  }
  EXPECT_EQ(names_in(c.host("A")), std::vector<std::string>{});
  // An unmapped drive is absent in the same way.
  auto unmapped = open_safe_dir(R"(Q:\ZUMREK)", false);
  ASSERT_TRUE(unmapped);
  EXPECT_FALSE(unmapped->has_value());
}

TEST_F(InstallDir, HeldFolderClosesItsOwnLevelFirstOnRequest) {
  auto held = open_safe_dir(R"(C:\A\B)", true);
  ASSERT_TRUE(held && held->has_value());
  const std::size_t with_all = open_descriptors();
  (*held)->close_folder();
  EXPECT_EQ((*held)->size(), 2u);
  EXPECT_EQ(open_descriptors(), with_all - 1);
  // The folder itself is then no longer held and can be removed; its parent still is held.
  EXPECT_TRUE(os::remove_directory(R"(C:\A\B)"));
  EXPECT_FALSE(fs::exists(c.host("A/B")));
  (*held)->close();
  EXPECT_EQ(open_descriptors(), with_all - 3);
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(InstallDir, FailuresWhileCreatingAreTheSystemErrorAndEarlierFoldersStay) {
  fs::create_directory(c.host("A"));
  const std::size_t before = open_descriptors();
  {
    // Creating B works, creating C fails: B stays, nothing stays open.
    os::fault::Plan plan;
    plan.fail(os::fault::Call::CreateDirectory, 2, os::ERROR_DISK_FULL);
    auto held = open_safe_dir(R"(C:\A\B\C)", true);
    expect_system_error(held, os::ERROR_DISK_FULL);
    EXPECT_TRUE(fs::is_directory(c.host("A/B")));
    EXPECT_FALSE(fs::exists(c.host("A/B/C")));
    EXPECT_EQ(open_descriptors(), before);
  }
  {
    // Opens: C:\, A, B (absent), B again after creating it: that second open fails.
    os::fault::Plan plan;
    fs::remove(c.host("A/B"));
    plan.fail(os::fault::Call::Open, 4, os::ERROR_ACCESS_DENIED);
    auto held = open_safe_dir(R"(C:\A\B)", true);
    expect_system_error(held, os::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_directory(c.host("A/B")));
    EXPECT_EQ(open_descriptors(), before);
  }
  {
    os::fault::Plan plan;
    plan.fail(os::fault::Call::FileInformation, 2, os::ERROR_NOT_READY);
    auto held = open_safe_dir(R"(C:\A\B)", false);
    expect_system_error(held, os::ERROR_NOT_READY);
    EXPECT_EQ(open_descriptors(), before);
  }
}

TEST_F(InstallDir, AnOpenThatFailsOtherThanByAbsenceIsBusyWithTheSystemErrorAsCause) {
  fs::create_directories(c.host("A/B"));
  const std::size_t before = open_descriptors();
  for (bool create : {false, true}) {
    os::fault::Plan plan;
    plan.fail(os::fault::Call::Open, 3, os::ERROR_ACCESS_DENIED);
    auto held = open_safe_dir(R"(C:\A\B)", create);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().message(), kFolderBusy);
    EXPECT_EQ(sys_code_of(held), os::ERROR_ACCESS_DENIED);
    EXPECT_EQ(open_descriptors(), before);
  }
}
#endif

TEST_F(InstallDir, ALinkOrAFileAtAnyLevelIsRefused) {
  const std::size_t before = open_descriptors();
  // Each case turns one level of C:\A\B\C into something that is no plain folder.
  const struct {
    const char* name;
    const char* level;
    bool file;  // a plain file; otherwise a link to a real folder with the same content
  } cases[] = {
      {"link at the top", "A", false}, {"link in between", "A/B", false}, {"link as the folder itself", "A/B/C", false},
      {"file at the top", "A", true},  {"file in between", "A/B", true},  {"file as the folder itself", "A/B/C", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (const auto& e : fs::directory_iterator(c.host())) fs::remove_all(e.path());
    fs::create_directories(c.host("A/B/C"));
    fs::create_directories(c.host("real/B/C"));
    fs::remove_all(c.host(k.level));
    if (k.file)
      put(c.host(k.level), "not a folder");
    else
      fs::create_directory_symlink(c.host("real"), c.host(k.level));
    for (bool create : {false, true}) {
      auto held = open_safe_dir(R"(C:\A\B\C)", create);
      ASSERT_FALSE(held);
      EXPECT_EQ(held.error().message(), kThroughLink);
      EXPECT_EQ(held.error().sys_cause(), nullptr);
      EXPECT_EQ(open_descriptors(), before);
    }
  }
  // Creation below a link makes nothing behind it.
  for (const auto& e : fs::directory_iterator(c.host())) fs::remove_all(e.path());
  fs::create_directory(c.host("real"));
  fs::create_directory_symlink(c.host("real"), c.host("A"));
  auto held = open_safe_dir(R"(C:\A\B\C)", true);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message(), kThroughLink);
  EXPECT_TRUE(fs::is_empty(c.host("real")));
}

TEST_F(InstallDir, AHeldFolderStaysTheOneThatWasCheckedWhenAnAncestorIsSwapped) {
  fs::create_directories(c.host("A/B"));
  fs::create_directories(c.host("decoy/B"));
  auto held = open_safe_dir(R"(C:\A\B)", false);
  ASSERT_TRUE(held && held->has_value());

  // Another program moves the ancestor away and puts a link to a decoy in its place.
  fs::rename(c.host("A"), c.host("moved"));
  fs::create_directory_symlink(c.host("decoy"), c.host("A"));

  auto lock = take_install_lock(R"(C:\A\B)");
  ASSERT_TRUE(lock) << lock.error().describe();
  EXPECT_TRUE(fs::exists(c.host("moved/B/.zumrek-install.lock")));
  auto temp = write_verified_temp(R"(C:\A\B)", bytes(kMarkerInstalled));
  ASSERT_TRUE(temp) << temp.error().describe();
  ASSERT_TRUE(persist_new(std::move(temp->path), R"(C:\A\B\.zumrek-desktop)"));
  temp->handle = {};
  EXPECT_EQ(get(c.host("moved/B/.zumrek-desktop")), kMarkerInstalled);
  EXPECT_EQ(read_install_marker(R"(C:\A\B)").value(), InstallMarker::Installed);
  EXPECT_EQ(check_file_slot(R"(C:\A\B\.zumrek-desktop)").value(), true);
  lock = os::Handle();
  EXPECT_EQ(names_in(c.host("moved/B")), std::vector<std::string>{".zumrek-desktop"});
  EXPECT_TRUE(fs::is_empty(c.host("decoy/B")));

  // Released, the path means the decoy again, which holds nothing of ours.
  held = std::optional<HeldFolder>();
  EXPECT_EQ(read_install_marker(R"(C:\A\B)").value(), InstallMarker::Absent);
}

// ---- check_file_slot ----

TEST_F(InstallDir, FileSlotIsFreeOrAPlainFileAndNeverAFolderOrLink) {
  fs::create_directory(c.host("dir"));
  put(c.host("file"), "x");
  put(c.host("readonly"), "x");
  fs::permissions(c.host("readonly"), fs::perms::owner_read);
  fs::create_symlink(c.host("file"), c.host("file-link"));
  fs::create_symlink(c.host("nowhere"), c.host("dangling-link"));
  fs::create_directory_symlink(c.host("dir"), c.host("dir-link"));
  const struct {
    const char* path;
    std::optional<bool> slot;  // none: the slot message
  } cases[] = {
      {R"(C:\free)", false},
      {R"(C:\missing\free)", false},
      {R"(C:\file\free)", false},  // a file on the way: not found either
      {R"(C:\file)", true},
      {R"(C:\readonly)", true},
      {R"(C:\dir)", std::nullopt},
      {R"(C:\file-link)", std::nullopt},
      {R"(C:\dangling-link)", std::nullopt},
      {R"(C:\dir-link)", std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    auto r = check_file_slot(k.path);
    if (k.slot) {
      ASSERT_TRUE(r) << r.error().describe();
      EXPECT_EQ(*r, *k.slot);
    } else {
      EXPECT_EQ(message_of(r), kSlotTaken);
    }
  }
#ifdef ZUMREK_FAULT_SEAM
  // Any failure other than absence is the system's error itself.
  os::fault::Plan plan;
  plan.fail(os::fault::Call::FileInformation, 1, os::ERROR_ACCESS_DENIED);
  expect_system_error(check_file_slot(R"(C:\file)"), os::ERROR_ACCESS_DENIED);
#endif
}

// ---- read_install_marker ----

TEST_F(InstallDir, MarkerIsReadAsAWholeAgainstTheTwoKnownContents) {
  EXPECT_EQ(kMarkerInstalled.size(), 28u);
  EXPECT_EQ(kMarkerRestorePending.size(), 43u);
  const std::string installed(kMarkerInstalled);
  const std::string pending(kMarkerRestorePending);
  const struct {
    const char* name;
    std::optional<std::string> content;   // none: no marker file
    std::optional<InstallMarker> marker;  // none: unknown format
  } cases[] = {
      {"installed", installed, InstallMarker::Installed},
      {"restore pending", pending, InstallMarker::RestorePending},
      {"no marker", std::nullopt, InstallMarker::Absent},
      {"CR LF line ends (31 bytes)", "ZUMREK Desktop\r\n1\r\nZumrek.exe\r\n", std::nullopt},
      {"trailing space", installed + " ", std::nullopt},
      {"space before the last line feed", "ZUMREK Desktop\n1\nZumrek.exe \n", std::nullopt},
      {"no final line feed", installed.substr(0, 27), std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF" + installed, std::nullopt},
      {"0 bytes", "", std::nullopt},
      {"44 bytes beginning with restore pending", pending + "\n", std::nullopt},
      {"50 bytes beginning with restore pending", pending + "1234567", std::nullopt},
      {"two installed markers", installed + installed, std::nullopt},
      {"other restore version", "ZUMREK Desktop\n1\nZumrek.exe\nrestore 1.0.76\n", std::nullopt},
      {"lower case", "zumrek desktop\n1\nZumrek.exe\n", std::nullopt},
      {"50 bytes again", pending + "1234567", std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove(c.host(".zumrek-desktop"));
    if (k.content) put(c.host(".zumrek-desktop"), *k.content);
    auto r = read_install_marker(R"(C:\)");
    if (k.marker) {
      ASSERT_TRUE(r) << r.error().describe();
      EXPECT_EQ(*r, *k.marker);
    } else {
      EXPECT_EQ(message_of(r), kUnknownMarker);
      EXPECT_EQ(r.error().sys_cause(), nullptr);
    }
  }
  EXPECT_EQ(get(c.host(".zumrek-desktop")), pending + "1234567");  // read, never changed

  fs::create_directories(c.host("F/.zumrek-desktop"));
  EXPECT_EQ(message_of(read_install_marker(R"(C:\F)")), kSlotTaken);
  fs::create_directory(c.host("G"));
  put(c.host("good-marker"), installed);
  fs::create_symlink(c.host("good-marker"), c.host("G/.zumrek-desktop"));
  EXPECT_EQ(message_of(read_install_marker(R"(C:\G)")), kSlotTaken);
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(InstallDir, MarkerOpenAndReadFailuresAreTheSystemError) {
  put(c.host(".zumrek-desktop"), kMarkerInstalled);
  const std::size_t before = open_descriptors();
  {
    os::fault::Plan plan;
    plan.fail(os::fault::Call::Open, 1, os::ERROR_SHARING_VIOLATION);
    expect_system_error(read_install_marker(R"(C:\)"), os::ERROR_SHARING_VIOLATION);
  }
  {
    os::fault::Plan plan;
    plan.fail(os::fault::Call::Read, 1, os::ERROR_READ_FAULT);
    expect_system_error(read_install_marker(R"(C:\)"), os::ERROR_READ_FAULT);
  }
  EXPECT_EQ(open_descriptors(), before);
}
#endif

// ---- take_install_lock ----

TEST_F(InstallDir, LockAdmitsOneHolderAndItsFileLivesExactlyAsLongAsItsHandle) {
  fs::create_directory(c.host("I"));
  auto first = take_install_lock(R"(C:\I)");
  ASSERT_TRUE(first) << first.error().describe();
  EXPECT_EQ(names_in(c.host("I")), std::vector<std::string>{".zumrek-install.lock"});
  EXPECT_EQ(get(c.host("I/.zumrek-install.lock")), "");

  auto second = take_install_lock(R"(C:\I)");
  EXPECT_EQ(message_of(second), kLockTaken);
  EXPECT_EQ(sys_code_of(second), os::ERROR_FILE_EXISTS);
  // Another process meets the same lock, at once.
  EXPECT_EXIT(std::exit(message_of(take_install_lock(R"(C:\I)")) == kLockTaken ? 0 : 1), ::testing::ExitedWithCode(0),
              "");

  ASSERT_TRUE(first->close());
  EXPECT_TRUE(fs::is_empty(c.host("I")));
  auto third = take_install_lock(R"(C:\I)");
  ASSERT_TRUE(third) << third.error().describe();
  third = os::Handle();
  EXPECT_TRUE(fs::is_empty(c.host("I")));
}

TEST_F(InstallDir, LockFileOfAKilledHolderDoesNotBlockTheFolder) {
  fs::create_directory(c.host("I"));
  // The child takes the lock and is killed holding it: its file stays behind.
  EXPECT_EXIT(
      {
        auto lock = take_install_lock(R"(C:\I)");
        std::raise(lock ? SIGKILL : SIGTERM);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ASSERT_EQ(names_in(c.host("I")), std::vector<std::string>{".zumrek-install.lock"});

  auto taken = take_install_lock(R"(C:\I)");
  ASSERT_TRUE(taken) << taken.error().describe();
  EXPECT_EQ(message_of(take_install_lock(R"(C:\I)")), kLockTaken);
  taken = os::Handle();
  EXPECT_TRUE(fs::is_empty(c.host("I")));
}

TEST_F(InstallDir, LockFileLeftByAnotherProgramIsReplacedButNoFolderOrLink) {
  fs::create_directory(c.host("I"));
  // No lock survives its holder here, so a plain file of that name is taken over too.
  put(c.host("I/.zumrek-install.lock"), "left behind");
  {
    auto taken = take_install_lock(R"(C:\I)");
    ASSERT_TRUE(taken) << taken.error().describe();
    EXPECT_EQ(get(c.host("I/.zumrek-install.lock")), "");
  }
  EXPECT_TRUE(fs::is_empty(c.host("I")));

  fs::create_directory(c.host("I/.zumrek-install.lock"));
  EXPECT_EQ(message_of(take_install_lock(R"(C:\I)")), kLockTaken);
  EXPECT_TRUE(fs::is_directory(c.host("I/.zumrek-install.lock")));
  fs::remove(c.host("I/.zumrek-install.lock"));
  put(c.host("target"), "keep");
  fs::create_symlink(c.host("target"), c.host("I/.zumrek-install.lock"));
  EXPECT_EQ(message_of(take_install_lock(R"(C:\I)")), kLockTaken);
  EXPECT_TRUE(fs::is_symlink(c.host("I/.zumrek-install.lock")));
  EXPECT_EQ(get(c.host("target")), "keep");

  // A folder that is not there has no lock to take.
  auto missing = take_install_lock(R"(C:\missing)");
  EXPECT_EQ(message_of(missing), kLockTaken);
  EXPECT_EQ(sys_code_of(missing), os::ERROR_PATH_NOT_FOUND);
}

// ---- write_verified_temp, persist_new, persist_over ----

bool is_temp_name(const std::string& name) {
  static const std::regex form(R"(\.tmp[A-Za-z0-9]{6})");
  return std::regex_match(name, form);
}

TEST_F(InstallDir, VerifiedTempHoldsExactlyTheBytesUntilItIsDropped) {
  for (const std::string& content : {std::string("launcher image"), std::string(), std::string(300000, 'z')}) {
    SCOPED_TRACE(content.size());
    {
      auto temp = write_verified_temp(R"(C:\)", bytes(content));
      ASSERT_TRUE(temp) << temp.error().describe();
      auto names = names_in(c.host());
      ASSERT_EQ(names.size(), 1u);
      EXPECT_TRUE(is_temp_name(names[0])) << names[0];
      EXPECT_EQ(os::path_join(R"(C:\)", names[0]), temp->path.path());
      EXPECT_EQ(get(c.host(names[0])), content);
      // The handle reads the checked file and was left at its end.
      std::uint8_t b[1];
      EXPECT_EQ(os::read_file(temp->handle, b).value(), 0u);
      EXPECT_EQ(os::file_information(temp->handle)->size, content.size());
    }
    EXPECT_TRUE(fs::is_empty(c.host()));
  }
}

TEST_F(InstallDir, TempNamesAreRandomAndOfTheirForm) {
  std::vector<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string name = temp_file_name();
    EXPECT_TRUE(is_temp_name(name)) << name;
    seen.push_back(name);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(InstallDir, NoTempFileStaysBehindWhenAnyStepFails) {
  const struct {
    const char* name;
    os::fault::Call call;
    int nth;
    std::uint32_t code;
  } cases[] = {
      {"create", os::fault::Call::Open, 1, os::ERROR_DISK_FULL},
      {"write", os::fault::Call::Write, 1, os::ERROR_DISK_FULL},
      {"flush", os::fault::Call::Flush, 1, os::ERROR_WRITE_FAULT},
      {"re-open", os::fault::Call::Open, 2, os::ERROR_SHARING_VIOLATION},
      {"file information", os::fault::Call::FileInformation, 1, os::ERROR_NOT_READY},
      {"read back", os::fault::Call::Read, 1, os::ERROR_READ_FAULT},
  };
  fs::create_directory(c.host("I"));
  const std::size_t before = open_descriptors();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    os::fault::Plan plan;
    plan.fail(k.call, k.nth, k.code);
    auto temp = write_verified_temp(R"(C:\I)", bytes("content"));
    expect_system_error(temp, k.code);
    EXPECT_TRUE(fs::is_empty(c.host("I")));
    EXPECT_EQ(open_descriptors(), before);
  }

  // A failing rename hands the temporary file back; dropping it deletes the file.
  put(c.host("I/target"), "old");
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    auto temp = write_verified_temp(R"(C:\I)", bytes("new"));
    ASSERT_TRUE(temp);
    os::fault::Plan plan;
    plan.fail(os::fault::Call::Move, 1, os::ERROR_ACCESS_DENIED);
    auto done = replace ? persist_over(std::move(temp->path), R"(C:\I\target)")
                        : persist_new(std::move(temp->path), R"(C:\I\other)");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().error.sys_cause()->code, os::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::exists(c.host("I") / std::string(os::path_file_name(done.error().temp.path()).value())));
    done.emplace();
    temp->handle = {};
    EXPECT_EQ(names_in(c.host("I")), std::vector<std::string>{"target"});
    EXPECT_EQ(get(c.host("I/target")), "old");
  }
}

TEST_F(InstallDir, ContentThatChangesBeforeTheCheckIsRefused) {
  const std::string content = "checked content";
  put(c.host("outside"), content);
  const struct {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string_view message;
  } cases[] = {
      {"same size, other bytes", [](const fs::path& p) { put(p, "CHECKED CONTENT"); }, kBadWrite},
      {"grown", [&](const fs::path& p) { put(p, content + "!"); }, kBadTemp},
      {"shrunk", [](const fs::path& p) { put(p, "checked"); }, kBadTemp},
      {"a link in its place",
       [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(c.host("outside"), p);
       },
       kBadTemp},
  };
  fs::create_directory(c.host("I"));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    os::fault::Plan plan;
    plan.at("write_verified_temp.before_reopen", [&] {
      auto names = names_in(c.host("I"));
      ASSERT_EQ(names.size(), 1u);
      k.change(c.host("I/" + names[0]));
    });
    auto temp = write_verified_temp(R"(C:\I)", bytes(content));
    EXPECT_EQ(message_of(temp), k.message);
    EXPECT_TRUE(fs::is_empty(c.host("I")));
  }
  EXPECT_EQ(get(c.host("outside")), content);
}
#endif

TEST_F(InstallDir, PersistNewNeverReplacesAndPersistOverReplacesAFile) {
  put(c.host("existing"), "existing");
  {
    auto temp = write_verified_temp(R"(C:\)", bytes("new"));
    ASSERT_TRUE(temp);
    const std::string temp_path = temp->path.path();
    auto done = persist_new(std::move(temp->path), R"(C:\existing)");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().error.sys_cause()->code, os::ERROR_ALREADY_EXISTS);
    EXPECT_EQ(done.error().temp.path(), temp_path);
    EXPECT_EQ(get(c.host("existing")), "existing");
    EXPECT_EQ(names_in(c.host()).size(), 2u);  // both files as they were
  }
  EXPECT_EQ(names_in(c.host()), std::vector<std::string>{"existing"});

  {
    auto temp = write_verified_temp(R"(C:\)", bytes("first"));
    ASSERT_TRUE(temp);
    ASSERT_TRUE(persist_new(std::move(temp->path), R"(C:\fresh)"));
  }
  {
    auto temp = write_verified_temp(R"(C:\)", bytes("replaced"));
    ASSERT_TRUE(temp);
    ASSERT_TRUE(persist_over(std::move(temp->path), R"(C:\existing)"));
  }
  EXPECT_EQ(names_in(c.host()), (std::vector<std::string>{"existing", "fresh"}));
  EXPECT_EQ(get(c.host("existing")), "replaced");
  EXPECT_EQ(get(c.host("fresh")), "first");

  // A folder is never replaced.
  fs::create_directory(c.host("dir"));
  {
    auto temp = write_verified_temp(R"(C:\)", bytes("x"));
    ASSERT_TRUE(temp);
    auto done = persist_over(std::move(temp->path), R"(C:\dir)");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().error.sys_cause()->code, os::ERROR_ACCESS_DENIED);
  }
  EXPECT_TRUE(fs::is_directory(c.host("dir")));
  EXPECT_EQ(names_in(c.host()), (std::vector<std::string>{"dir", "existing", "fresh"}));
}

// ---- read_exe_version ----

TEST_F(InstallDir, ExeVersionIsTheFixedFileVersionOrNothing) {
  using testkit::PeOptions;
  using testkit::PeVersion;
  const PeVersion v{{1, 2, 3, 4}, {5, 6, 7, 8}};
  auto image = [&](auto&& tweak) {
    PeOptions o;
    o.version = v;
    tweak(o);
    return testkit::build_pe(o).bytes;
  };
  const std::vector<std::uint8_t> plain = image([](PeOptions&) {});
  const testkit::PeLayout layout = testkit::build_pe(PeOptions{.version = v}).layout;
  ASSERT_LT(layout.version_block + 60, plain.size());
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<FileVersion> version;
  } cases[] = {
      {"file 1.2.3.4, product 5.6.7.8", plain, FileVersion{1, 2, 3, 4}},
      {"PE32", image([](PeOptions& o) { o.format = testkit::PeFormat::Pe32; }), FileVersion{1, 2, 3, 4}},
      {"resources beyond the first MiB", image([](PeOptions& o) { o.resources_beyond_first_mib = true; }),
       FileVersion{1, 2, 3, 4}},
      {"largest parts", image([](PeOptions& o) {
         o.version = PeVersion{{65535, 0, 65535, 1}, {0, 0, 0, 0}};
       }),
       FileVersion{65535, 0, 65535, 1}},
      {"no version resource", image([](PeOptions& o) { o.version.reset(); }), std::nullopt},
      {"no resources at all", image([](PeOptions& o) { o.version.reset(), o.manifest = false; }), std::nullopt},
      {"truncated in the headers", {plain.begin(), plain.begin() + 100}, std::nullopt},
      {"truncated inside the version block",
       {plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(layout.version_block + 60)},
       std::nullopt},
      {"empty", {}, std::nullopt},
      {"text", {'M', 'Z', 'x', 'y'}, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(testkit::write_pe(c.host("Zumrek.exe"), k.bytes));
    EXPECT_EQ(read_exe_version(R"(C:\Zumrek.exe)"), k.version);
  }
  PeOptions o;
  o.version = v;
  for (testkit::PeDamage damage : testkit::all_pe_damages()) {
    SCOPED_TRACE(testkit::pe_damage_name(damage));
    ASSERT_TRUE(testkit::write_pe(c.host("Zumrek.exe"), testkit::damaged_pe(o, damage)));
    EXPECT_EQ(read_exe_version(R"(C:\Zumrek.exe)"), std::nullopt);
  }
  EXPECT_EQ(read_exe_version(R"(C:\missing.exe)"), std::nullopt);
  fs::create_directory(c.host("folder.exe"));
  EXPECT_EQ(read_exe_version(R"(C:\folder.exe)"), std::nullopt);
  EXPECT_EQ(read_exe_version("relative.exe"), std::nullopt);
}

// ---- is_launcher_installed, has_pending_restore ----

TEST_F(InstallDir, StatusQueriesAnswerWithoutFailingOrChangingAnything) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool installed;
    bool pending;
  } cases[] = {
      {"installed",
       [](const fs::path& d) { put(d / ".zumrek-desktop", kMarkerInstalled), put(d / "Zumrek.exe", "MZ"); }, true,
       false},
      {"restore pending",
       [](const fs::path& d) { put(d / ".zumrek-desktop", kMarkerRestorePending), put(d / "Zumrek.exe", "MZ"); }, true,
       true},
      {"marker without Zumrek.exe", [](const fs::path& d) { put(d / ".zumrek-desktop", kMarkerInstalled); }, false,
       false},
      {"restore marker without Zumrek.exe",
       [](const fs::path& d) { put(d / ".zumrek-desktop", kMarkerRestorePending); }, false, true},
      {"Zumrek.exe without marker (older launcher 1.0.75)",
       [](const fs::path& d) { put(d / "Zumrek.exe", "MZ"), put(d / "resources.pak", ""); }, false, false},
      {"unknown marker", [](const fs::path& d) { put(d / ".zumrek-desktop", "ZUMREK"), put(d / "Zumrek.exe", "MZ"); },
       false, false},
      {"Zumrek.exe is a folder",
       [](const fs::path& d) { put(d / ".zumrek-desktop", kMarkerInstalled), fs::create_directory(d / "Zumrek.exe"); },
       false, false},
      {"Zumrek.exe is a link",
       [](const fs::path& d) {
         put(d / ".zumrek-desktop", kMarkerInstalled);
         put(d.parent_path() / "elsewhere.exe", "MZ");
         fs::create_symlink(d.parent_path() / "elsewhere.exe", d / "Zumrek.exe");
       },
       false, false},
      {"folder reached through a junction",
       [](const fs::path& d) {
         fs::path real = d.parent_path() / "real";
         fs::create_directory(real);
         put(real / ".zumrek-desktop", kMarkerRestorePending), put(real / "Zumrek.exe", "MZ");
         fs::remove(d);
         fs::create_directory_symlink(real, d);
       },
       false, false},
      {"no folder", [](const fs::path& d) { fs::remove(d); }, false, false},
  };
  const std::size_t before = open_descriptors();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (const auto& e : fs::directory_iterator(c.host())) fs::remove_all(e.path());
    fs::create_directory(c.host("ZUMREK"));
    k.make(c.host("ZUMREK"));
    EXPECT_EQ(is_launcher_installed(R"(C:\ZUMREK)"), k.installed);
    EXPECT_EQ(has_pending_restore(R"(C:\ZUMREK)"), k.pending);
    EXPECT_EQ(open_descriptors(), before);
  }
  EXPECT_FALSE(is_launcher_installed(R"(C:\)"));
  EXPECT_FALSE(has_pending_restore(R"(C:\)"));
  EXPECT_FALSE(is_launcher_installed(R"(ZUMREK)"));
}

// ---- is_valid_install_path ----

TEST(IsValidInstallPath, PlainDriveLetterPathsOfOrdinaryNames) {
  const struct {
    const char* path;
    bool valid;
  } cases[] = {
      {R"(C:\Users\User\AppData\Local\Programs\ZUMREK)", true},
      {R"(c:/Users/User/ZUMREK)", true},
      {R"(D:\Игры\ZUMREK)", true},
      {R"(C:\Games\.\ZUMREK)", true},
      {R"(C:\Games\ZUMREK\)", true},
      {R"(C:\Program Files (x86)\Z.U.M)", true},
      {R"(C:\)", false},
      {"C:", false},
      {"C:x", false},
      {R"(\x)", false},
      {R"(Programs\ZUMREK)", false},
      {R"(\\server\share\ZUMREK)", false},
      {R"(\\?\C:\ZUMREK)", false},
      {R"(\\.\C:\ZUMREK)", false},
      {R"(\\?\UNC\server\share\ZUMREK)", false},
      {R"(C:\Games\..\ZUMREK)", false},
      {R"(C:\Games\ZUMREK\..)", false},
      {R"(C:\100%)", false},
      {R"(C:\ZUMREK.)", false},
      {R"(C:\ZUMREK )", false},
      {R"(C:\ZUMREK. \x)", false},
      {"C:\\ZUM\tREK", false},
      {"C:\\ZUMREK\x7f", false},
      {"C:\\ZUMREK\xC2\x85", false},      // U+0085, a C1 control
      {"C:\\ZUMREK\xC2\xA0", true},       // U+00A0 is no control
      {"C:\\ZUM\xED\xA0\x80REK", false},  // an unpaired surrogate
      {"C:\\ZUM\xFFREK", false},
      {R"(C:\a<b)", false},
      {R"(C:\a>b)", false},
      {R"(C:\a:b)", false},
      {R"(C:\a*b)", false},
      {R"(C:\a?b)", false},
      {R"(C:\a|b)", false},
      {R"(C:\a"b)", false},
      {"", false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(is_valid_install_path(k.path), k.valid) << k.path;
  }
}

}  // namespace
}  // namespace zumrek
