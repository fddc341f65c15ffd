#pragma once
// The download's progress counters, read by the desktop while the download writes them.
#include <atomic>
#include <cstdint>

namespace zumrek {

// Each counter is one whole 64-bit value, stored and loaded without a lock or any ordering
// beyond the value itself: a reader may combine a new total with the previous done.
struct InstallProgress {
  std::atomic<std::uint64_t> done_bytes{0};
  std::atomic<std::uint64_t> total_bytes{0};
};

}  // namespace zumrek
