#include <array>
#include <utility>

#include "zumrek/shell/app_context.h"
#include "zumrek/shell/csp.h"

namespace zumrek::shell {
namespace {

std::string_view mime_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".txt", "text/plain"},
  }};
  for (const auto& [suffix, type] : kTypes) {
    if (path.ends_with(suffix)) return type;
  }
  return "application/octet-stream";
}

}  // namespace

Served serve_asset(const AppContext& context, std::string_view path) {
  Served served;
  std::string_view key = path == "/" || path.empty() ? std::string_view("/index.html") : path;
  auto bytes = context.assets.get(key);
  if (!bytes) return served;
  served.status = 200;
  served.mime = std::string(mime_for(key));
  served.body = std::move(*bytes);
  if (served.mime == "text/html") {
    auto hashes = context.assets.hashes_for(key);
    served.content_security_policy = complete_policy(context.content_security_policy, hashes);
  }
  return served;
}

}  // namespace zumrek::shell
