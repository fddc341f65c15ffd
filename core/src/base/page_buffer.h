#pragma once
// Memory at page level. PageBuffer: a zero-filled read buffer that starts on a page boundary.
// The kernel copies into such a buffer at full speed; glibc serves a large std::vector 16
// bytes past a page boundary (or anywhere in its heap), and on some CPUs read() into that runs
// several times slower. Prefault (with os::advise_huge_pages): a large buffer that is about to be
// filled gets its pages ahead of the writes, so that the thread filling it meets no page
// faults (tens of thousands for LIMIT bytes in pages of 4 KiB).
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <thread>

#include "zumrek/os/memory.h"

namespace zumrek {

class PageBuffer {
 public:
  static constexpr std::size_t kPage = 4096;

  explicit PageBuffer(std::size_t size)
      : size_(size), data_(static_cast<std::uint8_t*>(::operator new (size ? size : 1, std::align_val_t{kPage}))) {
    std::memset(data_, 0, size_);
  }
  ~PageBuffer() { ::operator delete (data_, std::align_val_t{kPage}); }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  std::span<std::uint8_t> span() { return {data_, size_}; }
  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::uint8_t* data_;
};

// Faults the whole pages of [data, data + size) in on a thread of its own, as writes would but
// without touching a byte, while the caller fills them from the front; the destructor stops
// it and waits for it. It stops at once where the system cannot do this.
class Prefault {
 public:
  Prefault(std::uint8_t* data, std::size_t size) {
    constexpr std::uintptr_t kPage = PageBuffer::kPage;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
    if (end < begin + kMinimum) return;
    thread_ = std::thread([this, begin, end] {
      for (std::uintptr_t at = begin; at < end && !stop_.load(std::memory_order_relaxed); at += kStep) {
        if (!os::populate_for_writing(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(kStep, end - at))) return;
      }
    });
  }
  ~Prefault() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
  }
  Prefault(const Prefault&) = delete;
  Prefault& operator=(const Prefault&) = delete;

 private:
  static constexpr std::uintptr_t kMinimum = std::uintptr_t{1} << 20;  // below it a thread costs more
  static constexpr std::uintptr_t kStep = std::uintptr_t{4} << 20;     // how often it looks at stop_
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zumrek
