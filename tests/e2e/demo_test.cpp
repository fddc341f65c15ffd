// The demo of `make run` as a newcomer meets it: demo-server around a program, started with an
// installed stand-in launcher of a given version, and ended with Ctrl+C; and the README's roads
// of the demo taken through the real window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/testkit.h"
#include "testkit/user_world.h"
#include "world.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/install/uninstall.h"
#include "zumrek/os/known_folder.h"
#include "zumrek/os/path.h"

extern char** environ;

namespace zumrek {
namespace {

using namespace std::chrono_literals;

// demo-server in a process group of its own, as a terminal's foreground job, its output read.
class Demo {
 public:
  explicit Demo(std::vector<std::string> args) : child_(with_server(std::move(args)), environ, false, true) {}
  pid_t pid() const { return child_.pid(); }

  // The output until a line holds `text`; that line, or none when the time is up.
  std::optional<std::string> line_with(const std::string& text, std::chrono::milliseconds limit = 30s) {
    std::optional<std::string> found;
    child_.read_until(
        [&](const std::string& out) {
          for (std::size_t at = 0, next; (next = out.find('\n', at)) != std::string::npos; at = next + 1) {
            std::string line = out.substr(at, next - at);
            if (line.find(text) != std::string::npos) {
              found = std::move(line);
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }
  const std::string& output() const { return child_.output(); }

  // The wait status once it has ended, or none when the time is up.
  std::optional<int> wait(std::chrono::milliseconds limit) { return child_.wait(limit); }

 private:
  static std::vector<std::string> with_server(std::vector<std::string> args) {
    std::vector<std::string> argv{ZUMREK_DEMO_SERVER};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  testkit::WatchedChild child_;
};

class DemoServer : public ::testing::Test {
 protected:
  std::vector<std::string> around(std::vector<std::string> options, const std::string& program) {
    options.insert(options.end(), {(world_dir.path() / "content").string(), (world_dir.path() / "game").string(), "--",
                                   "sh", "-c", program});
    return options;
  }
  testkit::UserWorld world;
  testkit::TempDir world_dir;
};

TEST_F(DemoServer, InstalledStandInCarriesItsVersionAndIsTheInstallersOwn) {
  Demo demo(around({"--installed", "1.0.33"}, "echo program started"));
  ASSERT_TRUE(demo.line_with("program started")) << demo.output();
  auto status = demo.wait(10s);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << demo.output();
  auto local = os::known_folder_path(os::KnownFolder::LocalAppData);
  ASSERT_TRUE(local);
  const std::string folder = os::path_join(os::path_join(*local, "Programs"), "ZUMREK");
  // What the context reads: the folder is the installer's, and its launcher is 1.0.33.0.
  EXPECT_TRUE(is_launcher_installed(folder));
  auto version = installed_launcher_version(folder);
  ASSERT_TRUE(version);
  EXPECT_EQ((std::vector<unsigned>{version->major, version->minor, version->build, version->revision}),
            (std::vector<unsigned>{1, 0, 33, 0}));
}

TEST_F(DemoServer, RefusesAVersionThatIsNone) {
  Demo demo(around({"--installed", "1.0"}, "echo program started"));
  auto status = demo.wait(10s);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 2);
  EXPECT_EQ(demo.output().find("program started"), std::string::npos);
}

// Ctrl+C reaches the terminal's whole foreground group: the program and the tool end, the tool
// stops its server and leaves nothing of it behind, and says it was interrupted.
TEST_F(DemoServer, CtrlCEndsTheProgramAndTheServerCleanly) {
  Demo demo(around({}, "echo \"ca: $ZUMREK_DEV_CA_FILE\"; exec sleep 60"));
  auto line = demo.line_with("ca: ");
  ASSERT_TRUE(line) << demo.output();
  const std::filesystem::path ca = line->substr(line->find("ca: ") + 4);
  ASSERT_TRUE(std::filesystem::exists(ca)) << ca;
  kill(-demo.pid(), SIGINT);
  auto status = demo.wait(10s);
  ASSERT_TRUE(status) << "demo-server still runs after Ctrl+C";
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by the signal itself";
  if (WIFEXITED(*status)) {
    EXPECT_EQ(WEXITSTATUS(*status), 130);
  }
  EXPECT_FALSE(std::filesystem::exists(ca.parent_path())) << "the server's folder is left behind";
  // Nothing of the group is left.
  EXPECT_NE(kill(-demo.pid(), 0), 0);
}

// A SIGTERM to the tool alone (kill, not the terminal) is passed on to the program.
TEST_F(DemoServer, TerminatingTheToolEndsTheProgramToo) {
  Demo demo(around({}, "echo \"program $$\"; exec sleep 60"));
  auto line = demo.line_with("program ");
  ASSERT_TRUE(line) << demo.output();
  const pid_t program = std::stoi(line->substr(line->find("program ") + 8));
  kill(demo.pid(), SIGTERM);
  auto status = demo.wait(10s);
  ASSERT_TRUE(status && WIFEXITED(*status)) << demo.output();
  EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM);
  EXPECT_NE(kill(program, 0), 0) << "the program outlived the tool";
}

// One road of the README's demo: demo-server's options (as `make run` gives them), a text of the
// start screen, its footer, the button pressed (none: nothing is pressed), the text it leads to
// (none: the window closes), and the installed launcher afterwards.
struct DemoRoad {
  const char* name;
  std::vector<std::string> options;
  const char* start;
  std::vector<std::string> buttons;
  const char* action;
  const char* done;
  const char* launcher;
};

void PrintTo(const DemoRoad& road, std::ostream* os) { *os << road.name; }

class DemoWindow : public ::testing::TestWithParam<DemoRoad> {
 protected:
  // What the default folder's launcher is: the version of an image, the version a script says.
  static std::string installed_launcher() {
    auto local = os::known_folder_path(os::KnownFolder::LocalAppData);
    if (!local) return "no folder";
    const std::string folder = os::path_join(os::path_join(*local, "Programs"), "ZUMREK");
    if (!is_launcher_installed(folder)) return "none";
    if (auto v = installed_launcher_version(folder))
      return "image " + std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->build) +
             "." + std::to_string(v->revision);
    const std::string text = testkit::read_host_file(*os::to_host(os::path_join(folder, "Zumrek.exe")));
    const auto at = text.find("ZUMREK launcher "), end = text.find(" (demo)");
    if (!text.starts_with("#!") || at == std::string::npos || end == std::string::npos) return "unknown";
    return "script " + text.substr(at + 16, end - at - 16);
  }
  e2e::World world;
  testkit::TempDir demo_dir;
};

TEST_P(DemoWindow, Road) {
  const DemoRoad& road = GetParam();
  std::vector<std::string> wrapper{ZUMREK_DEMO_SERVER};
  wrapper.insert(wrapper.end(), road.options.begin(), road.options.end());
  wrapper.insert(wrapper.end(), {(demo_dir.path() / "content").string(), (demo_dir.path() / "game").string()});
  e2e::Installer app(wrapper);
  ASSERT_TRUE(app.wait_text(road.start)) << app.text().value_or("(closed)");
  EXPECT_EQ(app.footer_buttons(), road.buttons);
  if (road.action) {
    app.click(road.action);
    if (road.done) {
      ASSERT_TRUE(app.wait_text(road.done, 30s)) << app.text().value_or("(closed)");
      EXPECT_EQ(app.alert(), "");
    } else {
      EXPECT_TRUE(app.wait_closed());
    }
  }
  if (!road.action || road.done) app.screenshot(std::string("demo-") + road.name);
  EXPECT_EQ(installed_launcher(), road.launcher);
}

const std::string kScript = ZUMREK_DEMO_LAUNCHER;
const DemoRoad kRoads[] = {
    {"install",
     {"--release", "1.0.0", kScript},
     "Установим ZUMREK 1.0.0",
     {"Установить"},
     "Установить",
     "Лаунчер установлен",
     "script 1.0.0"},
    {"update",
     {"--installed", "1.0.33", "--release", "1.0.34", kScript},
     "С версии 1.0.33 до 1.0.34",
     {"Удалить", "Обновить"},
     "Обновить",
     "Лаунчер обновлён",
     "image 1.0.34.0"},
    {"newer",
     {"--installed", "1.0.33", "--release", "1.0.0", kScript},
     "Уже установлена более новая версия лаунчера.",
     {"Удалить", "Закрыть"},
     "Закрыть",
     nullptr,
     "image 1.0.33.0"},
    {"offline",
     {"--offline", "--release", "1.0.0", kScript},
     "Нет связи с сервером ZUMREK",
     {"Повторить"},
     nullptr,
     nullptr,
     "none"},
};
INSTANTIATE_TEST_SUITE_P(Readme, DemoWindow, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<DemoRoad>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zumrek
