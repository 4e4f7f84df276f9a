// Throughput of one terminal session: a child writes 256 MiB through the terminal to a sink
// that counts and completes at once, against the same bytes read from a bare pseudo-terminal
// in the same run. The bare terminal gets exactly the settings a session's child finds on
// its terminal (read from such a child first); both sides print what their child saw.
//
//   bench_pty_throughput [MiB=256] [runs=7]
#include <sys/resource.h>

#include <cstring>

#include "bench_util.h"
#include "pty/pty.h"

namespace {

// The child: writes `n` bytes of 'a' to standard output.
int write_bytes(std::size_t n) {
  static char buf[64 * 1024];
  std::memset(buf, 'a', sizeof buf);
  while (n > 0) {
    ssize_t w = ::write(1, buf, std::min(n, sizeof buf));
    if (w <= 0) return 1;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// CPU seconds of this process (every thread) and of its reaped children.
struct Cpu {
  double self = 0, children = 0;
  static Cpu now() {
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    rusage s{}, c{};
    ::getrusage(RUSAGE_SELF, &s);
    ::getrusage(RUSAGE_CHILDREN, &c);
    return {secs(s.ru_utime) + secs(s.ru_stime), secs(c.ru_utime) + secs(c.ru_stime)};
  }
  Cpu operator-(const Cpu& o) const { return {self - o.self, children - o.children}; }
};

struct Run {
  double mb_s = 0;
  Cpu cpu;  // the reading side (this process) and the writing child, per run
};

Run bare_run(std::size_t total, const std::optional<termios>& settings) {
  Cpu c0 = Cpu::now();
  auto t0 = bench::Clock::now();
  bench::BarePty pty({bench::self_exe(), "--write", std::to_string(total)}, settings);
  std::vector<char> buf(corvessa::pty::kReadSize);
  std::size_t got = 0;
  for (;;) {
    ssize_t n = ::read(pty.master, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  double s = bench::seconds_since(t0);
  if (got != total) std::fprintf(stderr, "bare: %zu of %zu bytes\n", got, total);
  ::waitpid(pty.pid, nullptr, 0);  // counted among the children
  pty.pid = -1;
  return {static_cast<double>(got) / s / 1e6, Cpu::now() - c0};
}

corvessa::SpawnOpts session_child(std::vector<std::string> args) {
  corvessa::SpawnOpts o;
  o.id = "bench";
  o.command = bench::self_exe();
  o.args = std::move(args);
  o.cols = 80;
  o.rows = 24;
  return o;
}

Run session_run(std::size_t total) {
  Cpu c0 = Cpu::now();
  bench::CountingSink sink;
  corvessa::pty::PtyState st(sink, bench::session_options());
  auto t0 = bench::Clock::now();
  auto pid = st.spawn(session_child({"--write", std::to_string(total)}));
  if (!pid) {
    std::fprintf(stderr, "spawn: %s\n", pid.error().c_str());
    return {};
  }
  sink.wait_exits(1);  // the child has been reaped by now
  double s = bench::seconds_since(t0);
  if (sink.bytes() != total)
    std::fprintf(stderr, "session: %zu of %zu bytes\n", sink.bytes(), total);
  return {static_cast<double>(sink.bytes()) / s / 1e6, Cpu::now() - c0};
}

// The settings line a session's child prints about its terminal.
std::string session_settings() {
  bench::CountingSink sink;
  corvessa::pty::PtyState st(sink, bench::session_options());
  if (!st.spawn(session_child({"--settings"}))) return {};
  sink.wait_exits(1);
  std::string line = st.scrollback("bench");
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
    return write_bytes(std::strtoull(argv[2], nullptr, 10));
  if (argc == 2 && std::strcmp(argv[1], "--settings") == 0) return bench::print_settings();
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  std::size_t total = mib << 20;

  const std::string console = session_settings();
  const auto settings = bench::parse_settings(console);
  if (!settings) {
    std::fprintf(stderr, "could not read the session's terminal settings: \"%s\"\n",
                 console.c_str());
    return 1;
  }
  const std::string bare = bench::bare_first_line({bench::self_exe(), "--settings"}, settings);
  std::printf("session child's terminal: %s\n", console.c_str());
  std::printf("bare child's terminal:    %s\n", bare.c_str());
  if (bare != console) std::printf("WARNING: the two terminals differ\n");

  std::printf("load before: %s\n", bench::load().c_str());
  // Alternate the two, so drift in the machine's load weighs on both alike.
  std::vector<double> bare_runs, session_runs, ratios, bare_cpu, session_cpu, bare_child,
      session_child_cpu;
  const double gib = static_cast<double>(total) / (1u << 30);
  for (int round = 0; round < runs; ++round) {
    // Which side goes first swaps each run.
    Run b, s;
    if (round % 2 == 0) {
      b = bare_run(total, settings);
      s = session_run(total);
    } else {
      s = session_run(total);
      b = bare_run(total, settings);
    }
    bare_runs.push_back(b.mb_s);
    session_runs.push_back(s.mb_s);
    ratios.push_back(b.mb_s > 0 ? s.mb_s / b.mb_s : 0);
    bare_cpu.push_back(b.cpu.self / gib);
    session_cpu.push_back(s.cpu.self / gib);
    bare_child.push_back(b.cpu.children / gib);
    session_child_cpu.push_back(s.cpu.children / gib);
    std::printf("  run %d: bare %.1f MB/s, session %.1f MB/s, ratio %.2f (load %s)\n", round + 1,
                b.mb_s, s.mb_s, ratios.back(), bench::load().c_str());
  }
  std::printf("load after:  %s\n", bench::load().c_str());
  std::printf("bytes per run:        %zu MiB, %d runs each, medians (range)\n", mib, runs);
  std::printf("bare pseudo-terminal: %s MB/s (baseline)\n", bench::summary(bare_runs).c_str());
  std::printf("terminal session:     %s MB/s\n", bench::summary(session_runs).c_str());
  std::printf("ratio per run:        %s (target >= 0.8)\n", bench::summary(ratios, "%.2f").c_str());
  std::printf("CPU s per GiB, reading side: bare %s, session %s\n",
              bench::summary(bare_cpu, "%.2f").c_str(),
              bench::summary(session_cpu, "%.2f").c_str());
  std::printf("CPU s per GiB, writing child: bare %s, session %s\n",
              bench::summary(bare_child, "%.2f").c_str(),
              bench::summary(session_child_cpu, "%.2f").c_str());
  return 0;
}
