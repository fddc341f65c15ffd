#pragma once
// The client-folder removals of the uninstall, which go through a module this build may lack.
#include <string_view>

#include "error.h"

namespace zumrek::desktop {

// Whether the client-folder removals are part of this build.
bool client_folders_built();
Result<void> remove_rc_client(std::string_view folder);
Result<void> remove_beta_client(std::string_view folder);

}  // namespace zumrek::desktop
