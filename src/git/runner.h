// The one way the git commands start git: the installed git on the record's PATH, in a given
// folder, with the record's environment, a null standard input, no controlling terminal, no
// credential prompts and no optional locks, and with output that is plain (no colour) and names
// paths as real text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/process.h"
#include "common/result.h"
#include "shellenv/environment.h"

namespace corvessa::git {

using Args = std::vector<std::string>;

struct RunOptions {
  // Pathspecs are matched literally ("*.txt" names the file of that name only).
  bool literal_pathspecs = false;
  // Bytes of standard output kept (the rest is read and dropped).
  std::size_t max_output = SIZE_MAX;
  // Git reports on standard error where it found the repository ("setup: ..." lines).
  bool report_setup = false;
};

// The environment changes every git run gets on top of the environment it starts from, given
// that environment's GIT_CONFIG_COUNT (configuration entries of our own are appended after the
// ones already there).
std::vector<std::pair<std::string, std::optional<std::string>>> git_env(
    const std::optional<std::string>& inherited_config_count, bool literal_pathspecs);

// The process for `git args...` in `folder` (not started).
process::Command git_command(const Environment& env, const std::filesystem::path& folder,
                             const Args& args, const RunOptions& opts = {});

// Runs git to its end; fails only when it cannot be started ("failed to run git: {}").
Result<process::Output> run_git(const Environment& env, const std::filesystem::path& folder,
                                const Args& args, const RunOptions& opts = {});

// Standard output, then standard error when it is not blank (on a line of its own), with
// trailing white space removed; both decoded with invalid UTF-8 replaced.
std::string combined(const process::Output& out);

// The text for a failed run: the combined output, else "git {args} failed".
std::string failure_text(const process::Output& out, const Args& args);

// Standard output untrimmed on success; else the combined output or "git {} failed".
Result<std::string> git_ok(const Environment& env, const std::filesystem::path& folder,
                           const Args& args, const RunOptions& opts = {});

// The combined output on success; else the combined output or "git {} failed".
Result<std::string> git_combined(const Environment& env, const std::filesystem::path& folder,
                                 const Args& args, const RunOptions& opts = {});

// Whether the repository has a HEAD commit (git ran and `rev-parse --verify` succeeded).
bool has_head(const Environment& env, const std::filesystem::path& folder);

// `rev-parse --show-toplevel` without its final line break.
Result<std::filesystem::path> top_level(const Environment& env,
                                        const std::filesystem::path& folder);

// Untracked, not ignored files relative to the folder, in git's order (empty on any failure).
std::vector<std::string> untracked(const Environment& env, const std::filesystem::path& folder);

struct UntrackedBelow {
  std::vector<std::string> paths;  // as untracked() gives them
  // The folder's place below the top folder ("" at the top, else ending in "/"), as the same
  // git run found it; empty when that run did not tell.
  std::optional<std::string> prefix;
};

// The untracked files and the folder's prefix from one git run.
UntrackedBelow untracked_below(const Environment& env, const std::filesystem::path& folder);

// The prefix in the "setup: prefix: " line of a run with report_setup, unquoted.
std::optional<std::string> setup_prefix(std::string_view report);

// The expanded `cwd` when it names a folder (links followed), else "not a directory: {}".
Result<std::filesystem::path> folder_arg(const Environment& env, std::string_view cwd);

// Lines split at "\n" with a "\r" before the "\n" removed; no empty last line after a final "\n".
std::vector<std::string_view> lines(std::string_view text);

}  // namespace corvessa::git
