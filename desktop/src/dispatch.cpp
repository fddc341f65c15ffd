#include "dispatch.h"

#include <exception>
#include <memory>

#include "commands.h"
#include "zumrek/shell/args.h"

namespace zumrek::desktop {
namespace {

std::string state_missing_text(std::string_view type) {
  return "state not managed: " + std::string(type) + " was not registered by the set-up hook";
}

void answer(const shell::Responder& responder, CommandResult result) {
  if (result)
    responder.resolve(std::move(*result));
  else
    responder.reject(std::move(result.error()));
}

// Runs `body` on the asynchronous pool; a body that throws is answered like a failed task.
template <class Body>
void spawn_command(shell::AppHandle& app, shell::CommandRequest& request, Body body) {
  shell::Responder responder = request.responder;
  std::string name = request.name;
  bool queued = app.tasks().spawn([responder, name, body = std::move(body)]() mutable {
    try {
      answer(responder, body());
    } catch (const std::exception& e) {
      responder.reject(shell::join_failure_text(name, false, e.what()));
    } catch (...) {
      responder.reject(shell::join_failure_text(name, false));
    }
  });
  if (!queued) responder.reject(shell::join_failure_text(name, true));
}

}  // namespace

TextResult<InstallState> cached_install_state(Installation& installation) {
  auto lock = installation.install_state.lock();
  if (!lock) return std::unexpected(std::string(kPoisonedLockText));
  const std::optional<InstallState>& cached = **lock;
  if (!cached) return std::unexpected(std::string(kRestartInstallerText));
  return *cached;
}

std::pair<std::uint64_t, std::uint64_t> install_progress(const Installation& installation) {
  const std::uint64_t done = installation.download_progress.done_bytes.load(std::memory_order_relaxed);
  const std::uint64_t total = installation.download_progress.total_bytes.load(std::memory_order_relaxed);
  return {done, total};
}

bool dispatch_command(shell::AppHandle& app, shell::CommandRequest& request) {
  const std::string& name = request.name;
  const shell::Responder& responder = request.responder;
  const auto installation = [&] { return app.state().get<Installation>(); };
  const auto paths = [&] { return app.state().get<const AppPaths>(); };

  if (name == "launch" || name == "install_progress") {
    auto state = installation();
    if (!state) {
      responder.reject(state_missing_text("Installation"));
    } else if (name == "launch") {
      answer(responder, launch_command(*state));
    } else {
      auto [done, total] = install_progress(*state);
      responder.resolve(nlohmann::json::array({done, total}));
    }
    return true;
  }
  if (name == "context") {
    auto app_paths = paths();
    if (!app_paths) {
      responder.reject(state_missing_text("AppPaths"));
      return true;
    }
    spawn_command(app, request, [&app, app_paths] { return context_command(app, *app_paths); });
    return true;
  }
  if (name == "install" || name == "uninstall") {
    auto app_paths = paths();
    auto state = installation();
    if (!app_paths || !state) {
      responder.reject(state_missing_text(app_paths ? "Installation" : "AppPaths"));
      return true;
    }
    if (name == "uninstall") {
      spawn_command(app, request, [&app, app_paths, state] { return uninstall_command(app, *app_paths, *state); });
      return true;
    }
    // The argument is checked before any work is queued.
    auto gta_path = shell::optional_string_arg(request, "gtaPath");
    if (!gta_path) {
      responder.reject(std::move(gta_path.error()));
      return true;
    }
    spawn_command(app, request, [&app, app_paths, state, gta = std::move(*gta_path)]() mutable {
      return install_command(app, *app_paths, state, std::move(gta));
    });
    return true;
  }
  if (name == "choose_gta") {
    spawn_command(app, request, [&app] { return choose_gta_command(app); });
    return true;
  }
  return false;
}

}  // namespace zumrek::desktop
