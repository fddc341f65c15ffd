// launcher.lock: the four refusals, the lock held by another process or another handle, and a
// file that is never truncated or deleted.
#include "launcher_lock.h"

#include "command_world.h"
#include "zumrek/os/fault.h"

namespace zumrek::desktop::test {
namespace {

class LauncherLock : public CommandWorld {
 protected:
  std::filesystem::path lock_host() const { return settings_host().parent_path() / "launcher.lock"; }
};

TEST_F(LauncherLock, CreatesTheSettingsFolderAndKeepsTheFileAsItIs) {
  ASSERT_FALSE(std::filesystem::exists(settings_host().parent_path()));
  {
    auto lock = acquire_launcher_lock(paths.settings_file);
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(lock_host()));
  }
  write_file(lock_host(), "held by whoever");
  {
    auto again = acquire_launcher_lock(paths.settings_file);
    ASSERT_TRUE(again) << again.error();
  }
  EXPECT_EQ(read_file(lock_host()), "held by whoever");
}

TEST_F(LauncherLock, HeldByAnotherProcess) {
  LockHolder launcher(lock_host());
  auto lock = acquire_launcher_lock(paths.settings_file);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(), kLauncherRunningText);
}

TEST_F(LauncherLock, HeldByAnotherHandleOfThisProcessUntilItCloses) {
  auto first = acquire_launcher_lock(paths.settings_file);
  ASSERT_TRUE(first) << first.error();
  auto second = acquire_launcher_lock(paths.settings_file);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kLauncherRunningText);
  ASSERT_TRUE(first->close());
  EXPECT_TRUE(acquire_launcher_lock(paths.settings_file));
  EXPECT_TRUE(std::filesystem::exists(lock_host()));
}

TEST_F(LauncherLock, Refusals) {
  // A settings path without a folder.
  auto bare = acquire_launcher_lock("settings.json");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), kNoSettingsFolderText);

  // A settings folder that cannot be made: a file stands where a folder on its way belongs.
  write_file(host(local) / "blocked", "a file");
  auto blocked = acquire_launcher_lock(os::path_join(os::path_join(local, "blocked"), "settings.json"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), kSettingsFolderDeniedText);

  // launcher.lock that cannot be opened for writing: a folder of that name.
  std::filesystem::create_directories(lock_host());
  auto folder = acquire_launcher_lock(paths.settings_file);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), kSettingsFolderDeniedText);
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(LauncherLock, ALockAttemptThatFailsOtherwise) {
  os::fault::Plan plan;
  plan.fail(os::fault::Call::Lock, 1, os::ERROR_ACCESS_DENIED);
  auto lock = acquire_launcher_lock(paths.settings_file);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(), kLockCheckFailedText);
}
#endif

TEST(WarningLines, JoinedByOneLineBreakWithoutATrailingOne) {
  Warnings none;
  EXPECT_EQ(none.joined(), "");
  Warnings two;
  two.add("Не удалось сохранить настройки. a");
  two.add("Не удалось создать ярлык. b");
  EXPECT_EQ(two.joined(), "Не удалось сохранить настройки. a\nНе удалось создать ярлык. b");
  Warnings empty_first;
  empty_first.add("");
  empty_first.add("x");
  EXPECT_EQ(empty_first.joined(), "\nx");
}

}  // namespace
}  // namespace zumrek::desktop::test
