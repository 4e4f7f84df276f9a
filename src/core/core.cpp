/*
 * Builds the application core and drives its start and shutdown. The constructor binds every
 * module's commands to one dispatcher over the pool, setup starts background services, and on_exit
 * tears down in a fixed order. LateCore builds the Core on first use, once the PATH capture has
 * finished.
 */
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

Core::Core(EventSink& events, Host& host, Environment env)
    : events_(events),
      host_(host),
      env_(std::move(env)),
      updates_(std::make_unique<updater::PendingUpdate>(
          updater::https_releases(updater::build_settings()), events_)),
      dispatcher_(pool_),
      pty_(events, [this] {
        // env_ is declared before pty_, so the record is already set when the sessions copy it.
        pty::Options o;
        o.env = env_;
        return o;
      }()) {
  state::bind_commands(dispatcher_, state::default_store(env_));
  pty::bind_commands(dispatcher_, pty_);
  cli::bind_commands(dispatcher_, env_);
  check::bind_commands(dispatcher_, env_);
  codexsess::bind_commands(dispatcher_, env_);
  speech::bind_commands(dispatcher_, env_);
  fsx::bind_commands(dispatcher_, host_, env_);
  git::bind_commands(dispatcher_, env_);
  updater::bind_commands(dispatcher_, *updates_, env_, [this] { host_.request_exit(); });
  // One reader, which finds nothing, is shared by the llm and tickets modules.
  auto legacy = std::make_shared<secrets::NoLegacySecrets>();
  llm::Options llm_options(legacy);
  llm_options.env = env_;
  llm_ = llm::bind_commands(dispatcher_, events_, std::move(llm_options));
  tickets::Options ticket_options(legacy);
  ticket_options.app_data = [this] { return env_.app_data_dir(); };
  tickets::bind_commands(dispatcher_, std::move(ticket_options));
  usage::bind_commands(dispatcher_, usage::process_cache(),
                       usage::Options{env_.home, env_.now_ms, 0, env_.local_time});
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
  // A hook server that fails to start is only reported; the update check still starts.
  if (auto started = hooks::start(events_, remember, hooks::debug_enabled(env_)); !started)
    std::fprintf(stderr, "corvessa: failed to start hook server: %s\n", started.error().c_str());
  updates_->start_background(pool_);
}

void Core::on_window_destroyed() {
  pty_.kill_all();
}

void Core::on_exit() {
  on_window_destroyed();
  // llm_ is null when bind_commands returned no service, so that case is skipped.
  if (llm_) llm_->kill_all();
  // Sessions that ignore the hang-up do not outlive us.
  pty_.kill_survivors(std::chrono::milliseconds(1500));
  // Stopped before the pending update is installed; tracked children die next, and
  // restart_if_scheduled runs last.
  updates_->stop();
  updates_->install_at_exit();
  process::kill_tracked_children();
  updates_->restart_if_scheduled();
}

LateCore::LateCore(EventSink& events, Host& host, EnvironmentInputs inputs,
                   std::shared_ptr<shellenv::PathCapture> path, std::function<void(Core&)> made)
    : events_(events),
      host_(host),
      inputs_(std::move(inputs)),
      path_(std::move(path)),
      made_(std::move(made)),
      data_dir_(make_environment(inputs_).app_data_dir()) {}

Core& LateCore::get() {
  if (!core_) {
    // The first call blocks on the PATH capture and moves inputs_ out; later calls return the same
    // core.
    core_ = std::make_unique<Core>(events_, host_,
                                   process_environment(std::move(inputs_), path_->wait()));
    if (made_) made_(*core_);
  }
  return *core_;
}

}  // namespace corvessa
