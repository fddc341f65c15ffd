#include "zumrek/shell/args.h"

namespace zumrek::shell {

std::expected<std::optional<std::string>, std::string> optional_string_arg(const CommandRequest& request,
                                                                           std::string_view key) {
  const auto invalid = [&] { return std::unexpected(invalid_argument_text(request.name, key, "a string or null")); };
  if (request.args.is_null()) return std::optional<std::string>();
  if (!request.args.is_object()) return invalid();
  auto it = request.args.find(key);
  if (it == request.args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid();
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace zumrek::shell
