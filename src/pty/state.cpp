// The session registry and the commands that act on it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "common/utf8.h"
#include "hooks/hooks.h"
#include "pty/internal.h"

namespace corvessa::pty {
namespace {

std::string no_console(const std::string& id) {
  return "no console " + id;
}

// The variables a child's environment starts from.
std::vector<std::pair<std::string, std::string>> base_environment(const Environment& env) {
  // Entries with an empty name are dropped; the rest keep env.vars order.
  std::vector<std::pair<std::string, std::string>> vars;
  vars.reserve(env.vars.size());
  for (const auto& [name, value] : env.vars)
    if (!name.empty()) vars.emplace_back(name, value);
  return vars;
}

// PATH for looking names up: the record's, none when it is empty.
std::optional<std::string> lookup_path(const Environment& env) {
  if (env.path.empty()) return std::nullopt;
  return env.path;
}

// Every string becomes a C string for posix_spawn, so an embedded NUL would silently cut it short;
// such input is rejected instead.
Status check_spawn_input(const Program& prog, const std::vector<std::string>& env) {
  if (text::contains_nul(prog.program)) return err("nul byte found in provided data");
  for (const auto& a : prog.args)
    if (text::contains_nul(a)) return err("nul byte found in provided data");
  for (const auto& kv : env) {
    if (text::contains_nul(kv)) return err("nul byte found in provided data");
    // An entry starting with '=' has an empty name. That can only come from the caller's extra
    // variables, since base_environment drops empty names.
    if (kv.front() == '=') return err("invalid environment variable name");
  }
  return {};
}

// Starts the program on the slave side of the terminal as the leader of a new session:
// posix_spawn (a vfork-like clone, no page tables copied) with POSIX_SPAWN_SETSID; the child
// then opens the slave by name, which makes it its controlling terminal, and gets it as
// standard input, output and error; default signal dispositions, an empty signal mask, every
// other descriptor closed.
Result<pid_t> start_child(const Program& prog, const std::vector<std::string>& env,
                          const std::string& slave, const std::string& cwd) {
  // The strings are copied into locals so that data() yields the mutable char pointers posix_spawn
  // takes; they stay alive until the call returns.
  std::vector<char*> argv, envp;
  std::string argv0 = prog.program;
  argv.push_back(argv0.data());
  std::vector<std::string> args = prog.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs = env;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // File actions run in order. The slave becomes fd 0 and is duplicated to 1 and 2 before
  // closefrom(3), so those three survive it. addchdir_np and addclosefrom_np are glibc extensions.
  posix_spawn_file_actions_addopen(&fa, 0, slave.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&fa, 0, 1);
  posix_spawn_file_actions_adddup2(&fa, 0, 2);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  sigset_t none, all;
  sigemptyset(&none);
  // Every signal back to its default, glibc's reserved ones included: sigfillset leaves
  // those out, and posix_spawn would then hand them to the child ignored.
  std::memset(&all, 0xff, sizeof all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Without these flags the mask and default set above would be ignored.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so argv0 must already name the file; it is also passed as
  // argv[0].
  int rc = ::posix_spawn(&pid, argv0.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn reports its error as the return value, not through errno.
  if (rc != 0) return err(text::os_error(rc));
  return pid;
}

}  // namespace

// Missing port and token callbacks default to the hooks module. The stop eventfd is shared with
// every tracked thread as a shutdown wake-up.
PtyState::PtyState(EventSink& events, Options opts)
    : events_(events),
      opts_(std::move(opts)),
      registry_(std::make_shared<Registry>()),
      tracker_(std::make_shared<Tracker>()) {
  if (!opts_.hook_port) opts_.hook_port = [] { return hooks::port(); };
  if (!opts_.hook_token) opts_.hook_token = [] { return hooks::token(); };
  tracker_->stop.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

// kill_all hangs everything up and empties the registry. Clearing survivors skips the grace
// period, and each session still referenced gets SIGKILL at once. Threads are then woken and
// awaited.
PtyState::~PtyState() {
  kill_all();
  std::vector<std::shared_ptr<Shared>> sessions;
  {
    std::lock_guard lock(tracker_->mu);
    tracker_->survivors.clear();
    for (auto& w : tracker_->sessions)
      if (auto s = w.lock()) sessions.push_back(std::move(s));
  }
  for (auto& s : sessions) {
    std::lock_guard lock(s->sync->mu);
    s->signal_groups_locked(SIGKILL, -1);
    s->signal_child_locked(SIGKILL);
  }
  // Wake every thread that waits on a condition or in poll; each then ends.
  tracker_->stopping.store(true);
  std::uint64_t one = 1;
  (void)!::write(tracker_->stop.get(), &one, sizeof one);
  for (auto& s : sessions) {
    { std::lock_guard lock(s->sync->mu); }
    s->sync->cv.notify_all();
    { std::lock_guard lock(s->in_mu); }
    s->in_cv.notify_all();
  }
  std::unique_lock lock(tracker_->mu);
  // The wait is bounded. If threads remain after five seconds the destructor returns anyway.
  tracker_->cv.wait_for(lock, std::chrono::seconds(5), [&] { return tracker_->threads == 0; });
}

// The old session of this id is replaced, and the program, folder and environment are resolved.
// The terminal and child are created, the entry is registered, and then the writer, reader and
// exit watcher start. The child's pid is returned.
Result<std::uint32_t> PtyState::spawn(const SpawnOpts& o) {
  if (o.id.empty()) return err("empty console id");
  Context ctx{&events_, opts_, registry_, tracker_, nullptr};

  // Replacement: the earlier session of this id is hung up and falls silent.
  auto remove_current = [&] {
    std::lock_guard lock(registry_->mu);
    auto node = registry_->entries.extract(o.id);
    // Only a live session is killed; the extracted entry is destroyed when the lambda returns.
    if (node.empty()) return;
    if (node.mapped().s->alive.load()) {
      Context old_ctx = ctx;
      old_ctx.s = node.mapped().s;
      kill_entry(old_ctx);
    }
  };
  remove_current();

  const Environment& env = opts_.env;
  // claude_hooks defaults to off.
  auto prog = resolve_program(o.command, o.args, o.claude_hooks.value_or(false),
                              ProgramInputs{lookup_path(env), env.shell, env.home});
  if (!prog) return prog.take_error();
  std::string cwd = working_folder(o.cwd, env.home).string();

  // The terminal, with its reader and writer, before the child exists.
  int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return err("openpty failed: " + text::os_error(errno));
  // The master is owned from here on, so every early return below closes it.
  auto master = std::make_shared<Fd>(m);
  // ptsname_r fails rather than truncating if the name does not fit.
  char slave[128];
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, slave, sizeof slave) != 0)
    return err("openpty failed: " + text::os_error(errno));
  winsize ws{};
  // Zero rows or columns are raised to 1.
  ws.ws_row = std::max<std::uint16_t>(o.rows, 1);
  ws.ws_col = std::max<std::uint16_t>(o.cols, 1);
  if (::ioctl(m, TIOCSWINSZ, &ws) != 0) return err("openpty failed: " + text::os_error(errno));
  // The master becomes non-blocking only after the terminal setup succeeds.
  int flags = ::fcntl(m, F_GETFL);
  if (flags < 0 || ::fcntl(m, F_SETFL, flags | O_NONBLOCK) != 0)
    return err("pty reader: " + text::os_error(errno));
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return err("pty writer: " + text::os_error(errno));

  auto s = std::make_shared<Shared>();
  s->wake.reset(wake);
  s->id = o.id;
  s->master = master;
  // Starting the clock at spawn gives list a sensible lastOutputMs before any output.
  s->last_output_ms.store(now_ms());

  EnvInputs env_in;
  // env.path is passed even when empty, unlike lookup_path. The child's PATH is therefore always
  // the record's, never the inherited one.
  env_in.resolved_path = env.path;
  env_in.extra = o.env;
  env_in.id = o.id;
  env_in.port = opts_.hook_port();
  env_in.token = opts_.hook_token();
  auto child_env = build_env(base_environment(env), env_in);
  if (auto bad = check_spawn_input(*prog, child_env); !bad)
    return err("failed to spawn " + prog->program + ": " + bad.error());
  auto pid = start_child(*prog, child_env, slave, cwd);
  if (!pid) return err("failed to spawn " + prog->program + ": " + pid.error());
  s->pid = *pid;
  // fetch_add returns the prior value, so the first session gets generation 1.
  s->generation = registry_->next_generation.fetch_add(1) + 1;
  ctx.s = s;

  // Registered before its threads run, so that not even the first output is missed.
  remove_current();
  {
    // remove_current ran again just above because the registry lock is released while the child
    // starts, and an entry of this id may have appeared. emplace keeps an existing key, so the new
    // session would otherwise go unregistered.
    std::lock_guard lock(registry_->mu);
    registry_->entries.emplace(o.id, Entry(s, o.command, utf8::lossy(cwd)));
  }
  {
    std::lock_guard lock(tracker_->mu);
    // Expired weak references are pruned on each spawn so the list does not grow without bound.
    std::erase_if(tracker_->sessions, [](const auto& w) { return w.expired(); });
    tracker_->sessions.push_back(s);
  }

  // From here on the child runs: a failure hangs it up, kills and reaps it.
  bool watching = false;
  // Each thread copies ctx, which holds the shared session and registries. A failed start skips
  // the later ones. watching is true only once the exit watcher runs, since it then reaps the
  // child.
  Status started = start_tracked(ctx, "pty-writer", [ctx] { run_writer(ctx); });
  if (started) started = start_tracked(ctx, "pty-reader", [ctx] { run_reader(ctx); });
  if (started) {
    started = start_tracked(ctx, "pty-exit", [ctx] { run_exit_watcher(ctx); });
    watching = started.ok();
  }
  if (started) return static_cast<std::uint32_t>(*pid);

  {
    std::lock_guard lock(registry_->mu);
    auto it = registry_->entries.find(o.id);
    // The entry is erased only if it is still this session; another spawn may already have
    // replaced it.
    if (it != registry_->entries.end() && it->second.s == s) registry_->entries.erase(it);
  }
  {
    std::lock_guard lock(s->sync->mu);
    s->signal_groups_locked(SIGHUP, -1);
    s->signal_child_locked(SIGHUP);
    s->signal_groups_locked(SIGKILL, -1);
    s->signal_child_locked(SIGKILL);
  }
  // With no exit watcher the child is reaped here. The WNOWAIT wait leaves it a zombie, so its pid
  // stays reserved while alive is cleared under the lock, and waitpid then collects it. Both calls
  // retry on EINTR.
  if (!watching) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    {
      std::lock_guard lock(s->sync->mu);
      s->alive.store(false);
    }
    int status;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return err("failed to spawn " + prog->program + ": " + started.error());
}

Status PtyState::write(const std::string& id, std::string_view data) {
  std::lock_guard lock(registry_->mu);
  auto it = registry_->entries.find(id);
  if (it == registry_->entries.end()) return err(no_console(id));
  // A false result from queue_input means the session no longer accepts input.
  if (!it->second.s->queue_input(std::string(data))) return err("console is closed");
  return {};
}

Status PtyState::resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
  std::lock_guard lock(registry_->mu);
  auto it = registry_->entries.find(id);
  if (it == registry_->entries.end()) return err(no_console(id));
  winsize ws{};
  ws.ws_row = std::max<std::uint16_t>(rows, 1);
  ws.ws_col = std::max<std::uint16_t>(cols, 1);
  if (::ioctl(it->second.s->master->get(), TIOCSWINSZ, &ws) != 0) return err(text::os_error(errno));
  return {};
}

// Unknown or already dead ids succeed silently, unlike write and resize.
Status PtyState::kill(const std::string& id) {
  std::lock_guard lock(registry_->mu);
  auto it = registry_->entries.find(id);
  if (it == registry_->entries.end() || !it->second.s->alive.load()) return {};
  kill_entry(Context{&events_, opts_, registry_, tracker_, it->second.s});
  return {};
}

Status PtyState::set_paused(const std::string& id, bool paused) {
  std::lock_guard lock(registry_->mu);
  auto it = registry_->entries.find(id);
  if (it == registry_->entries.end()) return err(no_console(id));
  Shared& s = *it->second.s;
  if (!s.alive.load()) return {};
  // The foreground group is read before the session lock is taken.
  pid_t fg = s.foreground();
  std::lock_guard slock(s.sync->mu);
  // The exit watcher may have finished the session meanwhile; it stays unpaused then.
  if (!s.alive.load()) return {};
  // With pid 0 nothing is signalled, yet the paused flag is still recorded.
  if (s.pid != 0) s.signal_groups_locked(paused ? SIGSTOP : SIGCONT, fg);
  s.paused.store(paused);
  return {};
}

Status PtyState::pause(const std::string& id) {
  return set_paused(id, true);
}

Status PtyState::resume(const std::string& id) {
  return set_paused(id, false);
}

// Unknown ids are ignored. The status lives on the registry entry, not on the session.
void PtyState::note_status(const std::string& id, const std::string& status,
                           const std::optional<std::string>& detail) {
  std::lock_guard lock(registry_->mu);
  auto it = registry_->entries.find(id);
  if (it == registry_->entries.end()) return;
  it->second.hook_status = status;
  it->second.hook_detail = detail;
}

OJson PtyState::list() const {
  OJson out = OJson::array();
  std::lock_guard lock(registry_->mu);
  for (const auto& [id, e] : registry_->entries) {
    OJson info = OJson::object();
    info["id"] = id;
    info["pid"] = static_cast<std::uint32_t>(e.s->pid);
    info["command"] = e.command;
    info["cwd"] = e.cwd;
    info["alive"] = e.s->alive.load();
    info["paused"] = e.s->paused.load();
    info["lastOutputMs"] = e.s->last_output_ms.load();
    // Unset status and detail are reported as JSON null.
    info["status"] = e.hook_status ? OJson(*e.hook_status) : OJson(nullptr);
    info["statusDetail"] = e.hook_detail ? OJson(*e.hook_detail) : OJson(nullptr);
    out.push_back(std::move(info));
  }
  return out;
}

std::string PtyState::scrollback(const std::string& id) const {
  std::lock_guard lock(registry_->mu);
  auto it = registry_->entries.find(id);
  if (it == registry_->entries.end()) return {};
  // The registry lock stays held, so the entry cannot be removed while its scrollback is copied.
  std::lock_guard slock(it->second.s->scrollback_mu);
  return it->second.s->scrollback;
}

std::uint16_t PtyState::hook_port() const {
  return opts_.hook_port();
}

// Each live session gets SIGCONT first, so stopped groups can act on the SIGHUP that follows. It
// is then hung up and recorded with its hang-up time for kill_survivors. The whole registry is
// swapped out, and the released entries are destroyed only at return, after both locks are
// released.
void PtyState::kill_all() {
  std::map<std::string, Entry> released;
  std::vector<Tracker::Survivor> hung_up;
  {
    std::lock_guard lock(registry_->mu);
    for (auto& [id, e] : registry_->entries) {
      Shared& s = *e.s;
      if (!s.alive.load()) continue;
      pid_t fg = s.foreground();
      std::lock_guard slock(s.sync->mu);
      if (s.pid != 0) {
        s.signal_groups_locked(SIGCONT, fg);
        s.signal_groups_locked(SIGHUP, fg);
        s.hang_up_session_locked(fg);
      }
      s.signal_child_locked(SIGHUP);
      hung_up.push_back({e.s, fg, SteadyClock::now()});
    }
    released.swap(registry_->entries);
  }
  std::lock_guard lock(tracker_->mu);
  for (auto& h : hung_up) tracker_->survivors.push_back(std::move(h));
}

// Each survivor waits until its own hang-up time plus total, unless it exits or shutdown starts
// first. It then gets SIGKILL either way. For example, with total at 2000 ms and a call 500 ms
// after the hang-up, the wait lasts at most 1500 ms.
void PtyState::kill_survivors(std::chrono::milliseconds total) {
  std::vector<Tracker::Survivor> list;
  {
    std::lock_guard lock(tracker_->mu);
    list.swap(tracker_->survivors);
  }
  for (auto& h : list) {
    Shared& s = *h.s;
    std::unique_lock lock(s.sync->mu);
    s.sync->cv.wait_until(lock, h.hung_up + total,
                          [&] { return !s.alive.load() || tracker_->stopping.load(); });
    s.signal_groups_locked(SIGKILL, h.fg);
    s.signal_child_locked(SIGKILL);
  }
}

}  // namespace corvessa::pty
