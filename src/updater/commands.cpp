#include "common/paths.h"
#include "updater/bundle.h"
#include "updater/updater.h"

namespace corvessa::updater {

void bind_commands(Dispatcher& d, PendingUpdate& updates, std::function<void()> request_exit) {
  d.handle<cmd::UpdateCheck>([&updates](cmd::UpdateCheck& a) -> CommandResult {
    auto r = updates.check_and_download(a.force.value_or(false));
    if (!r) return r.take_error();
    return *r ? (*r)->to_json() : OJson(nullptr);
  });
  d.handle<cmd::UpdateStatus>([&updates](cmd::UpdateStatus&) -> CommandResult {
    auto info = updates.status();
    return info ? info->to_json() : OJson(nullptr);
  });
  d.handle<cmd::UpdateInstall>([&updates, request_exit](cmd::UpdateInstall&) -> CommandResult {
    auto installed = updates.install_now();
    if (!installed) return installed.take_error();
    // The new executable starts once the exit path has run; the page sees the restart.
    updates.schedule_restart(*installed);
    if (request_exit) request_exit();
    return OJson(nullptr);
  });
  d.handle<cmd::AppLocation>([](cmd::AppLocation&) -> CommandResult {
    auto bundle = bundle::current_bundle();
    if (!bundle) return OJson(nullptr);
    return bundle::locate(*bundle, paths::home_dir()).to_json();
  });
  d.handle<cmd::MoveToApplications>([request_exit](cmd::MoveToApplications&) -> CommandResult {
    auto moved = bundle::move_to_applications(bundle::current_bundle(),
                                              bundle::default_move_setup(request_exit));
    if (!moved) return moved.take_error();
    return OJson(nullptr);
  });
}

}  // namespace corvessa::updater
