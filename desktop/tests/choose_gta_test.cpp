// The folder choice command through the dispatcher. The system's chooser is replaced by one
// that answers as a user would (a folder's host path, or cancel); the folder check is real.
#include <mutex>

#include "command_world.h"
#include "commands.h"

namespace zumrek::desktop::test {
namespace {

class ScriptedPicker final : public shell::FolderPicker {
 public:
  std::expected<std::optional<std::string>, std::string> pick_folder(const std::string& title) override {
    std::lock_guard lock(mutex_);
    titles.push_back(title);
    return next;
  }
  std::mutex mutex_;
  std::expected<std::optional<std::string>, std::string> next = std::optional<std::string>();
  std::vector<std::string> titles;
};

// A chooser the user has not answered yet: it waits until the test lets it go.
class OpenPicker final : public shell::FolderPicker {
 public:
  std::expected<std::optional<std::string>, std::string> pick_folder(const std::string&) override {
    std::unique_lock lock(mutex_);
    shown_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return closed_; });
    return std::optional<std::string>();
  }
  void wait_shown() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return shown_; });
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool shown_ = false, closed_ = false;
};

class ChooseGta : public CommandWorld {
 protected:
  ChooseGta() { app.set_folder_picker(&picker); }
  ~ChooseGta() override { app.set_folder_picker(nullptr); }
  void choose(const std::filesystem::path& host_folder) {
    picker.next = std::optional<std::string>(host_folder.string());
  }
  ScriptedPicker picker;
};

TEST_F(ChooseGta, CancelAnswersNullAndNothingIsRemembered) {
  EXPECT_EQ(shown(call("choose_gta")), resolved(nullptr));
  ASSERT_EQ(picker.titles.size(), 1u);
  EXPECT_EQ(picker.titles[0], "Grand Theft Auto V Legacy");
  EXPECT_FALSE(std::filesystem::exists(settings_host()));
}

TEST_F(ChooseGta, AValidFolderTwiceGivesTheSameTextTwice) {
  const std::string game = game_folder();
  choose(world.drive().host("Games/GTA V"));
  const shell::Answer first = call("choose_gta");
  const shell::Answer second = call("choose_gta");
  ASSERT_TRUE(first.ok) << shown(first);
  EXPECT_EQ(shown(first), shown(second));
  // The text is the folder's Windows path on this machine's mapped drive.
  auto windows = os::from_host(world.drive().host("Games/GTA V").string());
  ASSERT_TRUE(windows);
  EXPECT_EQ(first.value, *windows);
  EXPECT_FALSE(std::filesystem::exists(settings_host()));
}

TEST_F(ChooseGta, ARefusedFolderAnswersTheChecksMessage) {
  std::filesystem::create_directories(world.drive().host("Empty"));
  choose(world.drive().host("Empty"));
  const shell::Answer answer = call("choose_gta");
  EXPECT_FALSE(answer.ok);
  auto expected = validate_gta_folder_task(*os::from_host(world.drive().host("Empty").string()));
  ASSERT_FALSE(expected);
  EXPECT_EQ(shown(answer), rejected(expected.error()));
}

TEST_F(ChooseGta, AHostPathThatIsNoUnicodeTextIsRefused) {
  choose(world.drive().host() / "caf\xe9");
  EXPECT_EQ(shown(call("choose_gta")), rejected(kInvalidUtf8PathText));
}

TEST_F(ChooseGta, WithoutAChooserTheCommandSaysSo) {
  app.set_folder_picker(nullptr);
  const shell::Answer answer = call("choose_gta");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(shown(answer).find("no display"), std::string::npos) << shown(answer);
}

TEST_F(ChooseGta, AnOpenChooserHoldsNoOtherCommand) {
  OpenPicker open;
  app.set_folder_picker(&open);
  auto choice = start("choose_gta");
  open.wait_shown();
  // The immediate commands answer on the dispatching thread, and a context runs meanwhile.
  EXPECT_EQ(shown(call("install_progress")), resolved(nlohmann::json::array({0, 0})));
  EXPECT_TRUE(call("context").ok);
  open.close();
  EXPECT_EQ(shown(choice->wait()), resolved(nullptr));
  app.set_folder_picker(&picker);
}

TEST(ValidateGtaFolderTask, HoldsNothingOpenAfterwards) {
  testkit::UserWorld world;
  testkit::place_gta_fixture(world.drive().host("G"));
  auto folder = validate_gta_folder_task(world.drive().win("G"));
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, world.drive().win("G"));
  // Not held: the folder can be renamed away at once.
  std::filesystem::rename(world.drive().host("G"), world.drive().host("H"));
  EXPECT_FALSE(validate_gta_folder_task(world.drive().win("G")));
}

}  // namespace
}  // namespace zumrek::desktop::test
