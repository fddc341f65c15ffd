#include "zumrek/shell/tasks.h"

namespace zumrek::shell {

std::string join_failure_text(std::string_view task, bool cancelled, std::string_view detail) {
  std::string text = "task " + std::string(task) + (cancelled ? " was cancelled" : " failed");
  if (!detail.empty()) text += ": " + std::string(detail);
  return text;
}

TaskPool::TaskPool(std::size_t workers) {
  if (workers == 0) workers = 1;
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
  // Dropped jobs release what they hold here, outside the lock; their requests are answered
  // with the cancellation text by their responders.
  dropped.clear();
}

bool TaskPool::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // A command body that throws is answered by its dropped responder; the worker goes on.
    try {
      job();
    } catch (...) {
    }
  }
}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  idle_.wait(lock, [this] { return running_ == 0; });
}

bool BlockingPool::start(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    ++running_;
  }
  // Counted down however this ends: a thread that cannot be made throws, and a count left
  // raised would keep the destructor waiting forever.
  struct Done {
    BlockingPool* pool;
    ~Done() {
      {
        std::lock_guard lock(pool->mutex_);
        --pool->running_;
      }
      pool->idle_.notify_all();
    }
  } done{this};
  std::thread thread(std::move(job));
  thread.join();
  return true;
}

}  // namespace zumrek::shell
