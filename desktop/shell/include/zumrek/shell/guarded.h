#pragma once
// A value behind a mutex that remembers when a holder left by an exception, so that the next
// taker learns the value may be half-changed instead of reading it as if nothing happened.
#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace zumrek::shell {

struct Poisoned {};

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), depth_(other.depth_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ && std::uncaught_exceptions() > depth_) owner_->poisoned_.store(true);
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Lock(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), depth_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int depth_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Takes the mutex; a poisoned value is reported and the mutex released at once.
  [[nodiscard]] std::expected<Lock, Poisoned> lock() {
    std::unique_lock guard(mutex_);
    if (poisoned_.load()) return std::unexpected(Poisoned{});
    return Lock(this, std::move(guard));
  }

  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace zumrek::shell
