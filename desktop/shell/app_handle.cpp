#include "zumrek/shell/app.h"

namespace zumrek::shell {

AppHandle::AppHandle(std::shared_ptr<const AppContext> context, std::size_t async_workers)
    : context_(std::move(context)), tasks_(async_workers) {}

std::expected<void, std::string> AppHandle::create_window(const WindowSettings& settings) {
  if (!host_) return std::unexpected(std::string("no display: windows cannot be created"));
  return host_->create_window(settings);
}

std::expected<std::optional<std::string>, std::string> AppHandle::pick_folder(const std::string& title) {
  if (!picker_) return std::unexpected(std::string("no display: the folder chooser cannot be shown"));
  return picker_->pick_folder(title);
}

void AppHandle::handle_command(CommandRequest request) {
  std::string name = request.name;
  if (handler_ && handler_(*this, request)) return;
  request.responder.reject(unknown_command_text(name));
}

}  // namespace zumrek::shell
