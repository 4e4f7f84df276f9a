/*
 * Implements the delivery queue. Producers on any thread push events or tasks under `mu_` and ask
 * for a single wake. `drain` runs on the main thread and pops items in order, drops events that
 * are stale or have no listener, and packs the rest into JSON batches handed to `send`. Each sent
 * event's sequence number waits in `waiting_` with its `on_delivered` callback until `delivered`,
 * a failed `sent`, `page_reset` or the destructor completes it. `in_flight_` holds batches until
 * `sent` reports them, and its size caps how many batches are outstanding. The lock guards only
 * `queue_` and `wake_pending_`; all other state belongs to the main thread.
 */
#include <utility>

#include "bridge/bridge.h"
#include "common/utf8.h"

namespace corvessa::bridge {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

DeliveryQueue::DeliveryQueue(Hooks hooks) : DeliveryQueue(std::move(hooks), Limits{}) {}

DeliveryQueue::DeliveryQueue(Hooks hooks, Limits limits)
    : hooks_(std::move(hooks)), limits_(limits) {
  // With a limit of zero, `drain` would never let an event out, so the limit is raised to one.
  if (limits_.max_in_flight == 0) limits_.max_in_flight = 1;
}

DeliveryQueue::~DeliveryQueue() {
  // Nobody will deliver what is left: let the producers go.
  std::deque<Item> left;
  {
    std::lock_guard lock(mu_);
    left.swap(queue_);
  }
  for (auto& item : left)
    if (auto* ev = std::get_if<Event>(&item)) complete(ev->opts.on_delivered);
  // Events already sent but not yet reported complete here too.
  for (auto& [seq, done] : waiting_) complete(done);
}

// The callback is moved out and its slot cleared before the call, so each callback runs at most
// once even if the call re-enters the queue.
void DeliveryQueue::complete(std::function<void()>& done) {
  if (!done) return;
  auto f = std::move(done);
  done = nullptr;
  f();
}

void DeliveryQueue::push(Item item) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(item));
    // Only the first push after a drain asks for a wake. For example, three emits before `drain`
    // runs produce one wake, and that drain takes all three.
    if (!wake_pending_) wake_pending_ = wake = true;
  }
  if (wake && hooks_.wake) hooks_.wake();
}

void DeliveryQueue::emit(const std::string& name, OJson payload, EmitOptions opts) {
  // An invalid name is dropped, but its producer is still released.
  if (!valid_event_name(name)) {
    complete(opts.on_delivered);
    return;
  }
  push(Event{name, std::move(payload), std::move(opts)});
}

void DeliveryQueue::post(std::function<void()> task) {
  push(std::move(task));
}

void DeliveryQueue::flush(Batch& batch) {
  // An empty batch sends nothing and uses no batch id.
  if (batch.seqs.empty()) return;
  batch.json.push_back(']');
  std::uint64_t id = next_batch_++;
  in_flight_[id] = std::move(batch.seqs);
  std::string json = std::move(batch.json);
  std::vector<std::string> texts = std::move(batch.texts);
  // The batch is reset, so the caller can keep appending to it.
  batch = Batch{};
  if (hooks_.send) hooks_.send(id, std::move(json), std::move(texts));
}

void DeliveryQueue::drain() {
  {
    // This call answers every wake so far, also when it only marks the running drain to go
    // on: the running one takes what was queued.
    std::lock_guard lock(mu_);
    wake_pending_ = false;
  }
  // A nested call, from a task or from `send`, only marks the running drain to ask again. Looping
  // twice over the same state would break the batch in progress.
  if (draining_) {
    again_ = true;
    return;
  }
  draining_ = true;
  Batch batch;
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) break;
      // The limit stops only an event that would open a new batch; tasks and events joining the
      // open batch still pass. With the default of 4 and four batches out, the next event waits
      // here.
      if (std::holds_alternative<Event>(queue_.front()) && batch.seqs.empty() &&
          in_flight_.size() >= limits_.max_in_flight)
        break;  // sent() drains again
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    if (auto* task = std::get_if<std::function<void()>>(&item)) {
      // Whatever was queued before the task reaches the page before it runs.
      flush(batch);
      if (*task) (*task)();
      continue;
    }
    auto& ev = std::get<Event>(item);
    // An event whose `still_current` says no is completed without being sent.
    if (ev.opts.still_current && !ev.opts.still_current()) {
      complete(ev.opts.on_delivered);
      continue;
    }
    auto it = listeners_.find(ev.name);
    // An event nobody listens to completes at once and takes no sequence number.
    if (it == listeners_.end() || it->second.empty()) {
      complete(ev.opts.on_delivered);
      continue;
    }
    std::uint64_t seq = next_seq_++;
    OJson entry = OJson::object();
    entry["s"] = seq;
    entry["e"] = ev.name;
    OJson beside = OJson::object();
    if (ev.payload.is_object()) {
      for (auto& [key, value] : ev.payload.items()) {
        if (!value.is_string()) continue;
        const auto& str = value.get_ref<const std::string&>();
        // Text with a NUL or broken UTF-8 stays in the JSON, which escapes or mends it.
        if (str.size() < limits_.text_beside_bytes || str.find('\0') != std::string::npos ||
            !utf8::valid(str))
          continue;
        // For a payload {"body": 5000 chars} with no earlier texts, `beside` becomes {"body":0},
        // the member turns to null in the JSON, and 5000 is added to `bytes`.
        beside[key] = batch.texts.size();
        batch.bytes += str.size();
        batch.texts.push_back(std::move(value.get_ref<std::string&>()));
        value = nullptr;
      }
    }
    entry["p"] = std::move(ev.payload);
    if (!beside.empty()) entry["x"] = std::move(beside);
    OJson ls = OJson::array();
    for (const auto& l : it->second) ls.push_back(OJson::array({l.id, l.handler}));
    entry["l"] = std::move(ls);
    // '[' opens the batch and ',' separates entries; `flush` adds the closing ']'.
    batch.json.push_back(batch.seqs.empty() ? '[' : ',');
    std::string text = to_compact(entry);
    batch.bytes += text.size() + 1;
    batch.json += text;
    batch.seqs.push_back(seq);
    waiting_[seq] = std::move(ev.opts.on_delivered);
    // The flush comes after the event is appended, so a batch may pass `max_batch_bytes` by its
    // last event, and an oversized event goes out alone.
    if (batch.bytes >= limits_.max_batch_bytes) flush(batch);
  }
  flush(batch);
  draining_ = false;
  // Rather than looping here, the drain requests another drain, but only when items remain and no
  // wake is already pending.
  if (again_) {
    again_ = false;
    bool wake = false;
    {
      std::lock_guard lock(mu_);
      if (!queue_.empty() && !wake_pending_) wake_pending_ = wake = true;
    }
    if (wake && hooks_.wake) hooks_.wake();
  }
}

void DeliveryQueue::sent(std::uint64_t batch, bool ok) {
  auto it = in_flight_.find(batch);
  // An unknown id, such as one forgotten by `page_reset`, is ignored.
  if (it == in_flight_.end()) return;  // from a page that has gone
  auto seqs = std::move(it->second);
  in_flight_.erase(it);
  // A call that could not run completes its events at once.
  if (!ok) delivered(seqs);
  bool more;
  {
    std::lock_guard lock(mu_);
    more = !queue_.empty();
  }
  // Freeing a slot may unblock events that the in-flight limit held back.
  if (more) drain();
}

void DeliveryQueue::delivered(const std::vector<std::uint64_t>& seqs) {
  for (auto seq : seqs) {
    auto it = waiting_.find(seq);
    if (it == waiting_.end()) continue;
    auto done = std::move(it->second);
    waiting_.erase(it);
    complete(done);
  }
}

void DeliveryQueue::page_reset() {
  listeners_.clear();
  in_flight_.clear();
  // The callbacks are moved out before they run, so a callback that touches the queue does not
  // change the map being walked.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [seq, done] : waiting) complete(done);
  // Queued events resume; until the new page listens, they find no listeners and complete.
  drain();
}

Result<std::uint32_t> DeliveryQueue::listen(const std::string& event, std::uint64_t handler) {
  if (!valid_event_name(event))
    return err(
        "invalid event name: only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
  // Listener ids are shared across all events and start at 1. Listening twice with the same
  // handler gives two ids.
  std::uint32_t id = next_listener_++;
  listeners_[event].push_back(Listener{id, handler});
  return id;
}

void DeliveryQueue::unlisten(const std::string& event, std::uint32_t id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  std::erase_if(it->second, [&](const Listener& l) { return l.id == id; });
  // Emptied entries are removed, so `listeners_` holds only events that have listeners.
  if (it->second.empty()) listeners_.erase(it);
}

std::size_t DeliveryQueue::in_flight() const {
  return in_flight_.size();
}

std::size_t DeliveryQueue::outstanding() const {
  return waiting_.size();
}

std::size_t DeliveryQueue::queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

}  // namespace corvessa::bridge
