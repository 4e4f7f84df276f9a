// Keystroke-to-echo latency of cat (raw mode, so cat itself echoes each key) through a
// terminal session: pty_write to the "pty-output" event that carries the key, timed on the
// thread that emits it. Baselines, in the same run, the same cat on a bare pseudo-terminal:
//  - read the way a session reads: a thread of its own waits in poll on the non-blocking
//    terminal and reads; timed when its read returns;
//  - read by the writing thread itself, which blocks in read after writing.
// Every figure ends where the echo is in the hands of the thread that read it; handing it
// on to another thread is a cost every reader pays alike, printed on its own for the session.
// The order of the three sides rotates each round; each round's median counts.
//
//   bench_pty_latency [keys per round=100] [rounds=9]
#include <poll.h>
#include <sys/eventfd.h>

#include <thread>

#include "bench_util.h"
#include "pty/pty.h"

namespace {

constexpr const char* kCat = "stty raw -echo; printf R; exec cat";

// Notes when each event is emitted and wakes the measuring thread when a given character
// has arrived.
class EchoSink final : public corvessa::EventSink {
 public:
  void emit(const std::string& name, corvessa::OJson payload, corvessa::EmitOptions opts) override {
    if (name == "pty-output") {
      auto at = bench::Clock::now();
      std::lock_guard lock(mu_);
      const auto& data = payload["data"].get_ref<const std::string&>();
      if (!arrived_ && data.find(awaited_) != std::string::npos) arrived_ = at;
      seen_ += data;
      cv_.notify_all();
    }
    if (opts.on_delivered) opts.on_delivered();
  }
  void expect(char c) {
    std::lock_guard lock(mu_);
    awaited_ = c;
    arrived_.reset();
  }
  // When the event carrying `c` was emitted; nothing after `limit`.
  std::optional<bench::Clock::time_point> wait_for(
      char c, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    bool ok = cv_.wait_for(lock, limit, [&] { return seen_.find(c) != std::string::npos; });
    seen_.clear();
    if (!ok) return std::nullopt;
    return arrived_.value_or(bench::Clock::now());
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string seen_;
  char awaited_ = 0;
  std::optional<bench::Clock::time_point> arrived_;
};

char key(int i) {
  return static_cast<char>('a' + i % 26);
}

struct SessionTimes {
  std::vector<double> emitted, received;  // microseconds
};

SessionTimes session_latencies(int keys) {
  EchoSink sink;
  corvessa::pty::PtyState st(sink, bench::session_options());
  corvessa::SpawnOpts o;
  o.id = "cat";
  o.command = "/bin/sh";
  o.args = {"-c", kCat};
  o.cols = 80;
  o.rows = 24;
  SessionTimes out;
  sink.expect('R');
  if (!st.spawn(o) || !sink.wait_for('R')) return out;
  for (int i = 0; i < keys; ++i) {
    // Keys 20 ms apart, as typed: each echo is the first output after a quiet spell.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sink.expect(key(i));
    auto t0 = bench::Clock::now();
    (void)st.write("cat", std::string(1, key(i)));
    auto emitted = sink.wait_for(key(i));
    if (!emitted) break;
    out.received.push_back(bench::seconds_since(t0) * 1e6);
    out.emitted.push_back(std::chrono::duration<double, std::micro>(*emitted - t0).count());
  }
  return out;
}

// The writing thread reads the echo itself.
std::vector<double> bare_direct(int keys) {
  bench::BarePty pty({"/bin/sh", "-c", kCat});
  std::vector<double> out;
  char c;
  if (::read(pty.master, &c, 1) != 1) return out;  // "R"
  for (int i = 0; i < keys; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto t0 = bench::Clock::now();
    char k = key(i);
    if (::write(pty.master, &k, 1) != 1) break;
    do {
      if (::read(pty.master, &c, 1) != 1) return out;
    } while (c != k);
    out.push_back(bench::seconds_since(t0) * 1e6);
  }
  return out;
}

// A thread of its own reads the echo: it reads the non-blocking terminal and, when nothing is
// there, waits in poll on it and on a stop descriptor, as a session's reader does.
std::vector<double> bare_reader(int keys) {
  bench::BarePty pty({"/bin/sh", "-c", kCat});
  std::vector<double> out;
  char c;
  if (::read(pty.master, &c, 1) != 1) return out;  // "R"
  ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::mutex mu;
  std::condition_variable cv;
  std::string seen;
  std::optional<bench::Clock::time_point> arrived;
  char awaited = 0;
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(pty.master, buf, sizeof buf);
      if (n > 0) {
        auto at = bench::Clock::now();
        std::lock_guard lock(mu);
        std::string_view got(buf, static_cast<std::size_t>(n));
        if (!arrived && got.find(awaited) != std::string_view::npos) arrived = at;
        seen.append(got);
        cv.notify_all();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd fds[2] = {{pty.master, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        continue;
      }
      break;
    }
  });
  for (int i = 0; i < keys; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char k = key(i);
    {
      std::lock_guard lock(mu);
      awaited = k;
      arrived.reset();
      seen.clear();
    }
    auto t0 = bench::Clock::now();
    if (::write(pty.master, &k, 1) != 1) break;
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(5),
                     [&] { return seen.find(k) != std::string::npos; }))
      break;
    out.push_back(std::chrono::duration<double, std::micro>(*arrived - t0).count());
  }
  std::uint64_t one = 1;
  (void)!::write(stop, &one, sizeof one);
  reader.join();
  ::close(stop);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int keys = argc > 1 ? std::atoi(argv[1]) : 100;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  std::printf("load before: %s\n", bench::load().c_str());
  std::vector<double> reader, direct, session, received, ratios, direct_ratios, reader_p99,
      session_p99;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> b, d;
    SessionTimes s;
    for (int k = 0; k < 3; ++k) {
      switch ((r + k) % 3) {
        case 0: b = bare_reader(keys); break;
        case 1: d = bare_direct(keys); break;
        default: s = session_latencies(keys); break;
      }
    }
    reader.push_back(bench::median(b));
    direct.push_back(bench::median(d));
    session.push_back(bench::median(s.emitted));
    received.push_back(bench::median(s.received));
    reader_p99.push_back(bench::percentile(b, 0.99));
    session_p99.push_back(bench::percentile(s.emitted, 0.99));
    ratios.push_back(reader.back() > 0 ? session.back() / reader.back() : 0);
    direct_ratios.push_back(direct.back() > 0 ? session.back() / direct.back() : 0);
    std::printf(
        "  round %d: bare %.0f us (read by the writer: %.0f), session %.0f us (%zu echoes; "
        "%.0f to the waiting thread), ratio %.2f (to the writer's read %.2f) (load %s)\n",
        r + 1, reader.back(), direct.back(), session.back(), s.emitted.size(), received.back(),
        ratios.back(), direct_ratios.back(), bench::load().c_str());
  }
  std::printf("load after:  %s\n", bench::load().c_str());
  std::printf("keys: %d per round, %d rounds; medians of the round medians (range)\n", keys,
              rounds);
  std::printf("bare, a reader thread (baseline): median %s us, p99 %s us\n",
              bench::summary(reader, "%.0f").c_str(), bench::summary(reader_p99, "%.0f").c_str());
  std::printf("bare, read by the writing thread: median %s us\n",
              bench::summary(direct, "%.0f").c_str());
  std::printf("terminal session:                 median %s us, p99 %s us\n",
              bench::summary(session, "%.0f").c_str(), bench::summary(session_p99, "%.0f").c_str());
  std::printf("  its event handed to the waiting thread: median %s us\n",
              bench::summary(received, "%.0f").c_str());
  std::printf("ratio per round:                  %s (target <= 1.2)\n",
              bench::summary(ratios, "%.2f").c_str());
  std::printf("  to the writing thread's own read: %s\n",
              bench::summary(direct_ratios, "%.2f").c_str());
  return 0;
}
