/*
 * Starts the application and opens its window. run_app registers the hook and the command handler,
 * builds the configuration on a separate thread, then builds and runs the application. setup_app
 * fills the shared state that the commands use and ends by opening the window, whose geometry
 * comes from the window rule. A failure before the run is printed to stderr and gives exit code
 * 101.
 */
#include "setup.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "config.h"
#include "dispatch.h"
#include "state.h"
#include "window_rule.h"
#include "zumrek/os/environment.h"
#include "zumrek/os/expected.h"
#include "zumrek/os/known_folder.h"
#include "zumrek/shell/monitor.h"

namespace zumrek::desktop {
namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

std::string unknown_path_text(std::string_view folder, const os::SysError& cause) {
  return "unknown path: the " + std::string(folder) + " folder is not available (" + cause.text + ")";
}

// The configuration is built on its own thread with an 8 MiB stack, as the generated tables
// may need more than the main thread's default.
struct ConfigJob {
  std::shared_ptr<const shell::AppContext> context;
  std::string failure;
};

// An exception that leaves a thread's function ends the process, so each one is caught here and
// kept as text. run_app tells failure by the null context, not by the text.
void build_config(ConfigJob& job) {
  try {
    job.context = build_app_context();
  } catch (const std::exception& e) {
    job.failure = e.what();
  } catch (...) {
    job.failure = "unknown exception";
  }
}

}  // namespace

int run_app(bool automation) {
  shell::AppBuilder builder;
  builder.setup(setup_app).command_handler(dispatch_command).automation(automation);

  ConfigJob job;
  // The job is a local passed by reference and read right after this call, which therefore relies
  // on the thread having finished by then.
  if (auto ran = os::run_on_own_thread(kConfigStackBytes, "create_app_ctx", [&job] { build_config(job); }); !ran) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", ran.error().text.c_str());
    return 101;
  }
  if (!job.context) {
    std::fprintf(stderr, "the generated configuration failed during its creation: %s\n", job.failure.c_str());
    return 101;
  }

  auto app = builder.build(job.context);
  if (!app) {
    std::fprintf(stderr, "ZUMREK startup failed: %s\n", app.error().c_str());
    return 101;
  }
  return app->run();
}

TextResult<void> setup_app(shell::AppHandle& app) {
  auto local = os::known_folder_path(os::KnownFolder::LocalAppData);
  if (!local) return std::unexpected(unknown_path_text("local application-data", local.error()));
  // Both state objects are registered before the window is created, so a command sent by the page
  // finds them in place.
  app.state().manage(std::make_shared<Installation>(*local));

  auto roaming = os::known_folder_path(os::KnownFolder::RoamingAppData);
  if (!roaming) return std::unexpected(unknown_path_text("roaming application-data", roaming.error()));
  app.state().manage(std::make_shared<const AppPaths>(make_app_paths(*local, *roaming)));

  return create_main_window(app, true);
}

TextResult<void> create_main_window(shell::AppHandle& app, bool installer) {
  (void)installer;  // the installer window is the only kind this program opens
  std::optional<MonitorArea> cursor;
  if (auto point = shell::cursor_position()) {
    // When the cursor or its monitor can't be found, `cursor` stays empty and the geometry falls
    // back to the primary monitor.
    if (auto monitor = shell::monitor_from_point(*point)) cursor = logical_area(*monitor);
  }
  // A failed query ends the set-up, but a successful one may still find no primary monitor; the
  // window rule then uses its default area.
  const std::optional<shell::MonitorInfo> primary = ZUMREK_TRY(shell::primary_monitor());
  std::optional<MonitorArea> primary_area;
  if (primary) primary_area = logical_area(*primary);

  const WindowGeometry geometry = main_window_geometry(cursor, primary_area);
  shell::WindowSettings settings;
  settings.label = std::string(kMainWindowLabel);
  settings.page = std::string(kMainPage);
  settings.title = std::string(kMainWindowTitle);
  settings.width = geometry.width;
  settings.height = geometry.height;
  settings.min_width = geometry.min_width;
  settings.min_height = geometry.min_height;
  settings.x = geometry.x;
  settings.y = geometry.y;
  settings.resizable = false;
  settings.maximizable = false;
  settings.decorations = false;  // hence no shadow either; the shell's windows are never transparent
  settings.background = std::string(kMainWindowBackground);
  return app.create_window(settings);
}

}  // namespace zumrek::desktop
