/*
 * Runs uninstall_launcher on folders built by the InstallWorld fixture and checks both the
 * returned Result and what is left on disk. A test lays out an installation under kDir, calls
 * remove(), then compares file names, contents or a whole snapshot with what it expects. The table
 * tests share one fixture object, so they wipe the Games folder before laying out the next case.
 * Tests that need a system call to fail, or the folder to change midway, use fault::Plan and are
 * built only with ZUMREK_FAULT_SEAM.
 */
#include "zumrek/core/install/uninstall.h"

#include <gtest/gtest.h>

#include "install_world.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/install/install.h"
#include "zumrek/core/install/migration.h"
#include "zumrek/os/fault.h"

namespace zumrek::world {
namespace {

const Bytes kV12 = launcher_image(VersionQuad{1, 2, 0, 0});

// The helpers are public because the case lambdas below call at() through a plain Uninstall
// reference, which protected access would not allow from the derived test class.
class Uninstall : public InstallWorld {
 public:
  Result<void> remove(std::string_view rel = kDir) { return uninstall_launcher(win(rel)); }
  // Joins with a backslash: at("saves\\mine.txt") is kDir followed by \saves\mine.txt. The result
  // still has to go through host() before an fs call can use it.
  std::string at(std::string_view name) const { return std::string(kDir) + "\\" + std::string(name); }
};

TEST_F(Uninstall, MissingFolderIsSuccessAndNothingAppears) {
  ASSERT_TRUE(remove());
  // The parent is checked rather than kDir, so a folder or lock file created on the way would be
  // noticed too.
  EXPECT_FALSE(fs::exists(host("Games")));
}

TEST_F(Uninstall, UnmarkedFolderIsNotOurs) {
  make_old_install(kDir);
  const auto before = snapshot(kDir);
  auto r = remove();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Эта папка не принадлежит ZUMREK.");
  // Equal snapshots show that the refusal comes before anything in the folder is touched.
  EXPECT_EQ(snapshot(kDir), before);
}

TEST_F(Uninstall, LauncherAndMarkerGoAndTheFolderOnlyWhenEmpty) {
  const struct {
    const char* name;
    bool with_exe, with_user_file;
  } cases[] = {{"launcher only", true, false}, {"user's file kept", true, true}, {"no launcher", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host("Games"));
    // Without an executable only the marker is there to delete, and that removal must succeed as
    // well.
    make_install(kDir, kMarkerInstalled, c.with_exe ? std::optional(kV12) : std::nullopt);
    if (c.with_user_file) write(at("saves\\mine.txt"), "mine");
    ASSERT_TRUE(remove());
    if (c.with_user_file) {
      // Only the top level is listed: the launcher and the marker are gone, while the subfolder
      // stays with its file, so removal must not be recursive.
      EXPECT_EQ(names(kDir), std::vector<std::string>{"saves"});
      EXPECT_EQ(read(at("saves\\mine.txt")), "mine");
    } else {
      EXPECT_FALSE(fs::exists(host(kDir)));
      EXPECT_TRUE(fs::exists(host("Games")));
    }
  }
}

#ifdef ZUMREK_FAULT_SEAM
// The launcher is deleted before the marker. When the first deletion fails the marker is still
// there, and the second remove() can recognise the folder and finish the job.
TEST_F(Uninstall, RunningLauncherKeepsTheMarkerForALaterRemoval) {
  make_install(kDir, kMarkerInstalled, kV12);
  {
    // The plan lives in its own block so that the later remove() runs without the injected
    // failure.
    fault::Plan plan;
    plan.fail(fault::Call::Delete, 1, os::ERROR_ACCESS_DENIED);
    auto r = remove();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Закройте лаунчер и повторите удаление.");
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(names(kDir), (std::vector<std::string>{".zumrek-desktop", "Zumrek.exe"}));
  ASSERT_TRUE(remove());
  EXPECT_FALSE(fs::exists(host(kDir)));
}
#endif

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Uninstall, TheMarkerIsReadAgainUnderTheLockAndThatReadingDecides) {
  const std::string old = text(testkit::old_launcher_image());
  // Which launcher a file is, so that a failure names it instead of printing its bytes.
  const auto which = [&](const std::optional<std::string>& bytes) -> std::string {
    if (!bytes) return "none";
    return *bytes == old ? "1.0.75" : *bytes == text(kV12) ? "1.2" : "other";
  };
  const struct {
    const char* name;
    // An empty `after` means that the marker file is deleted, not that it is written empty.
    std::string_view before, after;  // the marker at the first reading, and once the lock is taken
    const char* error;               // null: removed
    const char* exe;                 // what Zumrek.exe and the backup are afterwards
    const char* backup;
  } cases[] = {
      // Without the check under the lock, the launcher of a folder that is no longer ours would go.
      {"the marker vanishes",
       kMarkerInstalled,
       {},
       "Состояние установки изменилось. Повторите попытку.",
       "1.2",
       "1.0.75"},
      {"a restore became pending", kMarkerInstalled, kMarkerRestorePending, nullptr, "1.0.75", "none"},
      {"the restore is no longer pending", kMarkerRestorePending, kMarkerInstalled, nullptr, "none", "1.0.75"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host("Games"));
    make_old_install(kDir);
    write(at("Zumrek.exe"), kV12);
    write(at(".zumrek-electron-1.0.75.exe"), old);
    write(at(".zumrek-desktop"), c.before);
    fault::Plan plan;
    // The callback runs between the first reading of the marker and the taking of the lock, which
    // is where another process could change the folder.
    plan.at("uninstall_launcher.before_lock", [&] {
      if (c.after.empty())
        fs::remove(host(at(".zumrek-desktop")));
      else
        write(at(".zumrek-desktop"), c.after);
    });
    auto r = remove();
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error().describe();
      EXPECT_FALSE(fs::exists(host(at(".zumrek-desktop"))));
    }
    // With a restore pending under the lock, the backup replaces the launcher: exe "1.0.75",
    // backup "none". With a plain installed marker the launcher is deleted and the backup is left
    // alone: "none" and "1.0.75".
    EXPECT_EQ(which(read(at("Zumrek.exe"))), c.exe);
    EXPECT_EQ(which(read(at(".zumrek-electron-1.0.75.exe"))), c.backup);
    // The lock file must be gone after a refusal as well as after a success.
    EXPECT_FALSE(fs::exists(host(at(".zumrek-install.lock"))));
  }
}

TEST_F(Uninstall, FailuresAfterTheLauncherIsGoneAreTheSystemError) {
  const struct {
    const char* name;
    fault::Call call;
    // Counts calls of the given kind from 1, so Delete with 2 lets the launcher go and stops at
    // the marker.
    int nth;
    std::uint32_t code;
    // A folder that is not empty is no failure, since files of the user may rightly remain in it;
    // access denied on the same call is reported.
    bool fails;
    std::vector<std::string> left;  // what the folder holds afterwards
  } cases[] = {
      // The first deletion is the launcher's, the second the marker's.
      {"the marker cannot be deleted", fault::Call::Delete, 2, os::ERROR_ACCESS_DENIED, true, {".zumrek-desktop"}},
      {"the folder cannot be removed", fault::Call::RemoveDirectory, 1, os::ERROR_ACCESS_DENIED, true, {}},
      {"the folder is not empty", fault::Call::RemoveDirectory, 1, os::ERROR_DIR_NOT_EMPTY, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host("Games"));
    make_install(kDir, kMarkerInstalled, kV12);
    Result<void> r;
    {
      fault::Plan plan;
      plan.fail(c.call, c.nth, c.code);
      r = remove();
    }
    if (c.fails) {
      ASSERT_FALSE(r);
      ASSERT_NE(r.error().sys_cause(), nullptr);
      EXPECT_EQ(r.error().sys_cause()->code, c.code);
      // Here the message is the system's own text; the advice to close the launcher belongs to the
      // failed deletion of the executable.
      EXPECT_EQ(r.error().message(), r.error().sys_cause()->text);
    } else {
      ASSERT_TRUE(r) << r.error().describe();
    }
    EXPECT_EQ(names(kDir), c.left);
  }
}
#endif

TEST_F(Uninstall, PendingRestorePutsTheOlderLauncherBack) {
  const std::string old = text(testkit::old_launcher_image());
  const struct {
    const char* name;
    // With nullopt no backup file is written. The restore then succeeds only if Zumrek.exe already
    // is the older launcher, so that just the marker is left to remove.
    std::optional<std::string> backup;
    std::string exe;
    const char* error;  // null: restored
  } cases[] = {
      {"valid backup", old, text(kV12), nullptr},
      {"no backup, older launcher in place", std::nullopt, old, nullptr},
      {"no backup, another launcher", std::nullopt, text(kV12),
       "Не удалось вернуть предыдущий лаунчер. Закройте ZUMREK и повторите попытку."},
      {"damaged backup", "not the launcher", old,
       "Не удалось вернуть предыдущий лаунчер. Закройте ZUMREK и повторите попытку."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host("Games"));
    make_old_install(kDir);
    write(at("Zumrek.exe"), c.exe);
    write(at(".zumrek-desktop"), kMarkerRestorePending);
    if (c.backup) write(at(".zumrek-electron-1.0.75.exe"), *c.backup);
    const auto before = snapshot(kDir);
    auto r = remove();
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      // The error has two levels: the outer message tells the user what to do, its cause says what
      // is wrong with the backup.
      ASSERT_NE(r.error().cause(), nullptr);
      EXPECT_EQ(r.error().cause()->message(),
                "Резервная копия установки 1.0.75 отсутствует или повреждена. Файлы сохранены.");
      // The marker is part of the snapshot, so after a failure the restore is still pending and
      // can be tried again.
      EXPECT_EQ(snapshot(kDir), before);
      continue;
    }
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(read(at("Zumrek.exe")), old);
    // The marker and the backup are gone, while the older installation's receipt and resources
    // remain.
    EXPECT_EQ(names(kDir), (std::vector<std::string>{".launcher-install.json", "Zumrek.exe", "resources"}));
    EXPECT_EQ(read(at(".launcher-install.json")), testkit::old_receipt_json());
  }
}

TEST_F(Uninstall, TakeOverAndRemovalGiveBackTheOlderInstallation) {
  make_old_install(kDir);
  const auto before = snapshot(kDir);
  ASSERT_TRUE(install_launcher(win(kDir), kV12));
  EXPECT_EQ(installed_launcher_version(win(kDir)), (FileVersion{1, 2, 0, 0}));
  ASSERT_TRUE(remove());
  // Comparing whole snapshots also catches a backup, marker or lock file left behind by either
  // step.
  EXPECT_EQ(snapshot(kDir), before);
  EXPECT_EQ(installed_launcher_version(win(kDir)), (FileVersion{1, 0, 75, 0}));
}

TEST_F(Uninstall, LockHeldByAnotherInstallerRefuses) {
  make_install(kDir, kMarkerInstalled, kV12);
  // Kept in a variable until the test ends, so the lock is still held while remove() runs.
  auto held = take_install_lock(win(kDir));
  ASSERT_TRUE(held);
  auto r = remove();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Папка занята. Закройте другие окна установщика и повторите.");
  EXPECT_TRUE(fs::exists(host(at("Zumrek.exe"))));
}

TEST_F(Uninstall, InstalledVersionComesFromTheExecutable) {
  const struct {
    const char* name;
    std::function<void(const Uninstall&)> make;
    std::optional<FileVersion> version;
  } cases[] = {
      {"marked folder", [](const Uninstall& t) { t.make_install(kDir, kMarkerInstalled, kV12); },
       FileVersion{1, 2, 0, 0}},
      {"marked, launcher without version",
       [](const Uninstall& t) { t.make_install(kDir, kMarkerInstalled, launcher_image(std::nullopt)); }, std::nullopt},
      {"marked, no launcher", [](const Uninstall& t) { t.make_install(kDir, kMarkerInstalled, std::nullopt); },
       std::nullopt},
      {"unmarked older installation", [](const Uninstall& t) { t.make_old_install(kDir); }, FileVersion{1, 0, 75, 0}},
      {"unmarked, receipt of another version",
       [](const Uninstall& t) {
         // The receipt matches the executable in size and hash but names 1.2.0, so an unmarked
         // folder is not recognised by a consistent receipt alone.
         t.write(t.at("Zumrek.exe"), kV12);
         t.write(
             t.at(".launcher-install.json"),
             testkit::receipt_json(2, "1.2.0", std::string(64, 'a'), {{"Zumrek.exe", kV12.size(), sha256_hex(kV12)}}));
       },
       std::nullopt},
      {"unknown marker", [](const Uninstall& t) { t.make_install(kDir, "something else", kV12); }, std::nullopt},
      {"no folder", [](const Uninstall&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host("Games"));
    c.make(*this);
    EXPECT_EQ(installed_launcher_version(win(kDir)), c.version);
  }
}

}  // namespace
}  // namespace zumrek::world
