// Keystroke-to-echo latency of cat (raw mode, so cat itself echoes each key) through a
// terminal session: pty_write to the "pty-output" event that carries the key. Baseline: the
// same cat on a bare pseudo-terminal, written and read directly, in the same run.
//
//   bench_pty_latency [keys]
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
  int keys = argc > 1 ? std::atoi(argv[1]) : 200;
  auto bare = bare_latencies(keys);
  auto session = session_latencies(keys);
  std::printf("keys: %d\n", keys);
  std::printf("bare pseudo-terminal (baseline): median %.0f us, p99 %.0f us\n",
              bench::percentile(bare, 0.5), bench::percentile(bare, 0.99));
  std::printf("terminal session:                median %.0f us, p99 %.0f us (%zu echoes)\n",
              bench::percentile(session, 0.5), bench::percentile(session, 0.99), session.size());
  return 0;
}
