/*
 * Binds each terminal-session command to the matching PtyState method; every handler captures the
 * state by reference, so it must outlive any dispatch through these handlers.
 */
#include "common/utf8.h"
#include "lib/dispatcher.h"
#include "pty/pty.h"

namespace corvessa::pty {

void bind_commands(Dispatcher& d, PtyState& st) {
  d.handle<cmd::PtySpawn>([&st](cmd::PtySpawn& a) { return st.spawn(a.opts); });
  d.handle<cmd::PtyWrite>([&st](cmd::PtyWrite& a) -> Status {
    // Without binary set, the text is written as given; with it, each character up to U+00FF
    // becomes one byte, and a single higher character refuses the whole write before anything
    // reaches the terminal.
    if (!a.binary.value_or(false)) return st.write(a.id, a.data);
    auto bytes = utf8::low_chars_as_bytes(a.data);
    if (!bytes) return err("binary data holds a character above U+00FF");
    return st.write(a.id, *bytes);
  });
  d.handle<cmd::PtyResize>([&st](cmd::PtyResize& a) { return st.resize(a.id, a.cols, a.rows); });
  d.handle<cmd::PtyKill>([&st](cmd::PtyKill& a) { return st.kill(a.id); });
  d.handle<cmd::PtyPause>([&st](cmd::PtyPause& a) { return st.pause(a.id); });
  d.handle<cmd::PtyResume>([&st](cmd::PtyResume& a) { return st.resume(a.id); });
  d.handle<cmd::PtyList>([&st](cmd::PtyList&) { return st.list(); });
  d.handle<cmd::PtyScrollback>([&st](cmd::PtyScrollback& a) { return st.scrollback(a.id); });
  d.handle<cmd::HookPort>([&st](cmd::HookPort&) { return st.hook_port(); });
}

}  // namespace corvessa::pty
