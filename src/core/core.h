// The application core: the environment record, the pool, the dispatcher with every module's
// commands bound, and the process-wide module state. The window layer owns one Core for the life of the process.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "common/pool.h"
#include "lib/dispatcher.h"
#include "lib/events.h"
#include "lib/host.h"
#include "pty/pty.h"
#include "shellenv/environment.h"
#include "shellenv/shellenv.h"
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

// The core of this process, made once its environment record can be: start-up hands over what
// the record reads of the process and the login shell's PATH, still being captured, so that the
// window and the page need not wait for the login shell. The record and the core are made at
// the first need, which waits for the capture when it has not ended yet; nothing reads the
// record before it holds the captured PATH.
class LateCore {
 public:
  // `made` runs once, right after the core is made (the window layer starts the services).
  LateCore(EventSink& events, Host& host, EnvironmentInputs inputs,
           std::shared_ptr<shellenv::PathCapture> path, std::function<void(Core&)> made = {});
  LateCore(const LateCore&) = delete;
  LateCore& operator=(const LateCore&) = delete;

  // The core, made at the first call (waiting for the PATH). One thread only: the main thread.
  Core& get();
  // The core once made, else nullptr.
  Core* made() { return core_.get(); }
  // The application data folder the record will name (it does not depend on the PATH).
  Result<std::filesystem::path> app_data_dir() const { return data_dir_; }
  // The PATH's capture, to learn when the core can be made without waiting.
  shellenv::PathCapture& path() { return *path_; }

 private:
  EventSink& events_;
  Host& host_;
  EnvironmentInputs inputs_;
  std::shared_ptr<shellenv::PathCapture> path_;
  std::function<void(Core&)> made_;
  Result<std::filesystem::path> data_dir_;
  std::unique_ptr<Core> core_;
};

}  // namespace corvessa
