// Idle cost: with 20 idle terminal sessions (and the hook server) the process should use no
// CPU and no thread should wake. Compared with the same process before any session exists.
//
//   bench_pty_idle [seconds]
#include <dirent.h>
#include <sys/resource.h>

#include <fstream>
#include <map>
#include <thread>

#include "bench_util.h"
#include "hooks/hooks.h"
#include "pty/pty.h"

namespace {

double cpu_ms() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// Context switches per thread (voluntary + involuntary): each wake-up of a blocked thread
// counts at least one.
std::map<std::string, long> switches() {
  std::map<std::string, long> out;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return out;
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/status");
    std::string line;
    long n = 0;
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        n += std::atol(line.c_str() + line.find(':') + 1);
    out[e->d_name] = n;
  }
  ::closedir(d);
  return out;
}

struct Figure {
  double cpu;
  long wakes;
  std::size_t threads;
};

// Measures everything but the calling thread, which sleeps throughout.
Figure measure(double seconds) {
  const std::string self = std::to_string(::gettid());
  auto before = switches();
  double c0 = cpu_ms();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double c1 = cpu_ms();
  auto after = switches();
  long wakes = 0;
  for (const auto& [tid, n] : after)
    if (tid != self) wakes += n - (before.count(tid) ? before[tid] : 0);
  return {c1 - c0, wakes, after.size()};
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  corvessa::NullSink sink;
  if (auto s = corvessa::hooks::start(sink); !s)
    std::fprintf(stderr, "hook server: %s\n", s.error().c_str());
  Figure base = measure(seconds);

  corvessa::pty::PtyState st(sink, bench::session_options());
  for (int i = 0; i < 20; ++i) {
    corvessa::SpawnOpts o;
    o.id = "idle-" + std::to_string(i);
    o.command = "/bin/cat";
    o.cols = 80;
    o.rows = 24;
    if (auto pid = st.spawn(o); !pid) std::fprintf(stderr, "spawn: %s\n", pid.error().c_str());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let start-up settle
  Figure idle = measure(seconds);

  std::printf("window: %.1f s\n", seconds);
  std::printf("no sessions (baseline): %zu threads, %.2f ms CPU, %ld thread wake-ups\n",
              base.threads, base.cpu, base.wakes);
  std::printf("20 idle sessions:       %zu threads, %.2f ms CPU, %ld thread wake-ups\n",
              idle.threads, idle.cpu, idle.wakes);
  std::printf("target: 0 wake-ups, CPU as the baseline\n");
  return 0;
}
