/*
 * Starts small scripts and programs through start_process and judges the result by exit code, by
 * the files they leave and by the error code of a refused start. Each test builds its own
 * testkit::MappedDrive, whose host() and win() name one place as a Linux path and as the path
 * start_process takes. A successful start yields a process that is then waited for with
 * wait_for_exit or given up with release_process.
 */
#include "zumrek/os/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "testkit/drive.h"
#include "testkit/testkit.h"
#include "zumrek/os/path.h"

namespace zumrek::os {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, std::string_view text) { testkit::write_host_file(p, std::string(text)); }

std::string get(const fs::path& p) { return testkit::read_host_file(p); }

TEST(Process, ScriptRunsThroughItsInterpreterInTheWorkingFolder) {
  testkit::MappedDrive c;
  fs::create_directories(c.host("Programs/ZUMREK"));
  fs::create_directories(c.host("work"));
  // Written without an execute bit, as the installer writes it.
  put(c.host("Programs/ZUMREK/Zumrek.exe"), "#!/bin/sh -e\npwd > started\necho \"$#\" >> started\nexit 7\n");
  // The kernel would refuse to exec this file directly; the start succeeds because the interpreter
  // named after #! is run with it.
  fs::permissions(c.host("Programs/ZUMREK/Zumrek.exe"), fs::perms::owner_read | fs::perms::owner_write);

  auto p = start_process(c.win(R"(Programs\ZUMREK\Zumrek.exe)"), c.win("work"));
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(wait_for_exit(*p).value(), 7);
  // Started in the working folder, with no arguments of its own.
  EXPECT_EQ(get(c.host("work/started")), c.host("work").string() + "\n0\n");
}

// A released program that ends leaves no zombie behind.
TEST(Process, AReleasedProgramIsReapedWhenItEnds) {
  testkit::MappedDrive c;
  auto p = start_process(from_host("/bin/true").value(), c.win());
  ASSERT_TRUE(p) << p.error().text;
  const int pid = p->pid;
  release_process(*p);
  // Once collected the pid is gone; a zombie would stay with state Z until we exit.
  bool gone = false;
  // Up to 1000 looks 10 ms apart give about ten seconds. A zombie keeps its /proc entry, so a
  // vanished entry proves the collection.
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = !fs::exists("/proc/" + std::to_string(pid));
    if (!gone) ::usleep(10000);
  }
  EXPECT_TRUE(gone);
}

TEST(Process, NativeProgramsRunDirectlyAndFailuresCarryTheReason) {
  testkit::MappedDrive c;
  auto t = start_process(from_host("/bin/true").value(), c.win());
  ASSERT_TRUE(t) << t.error().text;
  EXPECT_EQ(wait_for_exit(*t).value(), 0);

  EXPECT_EQ(start_process(c.win("missing.exe"), c.win()).error().code, ERROR_FILE_NOT_FOUND);
  put(c.host("prog"), "#!/bin/true\n");
  // The program itself exists here, so the code must come from the missing working folder.
  EXPECT_EQ(start_process(c.win("prog"), c.win("no-such-folder")).error().code, ERROR_FILE_NOT_FOUND);
  // Blanks after #! name no interpreter.
  put(c.host("bad"), "#!   \n");
  EXPECT_EQ(start_process(c.win("bad"), c.win()).error().code, ERROR_BAD_EXE_FORMAT);
}

TEST(Process, AFifoInTheProgramsPlaceFailsAtOnce) {
  testkit::MappedDrive c;
  ASSERT_EQ(::mkfifo(c.host("Zumrek.exe").c_str(), 0666), 0);
  // Opening a FIFO for reading blocks until a writer comes. The start runs in a child process,
  // where alarm(5) ends a hang by signal; that is not exit code 0, so the test fails instead of
  // hanging.
  EXPECT_EXIT(
      {
        ::alarm(5);
        auto started = start_process(c.win("Zumrek.exe"), c.win());
        std::exit(!started && started.error().code == ERROR_ACCESS_DENIED ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Process, WindowsImageNeedsWine) {
  testkit::MappedDrive c;
  fs::create_directories(c.host("bin"));
  // The explicit length keeps the trailing NUL; a plain literal would stop after three bytes.
  put(c.host("app.exe"), std::string("MZ\x90\0", 4));
  std::optional<std::string> old_path;
  if (const char* v = std::getenv("PATH")) old_path = v;
  ::setenv("PATH", c.host("bin").c_str(), 1);
  // PATH now holds just the empty bin folder, so no wine can be found.
  auto none = start_process(c.win("app.exe"), c.win());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, ERROR_BAD_EXE_FORMAT);

  // A stand-in wine on PATH receives the image's host path.
  put(c.host("bin/wine"), "#!/bin/sh\necho \"$1\" > \"" + c.host("wine-got").string() + "\"\n");
  fs::permissions(c.host("bin/wine"), fs::perms::owner_all);
  auto via = start_process(c.win("app.exe"), c.win());
  ASSERT_TRUE(via) << via.error().text;
  EXPECT_EQ(wait_for_exit(*via).value(), 0);
  EXPECT_EQ(get(c.host("wine-got")), c.host("app.exe").string() + "\n");
  if (old_path) ::setenv("PATH", old_path->c_str(), 1);
}

}  // namespace
}  // namespace zumrek::os
