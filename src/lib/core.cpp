#include "lib/core.h"

#include <cstdio>

#include "common/process.h"
#include "hooks/hooks.h"
#include "lib/state_store.h"

namespace corvessa {

Core::Core(EventSink& events, Host& host)
    : events_(events), host_(host), dispatcher_(pool_), pty_(events) {
  state::bind_commands(dispatcher_, state::default_store());
  pty::bind_commands(dispatcher_, pty_);
}

Core::~Core() = default;

void Core::setup() {
  if (auto started = hooks::start(events_); !started)
    std::fprintf(stderr, "corvessa: failed to start hook server: %s\n", started.error().c_str());
}

void Core::on_window_destroyed() {
  pty_.kill_all();
}

void Core::on_exit() {
  on_window_destroyed();
  // Sessions that ignore the hang-up do not outlive us.
  pty_.kill_survivors(std::chrono::milliseconds(1500));
  process::kill_tracked_children();
}

}  // namespace corvessa
