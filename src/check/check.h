// Checks: one command line run by the user's shell in a project folder, with a time limit,
// answering its exit code and the end of its output. Loops use them to test their goals.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace corvessa {
class Dispatcher;
struct Environment;
}

namespace corvessa::check {

inline constexpr std::size_t kOutputChars = 4000;

struct CheckResult {
  int code = -1;  // the exit status, -1 when a signal ended the shell (the limit's kill too)
  std::string output;
  bool timed_out = false;
};

struct CheckOptions {
  std::chrono::milliseconds limit = std::chrono::seconds(600);
  // How long the output pipes are still read after the shell has ended: a process the
  // command left in the background may hold them open.
  std::chrono::milliseconds drain_grace = std::chrono::seconds(2);
  // Bytes kept of each stream (its end); only the last characters are answered anyway.
  std::size_t max_output = 1u << 20;
  std::optional<std::string> shell;  // default: the environment's login shell
};

// Runs `cmd` (untrimmed) with "<shell> -c" in `cwd` (expanded; the home folder, else "/",
// when it is not a folder), on the environment's PATH. On the limit the shell's whole process
// group is killed.
Result<CheckResult> run_check(const Environment& env, std::string_view cwd,
                              const std::string& cmd, const CheckOptions& opts = {});

// Standard output, then "\n" and standard error when that holds more than white space;
// trimmed; its last kOutputChars characters. Invalid UTF-8 becomes U+FFFD.
std::string combine_output(std::string_view out, std::string_view err);

OJson to_json(const CheckResult& r);

// `run_check`.
void bind_commands(Dispatcher& d, const Environment& env);

}  // namespace corvessa::check
