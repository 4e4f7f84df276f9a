/*
 * Starts child processes with posix_spawn and supervises them. Child::spawn validates the command,
 * resolves the program against the child's own PATH, builds argv and the environment before the
 * call, connects stdin, stdout and stderr to pipes, /dev/null or the parent's stdout, and resets
 * signal state. The returned Child owns the pid, the parent's pipe ends and a pidfd opened on
 * demand, and kills and reaps its process or group when it is released. run() takes the pipes and
 * drives a poll loop that feeds input, collects capped output, and enforces a timeout,
 * cancellation and a drain period after exit. Children started with kill_at_exit stay in a global
 * set until reaped, so kill_tracked_children can SIGKILL them.
 */
#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "common/text.h"

extern char** environ;

namespace corvessa::process {
namespace {

// Guards g_tracked. spawn inserts into it, untrack erases from it after reaping, and
// kill_tracked_children copies it.
std::mutex g_tracked_mu;
std::set<pid_t> g_tracked;  // pids of kill_at_exit children that lead their own group

// Resetting fd to -1 makes repeated calls close nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Directories are excluded even though they can have the execute bit set.
bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// code is set only for a normal exit, and signal and core_dumped only for death by a signal.
ExitStatus decode_status(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
    s.core_dumped = WCOREDUMP(status);
  }
  return s;
}

// Everything posix_spawn needs, built before the call so nothing allocates in the child.
struct SpawnPlan {
  // argv and envp point into the strings held in argv_s and envp_s. Those vectors must not grow
  // after the pointers are taken.
  std::string exe;
  std::vector<std::string> argv_s, envp_s;
  std::vector<char*> argv, envp;
};

}  // namespace

// With SIGPIPE ignored, writing to a child that closed its stdin fails with EPIPE instead of
// killing this process; run relies on that write error.
void ignore_sigpipe() {
  ::signal(SIGPIPE, SIG_IGN);
}

// The PATH the child will see. It is the inherited one unless clear_env is set, and the last PATH
// entry in env overrides it. An entry without a value removes it, giving nullopt.
std::optional<std::string> Command::child_path() const {
  std::optional<std::string> path;
  if (!clear_env)
    if (const char* p = std::getenv("PATH")) path = p;
  for (const auto& [k, v] : env)
    if (k == "PATH") path = v;
  return path;
}

// Empty entries are skipped rather than meaning the current directory. Example: "git" with
// "/usr/bin:" checks "/usr/bin/git".
std::optional<std::string> find_executable(std::string_view name, std::string_view path_list) {
  if (name.empty()) return std::nullopt;
  for (const auto& dir : text::split(path_list, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir;
    if (candidate.back() != '/') candidate.push_back('/');
    candidate.append(name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// Names containing '=' are rejected with the same message as NUL bytes. The lookup uses the
// child's PATH, so a cleared environment without PATH fails with ENOENT.
Result<Child> Child::spawn(const Command& cmd) {
  static const std::string kNul = "nul byte found in provided data";
  if (text::contains_nul(cmd.program) || (cmd.cwd && text::contains_nul(*cmd.cwd)))
    return err(kNul);
  for (const auto& a : cmd.args)
    if (text::contains_nul(a)) return err(kNul);
  for (const auto& [k, v] : cmd.env)
    if (text::contains_nul(k) || k.find('=') != std::string::npos || (v && text::contains_nul(*v)))
      return err(kNul);
  if (cmd.program.empty()) return err(text::os_error(ENOENT));

  SpawnPlan plan;
  if (cmd.program.find('/') != std::string::npos) {
    plan.exe = cmd.program;
  } else {
    auto found = find_executable(cmd.program, cmd.child_path().value_or(""));
    if (!found) return err(text::os_error(ENOENT));
    plan.exe = *found;
  }
  // argv[0] is the program as written, not the resolved path.
  plan.argv_s.push_back(cmd.program);
  for (const auto& a : cmd.args) plan.argv_s.push_back(a);

  // Environment: inherited (unless cleared), then the changes in order.
  std::vector<std::pair<std::string, std::string>> vars;
  if (!cmd.clear_env) {
    for (char** e = environ; e && *e; ++e) {
      std::string_view kv(*e);
      auto eq = kv.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      vars.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
  }
  // Each change first removes every variable of that name, then appends the new value if there is
  // one. Changed variables therefore come last, and one without a value is simply removed.
  for (const auto& [k, v] : cmd.env) {
    std::erase_if(vars, [&](const auto& p) { return p.first == k; });
    if (v) vars.emplace_back(k, *v);
  }
  for (auto& [k, v] : vars) plan.envp_s.push_back(k + "=" + v);
  // The pointers are taken only after both string vectors are complete, so no reallocation can
  // move them.
  for (auto& s : plan.argv_s) plan.argv.push_back(s.data());
  plan.argv.push_back(nullptr);
  for (auto& s : plan.envp_s) plan.envp.push_back(s.data());
  plan.envp.push_back(nullptr);

  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe})
      for (int i = 0; i < 2; ++i) close_fd(p[i]);
  };
  // O_CLOEXEC keeps the parent's ends out of this and any other child. dup2 in the child clears
  // the flag on descriptors 0 to 2.
  if ((cmd.in == Stdio::Pipe && ::pipe2(in_pipe, O_CLOEXEC) != 0) ||
      (cmd.out == Stdio::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (cmd.err == Stdio::Pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    int e = errno;
    close_all();
    return err(text::os_error(e));
  }

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);

  // Stdout duplicates the child's descriptor 1 onto target. The actions run in order, so stderr
  // set to Stdout follows an already redirected stdout. For stdin and stdout themselves, Stdout is
  // mapped to Null.
  auto stdio_action = [&](Stdio mode, int target, int pipe_end, int write_mode) {
    switch (mode) {
      case Stdio::Null:
        posix_spawn_file_actions_addopen(&fa, target, "/dev/null", write_mode, 0);
        break;
      case Stdio::Pipe:
        posix_spawn_file_actions_adddup2(&fa, pipe_end, target);
        break;
      case Stdio::Stdout:
        posix_spawn_file_actions_adddup2(&fa, 1, target);
        break;
      case Stdio::Inherit:
        break;
    }
  };
  stdio_action(cmd.in == Stdio::Stdout ? Stdio::Null : cmd.in, 0, in_pipe[0], O_RDONLY);
  stdio_action(cmd.out == Stdio::Stdout ? Stdio::Null : cmd.out, 1, out_pipe[1], O_WRONLY);
  stdio_action(cmd.err, 2, err_pipe[1], O_WRONLY);
  if (cmd.cwd) posix_spawn_file_actions_addchdir_np(&fa, cmd.cwd->c_str());
  // Only descriptors 0, 1 and 2 survive into the new program.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  sigset_t none, all;
  sigemptyset(&none);
  // Every signal back to its default, glibc's reserved ones included: sigfillset leaves those
  // out, and the child would then start with them ignored.
  std::memset(&all, 0xff, sizeof all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // An empty mask means the child does not inherit signals blocked in the spawning thread.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // new_session wins over new_group. Both make the child lead a group whose id equals its pid,
  // which kill_group relies on.
  if (cmd.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (cmd.new_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, so rc goes to os_error directly.
  int rc = ::posix_spawn(&pid, plan.exe.c_str(), &fa, &attr, plan.argv.data(), plan.envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    close_all();
    return err(text::os_error(rc));
  }

  Child c;
  c.pid_ = pid;
  c.own_group_ = cmd.new_group || cmd.new_session;
  // The child's ends are closed here, so reads see EOF once the child and its descendants close
  // theirs. Descriptors not set to Pipe stay -1.
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  c.in_ = in_pipe[1];
  c.out_ = out_pipe[0];
  c.err_ = err_pipe[0];
  // The pid is recorded while the child runs so kill_tracked_children can reach it. wait and
  // try_wait remove it.
  if (cmd.kill_at_exit) {
    std::lock_guard lock(g_tracked_mu);
    g_tracked.insert(pid);
    c.tracked_ = true;
  }
  return c;
}

Child::Child(Child&& o) noexcept {
  *this = std::move(o);
}

// The current child is released first, killed and reaped if still running. The source is left with
// pid -1 and pidfd -2, so its release does nothing.
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    release();
    pid_ = std::exchange(o.pid_, -1);
    own_group_ = o.own_group_;
    tracked_ = std::exchange(o.tracked_, false);
    reaped_ = std::exchange(o.reaped_, false);
    status_ = o.status_;
    in_ = std::exchange(o.in_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
    pidfd_ = std::exchange(o.pidfd_, -2);
  }
  return *this;
}

Child::~Child() {
  release();
}

// Pipes close before the kill. An unreaped child has its whole group killed with SIGKILL and is
// then reaped, so dropping a Child leaves no zombie. pidfd_ -2 means "not opened yet" and -1 means
// "unavailable".
void Child::release() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  if (pid_ > 0 && !reaped_) {
    kill_group(SIGKILL);
    wait();
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -2;
  pid_ = -1;
}

// Ownership of the descriptor passes to the caller, and the Child will no longer close it.
int Child::take_stdin() {
  return std::exchange(in_, -1);
}
int Child::take_stdout() {
  return std::exchange(out_, -1);
}
int Child::take_stderr() {
  return std::exchange(err_, -1);
}
void Child::close_stdin() {
  close_fd(in_);
}

static void untrack(pid_t pid) {
  std::lock_guard lock(g_tracked_mu);
  g_tracked.erase(pid);
}

// A waitpid error or a still-running child both give nullopt. After reaping, the cached status is
// returned without another waitpid.
std::optional<ExitStatus> Child::try_wait() {
  if (reaped_) return status_;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = decode_status(st);
    if (tracked_) untrack(pid_);
    return status_;
  }
  return std::nullopt;
}

// Retries on EINTR. Any other failure still marks the child reaped, with a default ExitStatus.
ExitStatus Child::wait() {
  if (reaped_) return status_;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  status_ = r == pid_ ? decode_status(st) : ExitStatus{};
  if (tracked_) untrack(pid_);
  return status_;
}

// A reaped pid may already belong to another process. The pid_ <= 1 check keeps kill() away from
// 0, -1 and init.
bool Child::kill(int sig) {
  if (reaped_ || pid_ <= 1) return false;
  return ::kill(pid_, sig) == 0;
}

bool Child::kill_group(int sig) {
  if (pid_ <= 1) return false;
  // The group outlives its leader while members remain; its id cannot be reused meanwhile.
  if (own_group_ && pid_ != ::getpgrp()) return ::kill(-pid_, sig) == 0;
  return kill(sig);
}

// Opened once and cached. The pidfd becomes readable when the child exits, and -1 is cached when
// the kernel or headers lack pidfd_open.
int Child::exit_fd() {
  if (pidfd_ == -2) {
#ifdef SYS_pidfd_open
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ >= 0) ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
#else
    pidfd_ = -1;
#endif
    if (pidfd_ < 0) pidfd_ = -1;
  }
  return pidfd_;
}

namespace {

// Head mode keeps the first max bytes and drops the rest. Tail mode keeps the last max bytes.
// truncated is set whenever bytes are lost.
struct Sink {
  std::string* buf;
  std::size_t max;
  bool tail;
  bool* truncated;
  void add(const char* data, std::size_t n) {
    if (!tail) {
      std::size_t room = buf->size() < max ? max - buf->size() : 0;
      if (n > room) *truncated = true;
      buf->append(data, std::min(n, room));
    } else {
      buf->append(data, n);
      // Example with max 1000: the buffer may grow past 67036 bytes before being cut back to 1000.
      // finish() trims it exactly.
      if (buf->size() > max) {
        *truncated = true;
        // Trim in large steps so appending stays linear.
        if (buf->size() > max + max / 2 + 65536) buf->erase(0, buf->size() - max);
      }
    }
  }
  void finish() {
    if (tail && buf->size() > max) buf->erase(0, buf->size() - max);
  }
};

}  // namespace

Result<Output> run(const Command& cmd, const RunOptions& opts) {
  auto spawned = Child::spawn(cmd);
  if (!spawned) return spawned.take_error();
  Child child = std::move(spawned).value();
  Output result;

  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  std::optional<clock::time_point> deadline;
  if (opts.timeout) deadline = start + *opts.timeout;
  std::optional<clock::time_point> drain_deadline;

  // run now owns these descriptors and closes them itself. O_NONBLOCK lets one read or write never
  // stall the loop.
  int in = child.take_stdin(), out = child.take_stdout(), errfd = child.take_stderr();
  for (int fd : {in, out, errfd})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::size_t input_off = 0;
  // Empty input gives the child EOF at once.
  if (in >= 0 && opts.input.empty()) close_fd(in);

  Sink out_sink{&result.out, opts.max_output, opts.keep_tail, &result.out_truncated};
  Sink err_sink{&result.err, opts.max_output, opts.keep_tail, &result.err_truncated};
  int pidfd = child.exit_fd();
  bool exited = false;
  std::vector<char> buf(64 * 1024);

  // Kills the whole group and reaps it. At most 200 ms (or drain_grace if shorter) is then left to
  // read output still buffered or written by descendants.
  auto stop_child = [&] {
    child.kill_group(SIGKILL);
    child.wait();
    exited = true;
    drain_deadline = clock::now() + std::min(opts.drain_grace, std::chrono::milliseconds(200));
  };

  for (;;) {
    if (!exited) {
      // After exit the loop keeps reading until both pipes close, the drain deadline passes, or
      // output_complete accepts stdout.
      if (child.try_wait()) {
        exited = true;
        drain_deadline = clock::now() + opts.drain_grace;
      }
    }
    if (exited && out < 0 && errfd < 0) break;
    auto now = clock::now();
    // The timeout and cancel checks apply only while the child runs. continue goes back to the
    // top, where exited is now set.
    if (!exited && deadline && now >= *deadline) {
      result.timed_out = true;
      stop_child();
      continue;
    }
    if (!exited && opts.cancel && opts.cancel->load()) {
      result.cancelled = true;
      stop_child();
      continue;
    }
    if (exited && drain_deadline && now >= *drain_deadline) break;
    // Lets the caller stop once stdout holds what it needs, even while a descendant keeps the pipe
    // open.
    if (exited && opts.output_complete && opts.output_complete(result.out)) break;

    pollfd fds[4];
    int n = 0, i_in = -1, i_out = -1, i_err = -1, i_pid = -1;
    if (in >= 0) fds[i_in = n++] = {in, POLLOUT, 0};
    if (out >= 0) fds[i_out = n++] = {out, POLLIN, 0};
    if (errfd >= 0) fds[i_err = n++] = {errfd, POLLIN, 0};
    if (!exited && pidfd >= 0) fds[i_pid = n++] = {pidfd, POLLIN, 0};

    // Wake for the nearest deadline; without a pidfd poll the child's state every 20 ms.
    long wait_ms = -1;
    // One millisecond is added so poll does not wake just before a deadline and spin. Example: 0.4
    // ms left counts as 0, so poll waits 1 ms.
    auto limit_to = [&](clock::time_point t) {
      long ms = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1);
      if (ms < 0) ms = 0;
      if (wait_ms < 0 || ms < wait_ms) wait_ms = ms;
    };
    if (!exited && deadline) limit_to(*deadline);
    if (exited && drain_deadline) limit_to(*drain_deadline);
    // With a cancel flag, poll wakes every 50 ms even with a pidfd, to notice the flag. A wait_ms
    // of -1 blocks until a descriptor or the pidfd is ready.
    if (!exited && (pidfd < 0 || opts.cancel))
      limit_to(now + std::chrono::milliseconds(pidfd < 0 ? 20 : 50));

    int pr = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait_ms));
    // A poll failure other than EINTR ends the loop even before exit. The child is then reaped by
    // the wait below.
    if (pr < 0 && errno != EINTR) break;
    if (pr <= 0) continue;

    if (i_in >= 0 && fds[i_in].revents) {
      // The child closed its end. A failed write below, such as EPIPE, also stops the input.
      if (fds[i_in].revents & (POLLERR | POLLHUP)) {
        close_fd(in);
      } else {
        // Writes may be partial; input_off tracks progress, and stdin closes once everything is
        // written so the child sees EOF.
        ssize_t w = ::write(in, opts.input.data() + input_off, opts.input.size() - input_off);
        if (w > 0) input_off += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || input_off >= opts.input.size())
          close_fd(in);
      }
    }
    // One read of up to 64 KiB per ready pipe per round. EOF or a hard error closes that pipe.
    auto pump = [&](int idx, int& fd, Sink& sink) {
      if (idx < 0 || !fds[idx].revents) return;
      ssize_t r = ::read(fd, buf.data(), buf.size());
      if (r > 0) {
        sink.add(buf.data(), static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        close_fd(fd);
      }
    };
    pump(i_out, out, out_sink);
    pump(i_err, errfd, err_sink);
  }
  close_fd(in);
  close_fd(out);
  close_fd(errfd);
  out_sink.finish();
  err_sink.finish();
  // The status is cached when the loop saw the exit. Only after a poll failure can this block on a
  // running child.
  result.status = child.wait();
  return result;
}

// Signals a copy of the set without holding the lock and reaps nothing. A pid that still leads its
// own group, other than ours, gets its whole group killed, and the pid itself is always signalled.
void kill_tracked_children() {
  std::set<pid_t> pids;
  {
    std::lock_guard lock(g_tracked_mu);
    pids = g_tracked;
  }
  pid_t self = ::getpgrp();
  for (pid_t p : pids) {
    if (p <= 1) continue;
    if (::getpgid(p) == p && p != self) ::kill(-p, SIGKILL);
    ::kill(p, SIGKILL);
  }
}

}  // namespace corvessa::process
