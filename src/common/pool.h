// A pool of worker threads for blocking work. It grows when every worker is busy, so a long
// blocking job (a 600 s check, a 300 s CLI run) never holds up the jobs queued behind it,
// and idle workers end after a while.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvessa {

class TaskPool {
 public:
  explicit TaskPool(std::size_t max_threads = 512,
                    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  ~TaskPool();  // finishes queued jobs, then joins every worker
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> job);

  std::size_t threads() const;

 private:
  void worker();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace corvessa
