// Corvessa's entry point: the login shell's PATH set going on a thread of its own, the one-time
// data migration, the toolkit, then the window and its event loop; the environment record and
// the core are made as soon as the PATH is known, while the page loads.
#include "common/process.h"
#include "lib/migration.h"
#include "platform/main_thread.h"
#include "platform/painting.h"
#include "platform/window.h"
#include "shellenv/environment.h"
#include "shellenv/shellenv.h"

int main(int argc, char** argv) {
  using namespace corvessa;
  platform::mark_process_start();
  platform::mark_main_thread();
  // Before any thread starts (the capture below is the first).
  process::ignore_sigpipe();
  const bool own_painting_choice = platform::choose_painting();
  // The login shell takes a few hundred milliseconds to say its PATH; nothing reads the PATH
  // before the core is made, so the window and the page start meanwhile. The agent variables
  // are gone from the process from here on.
  auto path = shellenv::start_environment();
  path->on_ready([] { platform::mark_moment("login-shell PATH captured"); });
  // Before the web view opens its data folder, which the migration may bring.
  migration::migrate_app_data();
  platform::mark_moment("data migration checked");

  gtk_init(&argc, &argv);
  platform::mark_moment("toolkit ready");
  // What the process found around it, fixed from here on: the record made of it (with the
  // PATH, once captured) is what the core and every module read, and what every child starts
  // from. Read after the toolkit's start, which removes the variables no child may inherit
  // (the launcher's start-up notification id).
  EnvironmentInputs inputs = process_inputs();
  if (own_painting_choice) inputs.vars.erase(platform::kCpuPaintingVariable);
  inputs.vars.erase(platform::kStartupReportVariable);
  // The event loop owns the main thread until the window is gone or exit is requested. There
  // is no orderly shutdown of the background services: the process ends them.
  auto* app =
      new platform::App(platform::parse_options(argc, argv), std::move(inputs), std::move(path));
  int code = app->run();
  std::fflush(nullptr);
  std::_Exit(code);
}
