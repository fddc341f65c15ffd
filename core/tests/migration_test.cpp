/*
 * Tests how an installation made by the older launcher is recognised, backed up and put back, and
 * how the folder for an install is chosen. Tests on the fixtures lay out files on the mapped
 * drive, call the code and compare the result, the exact message and often a snapshot of the
 * folder, so that a refusal is also shown to change nothing. Cases of one table share a drive, so
 * each table clears its folders before every case. Tests that count or fail disk calls need
 * ZUMREK_FAULT_SEAM.
 */
#include "zumrek/core/install/migration.h"

#include <gtest/gtest.h>

#include "install_world.h"
#include "integration/protocol.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/os/fault.h"

namespace zumrek::world {
namespace {

// Expected for every refusal of a restore, whether the backup is damaged or absent. Written out in
// full, so a changed text in the code fails the test.
constexpr const char* kNoBackup = "Резервная копия установки 1.0.75 отсутствует или повреждена. Файлы сохранены.";
// The launcher on offer, as opposed to the older one from the testkit.
const Bytes kNew = launcher_image(VersionQuad{2, 0, 0, 0});
// Must stay below kNew: constants of one source file are initialised in the order they are
// written, and this one reads the image. Where a test passes no ExpectedLauncher instead, it plays
// the offline case.
const ExpectedLauncher kExpected{kNew.size(), sha256_hex(kNew)};

class Migration : public InstallWorld {
 public:
  // Gives a path relative to the drive, with backslashes; win() and host() turn it into the form
  // that the code under test or the host's file system needs.
  std::string at(std::string_view name) const { return std::string(kDir) + "\\" + std::string(name); }
  void receipt(const std::string& doc) const { write(at(".launcher-install.json"), doc); }
};

TEST(MigrationPins, DevPinsAreThoseOfTheFixtureOlderLauncher) {
  // When this fails, write dev/old-launcher-1.0.75.cmake again with zumrek_old_launcher_pins.
  const Bytes image = testkit::old_launcher_image();
  EXPECT_EQ(OLD_LAUNCHER_SIZE, image.size());
  EXPECT_EQ(OLD_LAUNCHER_SHA256, sha256_hex(image));
  EXPECT_EQ(OLD_PACKAGE_SHA256, sha256_hex(testkit::old_launcher_package()));
  testkit::MappedDrive c;
  ASSERT_TRUE(testkit::write_pe(c.host() / "Zumrek.exe", image));
  EXPECT_EQ(read_exe_version(c.win("Zumrek.exe")), (FileVersion{1, 0, 75, 0}));
}

TEST_F(Migration, ReadInstallFileIsBoundedToOneMiB) {
  // The limit is inclusive: a file of exactly kInstallFileLimit bytes is read whole, and one byte
  // more is refused rather than cut short.
  write(at("exact"), std::string(kInstallFileLimit, 'x'));
  write(at("over"), std::string(kInstallFileLimit + 1, 'x'));
  write(at("small"), "{}");
  fs::create_directories(host(at("folder")));
  // The target is a small file that reads well by its own name, so the refusal can only be due to
  // the link.
  fs::create_symlink(host(at("small")), host(at("link")));

  auto exact = read_install_file(win(at("exact")));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), kInstallFileLimit);
  auto small = read_install_file(win(at("small")));
  ASSERT_TRUE(small);
  EXPECT_EQ(text(*small), "{}");
  const struct {
    const char* name;
    const char* error;
  } refused[] = {{"over", "Недопустимый размер файла установки."},
                 {"missing", "Нет файла установки."},
                 {"folder", "Вместо файла установщика найдена папка или ссылка."},
                 {"link", "Вместо файла установщика найдена папка или ссылка."}};
  for (const auto& c : refused) {
    auto r = read_install_file(win(at(c.name)));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
  }
}

TEST_F(Migration, FileMatchesBySizeAndLowerCaseDigest) {
  const std::string content = "launcher bytes";
  write(at("f"), content);
  const std::string digest = sha256_hex(content);
  std::string upper = digest;
  // The cast to unsigned char is required, since toupper is undefined for negative values other
  // than EOF.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  fs::create_symlink(host(at("f")), host(at("link")));

  // The result has three outcomes: true, false for a file that differs or is absent, and an error
  // for something that is no plain file. The digest is compared as text, so the same digest in
  // capitals does not match.
  EXPECT_EQ(file_matches(win(at("f")), content.size(), digest), true);
  EXPECT_EQ(file_matches(win(at("f")), content.size() + 1, digest), false);
  EXPECT_EQ(file_matches(win(at("f")), content.size(), sha256_hex(std::string_view("other"))), false);
  EXPECT_EQ(file_matches(win(at("f")), content.size(), upper), false);
  EXPECT_EQ(file_matches(win(at("f")), content.size(), digest.substr(0, 63)), false);
  // A missing file is a plain false and not an error, even when the size asked for is 0.
  EXPECT_EQ(file_matches(win(at("missing")), 0, sha256_hex(std::string_view(""))), false);
  auto link = file_matches(win(at("link")), content.size(), digest);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message(), "Вместо файла установщика найдена папка или ссылка.");
}

TEST_F(Migration, ReceiptRules) {
  const Bytes old = testkit::old_launcher_image();
  const std::string old_sha = sha256_hex(old);
  const std::string pkg(OLD_PACKAGE_SHA256);
  std::string pkg_upper = pkg;
  for (char& ch : pkg_upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string new_sha_upper = kExpected.sha256;
  for (char& ch : new_sha_upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::vector<testkit::ReceiptFile> old_files = {{"Zumrek.exe", old.size(), old_sha}};
  const std::vector<testkit::ReceiptFile> new_files = {{"Zumrek.exe", kNew.size(), kExpected.sha256}};
  const std::optional<ExpectedLauncher> offline;
  // Size 0 is never accepted as an expected launcher: the receipt in its case agrees with it in
  // size and digest and is still refused as an unknown version.
  const std::optional<ExpectedLauncher> zero = ExpectedLauncher{0, sha256_hex(std::string_view(""))};

  // Success has two values: false for the older launcher, true for the launcher being installed.
  // Letter case is treated differently by place. The package digest must match exactly, so
  // capitals there make the version unknown. An entry's digest in capitals does match the expected
  // launcher, as the error then concerns the EXE and not the version, but it fails against the
  // file itself.
  const struct {
    const char* name;
    std::string receipt;  // empty: none written
    // A null pointer means that no launcher is written.
    const Bytes* exe;
    std::optional<ExpectedLauncher> expected;
    std::optional<bool> same;  // none: refused with `error`
    const char* error;
  } cases[] = {
      {"older launcher", testkit::old_receipt_json(), &old, kExpected, false, nullptr},
      {"older launcher offline", testkit::old_receipt_json(), &old, offline, false, nullptr},
      {"launcher being installed", testkit::receipt_json(2, "2.0.0", std::string(64, 'd'), new_files), &kNew, kExpected,
       true, nullptr},
      {"launcher being installed, offline", testkit::receipt_json(2, "2.0.0", std::string(64, 'd'), new_files), &kNew,
       offline, std::nullopt, "Неизвестная версия ZUMREK."},
      {"expected launcher of size 0",
       testkit::receipt_json(2, "2.0.0", std::string(64, 'd'), {{"Zumrek.exe", 0, zero->sha256}}), &kNew, zero,
       std::nullopt, "Неизвестная версия ZUMREK."},
      {"launcher name in capitals", testkit::receipt_json(2, "1.0.75", pkg, {{"ZUMREK.EXE", old.size(), old_sha}}),
       &old, offline, false, nullptr},
      {"upper-case package digest is not the older launcher", testkit::receipt_json(2, "1.0.75", pkg_upper, old_files),
       &old, offline, std::nullopt, "Неизвестная версия ZUMREK."},
      {"upper-case package digest, entry of the expected launcher",
       testkit::receipt_json(2, "1.0.75", pkg_upper, new_files), &kNew, kExpected, true, nullptr},
      {"upper-case entry digest matches the expected text but not the file",
       testkit::receipt_json(2, "2.0.0", pkg, {{"Zumrek.exe", kNew.size(), new_sha_upper}}), &kNew, kExpected,
       std::nullopt, "Содержимое EXE не совпадает с версией."},
      {"replaced launcher", testkit::old_receipt_json(), &kNew, kExpected, std::nullopt,
       "Содержимое EXE не совпадает с версией."},
      {"launcher missing", testkit::old_receipt_json(), nullptr, kExpected, std::nullopt,
       "Содержимое EXE не совпадает с версией."},
      {"schema 1", testkit::receipt_json(1, "1.0.75", pkg, old_files), &old, kExpected, std::nullopt,
       "Неизвестный формат установки."},
      {"empty version", testkit::receipt_json(2, "", pkg, old_files), &old, kExpected, std::nullopt,
       "Неизвестный формат установки."},
      {"package digest of 63 digits", testkit::receipt_json(2, "1.0.75", pkg.substr(1), old_files), &old, kExpected,
       std::nullopt, "Неизвестный формат установки."},
      {"package digest not hexadecimal", testkit::receipt_json(2, "1.0.75", std::string(63, 'a') + "g", old_files),
       &old, kExpected, std::nullopt, "Неизвестный формат установки."},
      {"launcher only in a subfolder",
       testkit::receipt_json(2, "1.0.75", pkg, {{"bin\\\\Zumrek.exe", old.size(), old_sha}}), &old, kExpected,
       std::nullopt, "Нет лаунчера в списке файлов."},
      {"two launcher entries",
       testkit::receipt_json(2, "1.0.75", pkg, {old_files[0], {"zumrek.EXE", old.size(), old_sha}}), &old, kExpected,
       std::nullopt, "Повторяющийся файл."},
      {"version 1.0.76", testkit::receipt_json(2, "1.0.76", pkg, old_files), &old, kExpected, std::nullopt,
       "Неизвестная версия ZUMREK."},
      {"no receipt", "", &old, kExpected, std::nullopt, "Нет файла установки."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files from the case before would otherwise count, for example a launcher left behind in the
    // case that must have none.
    fs::remove_all(host("Games"));
    fs::create_directories(host(kDir));
    if (!c.receipt.empty()) receipt(c.receipt);
    if (c.exe) write(at("Zumrek.exe"), *c.exe);
    auto r = check_old_receipt(win(kDir), c.expected);
    // Asks whether an answer is expected at all, not whether it is true: false is also a success
    // here and is compared below.
    if (c.same) {
      ASSERT_TRUE(r) << r.error().describe();
      EXPECT_EQ(*r, *c.same);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error) << r.error().describe();
    }
  }
}

TEST_F(Migration, BackupIsACheckedCopyMadeOnce) {
  make_old_install(kDir);
  ASSERT_TRUE(backup_old_launcher(win(kDir)));
  EXPECT_EQ(read(at(".zumrek-electron-1.0.75.exe")), text(testkit::old_launcher_image()));
  // Taken before the second call, so that a rewrite with equal bytes would still show. This check
  // also works in a build without the fault plan.
  const auto written = fs::last_write_time(host(at(".zumrek-electron-1.0.75.exe")));
  {
#ifdef ZUMREK_FAULT_SEAM
    fault::Plan plan;
#endif
    // The second call finds a sound backup and must succeed without a write or a move. The block
    // ends the plan's life before the checks that follow.
    ASSERT_TRUE(backup_old_launcher(win(kDir)));
#ifdef ZUMREK_FAULT_SEAM
    EXPECT_EQ(plan.calls(fault::Call::Write), 0);
    EXPECT_EQ(plan.calls(fault::Call::Move), 0);
#endif
  }
  EXPECT_EQ(fs::last_write_time(host(at(".zumrek-electron-1.0.75.exe"))), written);
  // The full list of names also shows that no temporary file was left beside the backup.
  EXPECT_EQ(names(kDir), (std::vector<std::string>{".launcher-install.json", ".zumrek-electron-1.0.75.exe",
                                                   "Zumrek.exe", "resources"}));
}

TEST_F(Migration, BackupRefusals) {
  Bytes same_size_other = testkit::old_launcher_image();
  // Flipping the last byte keeps the size, so a size check passes and only the content can tell
  // the images apart. The two cases have different messages for this reason: another size means
  // that the installation changed, other bytes that the copy could not be verified.
  same_size_other.back() ^= 0xff;
  const struct {
    const char* name;
    std::function<void(const Migration&)> change;
    const char* error;
  } cases[] = {
      {"foreign backup", [](const Migration& t) { t.write(t.at(".zumrek-electron-1.0.75.exe"), "foreign"); },
       "Файл резервной копии уже занят."},
      {"launcher of another size",
       [](const Migration& t) { t.write(t.at("Zumrek.exe"), text(testkit::old_launcher_image()) + "+"); },
       "Старая установка изменилась."},
      {"launcher of the same size, other bytes",
       [&](const Migration& t) { t.write(t.at("Zumrek.exe"), same_size_other); },
       "Не удалось проверить резервную копию."},
      {"backup name is a folder",
       [](const Migration& t) { fs::create_directories(t.host(t.at(".zumrek-electron-1.0.75.exe"))); },
       "Вместо файла установщика найдена папка или ссылка."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host("Games"));
    make_old_install(kDir);
    c.change(*this);
    // Taken after the change, so the foreign file or folder under the backup's name is part of
    // what must survive.
    const auto before = snapshot(kDir);
    auto r = backup_old_launcher(win(kDir));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(snapshot(kDir), before);
  }
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Migration, BackupFailureOfAnyDiskOperationLeavesNoTemporaryFile) {
  // Fails the first, second and third call of each kind in turn, each time on a fresh
  // installation, so that every early step of the backup gets its own failure.
  for (auto kind : {fault::Call::Open, fault::Call::Read, fault::Call::Write, fault::Call::Flush, fault::Call::Move}) {
    for (int n = 1; n <= 3; ++n) {
      fs::remove_all(host("Games"));
      make_old_install(kDir);
      const auto before = snapshot(kDir);
      fault::Plan plan;
      plan.fail(kind, n, os::ERROR_DISK_FULL);
      auto r = backup_old_launcher(win(kDir));
      // When the backup makes fewer than n such calls, the planned failure never happened and the
      // backup may well have succeeded, so there is nothing to check. The count is known only
      // after the run.
      if (plan.calls(kind) < n) continue;  // the operation has fewer such calls
      SCOPED_TRACE(::testing::Message() << "kind " << int(kind) << " call " << n);
      ASSERT_FALSE(r);
      // Equality with the earlier state rules out both a leftover temporary file and a
      // half-written backup.
      EXPECT_EQ(snapshot(kDir), before);
    }
  }
}
#endif

TEST_F(Migration, RestoreChecksTheBackupFirst) {
  const std::string old = text(testkit::old_launcher_image());
  // A backup that exists is judged first: a damaged one is refused even when the older launcher is
  // already in place. With no backup, that launcher in place counts as restored, while any other
  // launcher is refused.
  const struct {
    const char* name;
    std::optional<std::string> backup;
    std::optional<std::string> exe;
    bool ok;
  } cases[] = {
      {"valid backup over the new launcher", old, text(kNew), true},
      {"valid backup, no launcher", old, std::nullopt, true},
      {"no backup, older launcher in place", std::nullopt, old, true},
      {"damaged backup although the older launcher is in place", "damaged", old, false},
      {"no backup, another launcher", std::nullopt, text(kNew), false},
      {"nothing", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host("Games"));
    fs::create_directories(host(kDir));
    if (c.backup) write(at(".zumrek-electron-1.0.75.exe"), *c.backup);
    if (c.exe) write(at("Zumrek.exe"), *c.exe);
    const auto before = snapshot(kDir);
    auto r = restore_old_launcher(win(kDir));
    if (!c.ok) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), kNoBackup);
      EXPECT_EQ(snapshot(kDir), before);
      continue;
    }
    ASSERT_TRUE(r) << r.error().describe();
    // The backup's name is gone after success, so a restore uses the backup up instead of copying
    // it.
    EXPECT_EQ(names(kDir), std::vector<std::string>{"Zumrek.exe"});
    EXPECT_EQ(read(at("Zumrek.exe")), old);
  }
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Migration, RestoreFailureOfTheMoveIsTheSystemError) {
  make_old_install(kDir);
  write(at(".zumrek-electron-1.0.75.exe"), testkit::old_launcher_image());
  write(at("Zumrek.exe"), kNew);
  fault::Plan plan;
  // The backup is valid, so the failure comes from the move alone. It must carry the system's code
  // and not the message about a missing backup, which would send the user looking for the wrong
  // cause.
  plan.fail(fault::Call::Move, 1, os::ERROR_SHARING_VIOLATION);
  auto r = restore_old_launcher(win(kDir));
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().sys_cause(), nullptr);
  EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_SHARING_VIOLATION);
  // A failed move must leave the new launcher whole, so that the folder still has a working file.
  EXPECT_EQ(read(at("Zumrek.exe")), text(kNew));
}
#endif

TEST(InstallDirKey, FullUnicodeLowerCasing) {
  // The key is what classify_install_dir remembers a folder by, so two spellings that differ only
  // in case must give equal keys.
  EXPECT_EQ(install_dir_key("C:\\Users\\U\\ZUMREK"), "c:\\users\\u\\zumrek");
  EXPECT_EQ(install_dir_key("C:\\ÄPFEL\\ΣΟΦΊΑ"), "c:\\äpfel\\σοφία");
  // Full, not simple, lower-casing: U+0130 becomes i followed by U+0307.
  EXPECT_EQ(install_dir_key("C:\\\xC4\xB0"), "c:\\i\xCC\x87");
}

TEST_F(Migration, ClassifyExaminesEachFolderOnce) {
  // This host tells letter case apart, so both folders exist; the second is still not examined.
  make_install("Games\\One", kMarkerInstalled, kNew);
  make_install("Games\\ONE", kMarkerInstalled, kNew);
  // The caller owns this set and passes it to each call; it is the only memory between them.
  std::unordered_set<std::string> seen;
  EXPECT_TRUE(classify_install_dir(seen, kExpected, win("Games\\One")));
  EXPECT_FALSE(classify_install_dir(seen, kExpected, win("Games\\ONE")));
  // A rejected candidate stays seen too.
  EXPECT_FALSE(classify_install_dir(seen, kExpected, win("Games\\Two")));
  // The folder becomes a real installation only after it was rejected. The next call still says
  // no, because the key decides before the disk is looked at again.
  make_install("Games\\Two", kMarkerInstalled, kNew);
  EXPECT_FALSE(classify_install_dir(seen, kExpected, win("Games\\Two")));
  // Four calls leave two keys, as One and ONE share one and Two was asked for twice.
  EXPECT_EQ(seen, (std::unordered_set<std::string>{"c:\\games\\one", "c:\\games\\two"}));
  // A new set accepts the same folder, which proves that the refusal above came from the memory
  // and not from the folder.
  std::unordered_set<std::string> fresh;
  EXPECT_TRUE(classify_install_dir(fresh, kExpected, win("Games\\Two")));
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Migration, ClassifyRejectsWithoutTouchingTheDisk) {
  std::unordered_set<std::string> seen;
  fault::Plan plan;
  // In turn: a network share, a trailing dot, a trailing space, a path relative to the drive's
  // current folder, a device prefix, a parent step, a relative path and an empty one. The text
  // alone is enough to refuse each.
  for (const char* c : {"\\\\server\\share\\ZUMREK", "C:\\Games\\ZUMREK.", "C:\\Games\\ZUMREK ", "C:Games\\ZUMREK",
                        "\\\\?\\C:\\Games\\ZUMREK", "C:\\Games\\..\\ZUMREK", "relative\\ZUMREK", ""})
    EXPECT_FALSE(classify_install_dir(seen, kExpected, c)) << c;
  // Refused spellings are not remembered, unlike a well-formed path whose folder turns out to hold
  // no installation.
  EXPECT_TRUE(seen.empty());
  for (auto k : {fault::Call::Open, fault::Call::FileInformation, fault::Call::List, fault::Call::Read})
    EXPECT_EQ(plan.calls(k), 0);
}
#endif

TEST_F(Migration, ClassifyAcceptsMarkersAndAcceptedReceiptsOnly) {
  // A known marker is enough by itself, with no launcher file and nothing expected. Without one,
  // the receipt must pass: the older launcher does so offline too, the offered one only when its
  // size and digest are known. The linked folder holds a valid older installation, so it is
  // refused for being a link.
  const struct {
    const char* name;
    std::function<void(const Migration&)> make;
    std::optional<ExpectedLauncher> expected;
    bool accepted;
  } cases[] = {
      {"marker Installed", [](const Migration& t) { t.make_install(kDir, kMarkerInstalled, std::nullopt); },
       std::nullopt, true},
      {"marker RestorePending", [](const Migration& t) { t.make_install(kDir, kMarkerRestorePending, std::nullopt); },
       std::nullopt, true},
      {"unknown marker", [](const Migration& t) { t.make_install(kDir, "x", kNew); }, kExpected, false},
      {"older installation offline", [](const Migration& t) { t.make_old_install(kDir); }, std::nullopt, true},
      {"receipt of the offered launcher",
       [](const Migration& t) {
         t.write(t.at("Zumrek.exe"), kNew);
         t.receipt(
             testkit::receipt_json(2, "2.0.0", std::string(64, 'e'), {{"Zumrek.exe", kNew.size(), kExpected.sha256}}));
       },
       kExpected, true},
      {"receipt of the offered launcher, offline",
       [](const Migration& t) {
         t.write(t.at("Zumrek.exe"), kNew);
         t.receipt(
             testkit::receipt_json(2, "2.0.0", std::string(64, 'e'), {{"Zumrek.exe", kNew.size(), kExpected.sha256}}));
       },
       std::nullopt, false},
      {"empty folder", [](const Migration& t) { fs::create_directories(t.host(kDir)); }, kExpected, false},
      {"missing folder", [](const Migration&) {}, kExpected, false},
      {"folder is a link",
       [](const Migration& t) {
         t.make_old_install("Games\\Real");
         fs::create_directory_symlink(t.host("Games\\Real"), t.host(kDir));
       },
       kExpected, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host("Games"));
    // The parent always exists, so the missing-folder case lacks the last folder only.
    fs::create_directories(host("Games"));
    c.make(*this);
    // Every case uses the same path, so a set kept from the case before would reject it
    // unexamined.
    std::unordered_set<std::string> seen;
    EXPECT_EQ(classify_install_dir(seen, c.expected, win(kDir)), c.accepted);
  }
}

// ---- find_existing_install ----

class FindInstall : public Migration {
 public:
  // Passing std::nullopt in place of the default plays a search made offline.
  std::string find(const std::optional<ExpectedLauncher>& expected = kExpected) const {
    return find_existing_install(win(kLocal), expected);
  }
  std::string roaming(std::string_view rel) const { return std::string(kRoaming) + "\\" + std::string(rel); }
  // APPDATA points at the roaming folder in this world, so this is where the search looks for an
  // older installer's settings.
  void config(std::string_view installer_folder, const std::string& doc) const {
    write(roaming(std::string(installer_folder) + "\\config.json"), doc);
  }
  // JSON needs each backslash doubled: C:\Old is written as C:\\Old. Quotation marks are not
  // escaped, so dir must hold none. The theme key stands for settings that the search has to pass
  // over.
  static std::string install_dir_doc(std::string_view dir) {
    std::string escaped;
    for (char ch : dir) {
      if (ch == '\\') escaped += '\\';
      escaped += ch;
    }
    return "{\"theme\": \"dark\", \"installDir\": \"" + escaped + "\"}";
  }
};

TEST_F(FindInstall, NothingInstalledGivesTheDefaultFolder) {
  EXPECT_EQ(find(), win(kDefault));
  EXPECT_EQ(find(std::nullopt), win(kDefault));
  // The search only names the default folder and must not create it.
  EXPECT_FALSE(fs::exists(host(kDefault)));
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(FindInstall, MarkedDefaultFolderIsChosenWithoutReadingTheOlderInstallersSettings) {
  make_install(kDefault, kMarkerInstalled, kNew);
  make_old_install("Old\\Zumrek");
  config("zumrek-installer", install_dir_doc(win("Old\\Zumrek")));
  // Declared outside the block so that the first plan is gone before the second begins, while its
  // count lives on.
  int opens_with_config;
  {
    fault::Plan plan;
    EXPECT_EQ(find(), win(kDefault));
    opens_with_config = plan.calls(fault::Call::Open);
  }
  // Without APPDATA the settings cannot be found. If the first search had opened them, its count
  // of opens would be higher than the count of this one.
  testkit::EnvVar no_appdata("APPDATA", nullptr);
  fault::Plan plan;
  EXPECT_EQ(find(), win(kDefault));
  EXPECT_EQ(plan.calls(fault::Call::Open), opens_with_config);
}
#endif

TEST_F(FindInstall, CandidatesInTheirOrder) {
  // Every source names a folder that holds an installation; each one in turn is taken away.
  make_old_install("Old\\First");
  make_old_install("Old\\Second");
  config("zumrek-installer", install_dir_doc(win("Old\\First")));
  config("Zumrek Installer", install_dir_doc(win("Old\\Second")));
  make_install("Registered\\ZUMREK", kMarkerInstalled, kNew);
  // The registration names the executable, and the search is expected to answer with the folder
  // that holds it.
  ASSERT_TRUE(register_url_protocol(win("Registered\\ZUMREK\\Zumrek.exe")));
  make_install(std::string(kLocal) + "\\Zumrek", kMarkerInstalled, kNew);
  // A pending restore marks the folder as this program's just as well, so it still comes first.
  make_install(kDefault, kMarkerRestorePending, kNew);

  // The order shown is: default folder, settings in zumrek-installer, settings in Zumrek
  // Installer, the registered protocol, then Zumrek under the local folder. The settings files
  // stay in place throughout, so a source that names a removed folder is passed over without
  // ending the search.
  EXPECT_EQ(find(), win(kDefault));
  fs::remove_all(host(kDefault));
  EXPECT_EQ(find(), win("Old\\First"));
  fs::remove_all(host("Old\\First"));
  EXPECT_EQ(find(), win("Old\\Second"));
  fs::remove_all(host("Old\\Second"));
  EXPECT_EQ(find(), win("Registered\\ZUMREK"));
  // Only the marker goes; the launcher and the registration stay. An executable with neither
  // marker nor receipt does not make a folder an installation.
  fs::remove(host("Registered\\ZUMREK\\.zumrek-desktop"));
  EXPECT_EQ(find(), win(std::string(kLocal) + "\\Zumrek"));
  fs::remove_all(host(std::string(kLocal) + "\\Zumrek"));
  // With every candidate gone the default folder is the answer again, this time as the place for a
  // new install, not as one that was found.
  EXPECT_EQ(find(), win(kDefault));
}

TEST_F(FindInstall, OlderInstallersSettingsThatGiveNoCandidate) {
  // This installation exists in every case, so a search that returns the default folder must have
  // rejected the settings or the path in them.
  make_old_install("Old\\Zumrek");
  const std::string good = install_dir_doc(win("Old\\Zumrek"));
  const struct {
    const char* name;
    // The link cases put sound settings in another folder and link to them, so following the link
    // would find the installation. The oversized one is valid JSON padded with spaces, so only its
    // size stands against it.
    std::function<void(const FindInstall&)> make;
  } cases[] = {
      {"installDir a number", [](const FindInstall& t) { t.config("zumrek-installer", R"({"installDir": 5})"); }},
      {"installDir null", [](const FindInstall& t) { t.config("zumrek-installer", R"({"installDir": null})"); }},
      {"no installDir",
       [](const FindInstall& t) { t.config("zumrek-installer", R"({"InstallDir": "C:\\Old\\Zumrek"})"); }},
      {"an array", [&](const FindInstall& t) { t.config("zumrek-installer", "[" + good + "]"); }},
      {"not JSON", [](const FindInstall& t) { t.config("zumrek-installer", "installDir=C:\\Old\\Zumrek"); }},
      {"over 1 MiB",
       [&](const FindInstall& t) { t.config("zumrek-installer", good + std::string(kInstallFileLimit, ' ')); }},
      {"settings folder is a junction",
       [&](const FindInstall& t) {
         t.config("elsewhere", good);
         fs::create_directory_symlink(t.host(t.roaming("elsewhere")), t.host(t.roaming("zumrek-installer")));
       }},
      {"settings file is a link",
       [&](const FindInstall& t) {
         t.config("elsewhere", good);
         fs::create_directories(t.host(t.roaming("zumrek-installer")));
         fs::create_symlink(t.host(t.roaming("elsewhere\\config.json")),
                            t.host(t.roaming("zumrek-installer\\config.json")));
       }},
      {"a network share",
       [](const FindInstall& t) { t.config("zumrek-installer", install_dir_doc("\\\\server\\share\\Zumrek")); }},
      {"a trailing dot",
       [&](const FindInstall& t) { t.config("zumrek-installer", install_dir_doc(t.win("Old\\Zumrek."))); }},
      {"a relative path", [](const FindInstall& t) { t.config("zumrek-installer", install_dir_doc("Old\\Zumrek")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the settings of the case before, links included; a link is deleted without its
    // target being followed.
    fs::remove_all(host(kRoaming));
    c.make(*this);
    EXPECT_EQ(find(), win(kDefault));
  }
  // The same folder once the settings are sound, and just under the limit.
  fs::remove_all(host(kRoaming));
  // The padding makes the document exactly kInstallFileLimit bytes long, the largest size that is
  // still read.
  config("zumrek-installer", good + std::string(kInstallFileLimit - good.size(), ' '));
  EXPECT_EQ(find(), win("Old\\Zumrek"));
  // The same sound settings lead nowhere once APPDATA is gone, so the search has no other way to
  // find them.
  testkit::EnvVar no_appdata("APPDATA", nullptr);
  EXPECT_EQ(find(), win(kDefault));
}

TEST_F(FindInstall, CandidateDifferingOnlyInLetterCaseIsExaminedOnce) {
  // The default folder is rejected (absent) first; the same path in other letters, where this
  // host does hold an installation, is then not looked at.
  const std::string lower = std::string(kLocal) + "\\programs\\zumrek";
  make_old_install(lower);
  std::string other = win(lower);
  config("zumrek-installer", install_dir_doc(other));
  EXPECT_EQ(find(), win(kDefault));
  // One more character gives a different key, and the folder is found. This shows that the
  // settings were read in the first part as well, and that the equal key alone hid the other
  // folder.
  config("zumrek-installer", install_dir_doc(win(std::string(kLocal) + "\\programs\\zumrek2")));
  make_old_install(std::string(kLocal) + "\\programs\\zumrek2");
  EXPECT_EQ(find(), win(std::string(kLocal) + "\\programs\\zumrek2"));
}

TEST_F(FindInstall, OfflineOnlyTheOlderLauncherIsTakenFromAReceipt) {
  write("Old\\Zumrek\\Zumrek.exe", kNew);
  write("Old\\Zumrek\\.launcher-install.json",
        testkit::receipt_json(2, "2.0.0", std::string(64, 'e'), {{"Zumrek.exe", kNew.size(), kExpected.sha256}}));
  config("zumrek-installer", install_dir_doc(win("Old\\Zumrek")));
  // The receipt names the offered launcher, so it is accepted only while that launcher's size and
  // digest are at hand; offline the same folder is passed over.
  EXPECT_EQ(find(kExpected), win("Old\\Zumrek"));
  EXPECT_EQ(find(std::nullopt), win(kDefault));
  fs::remove_all(host("Old"));
  make_old_install("Old\\Zumrek");
  // The older launcher is recognised without an expected launcher, so this installation can still
  // be taken over when nothing could be fetched.
  EXPECT_EQ(find(std::nullopt), win("Old\\Zumrek"));
}

}  // namespace
}  // namespace zumrek::world
