// The command dispatcher: selects a command by its exact name, decodes its arguments, and
// runs its body at once (sync) or as a task on the pool (async), answering exactly once.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/pool.h"
#include "lib/commands.h"
#include "lib/invocation.h"
#include "lib/result_json.h"

namespace corvessa {

using CommandResult = Result<OJson>;

class Dispatcher {
 public:
  // Every command of the table is known from the start; until a module binds its body it
  // answers "{name} is not available yet" (after decoding its arguments).
  explicit Dispatcher(TaskPool& pool);

  // Binds the body of command A: any callable taking the decoded arguments and returning a
  // Result<T>, a Status or a plain value, converted by the rule of lib/result_json.h.
  template <class A, class F>
    requires std::invocable<F&, A&>
  void handle(F body) {
    auto shared = std::make_shared<F>(std::move(body));
    entries_[std::string(A::kName)] =
        Entry{A::kMode, [shared](const Invocation& inv) {
                A args{};
                ArgReader reader(inv);
                args.read(reader);
                if (!reader.ok()) return Reply::failure(reader.error());
                return to_reply(inv.name, [&] { return as_command_result((*shared)(args)); });
              }};
  }

  // Takes the request when the name is known (true) and answers it through `respond`, now or
  // later; an unknown name is left alone (false) for the caller to refuse.
  bool dispatch(Invocation inv, Responder respond);

  // Runs a request to its end on the calling thread whatever its mode (tests, tools).
  Reply call(Invocation inv);

  Mode mode_of(std::string_view name) const;
  std::vector<std::string> names() const;

  // The text the window layer answers for an unknown name.
  static std::string not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
  }

 private:
  struct Entry {
    Mode mode;
    std::function<Reply(const Invocation&)> run;
  };
  static Reply to_reply(const std::string& name, const std::function<CommandResult()>& body);
  template <class... T>
  void register_defaults(cmd::List<T...>);

  TaskPool& pool_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace corvessa
