// The login-shell environment: the PATH the user's login shell builds, merged with our own
// PATH and the usual tool folders, worked out once at start-up for every child process; and
// the expansion of user-typed paths.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/process.h"

namespace corvessa::shellenv {

inline constexpr std::string_view kStartMarker = "__RH_PATH__";
inline constexpr std::string_view kEndMarker = "__RH_END__";
inline constexpr std::string_view kCaptureScript = "printf '__RH_PATH__%s__RH_END__' \"$PATH\"";

// The fallback login shell: /bin/zsh when it exists, else the account's shell from the user
// database, else /bin/sh.
std::string fallback_shell();

// The login shell chosen from a SHELL value: the value itself (untrimmed) when it is valid
// UTF-8 and not blank, else the fallback.
std::string choose_shell(const char* shell_env, const std::string& fallback);

// SHELL, or the fallback; computed once, on the first call, and fixed afterwards.
const std::string& user_shell();

// The merged PATH, once set_resolved_path has run.
std::optional<std::string> resolved_path();
// Sets the resolved PATH; the first setting wins.
void set_resolved_path(const std::string& value);

struct CaptureOptions {
  std::vector<std::string> shells;        // tried in order until one yields a value
  std::chrono::milliseconds limit{5000};  // per shell; also bounds the wait for its output
  // The shells' variables; none: the process's own as they are at each start.
  std::optional<std::vector<std::pair<std::string, std::string>>> vars;
};

// Runs each shell with "-l" "-i" "-c" and the capture script, and answers the trimmed text
// between the first start marker and the next end marker. A value holding NUL counts as no
// value. Nothing is printed.
std::optional<std::string> capture_login_path(const CaptureOptions& opts);

// Captured entries, then the process's entries, then the fixed folders (home in place of
// {}; "/" when there is no home), first occurrence winning, empty pieces skipped.
std::string merge_path(const std::optional<std::string>& captured,
                       const std::optional<std::string>& process_path,
                       const std::optional<std::string>& home);

// Whether a variable inherited from an agent must be removed.
bool is_agent_variable(std::string_view name);
// Removes those variables from this process's environment (start-up only: not thread-safe).
void scrub_agent_env();

struct InitOptions {
  std::optional<std::string> shell;     // default: user_shell()
  std::optional<std::string> fallback;  // default: fallback_shell()
  std::chrono::milliseconds limit{5000};
};

// The login-shell PATH being worked out on a thread of its own, so that start-up need not wait
// for the login shell. Made by start_environment.
class PathCapture {
 public:
  ~PathCapture();  // waits for the capture's thread
  PathCapture(const PathCapture&) = delete;
  PathCapture& operator=(const PathCapture&) = delete;

  // The merged PATH, waiting for the capture to end when it has not yet.
  const std::string& wait();
  // Whether the merged PATH is known (wait would not block).
  bool ready() const;
  // Runs `fn` once the merged PATH is known: at once on the calling thread when it already
  // is, else on the capture's thread as soon as it is.
  void on_ready(std::function<void()> fn);

 private:
  friend std::shared_ptr<PathCapture> start_environment(const InitOptions& opts);
  PathCapture() = default;
  void finish(std::string merged);

  mutable std::mutex mu_;
  std::condition_variable done_cv_;
  std::optional<std::string> merged_;
  std::vector<std::function<void()>> waiting_;
  std::thread thread_;
};

// Start-up, before any other thread: reads everything the capture needs of the process (the
// shells, the variables the login shell runs with, PATH and home for the merge), removes the
// agent variables from the process, and starts the capture and the merge on their thread.
// The login shell sees the variables as they were at the call, whatever changes them later.
// The merged PATH, once known, is also the resolved PATH (set_resolved_path); the process's
// own PATH variable is left as it was: children get the merged one from the environment record.
std::shared_ptr<PathCapture> start_environment(const InitOptions& opts = {});

// Trims a user-typed path and expands "~", "~/" and "~\" against the home folder (nullopt:
// none, "/" stands in).
std::filesystem::path expand_with_home(std::string_view text,
                                       const std::optional<std::string>& home);

}  // namespace corvessa::shellenv

namespace corvessa::shellenv {

// Copies a folder with everything in it: folders, regular files (contents and permission
// bits; each copy is created with its bits, never readable by more than the source) and
// symbolic links (recreated with the same target text). FIFOs, sockets and devices are
// skipped without being opened. Stops at the first failure, which is the result.
Status copy_dir_all(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvessa::shellenv
