#pragma once
// A temporary user's world for the command tests: known folders, emulated registry and state
// folder of its own, the release host pointed where the test says, and an application handle
// without a window whose commands go through the dispatcher as the page sends them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config.h"
#include "dispatch.h"
#include "state.h"
#include "testkit/env.h"
#include "testkit/gta_fixture.h"
#include "testkit/testkit.h"
#include "testkit/user_world.h"
#include "zumrek/os/known_folder.h"
#include "zumrek/os/path.h"
#include "zumrek/os/registry.h"
#include "zumrek/shell/app.h"

namespace zumrek::desktop::test {

// Keeps the one answer of a request.
class Reply final : public shell::ReplySink {
 public:
  void deliver(shell::Answer answer) override {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    done_.notify_all();
  }
  shell::Answer wait() { return wait(std::chrono::seconds(60)); }
  // The answer, or a refusal naming the limit when none came within it.
  shell::Answer wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (!done_.wait_for(lock, limit, [this] { return answer_.has_value(); }))
      return shell::Answer{false, "no answer within " + std::to_string(limit.count()) + " s"};
    return *answer_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<shell::Answer> answer_;
};

// A release host where nothing listens: the fetch fails at once.
inline constexpr const char* kNoServer = "127.0.0.1:9";

// Another process that holds the exclusive lock of a whole file, as a running launcher holds
// launcher.lock, until this object goes.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
    const std::string path = file.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls in the child.
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      char ok = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = '0';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    if (ok != '1') throw std::runtime_error("the other process could not lock " + path);
  }
  ~LockHolder() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// A FIFO at `path` with a live writer that never writes, as a hostile program could leave one
// where a file is expected: a read of it waits until the writer goes.
class FifoWithWriter {
 public:
  explicit FifoWithWriter(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    if (::mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo " + path.string());
    writer_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (writer_ < 0) throw std::runtime_error("open " + path.string());
  }
  ~FifoWithWriter() { close_writer(); }
  // Ends the writer: a read still waiting on the FIFO gets the end of its data.
  void close_writer() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }
  FifoWithWriter(const FifoWithWriter&) = delete;
  FifoWithWriter& operator=(const FifoWithWriter&) = delete;

 private:
  int writer_ = -1;
};

class CommandWorld : public ::testing::Test {
 protected:
  CommandWorld() : app(build_app_context()) {
    app.set_command_handler(dispatch_command);
    local = *os::known_folder_path(os::KnownFolder::LocalAppData);
    roaming = *os::known_folder_path(os::KnownFolder::RoamingAppData);
    installation = std::make_shared<Installation>(local);
    paths = make_app_paths(local, roaming);
    app.state().manage(installation);
    app.state().manage(std::make_shared<const AppPaths>(paths));
  }

  // Sends a request and waits for its answer.
  shell::Answer call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    auto reply = start(std::move(name), std::move(args));
    return reply->wait();
  }
  std::shared_ptr<Reply> start(std::string name, nlohmann::json args = nlohmann::json::object()) {
    auto reply = std::make_shared<Reply>();
    app.handle_command(shell::CommandRequest{std::move(name), std::move(args), "main", shell::Responder(reply)});
    return reply;
  }

  // The host path of a Windows path of this world.
  static std::filesystem::path host(const std::string& windows_path) { return *os::to_host(windows_path); }
  // The default installation folder of this world.
  std::string default_install_dir() const { return os::path_join(os::path_join(local, "Programs"), "ZUMREK"); }
  std::filesystem::path install_host() const { return host(default_install_dir()); }
  // The two client folders.
  std::filesystem::path rc_host() const { return host(paths.client_rc_dir); }
  std::filesystem::path beta_host() const { return rc_host().parent_path() / "client-beta"; }
  static std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
  std::filesystem::path settings_host() const { return host(paths.settings_file); }

  static void write_file(const std::filesystem::path& path, std::string_view bytes) {
    testkit::write_host_file(path, std::string(bytes));
  }
  static std::string read_file(const std::filesystem::path& path) { return testkit::read_host_file(path); }

  // A fixture game folder on drive C:, as a Windows path.
  std::string game_folder(std::string_view relative = "Games/GTA V") const {
    testkit::place_gta_fixture(world.drive().host(relative));
    std::string windows(relative);
    for (char& c : windows)
      if (c == '/') c = '\\';
    return world.drive().win(windows);
  }
  // Registers `folder` as the game's folder, as Rockstar's installer does.
  static void register_game(std::string_view folder) { ASSERT_TRUE(testkit::register_gta_folder(folder)); }

  // The answer as one comparable text: "ok <json>" or "error <text>".
  static std::string shown(const shell::Answer& a) {
    return a.ok ? "ok " + a.value.dump()
                : "error " + (a.value.is_string() ? a.value.get<std::string>() : a.value.dump());
  }
  static std::string rejected(std::string_view text) { return "error " + std::string(text); }
  static std::string resolved(const nlohmann::json& value) { return "ok " + value.dump(); }

  testkit::UserWorld world;
  testkit::EnvVar appdata{"APPDATA", nullptr};
  testkit::EnvVar restart_failed{"ZUMREK_RC_RESTART_FAILED", nullptr};
  testkit::EnvVar release_host{"ZUMREK_DEV_RELEASE_HOST", kNoServer};
  std::string local, roaming;
  AppPaths paths;
  std::shared_ptr<Installation> installation;
  shell::AppHandle app;  // last: its tasks end before the rest goes
};

}  // namespace zumrek::desktop::test
