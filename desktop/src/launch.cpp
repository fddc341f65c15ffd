// The launch command: starts the installed launcher, but only when the file in the installation
// folder is byte for byte the launcher this process installed.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "commands.h"
#include "dispatch.h"
#include "zumrek/core/base/files.h"
#include "zumrek/os/file.h"
#include "zumrek/os/path.h"
#include "zumrek/os/process.h"

namespace zumrek::desktop {
CommandResult launch_command(Installation& state) {
  auto cached = ZUMREK_TRY(cached_install_state(state));
  const std::string launcher = os::path_join(cached.install_dir, kLauncherName);

  // Held for the whole check and start, so that an install cannot replace the image meanwhile.
  auto expected = state.expected_image.lock();
  if (!expected) return std::unexpected(std::string(kPoisonedLockText));
  if (!is_launcher_installed(cached.install_dir)) return std::unexpected(std::string(kRepairBeforeLaunchText));

  const std::optional<std::vector<std::uint8_t>>& image = **expected;
  // One byte past the image is enough: a longer file differs anyway.
  auto bytes = read_bytes(launcher, image ? image->size() + 1 : 1);
  if (!bytes) return std::unexpected(std::move(bytes.error().text));
  if (!image || !std::equal(bytes->begin(), bytes->end(), image->begin(), image->end(),
                            [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
    return std::unexpected(std::string(kRepairBeforeLaunchText));
  }

  // The new process is not waited for.
  auto started = os::start_process(launcher, cached.install_dir);
  if (!started) return std::unexpected(std::move(started.error().text));
  os::release_process(*started);
  return nullptr;
}

}  // namespace zumrek::desktop
