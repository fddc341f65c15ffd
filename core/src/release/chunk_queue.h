#pragma once
// A bounded queue of bytes in fixed chunks between one producing thread and one reading
// thread, so that a source can run ahead of its reader by at most the queue's size. The
// chunks are made once and reused; bytes are read out in the order they were put in.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/page_buffer.h"
#include "zumrek/core/base/error.h"

namespace zumrek {

class ChunkQueue {
 public:
  using Clock = std::chrono::steady_clock;

  ChunkQueue(std::size_t chunk_size, std::size_t chunks);
  ChunkQueue(const ChunkQueue&) = delete;
  ChunkQueue& operator=(const ChunkQueue&) = delete;

  // ---- the producing thread ----

  // Copies all of `bytes` in, or nothing when there is not room for all of them (false); the
  // room hook is then called once a read has made room. Precondition: at most capacity() bytes,
  // as no amount of reading makes more room than that; a larger put is refused at once, and no
  // hook follows it.
  bool put(std::span<const std::uint8_t> bytes);
  // Bytes that put() takes at once.
  std::size_t room() const;
  // The room of the empty queue.
  std::size_t capacity() const { return chunk_size_ * chunks_.size(); }
  // A whole free chunk to fill, waiting for one; empty once stop() was called. commit() hands
  // the first n bytes of it to the reader.
  std::span<std::uint8_t> next_free();
  void commit(std::size_t n);
  // No more bytes will come: the reads return what is queued, then 0 (or `failure`).
  void close(std::optional<Error> failure = std::nullopt);
  // Called by a read, outside the queue's lock, when it made room after a put() was refused.
  void set_room_hook(std::function<void()> hook) { room_hook_ = std::move(hook); }

  // ---- the reading thread ----

  // Up to out.size() queued bytes, waiting for the first of them until the deadline (none:
  // without a time limit). 0 at the end; the failure given to close() after the last byte;
  // std::nullopt when the deadline passed with nothing queued.
  std::optional<Result<std::size_t>> read(std::span<std::uint8_t> out, std::optional<Clock::time_point> deadline);
  // The reader goes: a producer waiting in next_free() is woken with nothing.
  void stop();

 private:
  struct Chunk {
    explicit Chunk(std::size_t capacity) : bytes(capacity) {}
    PageBuffer bytes;
    std::size_t size = 0;   // filled so far
    std::size_t taken = 0;  // of those, read already
    bool sealed = false;    // nothing more is added to it
  };

  // A part of a chunk that a read copies out, outside the lock.
  struct Piece {
    Chunk* chunk;
    std::size_t at, size;
  };

  std::size_t room_locked() const;
  bool has_bytes_locked() const;

  const std::size_t chunk_size_;
  std::deque<Chunk> chunks_;  // all of them; never moved once made
  mutable std::mutex mu_;
  std::condition_variable arrived_;  // bytes or the end, for the reader
  std::condition_variable freed_;    // a free chunk or stop, for next_free()
  std::deque<Chunk*> queued_;        // in order; only the last one may still be filling
  std::vector<Chunk*> free_;
  Chunk* filling_ = nullptr;  // the chunk next_free() gave out
  bool closed_ = false;
  std::optional<Error> failure_;
  bool stopped_ = false;
  bool refused_ = false;  // a put() found no room; the hook is due
  bool reader_waiting_ = false;
  std::function<void()> room_hook_;
  std::vector<Piece> pieces_;  // the reader's own
};

}  // namespace zumrek
