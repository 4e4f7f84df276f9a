// The clocks of the start-up figures: the boot clock (which counts while the machine sleeps,
// as /proc's process start does) and the wall clock the page's marks come in.
#pragma once

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace corvessa::platform {

inline double boot_clock_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A moment on the wall clock (ms since the epoch, as a page's `performance.timeOrigin + t`)
// on the boot clock.
inline double boot_ms_of_wall(double wall_ms) {
  struct timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  double boot_now = boot_clock_ms();
  return wall_ms - (wall.tv_sec * 1000.0 + wall.tv_nsec / 1e6 - boot_now);
}

// The process's start on the boot clock, from /proc (covers loading the libraries too).
inline std::optional<double> process_start_ms() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // Field 3 (state) is the first after the command name; start time is field 22.
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  long hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0) return std::nullopt;
  return ticks * 1000.0 / static_cast<double>(hz);
}

}  // namespace corvessa::platform
