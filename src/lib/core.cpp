/*
 * Wires the dispatcher to the core's pool and binds the state and usage commands; exit runs the
 * window teardown before killing tracked child processes.
 */
#include "lib/core.h"

#include "common/process.h"
#include "lib/state_store.h"
#include "usage/usage.h"

namespace corvessa {

Core::Core(EventSink& events, Host& host) : events_(events), host_(host), dispatcher_(pool_) {
  state::bind_commands(dispatcher_, state::default_store());
  usage::bind_commands(dispatcher_);
}

Core::~Core() = default;

void Core::setup() {}

void Core::on_window_destroyed() {}

void Core::on_exit() {
  on_window_destroyed();
  process::kill_tracked_children();
}

}  // namespace corvessa
