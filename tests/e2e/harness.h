#pragma once
// The installer driven like a user: its own virtual display, WebKitWebDriver on a free port, one
// WebDriver session that starts the dev binary with --automation, and the page's buttons clicked
// and texts read through it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/env.h"

namespace zumrek::e2e {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A child process with the test's environment (and open descriptors); killed with its process
// group when it goes.
class Child {
 public:
  explicit Child(std::vector<std::string> argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  bool running();

 private:
  pid_t pid_ = -1;
};

// An Xvfb display of its own, so that tests run side by side; DISPLAY names it while it lives.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }

 private:
  int claim_ = -1;  // the flock that keeps the display number ours
  std::unique_ptr<Child> server_;
  std::string name_;
  std::optional<testkit::EnvVar> display_;
};

// Thrown by the client when the driver answers with an error or not at all; a test fails with it.
struct WebDriverError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One WebKitWebDriver with one session: the installer process it started.
class Installer {
 public:
  // Starts the driver and the program (the binary given at build time) under the current
  // environment, and waits until the page has loaded.
  Installer();
  // The same with the program started inside `wrapper` (a tool and its arguments before "--"),
  // as the demo starts it; the process the driver started is then the wrapper's.
  explicit Installer(std::vector<std::string> wrapper);
  ~Installer();
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // Runs `script` (a function body) in the page and returns what it returns.
  json run(const std::string& script, const json& args = json::array());
  // Runs `script`, which answers by calling its last argument, and returns that answer.
  json run_async(const std::string& script, const json& args = json::array());
  // The page's visible text, or none once the window is gone.
  std::optional<std::string> text();
  // Waits until the visible text holds `needle`; false when the time is up.
  bool wait_text(const std::string& needle, std::chrono::milliseconds limit = 20s);
  // The labels of the footer's buttons, in order.
  std::vector<std::string> footer_buttons();
  // Clicks the enabled button whose text (or aria-label) is `label`, waiting for it to appear.
  void click(const std::string& label, std::chrono::milliseconds limit = 20s);
  // The text of the page's alert line, empty when it shows none.
  std::string alert();
  // The alert line once it shows (or stops showing) a message; what it shows when the time is up.
  std::string wait_alert(std::chrono::milliseconds limit = 20s);
  std::string wait_no_alert(std::chrono::milliseconds limit = 2s);
  // Waits until every fade and transition of the screen has ended (an endless one, a spinner,
  // never ends) and frames have been drawn since.
  void settle();
  // Saves the page as a PNG under the build tree's e2e folder; returns its path.
  std::filesystem::path screenshot(const std::string& name);
  // Waits until the window has closed (the process ends with it).
  bool wait_closed(std::chrono::milliseconds limit = 10s);
  // Kills the installer process at once, as a crash would.
  void kill_program();
  // What the session reported of the program (browserName, browserVersion, ...).
  const json& capabilities() const { return capabilities_; }
  // The page's address.
  std::string url();

 private:
  json call(const std::string& method, const std::string& path, const json& body = nullptr);

  std::unique_ptr<Child> driver_;
  int port_ = 0;
  std::string session_;
  json capabilities_;
  pid_t program_ = -1;
};

// Where the tests' screenshots go.
std::filesystem::path output_dir();

// A kept screenshot's pixels (the page is drawn at scale 1: one pixel a CSS pixel).
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // The largest channel value inside the rectangle [x, y, width, height] of `box`.
  int brightest(const json& box) const;
};
Picture read_picture(const std::filesystem::path& png);

}  // namespace zumrek::e2e
