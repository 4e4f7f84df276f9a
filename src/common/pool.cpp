/*
 * Runs jobs on detached threads that submit starts on demand, up to a cap. threads_ counts live
 * workers in place of joins, and idle_ counts workers waiting for work. All of this state is
 * guarded by mu_.
 */
#include "common/pool.h"

#include <cstdio>
#include <exception>

namespace corvessa {

// A cap of 0 is raised to 1 so jobs can still run.
TaskPool::TaskPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads ? max_threads : 1), idle_timeout_(idle_timeout) {}

// Workers check stopping_ only when the queue is empty, so queued jobs still run before the count
// reaches zero.
TaskPool::~TaskPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  done_cv_.wait(lock, [&] { return threads_ == 0; });
}

void TaskPool::submit(std::function<void()> job) {
  std::unique_lock lock(mu_);
  queue_.push_back(std::move(job));
  // A new worker starts only if waiting workers cannot cover the queue. Example: one idle worker
  // and a queue that now holds two jobs starts a second worker. threads_ is raised under the lock
  // so the destructor counts the worker before it runs.
  if (idle_ >= queue_.size() || threads_ >= max_threads_) {
    cv_.notify_one();
    return;
  }
  ++threads_;
  lock.unlock();
  std::thread([this] { worker(); }).detach();
}

std::size_t TaskPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void TaskPool::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      // wait_for answers false only when the idle timeout expires with no work and no stop; the
      // worker then ends.
      bool woke = cv_.wait_for(lock, idle_timeout_, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // The job runs without the lock. Exceptions are logged so one failing job does not end the
    // process.
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "corvessa: background job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "corvessa: background job failed\n");
    }
    // Destroys the job's captured state before the lock is retaken.
    job = nullptr;
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) done_cv_.notify_all();
}

}  // namespace corvessa
