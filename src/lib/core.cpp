#include "lib/core.h"

#include "check/check.h"
#include "cli/cli.h"
#include "codexsess/codexsess.h"
#include "common/process.h"
#include "fsx/fsx.h"
#include "lib/state_store.h"
#include "speech/speech.h"

namespace corvessa {

Core::Core(EventSink& events, Host& host) : events_(events), host_(host), dispatcher_(pool_) {
  state::bind_commands(dispatcher_, state::default_store());
  cli::bind_commands(dispatcher_);
  check::bind_commands(dispatcher_);
  codexsess::bind_commands(dispatcher_);
  speech::bind_commands(dispatcher_);
  fsx::bind_commands(dispatcher_, host_);
}

Core::~Core() = default;

void Core::setup() {}

void Core::on_window_destroyed() {}

void Core::on_exit() {
  on_window_destroyed();
  process::kill_tracked_children();
}

}  // namespace corvessa
