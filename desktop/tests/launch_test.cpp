// The launch command through the dispatcher: it starts the launcher only when the file is byte
// for byte the image this process installed, from the installation folder, with no arguments.
#include <thread>

#include "command_world.h"
#include "commands.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/os/fault.h"

namespace zumrek::desktop::test {
namespace {

// Puts a small shell script in place as the launcher, calls the launch command and judges by the
// answer and by a file the script writes whether it started. Tests that reach a start write the
// files, call context, store the expected bytes with remember, then launch. Leaving out a step or
// changing the files afterwards gives the refusals the other tests expect.
class Launch : public CommandWorld {
 protected:
  std::filesystem::path started_host() const { return world.temp() / "started"; }
  // A launcher that records where it started and with how many arguments.
  std::string image() const {
    // The record is written under a .part name and then renamed, so a poll that finds the final
    // file reads the complete line, never half of it.
    return "#!/bin/sh\necho \"$(pwd)|$#\" > '" + started_host().string() + ".part'\nmv '" + started_host().string() +
           ".part' '" + started_host().string() + "'\n";
  }
  // Writes only the disk side, the marker and the launcher; the expected image stays as it was,
  // which lets a test make the two disagree.
  void installed(const std::string& bytes) const {
    write_file(install_host() / ".zumrek-desktop", kMarkerInstalled);
    write_file(install_host() / "Zumrek.exe", bytes);
  }
  // What an install in this process leaves: the image it put in place.
  void remember(const std::string& bytes) const {
    **installation->expected_image.lock() = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  // What the launcher recorded, once it has; none when it did not start within `tries` × 25 ms.
  std::optional<std::string> wait_started(int tries = 200) const {
    // 200 tries give a start about 5 s to show; tests that expect no start pass 20, about half a
    // second, since they always wait the full time.
    for (int i = 0; i < tries; ++i) {
      if (std::filesystem::exists(started_host())) return read_file(started_host());
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return std::nullopt;
  }
};

TEST_F(Launch, BeforeAnyContextAsksForARestart) { EXPECT_EQ(shown(call("launch")), rejected(kRestartInstallerText)); }

// The files on disk are right, but remember is not called, so this process has no image to compare
// them with.
TEST_F(Launch, AnInstallationFromAnEarlierRunMustFirstBeRepaired) {
  installed(image());
  ASSERT_TRUE(call("context").ok);
  EXPECT_EQ(shown(call("launch")), rejected(kRepairBeforeLaunchText));
  EXPECT_FALSE(wait_started(20).has_value());
}

TEST_F(Launch, StartsTheInstalledImageInItsFolderWithoutArguments) {
  installed(image());
  ASSERT_TRUE(call("context").ok);
  remember(image());
  EXPECT_EQ(shown(call("launch")), resolved(nullptr));
  auto started = wait_started();
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(*started, std::filesystem::canonical(install_host()).string() + "|0\n");
}

TEST_F(Launch, RefusesAFileThatChangedOrIsGone) {
  installed(image());
  ASSERT_TRUE(call("context").ok);
  remember(image());
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  std::string same_length = image();
  // The script ends in a quote and a line break, so this turns the quote (0x27) into 0x26 and
  // keeps the length; a check of size alone would miss it.
  same_length[same_length.size() - 2] ^= 0x01;
  const Case cases[] = {
      {"same length, one byte changed", [&] { installed(same_length); }},
      {"one byte longer", [&] { installed(image() + "\n"); }},
      {"one byte shorter", [&] { installed(image().substr(1)); }},
      {"marker gone",
       [&] {
         installed(image());
         std::filesystem::remove(install_host() / ".zumrek-desktop");
       }},
      {"launcher gone",
       [&] {
         installed(image());
         std::filesystem::remove(install_host() / "Zumrek.exe");
       }},
  };
  // Each change rewrites both files before it spoils one, so no case inherits the damage of the
  // one before.
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(shown(call("launch")), rejected(kRepairBeforeLaunchText)) << c.what;
  }
  EXPECT_FALSE(wait_started(20).has_value());
  // Restoring the files is enough to launch again without another remember, so the refusals left
  // the expected image in place.
  installed(image());
  EXPECT_EQ(shown(call("launch")), resolved(nullptr));
  EXPECT_TRUE(wait_started().has_value());
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Launch, AFailedStartAnswersTheSystemsText) {
  installed(image());
  ASSERT_TRUE(call("context").ok);
  remember(image());
  os::fault::Plan plan;
  plan.fail(os::fault::Call::Start, 1, os::ERROR_ACCESS_DENIED);
  shell::Answer answer = call("launch");
  EXPECT_FALSE(answer.ok);
  // Files and image match here, so the repair text would mean that launch stopped at its check and
  // not at the failed start.
  EXPECT_NE(shown(answer), rejected(kRepairBeforeLaunchText));
  EXPECT_FALSE(wait_started(20).has_value());
}
#endif

TEST_F(Launch, APoisonedImageLockIsReported) {
  installed(image());
  ASSERT_TRUE(call("context").ok);
  try {
    // The exception unwinds while the lock is held, which poisons it. No image was remembered
    // either, yet the answer names the lock and not a repair.
    auto held = installation->expected_image.lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(shown(call("launch")), rejected(kPoisonedLockText));
}

}  // namespace
}  // namespace zumrek::desktop::test
