#include "lib/core.h"

#include "check/check.h"
#include "cli/cli.h"
#include "codexsess/codexsess.h"
#include "common/process.h"
#include "fsx/fsx.h"
#include "git/git.h"
#include "lib/state_store.h"
#include "speech/speech.h"

namespace corvessa {

Core::Core(EventSink& events, Host& host)
    : events_(events),
      host_(host),
      updates_(std::make_unique<updater::PendingUpdate>(
          updater::https_releases(updater::build_settings()), events_)),
      dispatcher_(pool_) {
  state::bind_commands(dispatcher_, state::default_store());
  cli::bind_commands(dispatcher_);
  check::bind_commands(dispatcher_);
  codexsess::bind_commands(dispatcher_);
  speech::bind_commands(dispatcher_);
  fsx::bind_commands(dispatcher_, host_);
  updater::bind_commands(dispatcher_, *updates_, [this] { host_.request_exit(); });
  git::bind_commands(dispatcher_);
}

// Ends the background update checker's wait so that the pool can drain.
Core::~Core() {
  updates_->stop();
}

void Core::setup() {
  updates_->start_background(pool_);
}

void Core::on_window_destroyed() {}

void Core::on_exit() {
  on_window_destroyed();
  updates_->stop();
  updates_->install_at_exit();
  process::kill_tracked_children();
  updates_->restart_if_scheduled();
}

}  // namespace corvessa
