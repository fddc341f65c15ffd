#pragma once
// The two task pools: a fixed set of workers for the asynchronous command bodies, and one
// thread per blocking task for file and network work, which the body waits for.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zumrek::shell {

// The text a waiting command answers with when its blocking task did not finish normally.
std::string join_failure_text(std::string_view task, bool cancelled, std::string_view detail = {});

class TaskPool {
 public:
  explicit TaskPool(std::size_t workers);
  ~TaskPool();  // runs no further queued job; waits for the running ones
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `job`; false once the pool is stopping (the job is dropped).
  [[nodiscard]] bool spawn(std::function<void()> job);

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

class BlockingPool {
 public:
  BlockingPool() = default;
  ~BlockingPool();  // refuses new tasks and waits for the running ones
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `fn` on its own thread and waits for it. An exception that leaves `fn` is the join
  // failure; a pool that is stopping cancels the task before it starts.
  template <class F>
  [[nodiscard]] std::expected<std::invoke_result_t<F&>, std::string> run(std::string_view name, F fn) {
    using R = std::invoke_result_t<F&>;
    struct Slot {
      std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
      std::string failure;
    };
    auto slot = std::make_shared<Slot>();
    bool started = start([slot, fn = std::move(fn)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          slot->value = true;
        } else {
          slot->value.emplace(fn());
        }
      } catch (const std::exception& e) {
        slot->failure = e.what();
      } catch (...) {
        slot->failure = "unknown exception";
      }
    });
    if (!started) return std::unexpected(join_failure_text(name, true));
    if (!slot->value) return std::unexpected(join_failure_text(name, false, slot->failure));
    if constexpr (std::is_void_v<R>) {
      return {};
    } else {
      return std::move(*slot->value);
    }
  }

 private:
  // Runs `job` on a new thread and joins it; false when the pool is stopping.
  [[nodiscard]] bool start(std::function<void()> job);
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace zumrek::shell
