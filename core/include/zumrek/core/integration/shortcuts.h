#pragma once
// The Start-menu shortcut Zumrek.lnk of the current user, created and removed together with
// the zumrek:// protocol. A shortcut that is not this program's own is never changed or
// deleted: that is an error here, which the install and uninstall tasks show as a warning.
#include <optional>
#include <string>
#include <string_view>

#include "zumrek/core/base/error.h"
#include "zumrek/os/file.h"

namespace zumrek {

inline constexpr std::string_view kShortcutName = "Zumrek.lnk";
inline constexpr std::string_view kShortcutDescription = "ZUMREK Desktop \u00B7 KELTAVORN";
// What the older launcher's shortcut says; such a shortcut is kept at creation, never removed.
inline constexpr std::string_view kOlderShortcutDescription = "Zumrek MP";
inline constexpr std::uint64_t kMaxShortcutSize = 1048576;

// Registers the protocol, then creates the shortcut whatever that gave; the protocol's error
// comes first.
Result<void> create_shortcut_and_protocol(std::string_view exe);

// Does nothing while a launcher exists at `exe`; otherwise removes the protocol, then the
// shortcut whatever that gave; the protocol's error comes first.
Result<void> remove_shortcut_and_protocol(std::string_view exe);

// create_shortcut or remove_shortcut.
using ShellOperation = Result<void> (*)(std::string_view programs, std::string_view exe);

// Runs `operation` with the programs folder on a thread of its own, started for this call and
// waited for. An operation that ends abnormally (an exception escapes it) gives the Start-menu
// error.
Result<void> run_on_shell_thread(ShellOperation operation, std::string_view exe);

// The current user's Start-menu programs folder.
Result<std::string> programs_folder();

// Writes programs\Zumrek.lnk for `exe` unless a shortcut of that name exists: the program's
// own is kept as it is, another is refused.
Result<void> create_shortcut(std::string_view programs, std::string_view exe);

// Deletes programs\Zumrek.lnk when it is the program's own shortcut to `exe`.
Result<void> remove_shortcut(std::string_view programs, std::string_view exe);

// Nothing when there is no file `shortcut`; the open handle when it is the program's own
// shortcut to `exe` (with DELETE access for removal, where the older description does not
// count); otherwise an error, most often the other-shortcut message.
Result<std::optional<os::Handle>> inspect_shortcut(std::string_view shortcut, std::string_view exe, bool for_removal);

}  // namespace zumrek
