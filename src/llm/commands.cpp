#include "lib/dispatcher.h"
#include "llm/llm.h"

namespace corvessa::llm {

std::shared_ptr<Service> bind_commands(Dispatcher& d, EventSink& events, Options opts) {
  auto svc = std::make_shared<Service>(events, std::move(opts));
  auto answer = [](Result<std::string> r) -> CommandResult {
    if (!r) return r.take_error();
    return OJson(std::move(r).value());
  };
  auto done = [](Status s) -> CommandResult {
    if (!s) return s.take_error();
    return OJson(nullptr);
  };
  d.handle<cmd::LlmGetSettings>(
      [svc](cmd::LlmGetSettings&) -> CommandResult { return svc->get_settings(); });
  d.handle<cmd::LlmSetSettings>(
      [svc, done](cmd::LlmSetSettings& a) { return done(svc->set_settings(a.settings)); });
  d.handle<cmd::LlmSetGroqKey>(
      [svc, done](cmd::LlmSetGroqKey& a) { return done(svc->set_groq_key(a.key)); });
  d.handle<cmd::LlmAsk>([svc, answer](cmd::LlmAsk& a) { return answer(svc->ask(a)); });
  d.handle<cmd::LlmTestGroq>([svc, answer](cmd::LlmTestGroq&) { return answer(svc->test_groq()); });
  d.handle<cmd::LlmStream>([svc, done](cmd::LlmStream& a) { return done(svc->stream(a)); });
  d.handle<cmd::LlmCancel>(
      [svc](cmd::LlmCancel& a) -> CommandResult { return OJson(svc->cancel(a.id)); });
  return svc;
}

}  // namespace corvessa::llm
