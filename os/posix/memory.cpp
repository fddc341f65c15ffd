#include "zumrek/os/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace zumrek::os {

void advise_huge_pages(void* data, std::size_t size) noexcept {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

bool populate_for_writing(void* data, std::size_t size) noexcept {
#if defined(MADV_POPULATE_WRITE)
  return ::madvise(data, size, MADV_POPULATE_WRITE) == 0;
#else
  (void)data;
  (void)size;
  return false;
#endif
}

}  // namespace zumrek::os
