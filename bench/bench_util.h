// Shared pieces of the terminal benchmarks: a sink that counts and completes at once, and a
// bare pseudo-terminal with a child on it (the baseline every figure is compared to).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lib/events.h"

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Counts "pty-output" bytes, completes every delivery at once, and lets a caller wait.
class CountingSink final : public corvessa::EventSink {
 public:
  void emit(const std::string& name, corvessa::OJson payload, corvessa::EmitOptions opts) override {
    if (!opts.still_current || opts.still_current()) {
      std::lock_guard lock(mu_);
      if (name == "pty-output") {
        const auto& data = payload["data"].get_ref<const std::string&>();
        bytes_ += data.size();
        last_ = data.empty() ? last_ : data.back();
        ++events_;
      } else if (name == "pty-exit") {
        ++exits_;
      }
    }
    cv_.notify_all();
    if (opts.on_delivered) opts.on_delivered();
  }
  std::size_t bytes() {
    std::lock_guard lock(mu_);
    return bytes_;
  }
  void wait_exits(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return exits_ >= n; });
  }
  // Waits until the byte count reaches `n`; false after `limit`.
  bool wait_bytes(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return bytes_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t bytes_ = 0, events_ = 0;
  char last_ = 0;
  int exits_ = 0;
};

// A child on a bare pseudo-terminal (default settings, 80 by 24), started the way a session
// starts its child.
struct BarePty {
  int master = -1;
  pid_t pid = -1;

  explicit BarePty(const std::vector<std::string>& argv_in) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    char slave[128];
    ::ptsname_r(master, slave, sizeof slave);
    winsize ws{24, 80, 0, 0};
    ::ioctl(master, TIOCSWINSZ, &ws);
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, 0, slave, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<std::string> args = argv_in;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
  ~BarePty() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int st;
      ::waitpid(pid, &st, 0);
    }
    ::close(master);
  }
};

inline std::string self_exe() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace bench
