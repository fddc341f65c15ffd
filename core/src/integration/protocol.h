#pragma once
// The zumrek:// URL protocol of the current user, under Software\Classes\zumrek in
// HKEY_CURRENT_USER. The registration is marked as this program's by the owner value
// ZumrekDesktop; a registration of another program, or of a launcher in another folder, is
// never changed or removed.
#include <optional>
#include <string>
#include <string_view>

#include "zumrek/core/base/error.h"

namespace zumrek {

inline constexpr std::string_view kProtocolKey = "Software\\Classes\\zumrek";
inline constexpr std::string_view kProtocolCommandKey = "shell\\open\\command";
inline constexpr std::string_view kProtocolOwnerValue = "ZumrekDesktop";
inline constexpr std::string_view kProtocolUrlValue = "URL Protocol";
inline constexpr std::string_view kProtocolDescription = "URL:ZUMREK Protocol";

// The command text for the launcher at `exe`: "<exe>" "%1", quotes included.
Result<std::string> protocol_command(std::string_view exe);

// Registers the protocol for the launcher at `exe`; an existing registration of this launcher
// is kept as it is, one of another program is refused.
Result<void> register_url_protocol(std::string_view exe);

// Removes the registration when it is exactly the one register_url_protocol writes for `exe`,
// and then the keys left empty, deepest first.
Result<void> unregister_url_protocol(std::string_view exe);

// The folder of the launcher that the current registration names, or nothing. Reads only.
Result<std::optional<std::string>> registered_protocol_folder();

}  // namespace zumrek
