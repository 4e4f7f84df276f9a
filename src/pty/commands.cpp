#include "lib/dispatcher.h"
#include "pty/pty.h"

namespace corvessa::pty {
namespace {

CommandResult null_or(const Status& s) {
  if (!s) return s.take_error();
  return OJson(nullptr);
}

}  // namespace

void bind_commands(Dispatcher& d, PtyState& st) {
  d.handle<cmd::PtySpawn>([&st](cmd::PtySpawn& a) -> CommandResult {
    auto pid = st.spawn(a.opts);
    if (!pid) return pid.take_error();
    return OJson(*pid);
  });
  d.handle<cmd::PtyWrite>(
      [&st](cmd::PtyWrite& a) -> CommandResult { return null_or(st.write(a.id, a.data)); });
  d.handle<cmd::PtyResize>([&st](cmd::PtyResize& a) -> CommandResult {
    return null_or(st.resize(a.id, a.cols, a.rows));
  });
  d.handle<cmd::PtyKill>(
      [&st](cmd::PtyKill& a) -> CommandResult { return null_or(st.kill(a.id)); });
  d.handle<cmd::PtyPause>(
      [&st](cmd::PtyPause& a) -> CommandResult { return null_or(st.pause(a.id)); });
  d.handle<cmd::PtyResume>(
      [&st](cmd::PtyResume& a) -> CommandResult { return null_or(st.resume(a.id)); });
  d.handle<cmd::PtyList>([&st](cmd::PtyList&) -> CommandResult { return st.list(); });
  d.handle<cmd::PtyScrollback>(
      [&st](cmd::PtyScrollback& a) -> CommandResult { return OJson(st.scrollback(a.id)); });
  d.handle<cmd::HookPort>([&st](cmd::HookPort&) -> CommandResult { return OJson(st.hook_port()); });
}

}  // namespace corvessa::pty
