// After a run of this program that was killed at any step: what it left behind (a folder lock
// whose holder is gone, a temporary file) never counts against it, the next install succeeds and
// a removal after it leaves nothing of the program's. The runs are real child processes, stopped
// at a layer call and killed with SIGKILL there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "install_world.h"
#include "testkit/client_folder.h"
#include "testkit/testkit.h"
#include "zumrek/core/client/client_update.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/install/install.h"
#include "zumrek/core/install/uninstall.h"
#include "zumrek/os/fault.h"

namespace zumrek::world {
namespace {

const Bytes kV15 = launcher_image(VersionQuad{1, 5, 0, 0});
const Bytes kV16 = launcher_image(VersionQuad{1, 6, 0, 0});

// How a child run ended.
enum class Ended { Killed, Finished, Other };

// Runs `op` in a child process. With `kill_before` > 0 the child stops itself just before that
// layer call (counted over every kind) and is killed there with SIGKILL, as a crash would end it:
// nothing of it runs on, no handle is closed by it and no file it meant to delete goes.
Ended run_child(const std::function<void()>& op, int kill_before) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return Ended::Other;
  if (pid == 0) {
#ifdef ZUMREK_FAULT_SEAM
    fault::Plan plan;
    if (kill_before > 0) plan.at_call(kill_before, [] { ::raise(SIGSTOP); });
#endif
    op();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, WUNTRACED) != pid) return Ended::Other;
  if (WIFSTOPPED(status)) {
    ::kill(pid, SIGKILL);
    if (::waitpid(pid, &status, 0) != pid) return Ended::Other;
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Ended::Killed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ended::Finished : Ended::Other;
}

class Recovery : public InstallWorld {
 public:
  std::string at(std::string_view name) const { return std::string(kDir) + "\\" + std::string(name); }
  // A child that takes the folder lock, writes a verified temporary file as an install does and
  // dies holding both.
  void killed_holding_the_lock() const {
    const std::string folder = win(kDir);
    Ended e = run_child(
        [&folder] {
          auto lock = take_install_lock(folder);
          auto temp = write_verified_temp(folder, kV16);
          if (lock && temp) ::raise(SIGKILL);
        },
        0);
    ASSERT_EQ(e, Ended::Killed);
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
  const Row rows[] = {
      {"a temporary file of the program's form", file(".tmpAb3dE9"), true},
      {"a lock file nobody holds", file(".zumrek-install.lock"), true},
      {"both, and two temporary files",
       [](const Recovery& t) {
         t.write(t.at(".tmp000000"), "");
         t.write(t.at(".tmpZZZZZZ"), "y");
         t.write(t.at(".zumrek-install.lock"), "");
       },
       true},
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
  testkit::write_client_marker(client, "rc");
  testkit::write_current_for(client, version, testkit::write_client_version(client, version));
  const std::string folder = win("Local\\client-rc");
  // Killed holding the client folder's lock: its file stays behind.
  Ended e = run_child(
      [&folder] {
        auto lock = take_install_lock(folder);
        if (lock) ::raise(SIGKILL);
      },
      0);
  ASSERT_EQ(e, Ended::Killed);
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
      ASSERT_EQ(run_child([&] { run.op(folder); }, n), Ended::Killed);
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
