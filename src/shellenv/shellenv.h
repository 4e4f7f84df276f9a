// The login-shell environment: the PATH the user's login shell builds, merged with our own
// PATH and the usual tool folders, set once at start-up for every child process; and the
// expansion of user-typed paths.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
  std::optional<std::string> fallback;  // default: fallback_shell()
  std::chrono::milliseconds limit{5000};
};

// Start-up: shell, capture, merge, set PATH, scrub, remember the resolved PATH.
void init_environment(const InitOptions& opts = {});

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
