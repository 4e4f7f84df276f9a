// Events leave the core through one sink. The window layer's sink delivers them to the page
// in batches; tests use a recording sink.
#pragma once

#include <functional>
#include <string>

#include "common/json.h"

namespace corvessa {

struct EmitOptions {
  // Checked on the delivering thread just before the event goes to the page; false drops it.
  // Lets a producer withdraw events that became stale while they were queued.
  std::function<bool()> still_current;
  // Called exactly once, on any thread, when the page's listeners have handled the event
  // (a listener's promise has settled) or when the event was dropped (no page, no listener,
  // withdrawn). Producers use it for flow control.
  std::function<void()> on_delivered;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Callable from any thread. Event names use letters, digits, "-", "/", ":" and "_".
  virtual void emit(const std::string& name, OJson payload, EmitOptions opts = {}) = 0;
};

// A sink that drops everything (completing each delivery at once).
class NullSink final : public EventSink {
 public:
  void emit(const std::string&, OJson, EmitOptions opts) override {
    if (opts.on_delivered) opts.on_delivered();
  }
};

}  // namespace corvessa
