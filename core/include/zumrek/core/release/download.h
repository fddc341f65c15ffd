#pragma once
// The launcher archive: downloaded by its content address while it is counted and hashed, then
// opened in memory and its one entry "Zumrek.exe" taken out and checked the same way.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zumrek/core/base/error.h"
#include "zumrek/core/release/install_progress.h"
#include "zumrek/core/release/release.h"
#include "zumrek/core/release/release_manifest.h"

namespace zumrek {

// One read of transfer asks for at most this many bytes.
inline constexpr std::size_t TRANSFER_CHUNK = 131072;

// The checked launcher `Zumrek.exe` of `release`: the archive downloaded from its content address
// on the release host (counted, hashed and reported while it arrives), opened in memory, its
// entry taken out and checked by size and SHA-256. Nothing is written to disk.
Result<std::vector<std::uint8_t>> download_launcher(const Release& release, const std::atomic<bool>& cancel,
                                                    InstallProgress& progress);

}  // namespace zumrek
