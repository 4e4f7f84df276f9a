#include "support/recording_sink.h"

namespace corvessa::testing {

void RecordingSink::emit(const std::string& name, OJson payload, EmitOptions opts) {
  {
    std::lock_guard lock(mu_);
    if (defer_) {
      queued_.push_back({name, std::move(payload), std::move(opts)});
      return;
    }
  }
  record(name, std::move(payload), std::move(opts));
}

void RecordingSink::defer(bool on) {
  std::lock_guard lock(mu_);
  defer_ = on;
}

std::size_t RecordingSink::queued() const {
  std::lock_guard lock(mu_);
  return queued_.size();
}

std::size_t RecordingSink::deliver() {
  std::deque<Queued> batch;
  std::size_t before;
  {
    std::lock_guard lock(mu_);
    batch.swap(queued_);
    before = events_.size();
  }
  for (auto& q : batch) record(q.name, std::move(q.payload), std::move(q.opts));
  std::lock_guard lock(mu_);
  return events_.size() - before;
}

void RecordingSink::record(const std::string& name, OJson payload, EmitOptions opts) {
  if (opts.still_current && !opts.still_current()) {
    if (opts.on_delivered) opts.on_delivered();
    return;
  }
  std::function<void()> done;
  {
    std::lock_guard lock(mu_);
    events_.push_back({name, std::move(payload)});
    if (opts.on_delivered) {
      if (hold_)
        pending_.push_back(std::move(opts.on_delivered));
      else
        done = std::move(opts.on_delivered);
    }
  }
  cv_.notify_all();
  if (done) done();
}

std::vector<RecordedEvent> RecordingSink::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<RecordedEvent> RecordingSink::named(const std::string& name) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

bool RecordingSink::wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                             std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return pred(events_); });
}

void RecordingSink::hold(bool on) {
  std::lock_guard lock(mu_);
  hold_ = on;
}

std::size_t RecordingSink::pending() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

void RecordingSink::release(std::size_t n) {
  std::deque<std::function<void()>> run;
  {
    std::lock_guard lock(mu_);
    while (n-- > 0 && !pending_.empty()) {
      run.push_back(std::move(pending_.front()));
      pending_.pop_front();
    }
  }
  for (auto& f : run) f();
}

}  // namespace corvessa::testing
