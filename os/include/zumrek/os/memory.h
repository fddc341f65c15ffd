#pragma once
// Hints about memory the program is about to fill, which the system may take or ignore.
#include <cstddef>

namespace zumrek::os {

// Asks for huge pages behind the whole huge pages inside [data, data + size) when they are
// first touched; where the system has none, nothing changes. Nothing may be written there yet.
void advise_huge_pages(void* data, std::size_t size) noexcept;

// Makes the pages of [data, data + size) present and writable without writing them, as first
// writes would; false when the system cannot (Linux before 5.14 cannot).
bool populate_for_writing(void* data, std::size_t size) noexcept;

}  // namespace zumrek::os
