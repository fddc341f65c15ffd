#pragma once
// The launcher removal, and which launcher version an installation folder holds.
#include <optional>
#include <string_view>

#include "zumrek/core/base/error.h"
#include "zumrek/core/folder/install_dir.h"

namespace zumrek {

// Removes the launcher from a folder that carries this program's marker: deletes Zumrek.exe,
// or puts the older launcher back when the marker says so, then the marker, then the folder
// when nothing else is left in it. A folder that does not exist is success.
Result<void> uninstall_launcher(std::string_view folder);

// The file version of the folder's launcher, when the folder is an installation. Never fails.
[[nodiscard]] std::optional<FileVersion> installed_launcher_version(std::string_view folder);

}  // namespace zumrek
