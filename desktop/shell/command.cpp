#include "zumrek/shell/command.h"

namespace zumrek::shell {

struct Responder::Shared {
  std::shared_ptr<ReplySink> sink;
  std::atomic<bool> done{false};

  bool claim() { return !done.exchange(true); }
  ~Shared() {
    if (sink && claim()) sink->deliver(Answer{false, std::string(kDroppedRequestText)});
  }
};

Responder::Responder(std::shared_ptr<ReplySink> sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

void Responder::resolve(nlohmann::json value) const {
  if (shared_ && shared_->sink && shared_->claim()) shared_->sink->deliver(Answer{true, std::move(value)});
}

void Responder::reject(std::string text) const {
  if (shared_ && shared_->sink && shared_->claim()) shared_->sink->deliver(Answer{false, std::move(text)});
}

bool Responder::answered() const { return shared_ && shared_->done.load(); }

std::string unknown_command_text(std::string_view command) { return "command " + std::string(command) + " not found"; }

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected " +
         std::string(expected);
}

std::string not_allowed_text(std::string_view command, std::string_view window_label) {
  return std::string(command) + " not allowed on window \"" + std::string(window_label) + "\"";
}

}  // namespace zumrek::shell
