#pragma once
// What the application is: identity, page policy, window permissions and its embedded files.
#include <string>
#include <vector>

#include "zumrek/shell/assets.h"
#include "zumrek/shell/permissions.h"

namespace zumrek::shell {

// The shell's scheme serves the embedded table; pages live at its one origin.
inline constexpr std::string_view kAssetScheme = "zumrek";
inline constexpr std::string_view kOrigin = "zumrek://localhost";
// Named in the policy's connect-src for the bridge's channel.
inline constexpr std::string_view kIpcScheme = "zumrek-ipc:";
inline constexpr std::string_view kIpcOrigin = "zumrek-ipc://localhost";

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string content_security_policy;
  std::vector<WindowPermission> permissions;
  AssetTable assets;
  AssetTable icons;  // window icon images, one PNG per size
};

// The answer to one request of the asset scheme.
struct Served {
  int status = 404;
  std::string mime;
  std::vector<std::uint8_t> body;
  std::string content_security_policy;  // empty unless the answer is an HTML document
};

// Serves `path` from the table: the root path is "/index.html"; HTML answers carry the policy
// completed with the file's script hashes.
Served serve_asset(const AppContext& context, std::string_view path);

}  // namespace zumrek::shell
