// The launch command: starts the installed launcher, but only when the file in the installation
// folder is byte for byte the launcher this process installed.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "commands.h"
#include "dispatch.h"
#include "zumrek/os/file.h"
#include "zumrek/os/path.h"
#include "zumrek/os/process.h"

namespace zumrek::desktop {
namespace {

// The file's bytes, up to `cap` of them: a longer file differs from the image anyway.
os::SysResult<std::vector<std::uint8_t>> read_up_to(std::string_view path, std::size_t cap) {
  auto file = os::create_file(path, os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_DELETE, os::OPEN_EXISTING, 0);
  if (!file) return std::unexpected(std::move(file.error()));
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> buffer;
  while (bytes.size() < cap) {
    const std::size_t want = std::min(buffer.size(), cap - bytes.size());
    auto n = os::read_file(*file, std::span(buffer).first(want));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return bytes;
}

}  // namespace

CommandResult launch_command(Installation& state) {
  auto cached = cached_install_state(state);
  if (!cached) return std::unexpected(std::move(cached.error()));
  const std::string launcher = os::path_join(cached->install_dir, kLauncherName);

  // Held for the whole check and start, so that an install cannot replace the image meanwhile.
  auto expected = state.expected_image.lock();
  if (!expected) return std::unexpected(std::string(kPoisonedLockText));
  if (!is_launcher_installed(cached->install_dir)) return std::unexpected(std::string(kRepairBeforeLaunchText));

  const std::optional<std::vector<std::uint8_t>>& image = **expected;
  auto bytes = read_up_to(launcher, image ? image->size() + 1 : 1);
  if (!bytes) return std::unexpected(std::move(bytes.error().text));
  if (!image || *bytes != *image) return std::unexpected(std::string(kRepairBeforeLaunchText));

  // The new process is not waited for.
  auto started = os::start_process(launcher, cached->install_dir);
  if (!started) return std::unexpected(std::move(started.error().text));
  return nullptr;
}

}  // namespace zumrek::desktop
