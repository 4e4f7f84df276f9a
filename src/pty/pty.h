// Terminal sessions: every console runs its program on the slave side of a pseudo-terminal,
// registered under the console id. Output leaves as "pty-output" (at most one event per
// session every 16 ms), the end as "pty-exit" and "agent-status" "exited".
//
// Per session three threads run, each blocked in poll, a condition wait or waitid while
// nothing happens:
// - the output reader reads the terminal, decodes UTF-8 (carrying a split character over to
//   the next read), keeps the scrollback, gathers output for 16 ms and emits it; it stops
//   reading while more than the flow window of emitted output is not yet delivered;
// - the input writer writes queued input without blocking forever;
// - the exit watcher waits for the child, marks the session finished while the child is
//   still an unreaped zombie, reaps it, lets the last output go out and reports the exit.
// Nothing of a replaced or removed spawn reaches the interface: the registry's generation is
// checked before each emit and again when the event is delivered.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "lib/commands.h"
#include "lib/events.h"
#include "shellenv/environment.h"

namespace corvessa {
class Dispatcher;
}

namespace corvessa::pty {

inline constexpr std::size_t kReadSize = 16384;
inline constexpr std::size_t kScrollbackLimit = 256000;
inline constexpr std::size_t kScrollbackKeep = 204800;

struct Options {
  // What sessions start from: the PATH names are looked up on, the login shell, the home
  // folder, and the variables every child's environment is built from.
  Environment env;
  std::chrono::milliseconds kill_delay{1500};       // SIGKILL after SIGHUP
  std::chrono::milliseconds exit_output_wait{800};  // last output wait after the child ended
  // Small output of a session is gathered into one "pty-output" per interval; an event that
  // is full (see below) goes out at once.
  std::chrono::milliseconds coalesce{16};
  // Emitted but undelivered bytes per session. One event carries at most a quarter of it,
  // so that the page works on one while the next ones are read and on their way.
  std::size_t flow_window = 4u << 20;
  // While the page is behind, an event carries at most this much as well: the page's main
  // thread takes each event whole (and so does the window's, which sends it), so a large one
  // would keep the page from drawing for as long as it takes.
  std::size_t max_event = 256u << 10;
  std::function<std::uint16_t()> hook_port;         // default: hooks::port
  std::function<std::string()> hook_token;          // default: hooks::token
  // Starts a detached thread running `body`; an error answers the reason. Default: std::thread.
  std::function<Status(const char* name, std::function<void()> body)> start_thread;
};

struct Shared;
struct Registry;
struct Tracker;

class PtyState {
 public:
  // `events` must outlive the state; the destructor ends every session and waits (bounded)
  // for their threads.
  explicit PtyState(EventSink& events, Options opts = {});
  ~PtyState();
  PtyState(const PtyState&) = delete;
  PtyState& operator=(const PtyState&) = delete;

  // pty_spawn: the child's process id.
  Result<std::uint32_t> spawn(const SpawnOpts& opts);
  Status write(const std::string& id, std::string_view data);
  Status resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
  Status kill(const std::string& id);
  Status pause(const std::string& id);
  Status resume(const std::string& id);
  // Remembers the status (and its detail) an agent hook reported for the session `id`, so
  // that a page listing the sessions later starts from it. An unknown id is ignored.
  void note_status(const std::string& id, const std::string& status,
                   const std::optional<std::string>& detail);
  // PtyInfo records sorted by id; `status` and `statusDetail` are the last hook status and
  // its detail, null when none has been reported.
  OJson list() const;
  std::string scrollback(const std::string& id) const;
  // The hook port given to sessions (hook_port).
  std::uint16_t hook_port() const;

  // Hangs up every live session (SIGCONT, SIGHUP to both groups, SIGHUP to the child) and
  // empties the registry; never waits. The sessions hung up are remembered for
  // kill_survivors().
  void kill_all();
  // At exit: waits until every session hung up by kill_all() has ended, at most until
  // `total` after its hang-up, then kills what is left with SIGKILL.
  void kill_survivors(std::chrono::milliseconds total = std::chrono::milliseconds(1500));

 private:
  Status set_paused(const std::string& id, bool paused);

  EventSink& events_;
  Options opts_;
  std::shared_ptr<Registry> registry_;
  std::shared_ptr<Tracker> tracker_;
};

// Binds pty_spawn, pty_write, pty_resize, pty_kill, pty_pause, pty_resume, pty_list,
// pty_scrollback and hook_port.
void bind_commands(Dispatcher& dispatcher, PtyState& state);

// --- Pieces of the spawn and of the output path, exposed for tests ------------------------

struct ProgramInputs {
  std::optional<std::string> path;  // PATH to look names up on
  std::string user_shell;
  std::optional<std::string> home;  // for "~" expansion
};
struct Program {
  std::string program;  // full path of a looked-up name, or the path-like text as given
  std::vector<std::string> args;
};
// Steps "program" and "arguments" of pty_spawn: shell forms, path-like commands, look-up on
// PATH, the login shell's "-l", and "--settings" for claude when hooks are wanted.
Result<Program> resolve_program(const std::string& command, const std::vector<std::string>& args,
                                bool claude_hooks, const ProgramInputs& in);

// Whether a (tilde-expanded) command is a path rather than a name to look up.
bool is_path_like(std::string_view expanded);

struct EnvInputs {
  std::optional<std::string> resolved_path;  // else the PATH of `base`, else ""
  std::optional<std::map<std::string, std::string>> extra;
  std::string id;
  std::uint16_t port = 0;
  std::string token;
};
// The child's environment from the application's own (`base`, in order), as NAME=VALUE.
std::vector<std::string> build_env(const std::vector<std::pair<std::string, std::string>>& base,
                                   const EnvInputs& in);

// The working folder: `cwd` expanded when it names a folder, else home, else "/".
std::filesystem::path working_folder(std::string_view cwd, const std::optional<std::string>& home);

// Decodes a byte stream read in pieces: a character split between two pieces is carried
// over and arrives whole; invalid sequences become U+FFFD.
class Utf8Stream {
 public:
  std::string feed(std::string_view bytes);
  // The same, appended to `out`; answers the number of bytes appended.
  std::size_t feed_into(std::string& out, std::string_view bytes);
  // The carried bytes at the end of the stream, each incomplete sequence as U+FFFD.
  std::string finish();

 private:
  std::string carry_;
};

// Appends output to a scrollback and trims it: longer than kScrollbackLimit bytes, it keeps
// the last kScrollbackKeep bytes, starting at the next character boundary.
void append_scrollback(std::string& scrollback, std::string_view text);

}  // namespace corvessa::pty
