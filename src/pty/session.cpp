// The threads of a terminal session and the signalling routines.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/utf8.h"
#include "hooks/hooks.h"
#include "pty/internal.h"

namespace corvessa::pty {
namespace {

void poke(const Fd& fd) {
  std::uint64_t one = 1;
  (void)!::write(fd.get(), &one, sizeof one);
}

void send_group(pid_t group, int sig) {
  if (group <= 1 || group == ::getpgrp()) return;
  ::kill(-group, sig);
}

// Appends the decoding of bytes that end on a character boundary; plain ASCII is copied
// as it is.
void decode_into(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i + 8 <= s.size()) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  out.append(s.substr(0, i));
  if (i < s.size()) out += utf8::lossy(s.substr(i));
}

int ms_until(SteadyClock::time_point t) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

EmitOptions current_only(const Context& ctx) {
  EmitOptions o;
  o.still_current = [reg = ctx.registry, id = ctx.s->id, gen = ctx.s->generation] {
    return reg->current(id, gen);
  };
  return o;
}

}  // namespace

std::uint64_t now_ms() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// --- Utf8Stream and the scrollback -------------------------------------------------------

std::string Utf8Stream::feed(std::string_view bytes) {
  std::string out;
  feed_into(out, bytes);
  return out;
}

std::size_t Utf8Stream::feed_into(std::string& out, std::string_view bytes) {
  const std::size_t before = out.size();
  std::string joined;
  std::string_view all = bytes;
  if (!carry_.empty()) {
    joined = carry_;
    joined.append(bytes);
    all = joined;
  }
  std::size_t p = utf8::complete_prefix(all);
  decode_into(out, all.substr(0, p));
  carry_.assign(all.substr(p));
  return out.size() - before;
}

std::string Utf8Stream::finish() {
  std::string out = utf8::lossy(carry_);
  carry_.clear();
  return out;
}

void append_scrollback(std::string& scrollback, std::string_view text) {
  scrollback.append(text);
  if (scrollback.size() <= kScrollbackLimit) return;
  std::size_t cut = scrollback.size() - kScrollbackKeep;
  while (cut < scrollback.size() && (static_cast<unsigned char>(scrollback[cut]) & 0xC0) == 0x80)
    ++cut;
  scrollback.erase(0, cut);
}

// --- Shared ------------------------------------------------------------------------------

bool Shared::queue_input(std::string data) {
  {
    std::lock_guard lock(in_mu);
    if (ended) return false;
    if (input.empty() && !writing && !released) {
      // Nothing is waiting before it, so a keystroke need not wait for the writer to wake:
      // the terminal takes what it can now (the descriptor never blocks). A full terminal
      // or an error leaves the rest to the writer, which waits or ends the input.
      std::size_t off = 0;
      while (off < data.size()) {
        ssize_t n = ::write(master->get(), data.data() + off, data.size() - off);
        if (n > 0)
          off += static_cast<std::size_t>(n);
        else if (!(n < 0 && errno == EINTR))
          break;
      }
      if (off == data.size()) return true;
      data.erase(0, off);
    }
    input.push_back(std::move(data));
  }
  in_cv.notify_one();
  return true;
}

void Shared::release_input() {
  {
    std::lock_guard lock(in_mu);
    released = true;
  }
  in_cv.notify_all();
  poke(wake);
}

void Shared::end_input() {
  {
    std::lock_guard lock(in_mu);
    ended = true;
  }
  in_cv.notify_all();
  poke(wake);
}

pid_t Shared::foreground() const {
  pid_t g = ::tcgetpgrp(master->get());
  return g > 0 ? g : -1;
}

void Shared::signal_groups_locked(int sig, pid_t fg) {
  if (!alive.load() || pid <= 0) return;
  // The child is alive or an unreaped zombie, so its id (and the group it leads) cannot
  // have been given to another process.
  pid_t group = ::getpgid(pid);
  if (group < 1) group = pid;
  send_group(group, sig);
  if (fg > 0 && fg != group) {
    // A foreground group read earlier may be gone and its id reused: signal it only while
    // it still belongs to this session.
    if (::getsid(fg) == pid || fg == foreground()) send_group(fg, sig);
  }
}

void Shared::signal_child_locked(int sig) {
  if (alive.load() && pid > 1) ::kill(pid, sig);
}

std::vector<pid_t> session_groups(pid_t sid) {
  std::vector<pid_t> groups;
  if (sid <= 1) return groups;
  DIR* dir = ::opendir("/proc");
  if (!dir) return groups;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + e->d_name + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // gone meanwhile
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) continue;
    buf[n] = '\0';
    // "pid (name) state ppid pgrp session ...": the name may hold anything but ends at the
    // last parenthesis.
    const char* close = std::strrchr(buf, ')');
    if (!close) continue;
    char state;
    int ppid, pgrp, session;
    if (std::sscanf(close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4) continue;
    if (session == sid && pgrp > 1 && std::find(groups.begin(), groups.end(), pgrp) == groups.end())
      groups.push_back(pgrp);
  }
  ::closedir(dir);
  return groups;
}

void Shared::hang_up_session_locked(pid_t fg) {
  if (!alive.load() || pid <= 1) return;
  const pid_t own = ::getpgid(pid);
  for (pid_t g : session_groups(pid)) {
    if (g == own || g == fg) continue;  // the caller has hung these up
    send_group(g, SIGHUP);
    send_group(g, SIGCONT);
  }
}

bool Registry::current(const std::string& id, std::uint64_t generation) const {
  std::lock_guard lock(mu);
  auto it = entries.find(id);
  return it != entries.end() && it->second.s->generation == generation;
}

// --- Threads -----------------------------------------------------------------------------

Status start_tracked(const Context& ctx, const char* name, std::function<void()> body) {
  auto tracker = ctx.tracker;
  {
    std::lock_guard lock(tracker->mu);
    ++tracker->threads;
  }
  auto finished = [tracker] {
    {
      std::lock_guard lock(tracker->mu);
      --tracker->threads;
    }
    tracker->cv.notify_all();
  };
  // The body (and what it holds) is gone before the thread counts as finished.
  auto run = [body = std::move(body), finished, name]() mutable {
    ::pthread_setname_np(::pthread_self(), name);
    body();
    body = nullptr;
    finished();
  };
  Status started;
  if (ctx.opts.start_thread) {
    started = ctx.opts.start_thread(name, run);
  } else {
    try {
      std::thread(run).detach();
    } catch (const std::system_error& e) {
      started = err(e.what());
    }
  }
  if (!started) finished();
  return started;
}

void run_writer(Context ctx) {
  Shared& s = *ctx.s;
  const int fd = s.master->get();
  const auto stopping = [&] { return ctx.tracker->stopping.load(); };
  const auto cancelled = [&] {
    std::lock_guard lock(s.in_mu);
    return s.released || s.ended || stopping();
  };
  bool done = false;
  while (!done) {
    std::string chunk;
    {
      std::unique_lock lock(s.in_mu);
      s.in_cv.wait(lock, [&] { return !s.input.empty() || s.released || s.ended || stopping(); });
      if (s.released || s.ended || stopping()) break;
      chunk = std::move(s.input.front());
      s.input.pop_front();
      while (!s.input.empty() && chunk.size() < 65536) {
        chunk += s.input.front();
        s.input.pop_front();
      }
      s.writing = true;
    }
    std::size_t off = 0;
    while (off < chunk.size()) {
      ssize_t n = ::write(fd, chunk.data() + off, chunk.size() - off);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The terminal is full: wait until it drains, the session lets go of its input, or
        // the state ends. A master whose slave side is closed reports a hang-up instead.
        pollfd fds[3] = {
            {fd, POLLOUT, 0}, {s.wake.get(), POLLIN, 0}, {ctx.tracker->stop.get(), POLLIN, 0}};
        int r = ::poll(fds, 3, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || ((fds[1].revents || fds[2].revents) && cancelled()) ||
            (!(fds[0].revents & POLLOUT) && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))) {
          done = true;
          break;
        }
        continue;
      }
      done = true;  // a write error ends the input
      break;
    }
    std::lock_guard lock(s.in_mu);
    s.writing = false;
  }
  s.end_input();
}

namespace {

void emit_output(const Context& ctx, std::string data, std::size_t raw) {
  EmitOptions o = current_only(ctx);
  o.on_delivered = [sync = ctx.s->sync, raw] {
    {
      std::lock_guard lock(sync->mu);
      sync->outstanding -= std::min(raw, sync->outstanding);
    }
    sync->cv.notify_all();
  };
  OJson payload = OJson::object();
  payload["id"] = ctx.s->id;
  payload["data"] = std::move(data);
  ctx.events->emit("pty-output", std::move(payload), std::move(o));
}

}  // namespace

void run_reader(Context ctx) {
  Shared& s = *ctx.s;
  Sync& sy = *s.sync;
  const int fd = s.master->get();
  const int stop = ctx.tracker->stop.get();
  const auto interval = ctx.opts.coalesce;
  const std::size_t window = std::max<std::size_t>(ctx.opts.flow_window, kReadSize);
  // An event carries at most a quarter of the window (and at most the largest event), so that
  // a page working on one has the next ones on their way. Output that is taken as soon as it is emitted (nobody listens)
  // has no page to keep busy: there the next event may carry the window, so that one event
  // per interval does not cap the speed.
  const std::size_t quarter =
      std::max<std::size_t>(std::min(window / 4, ctx.opts.max_event), kReadSize);
  std::size_t event_cap = quarter;
  const auto stopping = [&] { return ctx.tracker->stopping.load(); };

  Utf8Stream utf8;
  std::string pending;
  std::size_t pending_raw = 0;  // bytes read since the last emission (flow accounting)
  auto last_emit = SteadyClock::now() - interval;
  std::vector<char> buf(kReadSize);

  auto emit = [&] {
    if (!pending.empty() && ctx.registry->current(s.id, s.generation)) {
      {
        std::lock_guard lock(sy.mu);
        sy.outstanding += pending_raw;
      }
      emit_output(ctx, std::move(pending), pending_raw);
      std::lock_guard lock(sy.mu);
      event_cap = sy.outstanding == 0 ? window : quarter;
    }
    pending.clear();
    pending_raw = 0;
    last_emit = SteadyClock::now();
  };

  while (!stopping()) {
    std::size_t used;
    {
      std::lock_guard lock(sy.mu);
      used = sy.outstanding + pending_raw;
    }
    if ((used >= window || pending_raw >= event_cap) && !pending.empty()) {
      // A full event goes out at once: the interval only gathers small pieces into few
      // events, and full ones are few by their size. Waiting for it would cap a flood at one
      // event per interval even while the page takes output faster than that.
      emit();
      continue;
    }
    if (used >= window) {
      // The page has not handled a window of output yet: stop reading, so that the kernel
      // holds the child back, until deliveries complete.
      std::unique_lock lock(sy.mu);
      sy.flow_blocked = true;
      sy.cv.notify_all();
      sy.cv.wait(lock, [&] { return sy.outstanding < window || stopping(); });
      sy.flow_blocked = false;
      sy.cv.notify_all();
      continue;
    }
    // Read first and wait only when nothing is there: a poll on a terminal flushes its
    // buffer work each time, which halves the throughput when done before every read.
    ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), window - used));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
      int r = ::poll(fds, 2, pending.empty() ? -1 : ms_until(last_emit + interval));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || fds[1].revents) break;
      if (r == 0) emit();
      continue;
    }
    if (n <= 0) break;  // end of output (EIO once every holder of the slave side is gone)
    s.last_output_ms.store(now_ms());
    pending_raw += static_cast<std::size_t>(n);
    std::size_t added =
        utf8.feed_into(pending, std::string_view(buf.data(), static_cast<std::size_t>(n)));
    if (added == 0) continue;
    {
      std::lock_guard lock(s.scrollback_mu);
      append_scrollback(s.scrollback, std::string_view(pending).substr(pending.size() - added));
    }
    if (SteadyClock::now() - last_emit >= interval) emit();
  }
  // The end: what is held goes out now, with an unfinished character as U+FFFD (that last
  // piece is not kept in the scrollback).
  pending += utf8.finish();
  if (!stopping()) emit();
  s.end_input();
  {
    std::lock_guard lock(sy.mu);
    sy.output_done = true;
  }
  sy.cv.notify_all();
}

void run_exit_watcher(Context ctx) {
  Shared& s = *ctx.s;
  Sync& sy = *s.sync;
  const auto stopping = [&] { return ctx.tracker->stopping.load(); };

  // Wait for the end without reaping: while the child is a zombie its id stays ours.
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  std::optional<int> code;
  if (rc == 0) code = info.si_code == CLD_EXITED ? info.si_status : 1;
  {
    std::lock_guard lock(sy.mu);
    s.alive.store(false);
    s.paused.store(false);
  }
  sy.cv.notify_all();
  if (rc == 0) {
    int status;
    while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  // Let the last output go out first: up to the output wait, not counting the time the
  // reader waits for the page to take earlier output.
  {
    std::unique_lock lock(sy.mu);
    auto remaining = std::chrono::duration_cast<SteadyClock::duration>(ctx.opts.exit_output_wait);
    while (!sy.output_done && !stopping()) {
      if (sy.flow_blocked) {
        sy.cv.wait(lock, [&] { return !sy.flow_blocked || sy.output_done || stopping(); });
        continue;
      }
      if (remaining <= SteadyClock::duration::zero()) break;
      auto t0 = SteadyClock::now();
      sy.cv.wait_for(lock, remaining,
                     [&] { return sy.output_done || sy.flow_blocked || stopping(); });
      remaining -= SteadyClock::now() - t0;
    }
  }
  if (stopping() || !ctx.registry->current(s.id, s.generation)) return;
  OJson payload = OJson::object();
  payload["id"] = s.id;
  payload["code"] = code ? OJson(*code) : OJson(nullptr);
  ctx.events->emit("pty-exit", std::move(payload), current_only(ctx));
  hooks::emit_status(*ctx.events, s.id, "exited", "exit", std::nullopt, std::nullopt,
                     current_only(ctx));
}

void kill_entry(const Context& ctx) {
  Shared& s = *ctx.s;
  pid_t fg = s.foreground();
  {
    std::lock_guard lock(s.sync->mu);
    bool was_paused = s.paused.exchange(false);
    if (s.pid != 0) {
      if (was_paused) s.signal_groups_locked(SIGCONT, fg);
      s.signal_groups_locked(SIGHUP, fg);
      s.hang_up_session_locked(fg);
    }
  }
  // The follow-up ends early once the child has been reaped.
  (void)start_tracked(
      ctx, "pty-kill", [shared = ctx.s, tracker = ctx.tracker, delay = ctx.opts.kill_delay, fg] {
        std::unique_lock lock(shared->sync->mu);
        shared->sync->cv.wait_for(
            lock, delay, [&] { return !shared->alive.load() || tracker->stopping.load(); });
        shared->signal_groups_locked(SIGKILL, fg);
      });
  std::lock_guard lock(s.sync->mu);
  s.signal_child_locked(SIGHUP);
}

}  // namespace corvessa::pty
