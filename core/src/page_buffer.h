#pragma once
// A zero-filled read buffer that starts on a page boundary. The kernel copies into such a
// buffer at full speed; glibc serves a large std::vector 16 bytes past a page boundary (or
// anywhere in its heap), and on some CPUs read() into that runs several times slower.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>

namespace zumrek {

class PageBuffer {
 public:
  static constexpr std::size_t kPage = 4096;

  explicit PageBuffer(std::size_t size)
      : size_(size), data_(static_cast<std::uint8_t*>(::operator new(size ? size : 1, std::align_val_t{kPage}))) {
    std::memset(data_, 0, size_);
  }
  ~PageBuffer() { ::operator delete(data_, std::align_val_t{kPage}); }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  std::span<std::uint8_t> span() { return {data_, size_}; }
  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::uint8_t* data_;
};

}  // namespace zumrek
