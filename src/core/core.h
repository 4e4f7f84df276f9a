// The application core: the environment record, the pool, the dispatcher with every module's
// commands bound, and the process-wide module state. The window layer owns one Core for the life of the process.
#pragma once

#include <memory>

#include "common/pool.h"
#include "lib/dispatcher.h"
#include "lib/events.h"
#include "lib/host.h"
#include "pty/pty.h"
#include "shellenv/environment.h"
#include "updater/updater.h"

namespace corvessa::llm {
class Service;
}

namespace corvessa {

namespace llm {
class Service;
}

class Core {
 public:
  // `events` and `host` must outlive the core; `env` is the record start-up made, which the
  // core keeps and hands to every module.
  Core(EventSink& events, Host& host, Environment env);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  Dispatcher& dispatcher() { return dispatcher_; }
  TaskPool& pool() { return pool_; }
  EventSink& events() { return events_; }
  Host& host() { return host_; }
  const Environment& env() const { return env_; }
  pty::PtyState& pty() { return pty_; }

  // The setup step, once the window exists: starts the background services.
  void setup();
  // The window "main" was destroyed, and again at exit: stops every terminal session.
  void on_window_destroyed();
  // Last step of the process: installs a pending update. After an update installed on request
  // it does not return: the process is replaced by the new executable.
  void on_exit();

 private:
  EventSink& events_;
  Host& host_;
  const Environment env_;
  // Declared before the pool: queued commands may still reach it while the pool drains.
  std::unique_ptr<updater::PendingUpdate> updates_;
  TaskPool pool_;
  Dispatcher dispatcher_;
  pty::PtyState pty_;
  std::shared_ptr<llm::Service> llm_;
};

}  // namespace corvessa
