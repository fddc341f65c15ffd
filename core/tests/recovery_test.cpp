// After a run of this program that was killed at any step: what it left behind (a folder lock
// whose holder is gone, a temporary file) never counts against it, the next install succeeds and
// a removal after it leaves nothing of the program's. The runs are real child processes, stopped
// at a layer call and killed with SIGKILL there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "install_world.h"
#include "testkit/client_folder.h"
#include "testkit/testkit.h"
#include "zumrek/core/base/temp_file.h"
#include "zumrek/core/client/client_update.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/install/install.h"
#include "zumrek/core/install/uninstall.h"
#include "zumrek/os/fault.h"

namespace zumrek::world {
namespace {

const Bytes kV15 = launcher_image(VersionQuad{1, 5, 0, 0});
const Bytes kV16 = launcher_image(VersionQuad{1, 6, 0, 0});

using testkit::ChildEnd;
using testkit::run_killed_child;

class Recovery : public InstallWorld {
 public:
  std::string at(std::string_view name) const { return std::string(kDir) + "\\" + std::string(name); }
  // A child that takes the folder lock, writes a verified temporary file as an install does and
  // dies holding both.
  void killed_holding_the_lock() const {
    const std::string folder = win(kDir);
    ChildEnd e = run_killed_child(
        [&folder] {
          auto lock = take_install_lock(folder);
          auto temp = write_verified_temp(folder, kV16);
          if (lock && temp) ::raise(SIGKILL);
        },
        0);
    ASSERT_EQ(e, ChildEnd::Killed);
  }
  std::size_t temp_files() const {
    std::size_t n = 0;
    for (const std::string& name : names(kDir)) n += name.rfind(".tmp", 0) == 0;
    return n;
  }
};

TEST_F(Recovery, AKilledFirstInstallsLockAndTemporaryFileDoNotRefuseTheNextInstall) {
  fs::create_directories(host(kDir));
  killed_holding_the_lock();
  ASSERT_EQ(temp_files(), 1u);
  ASSERT_TRUE(fs::exists(host(at(".zumrek-install.lock"))));
  auto r = install_launcher(win(kDir), kV16);
  ASSERT_TRUE(r) << r.error().describe();
  // The lock was replaced under the new lock and went with it; the temporary file was removed.
  EXPECT_EQ(names(kDir), (std::vector<std::string>{".zumrek-desktop", "Zumrek.exe"}));
  ASSERT_TRUE(uninstall_launcher(win(kDir)));
  EXPECT_FALSE(fs::exists(host(kDir)));
}

TEST_F(Recovery, AKilledUpdatesTemporaryFileIsRemovedByTheNextInstallOrRemoval) {
  for (bool install_next : {true, false}) {
    SCOPED_TRACE(install_next ? "install next" : "removal next");
    fs::remove_all(host("Games"));
    make_install(kDir, kMarkerInstalled, kV15);
    killed_holding_the_lock();
    ASSERT_EQ(temp_files(), 1u);
    if (install_next) {
      ASSERT_TRUE(install_launcher(win(kDir), kV16));
      EXPECT_EQ(names(kDir), (std::vector<std::string>{".zumrek-desktop", "Zumrek.exe"}));
      EXPECT_EQ(read(at("Zumrek.exe")), text(kV16));
    }
    auto removed = uninstall_launcher(win(kDir));
    ASSERT_TRUE(removed) << removed.error().describe();
    EXPECT_FALSE(fs::exists(host(kDir)));
  }
}

TEST_F(Recovery, AnInstallAfterAKilledRestoreKeepsTheOlderLauncherItWouldReplace) {
  // A removal killed after it put the older launcher back, before it deleted the marker: the
  // marker still says the older launcher is to be put back, and no backup of it is left.
  make_old_install(kDir);
  write(at(".zumrek-desktop"), kMarkerRestorePending);
  auto updated = install_launcher(win(kDir), kV16);
  ASSERT_TRUE(updated) << updated.error().describe();
  EXPECT_EQ(read(at("Zumrek.exe")), text(kV16));
  EXPECT_EQ(read(at(".zumrek-electron-1.0.75.exe")), text(testkit::old_launcher_image()));
  EXPECT_EQ(read(at(".zumrek-desktop")), kMarkerRestorePending);
  auto removed = uninstall_launcher(win(kDir));
  ASSERT_TRUE(removed) << removed.error().describe();
  EXPECT_EQ(read(at("Zumrek.exe")), text(testkit::old_launcher_image()));
  EXPECT_EQ(names(kDir), (std::vector<std::string>{".launcher-install.json", "Zumrek.exe", "resources"}));

  // A launcher that is not the older one is not taken for it: the update goes on without a backup.
  fs::remove_all(host("Games"));
  make_old_install(kDir);
  make_install(kDir, kMarkerRestorePending, kV15);
  ASSERT_TRUE(install_launcher(win(kDir), kV16));
  EXPECT_FALSE(fs::exists(host(at(".zumrek-electron-1.0.75.exe"))));
}

TEST_F(Recovery, OnlyWhatTheProgramItselfLeavesIsPassedOver) {
  struct Row {
    const char* name;
    std::function<void(const Recovery&)> make;
    bool taken;  // the install goes ahead
  };
  const auto file = [](const char* name) { return [name](const Recovery& t) { t.write(t.at(name), "x"); }; };
  // A temporary file this program made, as a killed run leaves it.
  const auto ours = [](const Recovery& t) {
    auto temp = write_temp_file(t.win(kDir), std::span<const std::uint8_t>(kV16));
    ASSERT_TRUE(temp);
    temp->release();
  };
  const Row rows[] = {
      {"a temporary file this program made", ours, true},
      {"a lock file nobody holds", file(".zumrek-install.lock"), true},
      {"both, and two temporary files",
       [&](const Recovery& t) {
         ours(t);
         ours(t);
         t.write(t.at(".zumrek-install.lock"), "");
       },
       true},
      {"a temporary file of the program's form that another program made", file(".tmpAb3dE9"), false},
      {"five characters", file(".tmpAbcde"), false},
      {"seven characters", file(".tmpAbcdefg"), false},
      {"not a letter or digit", file(".tmpAbc-de"), false},
      {"another prefix", file("tmpAbcdef"), false},
      {"a temporary file beside another file",
       [](const Recovery& t) {
         t.write(t.at(".tmpAbcdef"), "");
         t.write(t.at("notes.txt"), "mine");
       },
       false},
      {"a folder of that form", [](const Recovery& t) { fs::create_directories(t.host(t.at(".tmpAbcdef"))); }, false},
      {"a link of that form",
       [](const Recovery& t) {
         t.write("target", "t");
         fs::create_symlink(t.host("target"), t.host(t.at(".tmpAbcdef")));
       },
       false},
      {"a FIFO of that form", [](const Recovery& t) { ::mkfifo(t.host(t.at(".tmpAbcdef")).c_str(), 0666); }, false},
      {"a folder in the lock's place",
       [](const Recovery& t) { fs::create_directories(t.host(t.at(".zumrek-install.lock"))); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(host("Games"));
    fs::create_directories(host(kDir));
    row.make(*this);
    // Names only: a snapshot would read the FIFO.
    const auto before = names(kDir);
    auto r = install_launcher(win(kDir), kV16);
    if (row.taken) {
      ASSERT_TRUE(r) << r.error().describe();
      EXPECT_EQ(names(kDir), (std::vector<std::string>{".zumrek-desktop", "Zumrek.exe"}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), kFolderTaken);
      EXPECT_EQ(names(kDir), before);
    }
  }
}

TEST_F(Recovery, AUsersFileOfTheTemporaryFormOutlivesAnInstallAndARemoval) {
  struct Row {
    const char* name;
    std::function<void(const Recovery&)> make;
  };
  const Row rows[] = {
      {"this program's folder", [](const Recovery& t) { t.make_install(kDir, kMarkerInstalled, kV15); }},
      {"the older launcher's folder, taken over", [](const Recovery& t) { t.make_old_install(kDir); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(host("Games"));
    row.make(*this);
    write(at(".tmp5xYz9Q"), "mine");
    // Beside it, a name no listing can give as text, and a temporary file of this program's:
    // only the last goes, the sweep passing over the others.
    testkit::write_host_file(host(kDir) / "caf\xE9", "mine too");
    auto temp = write_temp_file(win(kDir), std::span<const std::uint8_t>(kV16));
    ASSERT_TRUE(temp);
    const std::string ours_path = temp->release();
    const std::string ours(os::path_file_name(ours_path).value_or(""));
    auto installed = install_launcher(win(kDir), kV16);
    ASSERT_TRUE(installed) << installed.error().describe();
    EXPECT_FALSE(fs::exists(host(at(ours))));
    EXPECT_EQ(read(at(".tmp5xYz9Q")), "mine");
    // Renamed into place, the launcher and the marker are temporary files no more.
    for (const char* name : {"Zumrek.exe", ".zumrek-desktop"}) {
      auto h = os::create_file(win(at(name)), os::FILE_READ_ATTRIBUTES, 0, os::OPEN_EXISTING, 0);
      ASSERT_TRUE(h);
      EXPECT_EQ(os::file_information(*h)->attributes & os::FILE_ATTRIBUTE_TEMPORARY, 0u) << name;
    }

    write(at(".tmpQwErTy"), "mine, after the install");
    auto removed = uninstall_launcher(win(kDir));
    ASSERT_TRUE(removed) << removed.error().describe();
    EXPECT_EQ(read(at(".tmp5xYz9Q")), "mine");
    EXPECT_EQ(read(at(".tmpQwErTy")), "mine, after the install");
    EXPECT_EQ(testkit::read_host_file(host(kDir) / "caf\xE9"), "mine too");
  }
}

TEST_F(Recovery, ALiveLockIsNoLeftover) {
  fs::create_directories(host(kDir));
  const std::string folder = win(kDir);
  // Another installer holds the folder's lock in a live process.
  testkit::HoldingChild other([&folder](const testkit::HoldingChild::Ready& ready) {
    auto lock = take_install_lock(folder);
    ready(lock.has_value());
  });
  ASSERT_TRUE(other.holds());
  write(at(".tmpAbcdef"), "being written");
  auto first = install_launcher(folder, kV16);
  make_install(kDir, kMarkerInstalled, kV15);
  auto update = install_launcher(folder, kV16);
  auto removal = uninstall_launcher(folder);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), kFolderTaken);
  for (const auto* r : {&update, &removal}) {
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().message(), "Папка занята. Закройте другие окна установщика и повторите.");
  }
  // Nothing of the other installer's was touched.
  EXPECT_EQ(read(at(".tmpAbcdef")), "being written");
  EXPECT_EQ(read(at("Zumrek.exe")), text(kV15));
}

TEST_F(Recovery, AKilledClientFolderRemovalIsFinishedByTheNextAndItsTemporaryFilesStay) {
  const fs::path client = host("Local\\client-rc");
  auto version = testkit::client_version("v-0123456789abcdef", "rc", {{"bin/a.dll", "A"}});
  testkit::write_current_client(client, version);
  const std::string folder = win("Local\\client-rc");
  // Killed holding the client folder's lock: its file stays behind.
  ChildEnd e = run_killed_child(
      [&folder] {
        auto lock = take_install_lock(folder);
        if (lock) ::raise(SIGKILL);
      },
      0);
  ASSERT_EQ(e, ChildEnd::Killed);
  ASSERT_TRUE(fs::exists(client / ".zumrek-install.lock"));
  auto removed = client_update::remove_rc_client_folder(folder);
  ASSERT_TRUE(removed) << removed.error().describe();
  EXPECT_FALSE(fs::exists(client));

  // A temporary file in a client folder is no leftover of this program: it keeps its folder.
  testkit::write_client_marker(client, "rc");
  write("Local\\client-rc\\.tmpAbcdef", "the launcher's");
  ASSERT_TRUE(client_update::remove_rc_client_folder(folder));
  EXPECT_EQ(names("Local\\client-rc"), std::vector<std::string>{".tmpAbcdef"});
}

#ifdef ZUMREK_FAULT_SEAM

// ---- a removal failing at every layer call ----

TEST_F(Recovery, ARemovalMayFailAtEveryDiskOperationAndTheNextInstallAndRemovalSucceed) {
  const struct {
    const char* name;
    std::function<void(const Recovery&)> make;
  } scenarios[] = {
      {"launcher only", [](const Recovery& t) { t.make_install(kDir, kMarkerInstalled, kV15); }},
      {"putting the older launcher back",
       [](const Recovery& t) {
         t.make_old_install(kDir);
         t.make_install(kDir, kMarkerRestorePending, kV15);
         t.write(t.at(".zumrek-electron-1.0.75.exe"), testkit::old_launcher_image());
       }},
  };
  const fault::Call kinds[] = {fault::Call::Open, fault::Call::Read,   fault::Call::FileInformation, fault::Call::List,
                               fault::Call::Move, fault::Call::Delete, fault::Call::RemoveDirectory};
  int runs = 0, failed = 0;
  for (const auto& s : scenarios) {
    fs::remove_all(host("Games"));
    s.make(*this);
    std::vector<int> counts;
    {
      fault::Plan plan;
      ASSERT_TRUE(uninstall_launcher(win(kDir))) << s.name;
      for (auto k : kinds) counts.push_back(plan.calls(k));
    }
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
      for (int n = 1; n <= counts[k]; ++n) {
        SCOPED_TRACE(std::string(s.name) + ": call " + std::to_string(n) + " of kind " + std::to_string(int(kinds[k])));
        fs::remove_all(host("Games"));
        s.make(*this);
        Result<void> r;
        {
          fault::Plan plan;
          plan.fail(kinds[k], n, os::ERROR_ACCESS_DENIED);
          r = uninstall_launcher(win(kDir));
        }
        ++runs;
        failed += !r;
        expect_install_and_removal_recover(kDir, kV16);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(failed, runs / 2);
  std::printf("%d interrupted removals, %d of them failed, each followed by an install and a removal\n", runs, failed);
}

// ---- a real kill at every layer call ----

struct KilledRun {
  const char* name;
  std::function<void(const Recovery&)> make;
  std::function<void(const std::string& folder)> op;
};

TEST_F(Recovery, KilledAtEveryStepOfAnInstallUpdateOrRemovalTheNextInstallAndRemovalSucceed) {
  const KilledRun runs[] = {
      {"fresh install", [](const Recovery&) {}, [](const std::string& f) { (void)install_launcher(f, kV16); }},
      {"update", [](const Recovery& t) { t.make_install(kDir, kMarkerInstalled, kV15); },
       [](const std::string& f) { (void)install_launcher(f, kV16); }},
      {"removal", [](const Recovery& t) { t.make_install(kDir, kMarkerInstalled, kV15); },
       [](const std::string& f) { (void)uninstall_launcher(f); }},
      {"takeover of the older launcher", [](const Recovery& t) { t.make_old_install(kDir); },
       [](const std::string& f) { (void)install_launcher(f, kV16); }},
      {"removal that puts the older launcher back",
       [](const Recovery& t) {
         t.make_old_install(kDir);
         t.make_install(kDir, kMarkerRestorePending, kV15);
         t.write(t.at(".zumrek-electron-1.0.75.exe"), testkit::old_launcher_image());
       },
       [](const std::string& f) { (void)uninstall_launcher(f); }},
  };
  const std::string folder = win(kDir);
  for (const KilledRun& run : runs) {
    // A run without a kill counts the layer calls: each is a point to be killed before.
    fs::remove_all(host("Games"));
    run.make(*this);
    int points = 0;
    {
      fault::Plan plan;
      run.op(folder);
      points = plan.calls();
    }
    ASSERT_GT(points, 5) << run.name;
    int killed = 0, recovered = 0;
    const auto failures = [] {
      return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };
    for (int n = 1; n <= points; ++n) {
      SCOPED_TRACE(std::string(run.name) + ": killed before call " + std::to_string(n));
      fs::remove_all(host("Games"));
      run.make(*this);
      const auto before = read(at("Zumrek.exe"));
      const int failed_before = failures();
      ASSERT_EQ(run_killed_child([&] { run.op(folder); }, n), ChildEnd::Killed);
      ++killed;
      // The launcher is the one before or the new one, whole, or gone or the older one put
      // back by a removal.
      const auto after = read(at("Zumrek.exe"));
      EXPECT_TRUE(after == before || after == text(kV16) || after == text(testkit::old_launcher_image()) || !after)
          << "launcher torn";
      expect_install_and_removal_recover(kDir, kV16);
      if (HasFatalFailure()) return;
      recovered += failures() == failed_before;
    }
    std::printf("%s: killed at %d points, a later install and removal succeeded after %d\n", run.name, killed,
                recovered);
  }
}

#endif

}  // namespace
}  // namespace zumrek::world
