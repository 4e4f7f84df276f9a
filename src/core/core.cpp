#include "core/core.h"

#include <cstdio>

#include "check/check.h"
#include "cli/cli.h"
#include "codexsess/codexsess.h"
#include "common/process.h"
#include "common/secrets.h"
#include "fsx/fsx.h"
#include "git/git.h"
#include "hooks/hooks.h"
#include "lib/state_store.h"
#include "llm/llm.h"
#include "speech/speech.h"
#include "tickets/tickets.h"
#include "usage/usage.h"

namespace corvessa {

Core::Core(EventSink& events, Host& host)
    : events_(events),
      host_(host),
      updates_(std::make_unique<updater::PendingUpdate>(
          updater::https_releases(updater::build_settings()), events_)),
      dispatcher_(pool_),
      pty_(events) {
  state::bind_commands(dispatcher_, state::default_store());
  pty::bind_commands(dispatcher_, pty_);
  cli::bind_commands(dispatcher_);
  check::bind_commands(dispatcher_);
  codexsess::bind_commands(dispatcher_);
  speech::bind_commands(dispatcher_);
  fsx::bind_commands(dispatcher_, host_);
  git::bind_commands(dispatcher_);
  updater::bind_commands(dispatcher_, *updates_, [this] { host_.request_exit(); });
  auto legacy = std::make_shared<secrets::NoLegacySecrets>();
  llm_ = llm::bind_commands(dispatcher_, events_, llm::Options(legacy));
  tickets::bind_commands(dispatcher_, tickets::Options(legacy));
  usage::bind_commands(dispatcher_);
}

// Ends the background update checker's wait so that the pool can drain.
Core::~Core() {
  updates_->stop();
}

void Core::setup() {
  // The sessions remember each console's last hook status, for a page that re-attaches.
  auto remember = [this](const std::string& id, const std::string& status,
                         const std::optional<std::string>& detail) {
    pty_.note_status(id, status, detail);
  };
  if (auto started = hooks::start(events_, remember); !started)
    std::fprintf(stderr, "corvessa: failed to start hook server: %s\n", started.error().c_str());
  updates_->start_background(pool_);
}

void Core::on_window_destroyed() {
  pty_.kill_all();
}

void Core::on_exit() {
  on_window_destroyed();
  if (llm_) llm_->kill_all();
  // Sessions that ignore the hang-up do not outlive us.
  pty_.kill_survivors(std::chrono::milliseconds(1500));
  updates_->stop();
  updates_->install_at_exit();
  process::kill_tracked_children();
  updates_->restart_if_scheduled();
}

}  // namespace corvessa
