#include "lib/dispatcher.h"
#include "pty/pty.h"

namespace corvessa::pty {

void bind_commands(Dispatcher& d, PtyState& st) {
  d.handle<cmd::PtySpawn>([&st](cmd::PtySpawn& a) { return st.spawn(a.opts); });
  d.handle<cmd::PtyWrite>([&st](cmd::PtyWrite& a) { return st.write(a.id, a.data); });
  d.handle<cmd::PtyResize>([&st](cmd::PtyResize& a) { return st.resize(a.id, a.cols, a.rows); });
  d.handle<cmd::PtyKill>([&st](cmd::PtyKill& a) { return st.kill(a.id); });
  d.handle<cmd::PtyPause>([&st](cmd::PtyPause& a) { return st.pause(a.id); });
  d.handle<cmd::PtyResume>([&st](cmd::PtyResume& a) { return st.resume(a.id); });
  d.handle<cmd::PtyList>([&st](cmd::PtyList&) { return st.list(); });
  d.handle<cmd::PtyScrollback>([&st](cmd::PtyScrollback& a) { return st.scrollback(a.id); });
  d.handle<cmd::HookPort>([&st](cmd::HookPort&) { return st.hook_port(); });
}

}  // namespace corvessa::pty
