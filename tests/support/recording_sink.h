// An event sink that records every event, for tests. Deliveries complete at once unless the
// test holds them back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lib/events.h"

namespace corvessa::testing {

struct RecordedEvent {
  std::string name;
  OJson payload;
};

class RecordingSink final : public EventSink {
 public:
  void emit(const std::string& name, OJson payload, EmitOptions opts = {}) override;

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> named(const std::string& name) const;
  // Waits until pred(events) holds or the time passes; answers whether it held.
  bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // While held, completions are queued instead of called; release() runs them in order.
  void hold(bool on);
  std::size_t pending() const;
  void release(std::size_t n = SIZE_MAX);

  // While deferred, emitted events wait in a queue, as on their way to the page, until
  // deliver() hands them over; still_current is asked then, as the window layer asks it on
  // its own thread at delivery. deliver() answers how many were recorded.
  void defer(bool on);
  std::size_t queued() const;
  std::size_t deliver();

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  bool hold_ = false;
  std::deque<std::function<void()>> pending_;
  struct Queued {
    std::string name;
    OJson payload;
    EmitOptions opts;
  };
  bool defer_ = false;
  std::deque<Queued> queued_;
  void record(const std::string& name, OJson payload, EmitOptions opts);
};

}  // namespace corvessa::testing
