#include "lib/core.h"

#include "common/process.h"
#include "common/secrets.h"
#include "lib/state_store.h"
#include "llm/llm.h"
#include "tickets/tickets.h"

namespace corvessa {

Core::Core(EventSink& events, Host& host) : events_(events), host_(host), dispatcher_(pool_) {
  state::bind_commands(dispatcher_, state::default_store());
  auto legacy = std::make_shared<secrets::NoLegacySecrets>();
  llm_ = llm::bind_commands(dispatcher_, events_, llm::Options(legacy));
  tickets::bind_commands(dispatcher_, tickets::Options(legacy));
}

Core::~Core() = default;

void Core::setup() {}

void Core::on_window_destroyed() {}

void Core::on_exit() {
  on_window_destroyed();
  if (llm_) llm_->kill_all();
  process::kill_tracked_children();
}

}  // namespace corvessa
