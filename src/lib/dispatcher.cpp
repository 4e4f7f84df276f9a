/*
 * Keeps one entry per command name, each holding its mode and a runner that decodes the arguments
 * and turns the body's outcome into a Reply. The constructor fills every command of cmd::All with
 * a placeholder failure, and later handle calls overwrite those entries. dispatch answers sync
 * entries on the caller's thread and hands the others to the pool, while call always runs inline.
 */
#include "lib/dispatcher.h"

#include <algorithm>
#include <exception>

namespace corvessa {

template <class... T>
void Dispatcher::register_defaults(cmd::List<T...>) {
  (handle<T>(
       [](T&) -> CommandResult { return err(std::string(T::kName) + " is not available yet"); }),
   ...);
}

Dispatcher::Dispatcher(TaskPool& pool) : pool_(pool) {
  register_defaults(cmd::All{});
}

Reply Dispatcher::to_reply(const std::string& name, const std::function<CommandResult()>& body) {
  // No request may be left unanswered, whatever a body throws.
  try {
    auto r = body();
    if (r) return Reply::success(std::move(r).value());
    return Reply::failure(r.error());
  } catch (const std::exception& e) {
    return Reply::failure(name + " failed: " + e.what());
  } catch (...) {
    return Reply::failure(name + " failed");
  }
}

bool Dispatcher::dispatch(Invocation inv, Responder respond) {
  auto it = entries_.find(inv.name);
  if (it == entries_.end()) return false;
  const Entry& entry = it->second;
  if (entry.mode == Mode::Sync) {
    respond(entry.run(inv));
    return true;
  }
  // Copying the runner lets the queued task outlive a later handle call that replaces this entry.
  auto run = entry.run;
  pool_.submit(
      [run = std::move(run), inv = std::move(inv), respond = std::move(respond)]() mutable {
        Reply reply;
        try {
          reply = run(inv);
        } catch (...) {
          reply = Reply::failure(inv.name + " failed");
        }
        respond(std::move(reply));
      });
  return true;
}

Reply Dispatcher::call(Invocation inv) {
  auto it = entries_.find(inv.name);
  if (it == entries_.end()) return Reply::failure(not_found(inv.name));
  return it->second.run(inv);
}

Mode Dispatcher::mode_of(std::string_view name) const {
  auto it = entries_.find(std::string(name));
  // Unknown names report Sync.
  return it == entries_.end() ? Mode::Sync : it->second.mode;
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : entries_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace corvessa
