// Starts the installer in a throwaway world on the virtual display, waits until its page has
// loaded and the page's first bridge call has been answered, checks where the window went,
// keeps a screenshot, moves the window by its title bar and closes it with the page's button,
// as a user would.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, ...) clash with the test framework's names: it comes after.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/testkit.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
constexpr const char* kTitle = "Установка ZUMREK";

// The installer process with its standard output and error read through one pipe.
class Installer {
 public:
  // `without` names variables the process does not get (after the world's are set).
  explicit Installer(const std::filesystem::path& world, std::vector<std::string> without = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.starts_with("XDG_") || entry.starts_with("ZUMREK_") || entry.starts_with("G_MESSAGES_DEBUG=")) continue;
      env.push_back(entry);
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
      auto dir = world / name;
      std::filesystem::create_directories(dir);
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
      env.push_back(std::string(name) + "=" + dir.string());
    }
    std::filesystem::create_directories(world / "os-state");
    env.push_back("ZUMREK_OS_STATE=" + (world / "os-state").string());
    env.push_back("G_MESSAGES_DEBUG=zumrek-shell");
    std::erase_if(env, [&](const std::string& entry) {
      return std::any_of(without.begin(), without.end(),
                         [&](const std::string& name) { return entry.starts_with(name + "="); });
    });
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // GLib writes debug messages to standard output and warnings to standard error: read both.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char binary[] = ZUMREK_SETUP_BINARY;
    char* argv[] = {binary, nullptr};
    if (posix_spawn(&pid_, binary, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    err_ = fds[0];
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~Installer() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }

  bool started() const { return pid_ > 0; }
  const std::string& output() const { return output_; }

  // Reads the output until `text` appears or the time is up.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{err_, POLLIN, 0};
      poll(&p, 1, 100);
      char buf[4096];
      ssize_t n;
      while ((n = read(err_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  // The exit code, or none if the process has not ended in time (or was killed).
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return std::nullopt;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::string output_;
};

std::string window_title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success && data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// A window property of 32-bit items (Xlib hands them over as longs).
std::vector<long> long_property(Display* display, Window window, const char* property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1 << 20, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success && data) {
    if (format == 32) {
      const long* items = reinterpret_cast<const long*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

std::optional<Window> find_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int count = 0;
  std::optional<Window> found;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      if (window_title(display, children[i]) == title) found = children[i];
    }
    if (children) XFree(children);
  }
  return found;
}

bool save_screenshot(Display* display, const std::string& path) {
  Window root = DefaultRootWindow(display);
  XWindowAttributes attrs;
  XGetWindowAttributes(display, root, &attrs);
  XImage* image = XGetImage(display, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, attrs.width, attrs.height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      guchar* out = pixels + y * stride + x * 3;
      out[0] = static_cast<guchar>((p & image->red_mask) >> 16);
      out[1] = static_cast<guchar>((p & image->green_mask) >> 8);
      out[2] = static_cast<guchar>(p & image->blue_mask);
    }
  }
  XDestroyImage(image);
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

// The pointer as a user moves it: real input events through the XTEST extension.
void pointer_to(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(100ms);
}

void button(Display* display, bool down) {
  XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(150ms);
}

void key(Display* display, KeySym symbol) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(150ms);
}

// Where the window is on the screen now.
std::pair<int, int> origin_of(Display* display, Window window) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y};
}

TEST(Smoke, WindowOpensPageAnswersAndClosesWithCodeZero) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no X display; run under xvfb-run";
  zumrek::testkit::TempDir world;
  Installer installer(world.path());
  ASSERT_TRUE(installer.started());

  ASSERT_TRUE(installer.wait_for("page loaded: zumrek://localhost/index.html", 60s)) << installer.output();
  // The page's first call is context; its answer reaching the page is the bridge's round trip.
  ASSERT_TRUE(installer.wait_for("command context answered:", 30s)) << installer.output();

  std::optional<Window> window;
  for (int i = 0; i < 100 && !window; ++i, std::this_thread::sleep_for(50ms)) window = find_window(display, kTitle);
  ASSERT_TRUE(window.has_value()) << "no window titled " << kTitle;

  // 556 x 474, centred on the 1280 x 800 screen.
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(display, *window, &attrs));
  EXPECT_EQ(attrs.width, 556);
  EXPECT_EQ(attrs.height, 474);
  EXPECT_EQ(attrs.x, 362);
  EXPECT_EQ(attrs.y, 163);

  // No system frame (Motif hints: decorations flag set, no decorations), fixed size (the
  // minimum is the maximum), and the icon in its nine sizes.
  const auto motif = long_property(display, *window, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  EXPECT_TRUE(motif[0] & 2) << "decorations flag";
  EXPECT_EQ(motif[2], 0) << "decorations";
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display, *window, &hints, &supplied));
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, 556);
  EXPECT_EQ(hints.max_width, 556);
  EXPECT_EQ(hints.min_height, 474);
  EXPECT_EQ(hints.max_height, 474);
  const auto icon = long_property(display, *window, "_NET_WM_ICON");
  std::vector<long> icon_sizes;
  for (std::size_t at = 0; at + 2 <= icon.size(); at += 2 + static_cast<std::size_t>(icon[at] * icon[at + 1])) {
    EXPECT_EQ(icon[at], icon[at + 1]);
    icon_sizes.push_back(icon[at]);
  }
  std::sort(icon_sizes.begin(), icon_sizes.end());
  EXPECT_EQ(icon_sizes, (std::vector<long>{16, 20, 24, 32, 40, 48, 64, 128, 256}));

  std::this_thread::sleep_for(1s);  // let the answer paint
  const std::string shot = std::string(ZUMREK_E2E_OUTPUT_DIR) + "/smoke.png";
  EXPECT_TRUE(save_screenshot(display, shot));
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);

  // Where the page puts a drag region: the installer's header, or, when context was refused,
  // the top padding of the fatal box 22 pixels above the bottom.
  const bool fatal = installer.output().find("command context answered: rejected") != std::string::npos;
  const std::pair<int, int> drag = fatal ? std::pair<int, int>(278, 474 - 22 - 70) : std::pair<int, int>(300, 33);

  // A press on a drag region moves the window with the pointer.
  pointer_to(display, 362 + drag.first, 163 + drag.second);
  button(display, true);
  for (int step = 1; step <= 4; ++step) pointer_to(display, 362 + drag.first + 10 * step, 163 + drag.second + 8 * step);
  button(display, false);
  std::pair<int, int> moved;
  for (int i = 0; i < 40; ++i, std::this_thread::sleep_for(50ms)) {
    moved = origin_of(display, *window);
    if (moved == std::pair<int, int>(402, 195)) break;
  }
  EXPECT_EQ(moved, (std::pair<int, int>(402, 195))) << installer.output();

  // The first control of either view closes the window: the header's close button or the
  // fatal box's "Закрыть", reached by the keyboard.
  key(display, XK_Tab);
  key(display, XK_Return);
  EXPECT_EQ(installer.wait_exit(20s), std::optional<int>(0)) << installer.output();
  XCloseDisplay(display);
}

// Start-up failures end the process with code 101 and their text on the standard streams.
TEST(Smoke, WithoutADisplayTheStartupFails) {
  zumrek::testkit::TempDir world;
  Installer installer(world.path(), {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(installer.started());
  EXPECT_EQ(installer.wait_exit(30s), std::optional<int>(101));
  EXPECT_TRUE(installer.wait_for("ZUMREK startup failed: ", 5s)) << installer.output();
}

TEST(Smoke, WithoutTheKnownFoldersTheSetupFailsBeforeAnyWindow) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no X display; run under xvfb-run";
  zumrek::testkit::TempDir world;
  Installer installer(world.path(), {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"});
  ASSERT_TRUE(installer.started());
  EXPECT_EQ(installer.wait_exit(30s), std::optional<int>(101));
  EXPECT_TRUE(installer.wait_for("Failed to setup app: unknown path", 5s)) << installer.output();
  EXPECT_FALSE(find_window(display, kTitle).has_value());
  XCloseDisplay(display);
}

}  // namespace
