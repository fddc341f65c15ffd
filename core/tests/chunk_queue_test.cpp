#include "release/chunk_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zumrek {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t from = 0) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(from + i * 7);
  return out;
}

// Reads until the end, in reads of `read_size`; every read must give at most that.
std::vector<std::uint8_t> drain(ChunkQueue& q, std::size_t read_size, std::string* failure = nullptr) {
  std::vector<std::uint8_t> all, buf(read_size);
  for (;;) {
    auto got = q.read(buf, std::nullopt);
    EXPECT_TRUE(got.has_value());
    if (!*got) {
      if (failure) *failure = got->error().message();
      return all;
    }
    EXPECT_LE(**got, read_size);
    if (**got == 0) return all;
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(**got));
  }
}

// A producer that puts pieces of odd sizes (across chunk borders) and waits for room when the
// queue is full, as the receiving thread of a transfer does, gets every byte across in order.
TEST(ChunkQueue, PutPiecesArriveWholeAndInOrderThroughAFullQueue) {
  const std::vector<std::uint8_t> data = counting(300000);
  for (std::size_t read_size : {std::size_t{1000}, std::size_t{4096}, std::size_t{70000}}) {
    SCOPED_TRACE(read_size);
    ChunkQueue q(4096, 3);
    std::atomic<int> hooks{0};
    q.set_room_hook([&] { ++hooks; });
    std::thread producer([&] {
      for (std::size_t at = 0; at < data.size();) {
        const std::size_t n = std::min<std::size_t>(1 + (at * 31) % 5000, data.size() - at);
        if (q.put(std::span(data).subspan(at, n))) {
          at += n;
        } else {
          std::this_thread::sleep_for(50us);
        }
      }
      q.close();
    });
    std::this_thread::sleep_for(5ms);  // the queue fills up before the first read
    EXPECT_EQ(drain(q, read_size), data);
    producer.join();
    EXPECT_GT(hooks.load(), 0);  // the queue was full at times, and the reader said so
  }
}

TEST(ChunkQueue, PutIsAllOrNothing) {
  ChunkQueue q(100, 2);
  EXPECT_EQ(q.room(), 200u);
  EXPECT_TRUE(q.put(counting(150)));
  EXPECT_EQ(q.room(), 50u);
  EXPECT_FALSE(q.put(counting(51)));  // nothing of it is taken
  int hooks = 0;
  q.set_room_hook([&] { ++hooks; });
  std::vector<std::uint8_t> buf(120);
  auto got = q.read(buf, std::nullopt);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, 120u);
  EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.end()), counting(120));
  EXPECT_EQ(hooks, 1);        // the first chunk was read and is free again
  EXPECT_EQ(q.room(), 150u);  // the rest of the second chunk and the first one
  EXPECT_TRUE(q.put(counting(51, 150)));
  q.close();
  std::vector<std::uint8_t> rest = drain(q, 1000);
  std::vector<std::uint8_t> expected = counting(150);
  expected.erase(expected.begin(), expected.begin() + 120);
  const std::vector<std::uint8_t> more = counting(51, 150);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(rest, expected);
}

// Room for it never comes, so it is refused even by the empty queue, and no room hook is due.
TEST(ChunkQueue, APutLargerThanTheWholeQueueIsRefusedAtOnce) {
  ChunkQueue q(100, 2);
  EXPECT_EQ(q.capacity(), 200u);
  int hooks = 0;
  q.set_room_hook([&] { ++hooks; });
  EXPECT_FALSE(q.put(counting(201)));
  EXPECT_EQ(q.room(), 200u);
  EXPECT_TRUE(q.put(counting(200)));
  q.close();
  EXPECT_EQ(drain(q, 1000), counting(200));
  EXPECT_EQ(hooks, 0);
}

// A producer that fills whole chunks (as a source read ahead does) ends with a failure: the
// reader gets every byte that came before it, then the failure.
TEST(ChunkQueue, CommittedChunksThenTheFailure) {
  ChunkQueue q(1000, 2);
  std::thread producer([&] {
    for (int i = 0; i < 10; ++i) {
      std::span<std::uint8_t> chunk = q.next_free();
      ASSERT_EQ(chunk.size(), 1000u);
      const std::vector<std::uint8_t> part = counting(700, static_cast<std::uint8_t>(i));
      std::copy(part.begin(), part.end(), chunk.begin());
      q.commit(part.size());
    }
    q.close(Error("read failed"));
  });
  std::string failure;
  const std::vector<std::uint8_t> all = drain(q, 1000, &failure);
  producer.join();
  ASSERT_EQ(all.size(), 7000u);
  for (int i = 0; i < 10; ++i) {
    const std::vector<std::uint8_t> part = counting(700, static_cast<std::uint8_t>(i));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + i * 700)) << i;
  }
  EXPECT_EQ(failure, "read failed");
}

TEST(ChunkQueue, AReadWaitsNoLongerThanItsDeadlineAndStopWakesTheProducer) {
  ChunkQueue q(100, 1);
  std::vector<std::uint8_t> buf(10);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(q.read(buf, start + 50ms).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  ASSERT_EQ(q.next_free().size(), 100u);  // the only chunk
  q.commit(100);
  std::atomic<bool> woken{false};
  std::thread producer([&] {
    EXPECT_TRUE(q.next_free().empty());  // no free chunk until stop
    woken = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woken.load());
  q.stop();
  producer.join();
  EXPECT_TRUE(woken.load());
}

}  // namespace
}  // namespace zumrek
