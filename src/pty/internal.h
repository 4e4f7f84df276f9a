// Internal records of the terminal sessions, shared by the registry, the session threads and
// the control commands.
//
// Lock order: Registry::mu before a session's Sync::mu, Sync::mu before scrollback_mu or
// in_mu; no path takes them the other way. Nothing is emitted while any of them is held.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pty/pty.h"

namespace corvessa::pty {

using SteadyClock = std::chrono::steady_clock;

// An owned descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// State guarded by one mutex per session: the flow window, the end of output, and the
// session's life as the signalling routines see it. Event completions hold it (and nothing
// else of the session), so a queued event never keeps a descriptor open.
struct Sync {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t outstanding = 0;  // bytes of output emitted and not yet delivered
  bool flow_blocked = false;    // the reader waits for deliveries
  bool output_done = false;     // the reader has reached the end of the output
};

// One spawn: the state of a registry entry that its threads share.
struct Shared {
  std::string id;
  std::uint64_t generation = 0;
  pid_t pid = 0;
  std::shared_ptr<Fd> master;  // non-blocking; read, written, resized
  Fd wake;                     // eventfd: wakes a writer that waits for the terminal

  std::atomic<std::uint64_t> last_output_ms{0};
  // Cleared only by the exit watcher, under sync->mu, while the child is still a zombie:
  // whoever signals under sync->mu with alive set reaches the right process.
  std::atomic<bool> alive{true};
  std::atomic<bool> paused{false};

  mutable std::mutex scrollback_mu;
  std::string scrollback;

  std::shared_ptr<Sync> sync = std::make_shared<Sync>();

  // Input queue: pty_write pushes, the writer pops.
  std::mutex in_mu;
  std::condition_variable in_cv;
  std::deque<std::string> input;
  bool released = false;  // the registry let go of the entry
  bool ended = false;     // the output has ended or the writer failed: input is refused
  bool writing = false;   // the writer holds input it has taken from the queue

  // False when the input has ended ("console is closed"). With nothing queued before it,
  // what the terminal takes at once is written right away; the rest goes to the writer.
  bool queue_input(std::string data);
  void release_input();
  void end_input();

  // The terminal's foreground process group, or -1.
  pid_t foreground() const;
  // Sends `sig` to the child's process group and to the foreground group `fg` when that is
  // another group of this session. Only while alive; never to a group <= 1 or our own.
  // Caller holds sync->mu.
  void signal_groups_locked(int sig, pid_t fg);
  // SIGHUP (or another signal) to the child itself while alive; caller holds sync->mu.
  void signal_child_locked(int sig);
  // Hangs up the process groups of the child's session other than its own and `fg`
  // (background jobs of a shell among them) with SIGHUP then SIGCONT, as a terminal that goes
  // away does for its foreground. Only while alive: the session's id is the child's, which
  // cannot be reused before the child is reaped. Caller holds sync->mu.
  void hang_up_session_locked(pid_t fg);
};

// The process groups that have members in the session `sid`, read from /proc.
std::vector<pid_t> session_groups(pid_t sid);

// A registered spawn. Letting go of it closes its input.
struct Entry {
  std::shared_ptr<Shared> s;
  std::string command;
  std::string cwd;
  // The last status an agent hook reported for this spawn, and its detail; guarded by the
  // registry's mutex.
  std::optional<std::string> hook_status;
  std::optional<std::string> hook_detail;

  Entry(std::shared_ptr<Shared> shared, std::string cmd, std::string dir)
      : s(std::move(shared)), command(std::move(cmd)), cwd(std::move(dir)) {}
  Entry(Entry&& o) noexcept = default;
  Entry& operator=(Entry&& o) noexcept = default;
  ~Entry() {
    if (s) s->release_input();
  }
};

struct Registry {
  mutable std::mutex mu;
  std::map<std::string, Entry> entries;
  std::atomic<std::uint64_t> next_generation{0};

  // Whether `id` still maps to this spawn.
  bool current(const std::string& id, std::uint64_t generation) const;
};

// The threads of every session of one PtyState, so its destructor can end them.
struct Tracker {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t threads = 0;
  std::atomic<bool> stopping{false};
  Fd stop;  // eventfd, readable once stopping
  std::vector<std::weak_ptr<Shared>> sessions;

  struct Survivor {
    std::shared_ptr<Shared> s;
    pid_t fg;
    SteadyClock::time_point hung_up;
  };
  std::vector<Survivor> survivors;  // hung up by kill_all, for kill_survivors
};

// What a session's threads are given.
struct Context {
  EventSink* events;
  Options opts;
  std::shared_ptr<Registry> registry;
  std::shared_ptr<Tracker> tracker;
  std::shared_ptr<Shared> s;
};

// Starts a thread counted by the tracker.
Status start_tracked(const Context& ctx, const char* name, std::function<void()> body);

void run_writer(Context ctx);
void run_reader(Context ctx);
void run_exit_watcher(Context ctx);

// Hangs the session up now and kills it after the kill delay if still alive. Caller holds
// the registry lock.
void kill_entry(const Context& ctx);

std::uint64_t now_ms();

}  // namespace corvessa::pty
