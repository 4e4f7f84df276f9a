// Git for the cards and the agents' worktrees: every operation runs the installed git as a
// child process (see runner.h) in a folder the interface names; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace corvessa {
class Dispatcher;
struct Environment;
}  // namespace corvessa

namespace corvessa::git {

// ---------------------------------------------------------------------------
// Records

struct FileStatus {
  std::string path;
  std::string status;  // git's two status characters, spaces included
};

struct RepoStatus {
  bool is_repo = false;
  std::string branch;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::vector<FileStatus> files;
  OJson to_json() const;
};

struct Worktree {
  std::string path;
  std::string branch;  // without "refs/heads/"; "(bare)", "(detached)" or empty
  std::string head;
  OJson to_json() const;
};

struct NumStat {
  std::string path;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  OJson to_json() const;
};

struct LogEntry {
  std::string hash;
  std::string subject;
  std::string author;
  std::int64_t time_ms = 0;
  OJson to_json() const;
};

// ---------------------------------------------------------------------------
// Output parsers and pure rules

// `git status --porcelain=v1 -b` output.
RepoStatus parse_status(std::string_view text);
// `git worktree list --porcelain` output.
std::vector<Worktree> parse_worktrees(std::string_view text);
// Merges the lines of one `--numstat` output into the list (same path: counts summed).
void parse_numstat(std::string_view text, std::vector<NumStat>& list);
// Log records separated by U+001E, fields by U+001F.
std::vector<LogEntry> parse_log_entries(std::string_view text);
// The folder of worktree `name` of the repository whose main top-level folder is `root`.
std::filesystem::path worktree_folder(const std::filesystem::path& root, std::string_view name);
// A remote URL with the user name and password of a URL form removed.
std::string strip_url_credentials(std::string_view url);
// Cuts text longer than `limit` bytes at the last character boundary at or below it and
// appends the marker.
std::string cut_text(std::string text, std::size_t limit, std::string_view marker);

// ---------------------------------------------------------------------------
// Commands: the bodies of the git_* commands; each blocks until its git processes have ended.

Result<RepoStatus> status(const Environment& env, const std::string& cwd);
Result<std::vector<std::string>> branches(const Environment& env, const std::string& cwd);
Result<std::string> checkout(const Environment& env, const std::string& cwd,
                             const std::string& branch, bool create);
Result<std::string> commit(const Environment& env, const std::string& cwd,
                           const std::string& message, bool all);
Result<std::string> push(const Environment& env, const std::string& cwd);
Result<std::string> pull(const Environment& env, const std::string& cwd);
Result<std::string> diff(const Environment& env, const std::string& cwd);
Result<std::string> log(const Environment& env, const std::string& cwd, std::uint32_t n);
Result<std::vector<Worktree>> worktree_list(const Environment& env, const std::string& cwd);
Result<std::string> worktree_add(const Environment& env, const std::string& cwd,
                                 const std::string& name);
Status worktree_remove(const Environment& env, const std::string& cwd, const std::string& path);
Result<std::vector<NumStat>> numstat(const Environment& env, const std::string& cwd);
Result<std::string> commit_paths(const Environment& env, const std::string& cwd,
                                 const std::vector<std::string>& paths, const std::string& message);
// The remote's URL (credentials removed), or an empty optional.
Result<std::optional<std::string>> remote_url(const Environment& env, const std::string& cwd);
Result<std::vector<LogEntry>> log_entries(const Environment& env, const std::string& cwd,
                                          std::uint32_t n);
Result<std::string> diff_paths(const Environment& env, const std::string& cwd,
                               const std::vector<std::string>& paths);

// The main repository's top-level folder of a folder (also from inside a linked worktree).
Result<std::filesystem::path> main_repo_root(const Environment& env,
                                             const std::filesystem::path& folder);

// Binds every git_* command to its body; `env` (kept by the caller) is what every git run starts
// from.
void bind_commands(Dispatcher& dispatcher, const Environment& env);

}  // namespace corvessa::git
