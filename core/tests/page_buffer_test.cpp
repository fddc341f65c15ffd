#include "base/page_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace zumrek {
namespace {

// Whatever the heap looks like around it (freed blocks of the same size, odd sizes in between),
// a buffer starts on a page boundary and holds zeros only.
TEST(PageBuffer, StartsOnAPageAndIsZeroFilled) {
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> noise;
  for (std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{131072},
                           std::size_t{131073}, std::size_t{1} << 21}) {
    for (int round = 0; round < 4; ++round) {
      noise.push_back(std::make_unique<std::vector<std::uint8_t>>(size + 16 * round, 0xAB));
      PageBuffer buffer(size);
      ASSERT_EQ(buffer.size(), size);
      ASSERT_EQ(buffer.span().size(), size);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % PageBuffer::kPage, 0u) << size;
      EXPECT_TRUE(std::all_of(buffer.span().begin(), buffer.span().end(), [](std::uint8_t b) { return b == 0; }))
          << size;
      buffer.span().back() = 1;  // the whole size is ours to write
      if (round % 2) noise.pop_back();
    }
  }
}

}  // namespace
}  // namespace zumrek
