// Helpers for the terminal session tests: spawn options, event look-ups and process state.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty/pty.h"
#include "support/recording_sink.h"
#include "support/temp.h"

namespace corvessa::pty::test {

using namespace std::chrono_literals;
using corvessa::testing::RecordedEvent;
using corvessa::testing::RecordingSink;

// Session options whose children start from a test record: the test PATH, no home folder,
// and `vars` as the variables.
inline Options test_options(std::map<std::string, std::string> vars = {}) {
  Options o;
  o.env = corvessa::testing::test_environment(std::nullopt, corvessa::testing::kTestPath,
                                              std::move(vars));
  return o;
}

inline SpawnOpts sh(std::string id, std::string script) {
  SpawnOpts o;
  o.id = std::move(id);
  o.command = "/bin/sh";
  o.args = {"-c", std::move(script)};
  o.cols = 80;
  o.rows = 24;
  return o;
}

inline std::string output_of(const std::vector<RecordedEvent>& events, const std::string& id) {
  std::string out;
  for (const auto& e : events)
    if (e.name == "pty-output" && e.payload["id"] == id)
      out += e.payload["data"].get<std::string>();
  return out;
}

inline std::optional<std::size_t> index_of_exit(const std::vector<RecordedEvent>& events,
                                                const std::string& id) {
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].name == "pty-exit" && events[i].payload["id"] == id) return i;
  return std::nullopt;
}

inline bool wait_exit(const RecordingSink& sink, const std::string& id,
                      std::chrono::milliseconds limit = 20s) {
  return sink.wait_for([&](const auto& ev) { return index_of_exit(ev, id).has_value(); }, limit);
}

inline bool wait_output(const RecordingSink& sink, const std::string& id, const std::string& text,
                        std::chrono::milliseconds limit = 20s) {
  return sink.wait_for(
      [&](const auto& ev) { return output_of(ev, id).find(text) != std::string::npos; }, limit);
}

// Polls a condition every few milliseconds until it holds or the limit passes.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The text of /proc/<pid>/stat, empty when the process is gone (also while it is read).
inline std::string proc_stat(pid_t pid) {
  try {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z', ...), or 0 when it is gone.
inline char proc_state(pid_t pid) {
  std::string text = proc_stat(pid);
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

// The foreground process group of the process's controlling terminal (field 8 of its stat).
inline long proc_tpgid(pid_t pid) {
  std::string text = proc_stat(pid);
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  for (int i = 3; i <= 8 && (fields >> f); ++i) {
    if (i == 8) return std::stol(f);
  }
  return -1;
}

inline bool gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A process that is not our child has ended once it is a zombie: who reaps it, and when, is
// up to its new parent (often the machine's first process).
inline bool ended(pid_t pid) {
  return gone(pid) || proc_state(pid) == 'Z';
}

inline std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (auto* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// Children of this process (ppid == ours), with their state letters.
inline std::vector<std::pair<pid_t, char>> children() {
  std::vector<std::pair<pid_t, char>> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  const pid_t self = ::getpid();
  while (auto* e = ::readdir(d)) {
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == self) out.emplace_back(pid, state);
  }
  ::closedir(d);
  return out;
}

// Children of `parent` named `comm`.
inline std::vector<pid_t> children_named(pid_t parent, const std::string& comm) {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (auto* e = ::readdir(d)) {
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && text.substr(open + 1, close - open - 1) == comm) out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

}  // namespace corvessa::pty::test
