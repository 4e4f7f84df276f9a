// Throughput of one terminal session: a child writes 256 MiB through the terminal (default
// settings) to a sink that counts and completes at once, against the same bytes read from a
// bare pseudo-terminal in the same run.
//
//   bench_pty_throughput [MiB]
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

double bare_mb_s(std::size_t total) {
  auto t0 = bench::Clock::now();
  bench::BarePty pty({bench::self_exe(), "--write", std::to_string(total)});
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
  return static_cast<double>(got) / s / 1e6;
}

double session_mb_s(std::size_t total) {
  bench::CountingSink sink;
  corvessa::pty::PtyState st(sink);
  corvessa::SpawnOpts o;
  o.id = "bench";
  o.command = bench::self_exe();
  o.args = {"--write", std::to_string(total)};
  o.cols = 80;
  o.rows = 24;
  auto t0 = bench::Clock::now();
  auto pid = st.spawn(o);
  if (!pid) {
    std::fprintf(stderr, "spawn: %s\n", pid.error().c_str());
    return 0;
  }
  sink.wait_exits(1);
  double s = bench::seconds_since(t0);
  if (sink.bytes() != total)
    std::fprintf(stderr, "session: %zu of %zu bytes\n", sink.bytes(), total);
  return static_cast<double>(sink.bytes()) / s / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
    return write_bytes(std::strtoull(argv[2], nullptr, 10));
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  std::size_t total = mib << 20;
  // Alternate the two, three rounds each, and keep each one's best.
  double bare = 0, session = 0;
  for (int round = 0; round < 3; ++round) {
    bare = std::max(bare, bare_mb_s(total));
    session = std::max(session, session_mb_s(total));
  }
  std::printf("bytes per run:        %zu MiB\n", mib);
  std::printf("bare pseudo-terminal: %.1f MB/s (baseline)\n", bare);
  std::printf("terminal session:     %.1f MB/s\n", session);
  std::printf("ratio:                %.2f (target >= 0.5)\n", bare > 0 ? session / bare : 0);
  return 0;
}
