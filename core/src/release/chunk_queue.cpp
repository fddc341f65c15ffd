#include "release/chunk_queue.h"

#include <algorithm>
#include <cstring>

namespace zumrek {

ChunkQueue::ChunkQueue(std::size_t chunk_size, std::size_t chunks) : chunk_size_(chunk_size) {
  for (std::size_t i = 0; i < chunks; ++i) chunks_.emplace_back(chunk_size);
  for (Chunk& c : chunks_) free_.push_back(&c);
  pieces_.reserve(chunks);
}

std::size_t ChunkQueue::room_locked() const {
  std::size_t n = free_.size() * chunk_size_;
  if (!queued_.empty() && !queued_.back()->sealed) n += chunk_size_ - queued_.back()->size;
  return n;
}

bool ChunkQueue::has_bytes_locked() const {
  return std::any_of(queued_.begin(), queued_.end(), [](const Chunk* c) { return c->taken < c->size; });
}

std::size_t ChunkQueue::room() const {
  std::lock_guard lock(mu_);
  return room_locked();
}

bool ChunkQueue::put(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > capacity()) return false;
  {
    std::lock_guard lock(mu_);
    if (room_locked() < bytes.size()) {
      refused_ = true;
      return false;
    }
    for (std::size_t at = 0; at < bytes.size();) {
      if (queued_.empty() || queued_.back()->sealed) {
        queued_.push_back(free_.back());
        free_.pop_back();
      }
      Chunk* c = queued_.back();
      const std::size_t k = std::min(bytes.size() - at, chunk_size_ - c->size);
      std::memcpy(c->bytes.data() + c->size, bytes.data() + at, k);
      c->size += k;
      c->sealed = c->size == chunk_size_;
      at += k;
    }
    if (!reader_waiting_ || bytes.empty()) return true;
  }
  arrived_.notify_one();
  return true;
}

std::span<std::uint8_t> ChunkQueue::next_free() {
  std::unique_lock lock(mu_);
  freed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
  if (stopped_) return {};
  filling_ = free_.back();
  free_.pop_back();
  return filling_->bytes.span();
}

void ChunkQueue::commit(std::size_t n) {
  {
    std::lock_guard lock(mu_);
    if (!filling_) return;
    filling_->size = std::min(n, chunk_size_);
    filling_->sealed = true;
    if (filling_->size == 0) {
      filling_->sealed = false;
      free_.push_back(filling_);
    } else {
      queued_.push_back(filling_);
    }
    filling_ = nullptr;
    if (!reader_waiting_) return;
  }
  arrived_.notify_one();
}

void ChunkQueue::close(std::optional<Error> failure) {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    failure_ = std::move(failure);
  }
  arrived_.notify_one();
}

void ChunkQueue::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  freed_.notify_one();
}

std::optional<Result<std::size_t>> ChunkQueue::read(std::span<std::uint8_t> out,
                                                    std::optional<Clock::time_point> deadline) {
  if (out.empty()) return Result<std::size_t>(std::size_t{0});
  // What to copy, decided under the lock and copied outside it, so that the producer does not
  // wait for the copy: bytes below a chunk's size are never written again until the chunk is
  // given back, and only this reader gives chunks back.
  std::vector<Piece>& pieces = pieces_;
  pieces.clear();
  std::size_t filled = 0;
  {
    std::unique_lock lock(mu_);
    reader_waiting_ = true;
    while (!has_bytes_locked() && !closed_) {
      if (!deadline) {
        arrived_.wait(lock);
      } else if (arrived_.wait_until(lock, *deadline) == std::cv_status::timeout && !has_bytes_locked() && !closed_) {
        reader_waiting_ = false;
        return std::nullopt;
      }
    }
    reader_waiting_ = false;
    for (Chunk* c : queued_) {
      if (filled == out.size()) break;
      const std::size_t k = std::min(out.size() - filled, c->size - c->taken);
      if (k == 0) continue;
      pieces.push_back({c, c->taken, k});
      filled += k;
    }
    if (filled == 0 && closed_) {
      if (failure_) return Result<std::size_t>(std::unexpected(*failure_));
      return Result<std::size_t>(std::size_t{0});
    }
  }
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    std::memcpy(out.data() + at, p.chunk->bytes.data() + p.at, p.size);
    at += p.size;
  }
  bool call_hook = false;
  {
    std::lock_guard lock(mu_);
    for (const Piece& p : pieces) p.chunk->taken += p.size;
    bool freed = false;
    // A chunk that put() may still add to stays until it is sealed.
    while (!queued_.empty()) {
      Chunk* c = queued_.front();
      if (c->taken < c->size || !(c->sealed || closed_)) break;
      c->size = c->taken = 0;
      c->sealed = false;
      queued_.pop_front();
      free_.push_back(c);
      freed = true;
    }
    if (freed) {
      call_hook = refused_;
      refused_ = false;
    }
  }
  freed_.notify_one();
  if (call_hook && room_hook_) room_hook_();
  return Result<std::size_t>(filled);
}

}  // namespace zumrek
