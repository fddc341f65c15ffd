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
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.starts_with("XDG_") || entry.starts_with("ZUMREK_") || entry.starts_with("G_MESSAGES_DEBUG=")) continue;
      env.push_back(entry);
    }
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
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

    // GLib writes debug messages to standard output and warnings to standard error: read both.
    child_.emplace(std::vector<std::string>{ZUMREK_SETUP_BINARY}, envp.data(), true, false);
  }

  bool started() const { return child_->started(); }
  const std::string& output() const { return child_->output(); }

  // Reads the output until `text` appears or the time is up.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit) {
    return child_->read_until([&](const std::string& out) { return out.find(text) != std::string::npos; }, limit);
  }

  // Reads what has arrived, without waiting; true when `text` is in the output.
  bool has(const std::string& text) { return child_->read_arrived().find(text) != std::string::npos; }

  // The exit code, or none if the process has not ended in time (or was killed).
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const std::optional<int> status = child_->wait(limit);
    if (status && WIFEXITED(*status)) return WEXITSTATUS(*status);
    return std::nullopt;
  }

 private:
  std::optional<zumrek::testkit::WatchedChild> child_;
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
          Success &&
      data) {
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
                         &type, &format, &count, &after, &data) == Success &&
      data) {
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

// A rectangle of the screen as it is now, one RGB triple per pixel.
struct Frame {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
  bool operator==(const Frame&) const = default;
};

Frame grab(Display* display, int x, int y, int width, int height) {
  Frame frame;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return frame;
  frame.width = width;
  frame.height = height;
  frame.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      unsigned long p = XGetPixel(image, col, row);
      unsigned char* out = frame.rgb.data() + (static_cast<std::size_t>(row) * width + col) * 3;
      out[0] = static_cast<unsigned char>((p & image->red_mask) >> 16);
      out[1] = static_cast<unsigned char>((p & image->green_mask) >> 8);
      out[2] = static_cast<unsigned char>(p & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return frame;
}

bool save_frame(const Frame& frame, const std::string& path) {
  if (frame.rgb.empty()) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(frame.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, frame.width,
                                               frame.height, frame.width * 3, nullptr, nullptr);
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

bool save_screenshot(Display* display, const std::string& path) {
  XWindowAttributes attrs;
  XGetWindowAttributes(display, DefaultRootWindow(display), &attrs);
  return save_frame(grab(display, 0, 0, attrs.width, attrs.height), path);
}

// The mean of each colour channel over a rectangle of a frame.
std::vector<double> mean_colour(const Frame& frame, int x, int y, int width, int height) {
  std::vector<double> sum(3, 0);
  for (int row = y; row < y + height; ++row) {
    for (int col = x; col < x + width; ++col) {
      for (int c = 0; c < 3; ++c) sum[c] += frame.at(col, row)[c];
    }
  }
  for (auto& value : sum) value /= width * height;
  return sum;
}

// The share of a frame's pixels that are light (every channel at least 200): the toolkit's grey
// (246, 245, 244) or white. The page itself is dark, with light text on a small part of it.
double light_share(const Frame& frame) {
  std::size_t light = 0;
  for (std::size_t i = 0; i + 2 < frame.rgb.size(); i += 3) {
    if (frame.rgb[i] >= 200 && frame.rgb[i + 1] >= 200 && frame.rgb[i + 2] >= 200) ++light;
  }
  return static_cast<double>(light) / (frame.rgb.size() / 3);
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
  // fatal box's "Закрыть", reached by the keyboard. Focused, it is washed with #ffffff1a: over the
  // page's #0c0c0f about 24 levels lighter, where it is not drawn over by its icon.
  const auto [wx, wy] = origin_of(display, *window);
  const int bx = fatal ? 278 - 20 : 492, by = fatal ? 474 - 22 - 20 : 26;
  const Frame unfocused = grab(display, wx, wy, 556, 474);
  key(display, XK_Tab);
  const auto before = mean_colour(unfocused, bx, by, 7, 14);
  // Drawn once the web view paints again; the button's transitions last 0.16 s after that.
  Frame focused = grab(display, wx, wy, 556, 474);
  for (int i = 0; i < 100 && mean_colour(focused, bx, by, 7, 14)[0] - before[0] < 10; ++i) {
    std::this_thread::sleep_for(50ms);
    focused = grab(display, wx, wy, 556, 474);
  }
  std::this_thread::sleep_for(300ms);
  focused = grab(display, wx, wy, 556, 474);
  EXPECT_TRUE(save_frame(focused, std::string(ZUMREK_E2E_OUTPUT_DIR) + "/focus.png"));
  const auto after = mean_colour(focused, bx, by, 7, 14);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(after[c] - before[c], 0.1 * (255 - before[c]), 4)
        << "channel " << c << ": " << before[c] << " -> " << after[c];
  }
  key(display, XK_Return);
  EXPECT_EQ(installer.wait_exit(20s), std::optional<int>(0)) << installer.output();
  XCloseDisplay(display);
}

// From the window's first frame to the painted page, on a cold start (a new cache), no frame is
// light: the window and its view have the page's background before the page paints.
TEST(Smoke, NoLightFrameFromTheFirstFrameOn) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no X display; run under xvfb-run";
  // Where the window opens: 556 x 474, centred on the 1280 x 800 screen.
  const Frame empty = grab(display, 362, 163, 556, 474);
  zumrek::testkit::TempDir world;
  Installer installer(world.path());
  ASSERT_TRUE(installer.started());
  std::vector<std::pair<std::chrono::milliseconds, Frame>> frames;
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> answered;
  while (std::chrono::steady_clock::now() - start < 60s) {
    Frame frame = grab(display, 362, 163, 556, 474);
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (frame != empty && (frames.empty() || frame != frames.back().second)) frames.emplace_back(at, std::move(frame));
    if (!answered && installer.has("command context answered:")) answered = std::chrono::steady_clock::now();
    // Until the page has painted its first screen (its heading and text are light), and a
    // little longer.
    if (answered && !frames.empty() && light_share(frames.back().second) > 0.001 &&
        std::chrono::steady_clock::now() - *answered > 1s)
      break;
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(answered.has_value()) << installer.output();
  ASSERT_FALSE(frames.empty()) << "the window never showed";
  EXPECT_TRUE(save_frame(frames.front().second, std::string(ZUMREK_E2E_OUTPUT_DIR) + "/first-frame.png"));
  for (const auto& [at, frame] : frames) {
    EXPECT_LT(light_share(frame), 0.05) << "a light frame " << at.count() << " ms after the start";
  }
  // The last frame is the page's first screen: its heading and text are drawn.
  EXPECT_GT(light_share(frames.back().second), 0.001);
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
