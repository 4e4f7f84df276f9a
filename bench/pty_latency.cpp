// Keystroke-to-echo latency of cat (raw mode, so cat itself echoes each key) through a
// terminal session: pty_write to the "pty-output" event that carries the key. Baseline: the
// same cat on a bare pseudo-terminal, written and read directly, in the same run. Rounds
// alternate between the two; each round's median counts.
//
//   bench_pty_latency [keys per round=100] [rounds=7]
#include <poll.h>

#include <thread>

#include "bench_util.h"
#include "pty/pty.h"

namespace {

constexpr const char* kCat = "stty raw -echo; printf R; exec cat";

// Wakes the measuring thread when a given character arrives.
class EchoSink final : public corvessa::EventSink {
 public:
  void emit(const std::string& name, corvessa::OJson payload, corvessa::EmitOptions opts) override {
    if (name == "pty-output") {
      std::lock_guard lock(mu_);
      seen_ += payload["data"].get<std::string>();
      cv_.notify_all();
    }
    if (opts.on_delivered) opts.on_delivered();
  }
  bool wait_for(char c, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    bool ok = cv_.wait_for(lock, limit, [&] { return seen_.find(c) != std::string::npos; });
    seen_.clear();
    return ok;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string seen_;
};

char key(int i) {
  return static_cast<char>('a' + i % 26);
}

std::vector<double> session_latencies(int keys) {
  EchoSink sink;
  corvessa::pty::PtyState st(sink);
  corvessa::SpawnOpts o;
  o.id = "cat";
  o.command = "/bin/sh";
  o.args = {"-c", kCat};
  o.cols = 80;
  o.rows = 24;
  std::vector<double> out;
  if (!st.spawn(o) || !sink.wait_for('R')) return out;
  for (int i = 0; i < keys; ++i) {
    // Keys 20 ms apart, as typed: each echo is the first output after a quiet spell.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto t0 = bench::Clock::now();
    (void)st.write("cat", std::string(1, key(i)));
    if (!sink.wait_for(key(i))) break;
    out.push_back(bench::seconds_since(t0) * 1e6);
  }
  return out;
}

std::vector<double> bare_latencies(int keys) {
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

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int keys = argc > 1 ? std::atoi(argv[1]) : 100;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  std::printf("load before: %s\n", bench::load().c_str());
  std::vector<double> bare, session, ratios, bare_p99, session_p99;
  for (int r = 0; r < rounds; ++r) {
    auto b = bare_latencies(keys);
    auto s = session_latencies(keys);
    bare.push_back(bench::median(b));
    session.push_back(bench::median(s));
    bare_p99.push_back(bench::percentile(b, 0.99));
    session_p99.push_back(bench::percentile(s, 0.99));
    ratios.push_back(bare.back() > 0 ? session.back() / bare.back() : 0);
    std::printf("  round %d: bare %.0f us, session %.0f us (%zu echoes), ratio %.2f (load %s)\n",
                r + 1, bare.back(), session.back(), s.size(), ratios.back(), bench::load().c_str());
  }
  std::printf("load after:  %s\n", bench::load().c_str());
  std::printf("keys: %d per round, %d rounds; medians of the round medians (range)\n", keys,
              rounds);
  std::printf("bare pseudo-terminal (baseline): median %s us, p99 %s us\n",
              bench::summary(bare, "%.0f").c_str(), bench::summary(bare_p99, "%.0f").c_str());
  std::printf("terminal session:                median %s us, p99 %s us\n",
              bench::summary(session, "%.0f").c_str(), bench::summary(session_p99, "%.0f").c_str());
  std::printf("ratio per round:                 %s (target <= 1.2)\n",
              bench::summary(ratios, "%.2f").c_str());
  return 0;
}
