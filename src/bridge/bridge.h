// The window-independent half of the bridge between the page and the native side: the
// event delivery queue (one main-thread FIFO for events and command replies), the event
// listener registry, the URL opener and the checks on what the page sends. The GTK window
// layer (src/platform) drives it; nothing here touches GTK, so it is tested headless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "lib/events.h"
#include "lib/invocation.h"

namespace corvessa {
struct Environment;
}

namespace corvessa::bridge {

// Event names: ASCII letters, digits, "-", "/", ":" and "_", not empty.
bool valid_event_name(std::string_view name);

// The schemes the system opener may be given: "http://*", "https://*", "mailto:*", "tel:*".
bool opener_in_scope(std::string_view url);

struct OpenerOptions {
  std::string program = "xdg-open";  // looked up on the record's PATH
};
// Hands a URL in scope to the system's handler without waiting for it; the handler process
// is reaped by a thread of its own. Fails with "not allowed to open url {}" outside the scope
// and with the system's text when the program cannot be started.
// The handler starts from the environment record `env`.
Status open_url(const Environment& env, std::string_view url, const OpenerOptions& opts = {});

// The one queue between every thread of the native side and the page. Events and tasks
// (command replies among them) are kept in arrival order; the main thread drains them,
// putting the events of a burst into few large calls to the page and keeping several calls
// in flight. A delivery completes when the page reports that every listener of the event has
// returned (or its promise has settled), when nobody listens, or when the page goes away.
class DeliveryQueue final : public EventSink {
 public:
  struct Hooks {
    // Any thread: have drain() called on the main thread soon.
    std::function<void()> wake;
    // Main thread: start one call to the page with a batch of events (a JSON array of
    // {"s": sequence, "e": event, "p": payload, "l": [[listener id, handler id], ...]}) and
    // the batch's long texts. A long string member of a payload object travels as one of
    // those texts instead of inside the JSON, so that neither side escapes or parses it:
    // the event then names it in "x", {member: index into texts}, and the page puts it back.
    // The layer calls sent(batch, ok) when the call has run.
    std::function<void(std::uint64_t batch, std::string json, std::vector<std::string> texts)>
        send;
  };
  struct Limits {
    std::size_t max_in_flight = 4;
    // A call runs whole on the main threads of both sides; kept short so that neither
    // window nor page goes long without drawing.
    std::size_t max_batch_bytes = 512u << 10;
    // Payload strings from this length on travel beside the JSON.
    std::size_t text_beside_bytes = 1024;
  };

  explicit DeliveryQueue(Hooks hooks);
  DeliveryQueue(Hooks hooks, Limits limits);
  ~DeliveryQueue() override;

  // Any thread.
  void emit(const std::string& name, OJson payload, EmitOptions opts = {}) override;
  // Any thread: runs the task on the main thread, after everything queued before it.
  void post(std::function<void()> task);

  // Main thread only from here on.
  void drain();
  // The call of a batch has run in the page (ok) or could not run (its events complete).
  void sent(std::uint64_t batch, bool ok);
  // The page reports the events whose listeners are done.
  void delivered(const std::vector<std::uint64_t>& seqs);
  // The page went away (reload, navigation, crash): every outstanding delivery completes and
  // the listeners of the old page are forgotten.
  void page_reset();

  // The listener registry ("plugin:event|listen" and "unlisten").
  Result<std::uint32_t> listen(const std::string& event, std::uint64_t handler);
  void unlisten(const std::string& event, std::uint32_t id);

  std::size_t in_flight() const;
  std::size_t outstanding() const;  // events sent and not yet completed
  std::size_t queued() const;

 private:
  struct Event {
    std::string name;
    OJson payload;
    EmitOptions opts;
  };
  using Item = std::variant<Event, std::function<void()>>;
  struct Listener {
    std::uint32_t id;
    std::uint64_t handler;
  };
  struct Batch {
    std::string json;
    std::vector<std::string> texts;
    std::size_t bytes = 0;  // JSON and texts
    std::vector<std::uint64_t> seqs;
  };

  void push(Item item);
  void flush(Batch& batch);
  static void complete(std::function<void()>& done);

  Hooks hooks_;
  Limits limits_;

  mutable std::mutex mu_;
  std::deque<Item> queue_;
  bool wake_pending_ = false;

  // Main thread state.
  bool draining_ = false;
  bool again_ = false;
  std::uint64_t next_seq_ = 1;
  std::uint64_t next_batch_ = 1;
  std::uint32_t next_listener_ = 1;
  std::map<std::uint64_t, std::vector<std::uint64_t>> in_flight_;     // batch -> seqs
  std::unordered_map<std::uint64_t, std::function<void()>> waiting_;  // seq -> on_delivered
  std::map<std::string, std::vector<Listener>> listeners_;
};

// A message from the page, as the window layer has taken it apart.
struct PageMessage {
  std::string kind;  // "invoke", "delivered", "alert", "confirm"
  std::string cmd;
  std::string args;  // JSON text of the arguments
  std::optional<std::string> raw_base64;
  std::map<std::string, std::string> headers;
};

// Turns an "invoke" message into the request the dispatcher takes: JSON arguments (an
// object; anything else is an error) or a raw byte body, header names in lower case.
Result<Invocation> to_invocation(const PageMessage& msg);

// The answer of a request as the page's bridge script reads it: {"ok":bool,"v":value}.
std::string reply_text(const Reply& reply);

// Compares the token without leaking its length or content through timing.
bool token_matches(std::string_view expected, std::string_view got);

// A fresh random token (64 hex digits).
std::string new_token();

}  // namespace corvessa::bridge
