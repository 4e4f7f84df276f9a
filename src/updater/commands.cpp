/*
 * Registers the updater's commands on a dispatcher. The handlers hold references to updates and
 * env, so both must outlive the dispatcher's use of these handlers; request_exit is copied into
 * the install and move handlers.
 */
#include "updater/bundle.h"
#include "updater/updater.h"

namespace corvessa::updater {

void bind_commands(Dispatcher& d, PendingUpdate& updates, const Environment& env,
                   std::function<void()> request_exit) {
  d.handle<cmd::UpdateCheck>([&updates](cmd::UpdateCheck& a) {
    return updates.check_and_download(a.force.value_or(false));
  });
  d.handle<cmd::UpdateStatus>([&updates](cmd::UpdateStatus&) { return updates.status(); });
  d.handle<cmd::UpdateInstall>([&updates, request_exit](cmd::UpdateInstall&) -> Status {
    auto installed = updates.install_now();
    if (!installed) return installed.take_error();
    // The new executable starts once the exit path has run; the page sees the restart.
    updates.schedule_restart(*installed);
    if (request_exit) request_exit();
    return {};
  });
  d.handle<cmd::AppLocation>([&env](cmd::AppLocation&) -> std::optional<bundle::Location> {
    auto bundle = bundle::current_bundle();
    // current_bundle yields nothing on Linux, so the page receives no location there, and the move
    // command fails with "Can't find the running app bundle."
    if (!bundle) return std::nullopt;
    return bundle::locate(*bundle, env.home);
  });
  d.handle<cmd::MoveToApplications>([request_exit](cmd::MoveToApplications&) {
    return bundle::move_to_applications(bundle::current_bundle(),
                                        bundle::default_move_setup(request_exit));
  });
}

}  // namespace corvessa::updater
