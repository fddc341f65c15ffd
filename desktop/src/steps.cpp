// Until the client-folder module is part of the build, its removals answer that it is not.
#include "steps.h"

namespace zumrek::desktop {
namespace {

Error missing() { return Error("the client folder module is not part of this build"); }

}  // namespace

bool client_folders_built() { return false; }
Result<void> remove_rc_client(std::string_view) { return std::unexpected(missing()); }
Result<void> remove_beta_client(std::string_view) { return std::unexpected(missing()); }

}  // namespace zumrek::desktop
