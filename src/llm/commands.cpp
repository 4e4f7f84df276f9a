/*
 * Creates one shared Service and registers a handler for each of the seven assistant commands.
 * Each lambda holds its own copy of the shared pointer, so the service stays alive as long as any
 * handler body or the returned pointer does. Each handler passes its command's fields to the
 * matching Service method and returns that method's result.
 */
#include "lib/dispatcher.h"
#include "llm/llm.h"

namespace corvessa::llm {

std::shared_ptr<Service> bind_commands(Dispatcher& d, EventSink& events, Options opts) {
  auto svc = std::make_shared<Service>(events, std::move(opts));
  d.handle<cmd::LlmGetSettings>([svc](cmd::LlmGetSettings&) { return svc->get_settings(); });
  d.handle<cmd::LlmSetSettings>([svc](cmd::LlmSetSettings& a) { return svc->set_settings(a.settings); });
  d.handle<cmd::LlmSetGroqKey>([svc](cmd::LlmSetGroqKey& a) { return svc->set_groq_key(a.key); });
  d.handle<cmd::LlmAsk>([svc](cmd::LlmAsk& a) { return svc->ask(a); });
  d.handle<cmd::LlmTestGroq>([svc](cmd::LlmTestGroq&) { return svc->test_groq(); });
  d.handle<cmd::LlmStream>([svc](cmd::LlmStream& a) { return svc->stream(a); });
  d.handle<cmd::LlmCancel>([svc](cmd::LlmCancel& a) { return svc->cancel(a.id); });
  return svc;
}

}  // namespace corvessa::llm
