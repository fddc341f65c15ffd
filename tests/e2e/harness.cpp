#include "harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <httplib.h>

extern char** environ;

namespace zumrek::e2e {
namespace {

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

std::string base64_decode(const std::string& text) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    auto at = chars.find(c);
    if (at == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xff));
    }
  }
  return out;
}

// The first child of `parent` (the program the driver started).
pid_t child_of(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

}  // namespace

std::filesystem::path output_dir() {
  std::filesystem::path dir = ZUMREK_E2E_OUTPUT_DIR;
  dir /= "screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

Picture read_picture(const std::filesystem::path& png) {
  Picture picture;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!pixbuf) return picture;
  picture.width = gdk_pixbuf_get_width(pixbuf);
  picture.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      picture.rgb.insert(picture.rgb.end(), p, p + 3);
    }
  }
  g_object_unref(pixbuf);
  return picture;
}

int Picture::brightest(const json& box) const {
  const int x0 = std::max(0, box.at(0).get<int>()), y0 = std::max(0, box.at(1).get<int>());
  const int x1 = std::min(width, x0 + box.at(2).get<int>()), y1 = std::min(height, y0 + box.at(3).get<int>());
  int best = -1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      best = std::max({best, static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2])});
    }
  }
  return best;
}

Child::Child(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that what it starts goes with it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  if (posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), environ) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ < 0) throw WebDriverError("cannot start " + argv[0]);
}

Child::~Child() {
  if (pid_ <= 0) return;
  // Asked to end first: a killed Xvfb leaves its display's lock file behind, and two servers
  // starting at once can then both take that stale number.
  kill(-pid_, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      kill(-pid_, SIGKILL);  // what it started goes too
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool Child::running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

// Xvfb with -displayfd and no number probes display numbers by binding their sockets, and on the
// way removes the socket file of a server that runs there (it keeps no lock file then), so
// parallel tests would cut each other off. Each test therefore claims a number of its own with
// an flock shared by every test process, and starts Xvfb on exactly that number.
// GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
// a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
VirtualDisplay::VirtualDisplay() {
  const std::filesystem::path claims = "/tmp/zumrek-e2e-displays";
  std::filesystem::create_directories(claims);
  for (int n = 300; n < 400 && !server_; ++n) {
    const std::string claim = (claims / std::to_string(n)).string();
    int fd = open(claim.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // Taken by another test, or by a server that is not ours.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
      close(fd);
      continue;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      close(fd);
      throw WebDriverError("pipe");
    }
    // Only the write end goes to Xvfb; it writes the number there once it accepts connections.
    int ready = dup(fds[1]);
    close(fds[1]);
    auto server = std::make_unique<Child>(std::vector<std::string>{"Xvfb", ":" + std::to_string(n), "-displayfd",
                                                                   std::to_string(ready), "-screen", "0", "1280x800x24",
                                                                   "-nolisten", "tcp"});
    close(ready);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number != std::to_string(n)) {  // another server holds that number after all
      server.reset();
      close(fd);
      continue;
    }
    server_ = std::move(server);
    claim_ = fd;
    name_ = ":" + number;
  }
  if (!server_) throw WebDriverError("Xvfb did not start on any display from :300 to :399");
  display_.emplace("DISPLAY", name_.c_str());
}
#pragma GCC diagnostic pop

VirtualDisplay::~VirtualDisplay() {
  display_.reset();
  server_.reset();  // the server ends before its number is given back
  if (claim_ >= 0) close(claim_);
}

Installer::Installer() : Installer(std::vector<std::string>{}) {}

Installer::Installer(std::vector<std::string> wrapper) {
  for (int attempt = 0; attempt < 3 && !driver_; ++attempt) {
    port_ = free_port();
    auto driver = std::make_unique<Child>(
        std::vector<std::string>{"WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(port_)});
    httplib::Client probe("127.0.0.1", port_);
    for (int i = 0; i < 100; ++i) {
      if (auto r = probe.Get("/status"); r && r->status == 200) {
        driver_ = std::move(driver);
        break;
      }
      if (!driver->running()) break;
      std::this_thread::sleep_for(20ms);
    }
  }
  if (!driver_) throw WebDriverError("WebKitWebDriver did not start");
  std::vector<std::string> args{"--automation"};
  std::string binary = ZUMREK_SETUP_BINARY;
  if (!wrapper.empty()) {
    args.insert(args.begin(), {"--", binary});
    args.insert(args.begin(), wrapper.begin() + 1, wrapper.end());
    binary = wrapper.front();
  }
  json caps = {
      {"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  json answer = call("POST", "/session", caps);
  session_ = answer.at("sessionId").get<std::string>();
  capabilities_ = answer.value("capabilities", json::object());
  program_ = child_of(driver_->pid());
  // The session starts on the loaded page; the first context answer may still be on its way.
  run("return null;");
}

Installer::~Installer() {
  if (!session_.empty()) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(5, 0);
    client.Delete("/session/" + session_);
  }
  if (program_ > 0) kill(program_, SIGKILL);
}

json Installer::call(const std::string& method, const std::string& path, const json& body) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60, 0);
  const std::string full = session_.empty() || path == "/session" ? path : "/session/" + session_ + path;
  httplib::Result r = method == "GET"      ? client.Get(full)
                      : method == "DELETE" ? client.Delete(full)
                                           : client.Post(full, body.is_null() ? "{}" : body.dump(), "application/json");
  if (!r) throw WebDriverError(method + " " + path + ": no answer from the driver");
  json answer = json::parse(r->body, nullptr, false);
  if (answer.is_discarded() || !answer.contains("value")) throw WebDriverError(method + " " + path + ": " + r->body);
  if (r->status != 200) {
    const json& v = answer["value"];
    throw WebDriverError(method + " " + path + ": " + v.value("error", "") + ": " + v.value("message", ""));
  }
  return answer["value"];
}

std::string Installer::url() { return call("GET", "/url").get<std::string>(); }

json Installer::run(const std::string& script, const json& args) {
  return call("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

json Installer::run_async(const std::string& script, const json& args) {
  return call("POST", "/execute/async", {{"script", script}, {"args", args}});
}

std::optional<std::string> Installer::text() {
  try {
    json v = run("return document.body ? document.body.innerText : '';");
    return v.is_string() ? v.get<std::string>() : std::string();
  } catch (const WebDriverError&) {
    return std::nullopt;
  }
}

bool Installer::wait_text(const std::string& needle, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    auto t = text();
    if (t && t->find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::vector<std::string> Installer::footer_buttons() {
  json v = run("return [...document.querySelectorAll('footer button')].map(b => b.innerText.trim());");
  return v.get<std::vector<std::string>>();
}

void Installer::click(const std::string& label, std::chrono::milliseconds limit) {
  const std::string find =
      "const [label] = arguments; const match = b => !b.disabled && (b.innerText.trim() === label || "
      "b.getAttribute('aria-label') === label); return [...document.querySelectorAll('footer button')].find(match) || "
      "[...document.querySelectorAll('button')].find(match) || null;";
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    json element = run(find, {label});
    if (element.is_object() && element.contains(kElementKey)) {
      try {
        call("POST", "/element/" + element[kElementKey].get<std::string>() + "/click");
      } catch (const WebDriverError&) {
        // A click that closes the window loses its answer with it.
        if (!wait_closed(2s)) throw;
      }
      return;
    }
    if (std::chrono::steady_clock::now() > end) throw WebDriverError("no enabled button \"" + label + "\"");
    std::this_thread::sleep_for(50ms);
  }
}

std::string Installer::alert() {
  json v = run("const a = document.querySelector('[role=alert]'); return a ? a.innerText.trim() : '';");
  return v.get<std::string>();
}

std::string Installer::wait_alert(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string message = alert();
  while (message.empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
    message = alert();
  }
  return message;
}

std::string Installer::wait_no_alert(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string message = alert();
  while (!message.empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
    message = alert();
  }
  return message;
}

void Installer::settle() {
  // Counted two frames after the ask, so that a block inserted just now has its fade-in started,
  // and taken as settled only when two such counts in a row find nothing running.
  const std::string running = R"(const answer = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => answer(document.getAnimations().filter((a) =>
      (a.pending || a.playState === 'running') && a.effect?.getComputedTiming().iterations !== Infinity).length)));)";
  int calm = 0;
  for (int i = 0; i < 100 && calm < 2; ++i) {
    calm = run_async(running) == 0 ? calm + 1 : 0;
    if (calm == 0) std::this_thread::sleep_for(50ms);
  }
}

std::filesystem::path Installer::screenshot(const std::string& name) {
  // The screen as it settles: after its fades and transitions.
  settle();
  const std::string png = base64_decode(call("GET", "/screenshot").get<std::string>());
  auto path = output_dir() / (name + ".png");
  std::ofstream(path, std::ios::binary) << png;
  return path;
}

bool Installer::wait_closed(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (program_ > 0 && kill(program_, 0) != 0) return true;
    // A child that has exited but is not yet reaped by the driver is a zombie.
    std::ifstream stat("/proc/" + std::to_string(program_) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close_paren = line.rfind(')');
    if (close_paren != std::string::npos && line.size() > close_paren + 2 && line[close_paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

void Installer::kill_program() {
  if (program_ > 0) kill(program_, SIGKILL);
}

}  // namespace zumrek::e2e
