// Corvessa's entry point: the process environment first, then the one-time data migration,
// the toolkit and the environment record, then the window and its event loop.
#include "common/process.h"
#include "lib/migration.h"
#include "platform/main_thread.h"
#include "platform/window.h"
#include "shellenv/environment.h"
#include "shellenv/shellenv.h"

int main(int argc, char** argv) {
  using namespace corvessa;
  platform::mark_process_start();
  platform::mark_main_thread();
  // Before any thread starts (the login-shell capture below starts reader threads).
  process::ignore_sigpipe();
  shellenv::init_environment();
  platform::mark_moment("login-shell PATH captured");
  migration::migrate_app_data();
  platform::mark_moment("data migration checked");

  gtk_init(&argc, &argv);
  platform::mark_moment("toolkit ready");
  // What the process found around it, fixed from here on: the core and every module read it,
  // and every child starts from its variables. Taken after the toolkit's start, which removes
  // the variables no child may inherit (the launcher's start-up notification id).
  Environment env = process_environment();
  // The event loop owns the main thread until the window is gone or exit is requested. There
  // is no orderly shutdown of the background services: the process ends them.
  auto* app = new platform::App(platform::parse_options(argc, argv), std::move(env));
  int code = app->run();
  std::fflush(nullptr);
  std::_Exit(code);
}
