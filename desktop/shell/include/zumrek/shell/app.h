#pragma once
// The application: one set-up hook, one command handler, managed state, windows with a webview,
// and the task pools the commands run on.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zumrek/shell/app_context.h"
#include "zumrek/shell/command.h"
#include "zumrek/shell/state.h"
#include "zumrek/shell/tasks.h"

namespace zumrek::shell {

// Every size and position in logical units. A window is always opaque (no alpha visual, the
// view's background solid), and an undecorated one has no shadow: GTK draws a shadow only
// around a frame of its own, which such a window does not have.
struct WindowSettings {
  std::string label;
  std::string page;  // a key of the asset table, e.g. "/index.html"
  std::string title;
  double width = 800;
  double height = 600;
  double min_width = 0;
  double min_height = 0;
  double x = 0;
  double y = 0;
  bool resizable = true;
  bool maximizable = true;
  bool decorations = true;
  // The colour (CSS form) of the window and its view until the page paints; empty: the toolkit's.
  std::string background;
};

// Makes windows; the GTK application is one, a handle without a display has none.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  [[nodiscard]] virtual std::expected<void, std::string> create_window(const WindowSettings& settings) = 0;
};

// Shows the system's folder chooser; the GTK application is one, a handle without a display has
// none.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Called off the window's thread; waits for the user without holding that thread. The chosen
  // folder's host path, none when cancelled, or an error text.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> pick_folder(
      const std::string& title) = 0;
};

class AppHandle;
using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;
// Answers the request (now or later through its responder) and returns true, or returns false
// without touching it when the name is none of the application's.
using CommandHandler = std::function<bool(AppHandle&, CommandRequest&)>;

// What the set-up hook and the commands see of the application. It works without a display,
// so that commands can be driven without a window.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<const AppContext> context, std::size_t async_workers = 4);
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  const AppContext& context() const { return *context_; }
  StateRegistry& state() { return state_; }
  TaskPool& tasks() { return tasks_; }
  BlockingPool& blocking() { return blocking_; }

  [[nodiscard]] std::expected<void, std::string> create_window(const WindowSettings& settings);
  void set_window_host(WindowHost* host) { host_ = host; }

  [[nodiscard]] std::expected<std::optional<std::string>, std::string> pick_folder(const std::string& title);
  void set_folder_picker(FolderPicker* picker) { picker_ = picker; }

  void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
  // Hands an application command to the handler; a name it does not take is refused as unknown.
  void handle_command(CommandRequest request);

  // Set once the application is ending (its last window has closed): the commands' waits on
  // the network end early, so that the running tasks finish their short disk steps and the
  // process can end.
  const std::atomic<bool>& closing() const { return closing_; }
  void begin_closing() { closing_.store(true, std::memory_order_relaxed); }

 private:
  std::shared_ptr<const AppContext> context_;
  StateRegistry state_;
  CommandHandler handler_;
  WindowHost* host_ = nullptr;
  FolderPicker* picker_ = nullptr;
  std::atomic<bool> closing_{false};
  // Declared last: destroyed first, so no task outlives the state it uses.
  BlockingPool blocking_;
  TaskPool tasks_;
};

class App;

class AppBuilder {
 public:
  AppBuilder& setup(SetupHook hook);
  AppBuilder& command_handler(CommandHandler handler);
  // Lets a WebDriver drive the windows' views (dev builds only; a release build has no such mode).
  AppBuilder& automation(bool allowed);
  // Opens the display (the X11 backend) and prepares the webview's context.
  [[nodiscard]] std::expected<App, std::string> build(std::shared_ptr<const AppContext> context);

 private:
  SetupHook setup_;
  CommandHandler handler_;
  bool automation_ = false;
};

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();
  // Runs the event loop: calls the set-up hook once the loop is ready, and returns 0 when the
  // last window has closed; by then the window is off the screen and the handle is closing
  // (AppHandle::closing). A failed hook ends the loop with "Failed to setup app: " and the
  // hook's text on standard error, and 101.
  int run();

 private:
  friend class AppBuilder;
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zumrek::shell
