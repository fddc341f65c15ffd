#pragma once
// One command request from the page and the one answer it gets.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zumrek::shell {

// Success carries a JSON value; failure carries the error text, which reaches the page as a
// JSON string.
struct Answer {
  bool ok = false;
  nlohmann::json value;
  bool operator==(const Answer&) const = default;
};

// Where an answer goes: the webview bridge posts it to the main loop, tests keep it.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void deliver(Answer answer) = 0;
};

// Answers a request exactly once, from any thread. A request dropped without an answer (its
// task cancelled when the application ends) is answered with the cancellation text.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::shared_ptr<ReplySink> sink);
  void resolve(nlohmann::json value) const;
  void reject(std::string text) const;
  bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

struct CommandRequest {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;  // the window whose page sent the request
  Responder responder;
};

// The framework's texts for requests it refuses itself.
std::string unknown_command_text(std::string_view command);
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view expected);
std::string not_allowed_text(std::string_view command, std::string_view window_label);
inline constexpr std::string_view kDroppedRequestText = "the request was cancelled before it was answered";

}  // namespace zumrek::shell
