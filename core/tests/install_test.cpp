#include "zumrek/core/install/install.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "install_world.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/install/migration.h"
#include "zumrek/os/fault.h"

namespace zumrek::world {
namespace {

constexpr const char* kPlaceFailed = "Не удалось установить файл. Закройте лаунчер и повторите.";
constexpr const char* kRollbackFailed = "Не удалось откатить маркер установки.";

const Bytes kV15 = launcher_image(VersionQuad{1, 5, 0, 0});

class Install : public InstallWorld {
 public:
  Result<void> install(const Bytes& image, std::string_view rel = kDir) { return install_launcher(win(rel), image); }
  std::optional<std::string> exe(std::string_view rel = kDir) const { return read(std::string(rel) + "\\Zumrek.exe"); }
  std::optional<std::string> marker(std::string_view rel = kDir) const {
    return read(std::string(rel) + "\\.zumrek-desktop");
  }
  // Neither a temporary file nor the lock stays behind.
  void expect_no_leftovers(std::string_view rel = kDir) const {
    if (!fs::exists(host(rel))) return;
    for (const std::string& n : names(rel)) {
      EXPECT_NE(n.rfind(".tmp", 0), 0u) << n;
      EXPECT_NE(n, ".zumrek-install.lock");
    }
  }
};

TEST_F(Install, NewFolderIsCreatedAndMarkedBeforeTheLauncherArrives) {
  ASSERT_TRUE(install(kV15, "A\\B\\ZUMREK"));
  EXPECT_EQ(names("A\\B\\ZUMREK"), (std::vector<std::string>{".zumrek-desktop", "Zumrek.exe"}));
  EXPECT_EQ(marker("A\\B\\ZUMREK"), kMarkerInstalled);
  EXPECT_EQ(exe("A\\B\\ZUMREK"), text(kV15));
#ifdef ZUMREK_FAULT_SEAM
  // The marker is the first file put in place: when that rename fails, no launcher arrives.
  fault::Plan plan;
  plan.fail(fault::Call::Move, 1, os::ERROR_ACCESS_DENIED);
  auto r = install(kV15, "A\\C");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().sys_cause(), nullptr);
  EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_ACCESS_DENIED);
  EXPECT_EQ(names("A\\C"), std::vector<std::string>{});
#endif
}

TEST_F(Install, EmptyFolderIsTakenAndForeignContentIsRefused) {
  fs::create_directories(host("Empty"));
  ASSERT_TRUE(install(kV15, "Empty"));
  EXPECT_EQ(marker("Empty"), kMarkerInstalled);
  expect_no_leftovers("Empty");

  const struct {
    const char* name;
    std::function<void(const Install&)> make;
    const char* cause;
  } refused[] = {
      {"a text file", [](const Install& t) { t.write("Busy\\notes.txt", "mine"); }, "Нет файла установки."},
      {"an empty subfolder", [](const Install& t) { fs::create_directories(t.host("Busy\\sub")); },
       "Нет файла установки."},
      {"a hidden entry", [](const Install& t) { t.write("Busy\\.hidden", ""); }, "Нет файла установки."},
      {"an entry whose name has no Windows form",
       [](const Install& t) {
         fs::create_directories(t.host("Busy"));
         std::ofstream(t.host("Busy") / "back\\slash") << "x";
       },
       "Нет файла установки."},
      {"a receipt of an unknown launcher",
       [](const Install& t) {
         t.write("Busy\\Zumrek.exe", kV15);
         t.write(
             "Busy\\.launcher-install.json",
             testkit::receipt_json(2, "1.2.0", std::string(64, 'a'), {{"Zumrek.exe", kV15.size(), sha256_hex(kV15)}}));
       },
       "Неизвестная версия ZUMREK."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host("Busy"));
    c.make(*this);
    const auto before = snapshot("Busy");
    auto r = install(launcher_image(VersionQuad{1, 6, 0, 0}), "Busy");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kFolderTaken);
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->message(), c.cause);
    EXPECT_EQ(snapshot("Busy"), before);
  }
}

TEST_F(Install, OlderLauncherFolderIsTakenOverWithABackup) {
  make_old_install(kDir);
  // Once the receipt passes, no other entry is looked at, not even one this host cannot name.
  std::ofstream(host(kDir) / "back\\slash") << "x";
  const Bytes image = launcher_image(VersionQuad{2, 0, 0, 0});
  ASSERT_TRUE(install(image));
  EXPECT_EQ(marker(), kMarkerRestorePending);
  EXPECT_EQ(exe(), text(image));
  EXPECT_EQ(read("Games\\ZUMREK\\.zumrek-electron-1.0.75.exe"), text(testkit::old_launcher_image()));
  EXPECT_EQ(read("Games\\ZUMREK\\.launcher-install.json"), testkit::old_receipt_json());
  EXPECT_EQ(read("Games\\ZUMREK\\resources\\app.asar"), "app");
  EXPECT_TRUE(fs::exists(host(kDir) / "back\\slash"));
  expect_no_leftovers();

  // An update keeps the pending restore and the backup.
  const Bytes next = launcher_image(VersionQuad{2, 1, 0, 0});
  ASSERT_TRUE(install(next));
  EXPECT_EQ(marker(), kMarkerRestorePending);
  EXPECT_EQ(exe(), text(next));
  EXPECT_EQ(read("Games\\ZUMREK\\.zumrek-electron-1.0.75.exe"), text(testkit::old_launcher_image()));
}

TEST_F(Install, BackupErrorsReachTheCallerUnchangedAndLeaveNoMarker) {
  make_old_install(kDir);
  write("Games\\ZUMREK\\.zumrek-electron-1.0.75.exe", "somebody's file");
  auto r = install(kV15);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Файл резервной копии уже занят.");
  EXPECT_EQ(marker(), std::nullopt);
  EXPECT_EQ(exe(), text(testkit::old_launcher_image()));
  expect_no_leftovers();
}

TEST_F(Install, ReceiptOfTheVeryLauncherBeingInstalledGetsThePlainMarker) {
  write("Games\\ZUMREK\\Zumrek.exe", kV15);
  write("Games\\ZUMREK\\.launcher-install.json",
        testkit::receipt_json(2, "1.5.0", std::string(64, 'b'), {{"Zumrek.exe", kV15.size(), sha256_hex(kV15)}}));
  ASSERT_TRUE(install(kV15));
  EXPECT_EQ(marker(), kMarkerInstalled);
  EXPECT_FALSE(fs::exists(host("Games\\ZUMREK\\.zumrek-electron-1.0.75.exe")));
  EXPECT_EQ(exe(), text(kV15));
}

TEST_F(Install, VersionsAreComparedPartByPart) {
  const std::optional<VersionQuad> none;
  const struct {
    std::optional<VersionQuad> installed, offered;
    const char* error;  // null: installed
  } cases[] = {
      {VersionQuad{1, 5, 0, 0}, VersionQuad{1, 5, 0, 0}, nullptr},  // repair
      {VersionQuad{1, 5, 0, 0}, VersionQuad{1, 4, 0, 0}, "Уже установлена более новая версия ZUMREK."},
      {VersionQuad{1, 9, 0, 0}, VersionQuad{1, 10, 0, 0}, nullptr},
      {VersionQuad{1, 5, 0, 2}, VersionQuad{1, 5, 0, 1}, "Уже установлена более новая версия ZUMREK."},
      {VersionQuad{1, 5, 3, 0}, VersionQuad{1, 6, 0, 0}, nullptr},
      {none, VersionQuad{1, 0, 0, 0}, nullptr},  // no version resource: no check
      {none, none, nullptr},
      {VersionQuad{1, 5, 0, 0}, none, "Не удалось определить версию обновления."},
  };
  for (const auto& t : cases) {
    const Bytes installed = launcher_image(t.installed);
    // Distinct bytes even for equal versions, so a replacement shows.
    Bytes offered = launcher_image(t.offered);
    offered.push_back(0x5a);
    SCOPED_TRACE(::testing::Message() << "case " << (&t - cases));
    fs::remove_all(host(kDir));
    make_install(kDir, kMarkerInstalled, installed);
    const auto before = snapshot(kDir);
    auto r = install(offered);
    if (t.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), t.error);
      EXPECT_EQ(snapshot(kDir), before);
    } else {
      ASSERT_TRUE(r) << r.error().describe();
      EXPECT_EQ(exe(), text(offered));
      EXPECT_EQ(marker(), kMarkerInstalled);
    }
    expect_no_leftovers();
  }
}

TEST_F(Install, MissingLauncherIsPutBackAndTheMarkerKept) {
  for (std::string_view m : {kMarkerInstalled, kMarkerRestorePending}) {
    fs::remove_all(host(kDir));
    make_install(kDir, m, std::nullopt);
    ASSERT_TRUE(install(kV15));
    EXPECT_EQ(marker(), m);
    EXPECT_EQ(exe(), text(kV15));
    expect_no_leftovers();
  }
}

TEST_F(Install, SecondInstallerIsKeptOutByTheFolderLock) {
  make_install(kDir, kMarkerInstalled, kV15);
  auto held = take_install_lock(win(kDir));
  ASSERT_TRUE(held);
  const auto before = snapshot(kDir);
  auto r = install(launcher_image(VersionQuad{1, 6, 0, 0}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Папка занята. Закройте другие окна установщика и повторите.");
  EXPECT_EQ(snapshot(kDir), before);
}

TEST_F(Install, EmptyImageTouchesNothing) {
#ifdef ZUMREK_FAULT_SEAM
  fault::Plan plan;
#endif
  auto r = install({}, "New\\ZUMREK");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Лаунчер не получен.");
  EXPECT_FALSE(fs::exists(host("New")));
#ifdef ZUMREK_FAULT_SEAM
  for (auto k : {fault::Call::Open, fault::Call::CreateDirectory, fault::Call::FileInformation})
    EXPECT_EQ(plan.calls(k), 0);
#endif
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Install, ChangesBetweenTheFirstLookAndTheLockAreCaught) {
  const struct {
    const char* name;
    bool marked_before;
    std::function<void(const Install&)> change;
    const char* error;
  } cases[] = {
      {"a marker appears", false, [](const Install& t) { t.write("Games\\ZUMREK\\.zumrek-desktop", kMarkerInstalled); },
       "Состояние установки изменилось. Повторите попытку."},
      {"the marker vanishes", true, [](const Install& t) { fs::remove(t.host("Games\\ZUMREK\\.zumrek-desktop")); },
       "Состояние установки изменилось. Повторите попытку."},
      {"a launcher appears in the empty folder", false,
       [](const Install& t) { t.write("Games\\ZUMREK\\Zumrek.exe", kV15); }, "Папка занята другой установкой."},
      {"the marker becomes unreadable", true, [](const Install& t) { t.write("Games\\ZUMREK\\.zumrek-desktop", "?"); },
       "Неизвестный формат установки ZUMREK."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host(kDir));
    fs::create_directories(host(kDir));
    if (c.marked_before) make_install(kDir, kMarkerInstalled, kV15);
    fault::Plan plan;
    plan.at("install_launcher.before_lock", [&] { c.change(*this); });
    auto r = install(launcher_image(VersionQuad{1, 6, 0, 0}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    expect_no_leftovers();
  }
}
#endif

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Install, AChangeBetweenTheTwoMarkedStatesIsNoChange) {
  const struct {
    std::string_view before, after;
  } cases[] = {{kMarkerInstalled, kMarkerRestorePending}, {kMarkerRestorePending, kMarkerInstalled}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + "-> " + std::string(c.after));
    fs::remove_all(host(kDir));
    make_install(kDir, c.before, kV15);
    fault::Plan plan;
    plan.at("install_launcher.before_lock", [&] { write("Games\\ZUMREK\\.zumrek-desktop", c.after); });
    const Bytes image = launcher_image(VersionQuad{1, 6, 0, 0});
    auto r = install(image);
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(exe(), text(image));
    EXPECT_EQ(marker(), c.after);  // left exactly as it is
    expect_no_leftovers();
  }
}

// A name that appears once the lock is taken, while the image is being written, is never
// overwritten: neither a marker nor a launcher.
TEST_F(Install, NamesThatAppearAfterTheLockAreNeverOverwritten) {
  const struct {
    const char* name;
    bool marked;  // an installed folder without its launcher, else an empty folder
    const char* appears;
    const char* error;  // null: the system error of the rename itself
    std::vector<std::string> left;
  } cases[] = {
      {"a marker", false, ".zumrek-desktop", nullptr, {".zumrek-desktop"}},
      {"a launcher in the empty folder", false, "Zumrek.exe", kPlaceFailed, {"Zumrek.exe"}},
      {"a launcher in the marked folder", true, "Zumrek.exe", kPlaceFailed, {".zumrek-desktop", "Zumrek.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host(kDir));
    fs::create_directories(host(kDir));
    if (c.marked) make_install(kDir, kMarkerInstalled, std::nullopt);
    const std::string appeared = std::string(kDir) + "\\" + c.appears;
    fault::Plan plan;
    // The first verified file written is the image's.
    bool done = false;
    plan.at("write_verified_temp.before_reopen", [&] {
      if (!std::exchange(done, true)) write(appeared, "somebody else's");
    });
    auto r = install(kV15);
    ASSERT_FALSE(r);
    if (c.error) {
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      EXPECT_EQ(r.error().message(), r.error().sys_cause() ? r.error().sys_cause()->text : "no system error");
    }
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_TRUE(r.error().sys_cause()->code == os::ERROR_ALREADY_EXISTS ||
                r.error().sys_cause()->code == os::ERROR_FILE_EXISTS)
        << r.error().describe();
    EXPECT_EQ(read(appeared), "somebody else's");
    EXPECT_EQ(names(kDir), c.left);
  }
}

TEST_F(Install, OneFailedCallEndsTheInstallAndChangesNothing) {
  const struct {
    const char* name;
    std::function<void(const Install&)> make;
    fault::Call call;
    std::uint32_t code;
    const char* error;  // null: the system error itself
  } cases[] = {
      // A listing that fails is no empty folder, whatever the folder holds.
      {"the listing fails", [](const Install& t) { t.write("Games\\ZUMREK\\notes.txt", "mine"); }, fault::Call::List,
       os::ERROR_ACCESS_DENIED, nullptr},
      {"the image cannot be written", [](const Install& t) { t.make_install(kDir, kMarkerInstalled, kV15); },
       fault::Call::Write, os::ERROR_DISK_FULL, "Не удалось записать лаунчер."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host(kDir));
    c.make(*this);
    const auto before = snapshot(kDir);
    Result<void> r;
    {
      fault::Plan plan;
      plan.fail(c.call, 1, c.code);
      r = install(launcher_image(VersionQuad{1, 6, 0, 0}));
    }
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().sys_cause(), nullptr);
    EXPECT_EQ(r.error().sys_cause()->code, c.code);
    EXPECT_EQ(r.error().message(), c.error ? c.error : r.error().sys_cause()->text);
    EXPECT_EQ(snapshot(kDir), before);
    expect_no_leftovers();
  }
}
#endif

TEST_F(Install, ATakeoverChecksTheVersionToo) {
  // The older launcher is 1.0.75.0: an image older than it is refused like over any launcher.
  make_old_install(kDir);
  const auto before = snapshot(kDir);
  auto r = install(launcher_image(VersionQuad{1, 0, 74, 0}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Уже установлена более новая версия ZUMREK.");
  EXPECT_EQ(snapshot(kDir), before);
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Install, FailedRenameRemovesTheNewMarker) {
  fs::create_directories(host(kDir));
  fault::Plan plan;
  plan.fail(fault::Call::Move, 2, os::ERROR_SHARING_VIOLATION);  // the launcher's, after the marker's
  auto r = install(kV15);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kPlaceFailed);
  ASSERT_NE(r.error().sys_cause(), nullptr);
  EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_SHARING_VIOLATION);
  EXPECT_EQ(names(kDir), std::vector<std::string>{});
}
#endif

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Install, FailedRenameKeepsAMarkerThatWasThere) {
  make_install(kDir, kMarkerRestorePending, kV15);
  const auto before = snapshot(kDir);
  fault::Plan plan;
  plan.fail(fault::Call::Move, 1, os::ERROR_SHARING_VIOLATION);
  auto r = install(launcher_image(VersionQuad{1, 6, 0, 0}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kPlaceFailed);
  EXPECT_EQ(snapshot(kDir), before);
}
#endif

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Install, FailedRollbackIsReportedWithItsOwnCause) {
  fs::create_directories(host(kDir));
  fault::Plan plan;
  plan.fail(fault::Call::Move, 2, os::ERROR_SHARING_VIOLATION);
  plan.fail(fault::Call::Delete, 1, os::ERROR_ACCESS_DENIED);  // the marker's removal
  auto r = install(kV15);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kRollbackFailed);
  ASSERT_NE(r.error().sys_cause(), nullptr);
  EXPECT_EQ(r.error().sys_cause()->code, os::ERROR_ACCESS_DENIED);
  // The marker stays; the launcher's temporary file is still deleted.
  EXPECT_EQ(names(kDir), std::vector<std::string>{".zumrek-desktop"});
  EXPECT_EQ(marker(), kMarkerInstalled);
}
#endif

#ifdef ZUMREK_FAULT_SEAM
// ---- interruption at every disk operation ----

struct Scenario {
  const char* name;
  std::function<void(const Install&)> make;
  std::optional<std::string> marker_after;  // the marker of a successful install
};

class InstallInterrupted : public Install {
 protected:
  const Bytes image_ = launcher_image(VersionQuad{1, 6, 0, 0});

  struct State {
    std::optional<std::string> exe, marker, backup;
  };
  State state() const { return {exe(), marker(), read(std::string(kDir) + "\\.zumrek-electron-1.0.75.exe")}; }

  void check(const Scenario& s, const State& before, const Result<void>& r, const std::string& trace) {
    SCOPED_TRACE(trace);
    const State after = state();
    expect_no_leftovers();
    // Zumrek.exe is the old file or the new one, whole, never anything between.
    EXPECT_TRUE(after.exe == before.exe || after.exe == text(image_)) << "launcher torn";
    if (r) {
      EXPECT_EQ(after.exe, text(image_));
      EXPECT_EQ(after.marker, s.marker_after);
    } else {
      // One failure: the marker is the one the folder had (the rollback itself did not fail).
      EXPECT_EQ(after.marker, before.marker) << r.error().describe();
      EXPECT_EQ(after.exe, before.exe) << r.error().describe();
    }
    // A backup is the genuine older launcher or nothing new.
    if (after.backup != before.backup) {
      EXPECT_EQ(after.backup, text(testkit::old_launcher_image()));
    }
    // Other files of the folder are never touched.
    if (fs::exists(host(std::string(kDir) + "\\resources"))) {
      EXPECT_EQ(read(std::string(kDir) + "\\resources\\app.asar"), "app");
    }
    // Whatever the interrupted install left, the next install and a removal after it succeed.
    expect_install_and_removal_recover(kDir, image_);
  }
};

TEST_F(InstallInterrupted, EveryDiskOperationMayFailAndTheFolderStaysWhole) {
  const std::vector<Scenario> scenarios = {
      {"new folder", [](const Install&) {}, std::string(kMarkerInstalled)},
      {"empty folder", [](const Install& t) { fs::create_directories(t.host(kDir)); }, std::string(kMarkerInstalled)},
      {"update", [](const Install& t) { t.make_install(kDir, kMarkerInstalled, kV15); }, std::string(kMarkerInstalled)},
      {"repair of a missing launcher", [](const Install& t) { t.make_install(kDir, kMarkerInstalled, std::nullopt); },
       std::string(kMarkerInstalled)},
      {"update of a taken-over folder",
       [](const Install& t) {
         t.make_old_install(kDir);
         t.make_install(kDir, kMarkerRestorePending, kV15);
         t.write(std::string(kDir) + "\\.zumrek-electron-1.0.75.exe", testkit::old_launcher_image());
       },
       std::string(kMarkerRestorePending)},
      {"takeover of the older launcher", [](const Install& t) { t.make_old_install(kDir); },
       std::string(kMarkerRestorePending)},
  };
  const fault::Call kinds[] = {fault::Call::Open,
                               fault::Call::Read,
                               fault::Call::Write,
                               fault::Call::Flush,
                               fault::Call::FileInformation,
                               fault::Call::CreateDirectory,
                               fault::Call::List,
                               fault::Call::Move,
                               fault::Call::Delete,
                               fault::Call::Lock,
                               fault::Call::RemoveDirectory};
  const std::uint32_t codes[] = {os::ERROR_ACCESS_DENIED, os::ERROR_DISK_FULL,      os::ERROR_SHARING_VIOLATION,
                                 os::ERROR_WRITE_FAULT,   os::ERROR_FILE_NOT_FOUND, os::ERROR_PATH_NOT_FOUND};
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  int runs = 0, failed = 0;
  for (const Scenario& s : scenarios) {
    // A run without faults counts the operations of each kind.
    fs::remove_all(host("Games"));
    s.make(*this);
    std::vector<int> counts;
    {
      fault::Plan plan;
      ASSERT_TRUE(install(image_)) << s.name;
      for (auto k : kinds) counts.push_back(plan.calls(k));
    }
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
      for (int n = 1; n <= counts[k]; ++n) {
        fs::remove_all(host("Games"));
        s.make(*this);
        const State before = state();
        const std::uint32_t code = codes[random() % std::size(codes)];
        Result<void> r;
        {
          fault::Plan plan;
          plan.fail(kinds[k], n, code);
          r = install(image_);
        }
        check(s, before, r,
              std::string(s.name) + ": call " + std::to_string(n) + " of kind " + std::to_string(int(kinds[k])) +
                  " fails with " + std::to_string(code));
        ++runs;
        failed += !r;
        if (HasFatalFailure()) return;
      }
    }
  }
  // Most injected failures end the install; some (a version that cannot be read) need not.
  EXPECT_GT(runs, 60);
  EXPECT_GT(failed, runs / 2);
  std::printf("%d interrupted installs, %d of them failed\n", runs, failed);
}

#endif

}  // namespace
}  // namespace zumrek::world
