/*
 * Works out the PATH that children should run with, and the login shell behind it.
 * start_environment snapshots environ, the process PATH and home, scrubs the agent variables, then
 * starts a thread that runs capture_login_path over the chosen shells and passes the result
 * through merge_path into PathCapture::finish. finish publishes the value in two places: the
 * process-wide g_resolved (first setting wins, guarded by g_path_mu) and the capture object, whose
 * waiters block on done_cv_ or were queued by on_ready. The thread holds only a raw pointer, so
 * the destructor must join it, or detach when the last owner lets go on that thread.
 */
#include "shellenv/shellenv.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "common/paths.h"
#include "common/text.h"
#include "common/utf8.h"

extern char** environ;

namespace corvessa::shellenv {
namespace {

// Guards g_resolved, which the capture thread writes while other threads may read it through
// resolved_path.
std::mutex g_path_mu;
std::optional<std::string> g_resolved;

bool is_executable(const std::string& p) {
  return ::access(p.c_str(), X_OK) == 0;
}

std::optional<std::string> process_path_value() {
  const char* p = std::getenv("PATH");
  if (!p || !utf8::valid(p)) return std::nullopt;
  return std::string(p);
}

}  // namespace

std::string fallback_shell() {
  if (is_executable("/bin/zsh")) return "/bin/zsh";
  // sysconf answers -1 when there is no fixed limit, so a 16384-byte buffer is used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // A passwd entry whose shell is null or empty is treated as no entry, which leads to /bin/sh.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
      *found->pw_shell)
    return found->pw_shell;
  return "/bin/sh";
}

std::string choose_shell(const char* shell_env, const std::string& fallback) {
  if (shell_env && utf8::valid(shell_env) && !text::is_blank(shell_env)) return shell_env;
  return fallback;
}

const std::string& user_shell() {
  // The static is initialised once, even under concurrent first calls. fallback_shell runs on that
  // first call even when SHELL turns out usable.
  static const std::string shell = choose_shell(std::getenv("SHELL"), fallback_shell());
  return shell;
}

std::optional<std::string> resolved_path() {
  std::lock_guard lock(g_path_mu);
  return g_resolved;
}

void set_resolved_path(const std::string& value) {
  std::lock_guard lock(g_path_mu);
  // Later calls are ignored, so the first finished capture fixes the value for the life of the
  // process.
  if (!g_resolved) g_resolved = value;
}

std::optional<std::string> capture_login_path(const CaptureOptions& opts) {
  for (const auto& shell : opts.shells) {
    process::Command cmd(shell);
    // -l and -i make the shell read its login and interactive start-up files, so the PATH they
    // build is the one printed. The markers let the value be picked out from whatever else those
    // files print.
    cmd.args = {"-l", "-i", "-c", std::string(kCaptureScript)};
    // With a snapshot given, the child sees exactly those variables and nothing of the process's
    // current environment.
    if (opts.vars) {
      cmd.clear_env = true;
      for (const auto& [name, value] : *opts.vars) cmd.set_env(name, value);
    }
    cmd.in = process::Stdio::Null;
    cmd.err = process::Stdio::Null;
    // No controlling terminal: an interactive shell must not take over ours.
    cmd.new_session = true;
    process::RunOptions ro;
    ro.timeout = opts.limit;
    // A daemon started by the shell's start-up files may keep the pipe open; what arrived by
    // the limit is all we wait for.
    ro.drain_grace = opts.limit;
    // Caps the output read at 4 MiB (4 << 20 = 4194304 bytes).
    ro.max_output = 4u << 20;
    // The run may stop reading as soon as both markers have arrived in order, without waiting for
    // the shell to close its output.
    ro.output_complete = [](std::string_view out) {
      auto start = out.find(kStartMarker);
      return start != std::string_view::npos &&
             out.find(kEndMarker, start + kStartMarker.size()) != std::string_view::npos;
    };
    auto out = process::run(cmd, ro);
    // A failed start, a timeout, missing markers or an unusable value all move on to the next
    // shell instead of failing the capture.
    if (!out || out->timed_out) continue;
    std::string_view text = out->out;
    auto start = text.find(kStartMarker);
    if (start == std::string_view::npos) continue;
    // E.g. output "hi__RH_PATH__/a:/b__RH_END__" gives rest "/a:/b__RH_END__", end 5, value
    // "/a:/b".
    auto rest = text.substr(start + kStartMarker.size());
    auto end = rest.find(kEndMarker);
    if (end == std::string_view::npos) continue;
    auto value = text::trim(rest.substr(0, end));
    if (value.empty() || text::contains_nul(value) || !utf8::valid(value)) continue;
    return std::string(value);
  }
  return std::nullopt;
}

std::string merge_path(const std::optional<std::string>& captured,
                       const std::optional<std::string>& process_path,
                       const std::optional<std::string>& home) {
  std::vector<std::string> list;
  // Keeps pieces in order of first appearance, comparing each with all those already kept. E.g.
  // captured "/a:/b" and process "/b::/c" give "/a:/b:/c" before the fixed folders.
  auto add = [&](const std::string& piece) {
    if (piece.empty()) return;
    for (const auto& existing : list)
      if (existing == piece) return;
    list.push_back(piece);
  };
  if (captured)
    for (const auto& p : text::split(*captured, ':')) add(p);
  if (process_path)
    for (const auto& p : text::split(*process_path, ':')) add(p);
  // A home that is not valid UTF-8 is converted lossily, so the joined PATH stays valid text. With
  // no home, "/" is used, giving entries such as "//.local/bin".
  std::string h = home ? utf8::lossy(*home) : "/";
  for (const auto& p :
       {std::string("/opt/homebrew/bin"), std::string("/usr/local/bin"), h + "/.local/bin",
        h + "/.cargo/bin", h + "/.bun/bin", std::string("/usr/bin"), std::string("/bin"),
        std::string("/usr/sbin"), std::string("/sbin")})
    add(p);
  return text::join(list, ":");
}

bool is_agent_variable(std::string_view name) {
  return name == "CLAUDECODE" || name == "ANTHROPIC_MODEL" || name.starts_with("CLAUDE_CODE_") ||
         name.starts_with("CLAUDE_AGENT_");
}

void scrub_agent_env() {
  std::vector<std::string> doomed;
  // Names are collected first and unset afterwards, because unsetenv can change environ while it
  // is being walked. An entry without '=' counts as a name in full.
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto name = kv.substr(0, kv.find('='));
    if (is_agent_variable(utf8::lossy(name))) doomed.emplace_back(name);
  }
  for (const auto& n : doomed) ::unsetenv(n.c_str());
}

PathCapture::~PathCapture() {
  if (!thread_.joinable()) return;
  // The last owner may let go from a callback on the capture's own thread.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

const std::string& PathCapture::wait() {
  std::unique_lock lock(mu_);
  // The predicate guards against spurious wakeups. The returned reference rests on merged_, which
  // only finish writes.
  done_cv_.wait(lock, [&] { return merged_.has_value(); });
  return *merged_;
}

bool PathCapture::ready() const {
  std::lock_guard lock(mu_);
  return merged_.has_value();
}

void PathCapture::on_ready(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    // The check and the push share the lock with finish's swap. A callback is therefore either
    // queued before the swap and run by finish, or it sees merged_ set and runs here; none is lost
    // or run twice.
    if (!merged_) {
      waiting_.push_back(std::move(fn));
      return;
    }
  }
  // Runs outside the lock, so the callback may call wait or ready without deadlocking.
  fn();
}

void PathCapture::finish(std::string merged) {
  // The global is set before merged_, so any waiter or callback woken below already finds
  // resolved_path() answering.
  set_resolved_path(merged);
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mu_);
    merged_ = std::move(merged);
    waiting.swap(waiting_);
  }
  done_cv_.notify_all();
  // Queued callbacks run on the capture thread, after the lock is released.
  for (auto& fn : waiting) fn();
}

std::shared_ptr<PathCapture> start_environment(const InitOptions& opts) {
  CaptureOptions co;
  // Two shells are tried in order. They may be the same shell, in which case the second attempt
  // only repeats the first.
  co.shells = {opts.shell ? *opts.shell : user_shell(),
               opts.fallback ? *opts.fallback : fallback_shell()};
  co.limit = opts.limit;
  // The login shell runs with the variables as they are now, before the scrub below and
  // before the toolkit changes any; the capture's thread reads nothing of the process.
  std::vector<std::pair<std::string, std::string>> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    // Entries with no '=' or with an empty name are left out of the snapshot.
    if (eq == std::string_view::npos || eq == 0) continue;
    vars.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  co.vars = std::move(vars);
  auto process_path = process_path_value();
  auto home = paths::home_dir();
  // The scrub comes after the snapshot, so the login shell still receives the agent variables
  // while this process loses them.
  scrub_agent_env();

  // Plain new, because the constructor is private and make_shared could not reach it.
  std::shared_ptr<PathCapture> capture(new PathCapture());
  // The thread holds the object only through this raw pointer: the destructor joins it.
  PathCapture* self = capture.get();
  capture->thread_ = std::thread([self, co = std::move(co), process_path = std::move(process_path),
                                  home = std::move(home)] {
    // The captured value may be nullopt; merge_path then builds the PATH from the process PATH and
    // the fixed folders alone.
    self->finish(merge_path(capture_login_path(co), process_path, home));
  });
  return capture;
}

std::filesystem::path expand_with_home(std::string_view input,
                                       const std::optional<std::string>& home) {
  auto t = text::trim(input);
  if (t.empty()) return {};
  // With no home, "/" stands in, so "~/x" gives "/x".
  std::filesystem::path base = home ? std::filesystem::path(*home) : std::filesystem::path("/");
  if (t == "~") return base;
  if (t.starts_with("~/") || t.starts_with("~\\")) {
    auto rest = t.substr(2);
    // "~/" alone answers base with a trailing separator, e.g. "/home/u/".
    if (rest.empty()) return base / "";
    return base / std::filesystem::path(std::string(rest));
  }
  // Anything else, including "~user", is answered trimmed but not expanded.
  return std::filesystem::path(std::string(t));
}

}  // namespace corvessa::shellenv
