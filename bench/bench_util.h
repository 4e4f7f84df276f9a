// Shared pieces of the terminal benchmarks: a sink that counts and completes at once, a bare
// pseudo-terminal with a child on it (the baseline every figure is compared to), the
// terminal settings a child sees, and medians with their range beside the machine's load.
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
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/events.h"
#include "pty/pty.h"
#include "shellenv/environment.h"

extern char** environ;

namespace bench {

// Sessions as the application starts them: built from this process's environment record.
inline corvessa::pty::Options session_options() {
  corvessa::pty::Options o;
  o.env = corvessa::process_environment();
  return o;
}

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

// A child on a bare pseudo-terminal (80 by 24), started the way a session starts its child.
// With `settings` the terminal gets them before the child starts (a master passes them on to
// its slave side), else it keeps the defaults of a new terminal.
struct BarePty {
  int master = -1;
  pid_t pid = -1;

  explicit BarePty(const std::vector<std::string>& argv_in,
                   const std::optional<termios>& settings = std::nullopt) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    char slave[128];
    ::ptsname_r(master, slave, sizeof slave);
    winsize ws{24, 80, 0, 0};
    ::ioctl(master, TIOCSWINSZ, &ws);
    if (settings && ::tcsetattr(master, TCSANOW, &*settings) != 0)
      std::perror("bare terminal settings");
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

// --- Terminal settings -------------------------------------------------------------------

// The settings of the terminal on descriptor `fd` as one line: the four flag words, the line
// discipline, the control characters and the size. Parsed back by parse_settings.
inline std::string describe_settings(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return "no terminal";
  winsize ws{};
  ::ioctl(fd, TIOCGWINSZ, &ws);
  char buf[512];
  int n = std::snprintf(buf, sizeof buf,
                        "iflag=%o oflag=%o cflag=%o lflag=%o line=%d size=%dx%d cc=", t.c_iflag,
                        t.c_oflag, t.c_cflag, t.c_lflag, t.c_line, ws.ws_col, ws.ws_row);
  std::string out(buf, static_cast<std::size_t>(n));
  for (cc_t c : t.c_cc) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// The settings of a describe_settings line (the size is left out: both sides set it).
inline std::optional<termios> parse_settings(const std::string& line) {
  termios t{};
  unsigned i, o, c, l;
  int d;
  if (std::sscanf(line.c_str(), "iflag=%o oflag=%o cflag=%o lflag=%o line=%d", &i, &o, &c, &l,
                  &d) != 5)
    return std::nullopt;
  t.c_iflag = i;
  t.c_oflag = o;
  t.c_cflag = c;
  t.c_lflag = l;
  t.c_line = static_cast<cc_t>(d);
  auto cc = line.find("cc=");
  if (cc == std::string::npos) return std::nullopt;
  for (std::size_t k = 0; k < NCCS && cc + 3 + 2 * k + 2 <= line.size(); ++k)
    t.c_cc[k] = static_cast<cc_t>(std::stoul(line.substr(cc + 3 + 2 * k, 2), nullptr, 16));
  // The speed lives in cflag on Linux; the separate fields follow it.
  ::cfsetispeed(&t, ::cfgetospeed(&t));
  return t;
}

// A child's side of the settings check: prints its terminal's settings on one line.
inline int print_settings() {
  std::printf("%s\n", describe_settings(0).c_str());
  return 0;
}

// The first line a bare pseudo-terminal's child prints, read straight from the master.
inline std::string bare_first_line(const std::vector<std::string>& argv,
                                   const std::optional<termios>& settings) {
  BarePty pty(argv, settings);
  std::string out;
  char c;
  while (::read(pty.master, &c, 1) == 1 && c != '\n')
    if (c != '\r') out += c;
  return out;
}

// --- Figures ---------------------------------------------------------------------------

// The machine's load averages (1, 5 and 15 minutes) as /proc/loadavg has them.
inline std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (min-max)" with the given format for each number.
inline std::string summary(const std::vector<double>& v, const char* fmt = "%.1f") {
  if (v.empty()) return "none";
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char m[64], a[64], b[64];
  std::snprintf(m, sizeof m, fmt, median(v));
  std::snprintf(a, sizeof a, fmt, *lo);
  std::snprintf(b, sizeof b, fmt, *hi);
  return std::string(m) + " (" + a + "-" + b + ")";
}

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace bench
