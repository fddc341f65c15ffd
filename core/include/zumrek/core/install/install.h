#pragma once
// The launcher install: puts Zumrek.exe into the installation folder under the folder lock, for
// a first installation, an update, a repair and the takeover of the older launcher 1.0.75 alike.
#include <cstdint>
#include <span>
#include <string_view>

#include "zumrek/core/base/error.h"

namespace zumrek {

// Installs `image` as `folder`\Zumrek.exe. The folder is marked when it has no marker yet; an
// older launcher is never put over a newer one; the marker this call wrote is removed again
// when the launcher cannot be put in place.
Result<void> install_launcher(std::string_view folder, std::span<const std::uint8_t> image);

}  // namespace zumrek
