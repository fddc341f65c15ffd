#include "zumrek/shell/app.h"

namespace zumrek::shell {

AppHandle::AppHandle(std::shared_ptr<const AppContext> context, std::size_t async_workers)
    : context_(std::move(context)), tasks_(async_workers) {}

std::expected<void, std::string> AppHandle::create_window(const WindowSettings& settings) {
  if (!host_) return std::unexpected(std::string("no display: windows cannot be created"));
  return host_->create_window(settings);
}

void AppHandle::handle_command(CommandRequest request) {
  std::string name = request.name;
  if (handler_ && handler_(*this, request)) return;
  request.responder.reject(unknown_command_text(name));
}

}  // namespace zumrek::shell
