// Modules that are not yet part of the build answer every call with an error that says so.
#include "steps.h"

#if __has_include("release_manifest.h") && __has_include("download.h")
#define ZUMREK_HAVE_RELEASE 1
#include "download.h"
#include "release_manifest.h"
#endif

namespace zumrek::desktop {
namespace {

Error missing(std::string_view module) {
  return Error("the " + std::string(module) + " module is not part of this build");
}

}  // namespace

#ifdef ZUMREK_HAVE_RELEASE
Result<Release> load_release() { return load_launcher_release(); }

ExpectedLauncher expected_launcher_of(const Release& release) {
  LauncherEntryDigest entry = launcher_entry_of(release);
  return ExpectedLauncher{entry.size, std::move(entry.sha256)};
}

Result<std::vector<std::uint8_t>> download_release_launcher(const Release& release, InstallProgress& progress) {
  // Nothing cancels an install once it runs.
  const std::atomic<bool> cancel{false};
  return download_launcher(release, cancel, progress);
}
#else
Result<Release> load_release() { return std::unexpected(missing("launcher release")); }
ExpectedLauncher expected_launcher_of(const Release&) { return {}; }
Result<std::vector<std::uint8_t>> download_release_launcher(const Release&, InstallProgress&) {
  return std::unexpected(missing("launcher download"));
}
#endif


bool client_folders_built() { return false; }
Result<void> remove_rc_client(std::string_view) { return std::unexpected(missing("client folder")); }
Result<void> remove_beta_client(std::string_view) { return std::unexpected(missing("client folder")); }

}  // namespace zumrek::desktop
