// The remote's URL and structured log entries for the git pill, and the command bindings.
#include <algorithm>

#include "common/text.h"
#include "git/git.h"
#include "git/runner.h"
#include "lib/dispatcher.h"

namespace corvessa::git {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> url_of(std::string_view output) {
  std::string_view url = text::trim(output);
  if (url.empty()) return std::nullopt;
  // Credentials written into a URL stay in git's configuration; they never reach the page.
  return strip_url_credentials(url);
}

template <class T>
OJson list_json(const std::vector<T>& items) {
  OJson out = OJson::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

template <class T>
CommandResult as_json(Result<T> r) {
  if (!r) return r.take_error();
  if constexpr (std::is_same_v<T, std::string>)
    return OJson(std::move(r).value());
  else if constexpr (std::is_same_v<T, RepoStatus>)
    return r->to_json();
  else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    return OJson(std::move(r).value());
  else
    return list_json(*r);
}

}  // namespace

Result<std::optional<std::string>> remote_url(const std::string& cwd) {
  auto dir = folder_arg(cwd);
  if (!dir) return dir.take_error();
  if (auto origin = git_ok(*dir, {"remote", "get-url", "origin"})) return url_of(*origin);
  auto remotes = git_ok(*dir, {"remote"});
  if (!remotes || remotes->empty()) return std::optional<std::string>();
  std::string_view first = *remotes;
  if (auto nl = first.find('\n'); nl != std::string_view::npos) first = first.substr(0, nl);
  if (first.ends_with('\r')) first.remove_suffix(1);
  auto url = git_ok(*dir, {"remote", "get-url", std::string(text::trim(first))});
  if (!url) return std::optional<std::string>();
  return url_of(*url);
}

Result<std::vector<LogEntry>> log_entries(const std::string& cwd, std::uint32_t n) {
  auto dir = folder_arg(cwd);
  if (!dir) return dir.take_error();
  if (!has_head(*dir)) return std::vector<LogEntry>();
  std::uint32_t count = std::clamp<std::uint32_t>(n, 1, 500);
  auto out =
      git_ok(*dir, {"log", "-n", std::to_string(count), "--format=%h%x1f%s%x1f%an%x1f%ct%x1e"});
  if (!out) return out.take_error();
  return parse_log_entries(*out);
}

void bind_commands(Dispatcher& d) {
  d.handle<cmd::GitStatus>([](cmd::GitStatus& a) { return as_json(status(a.cwd)); });
  d.handle<cmd::GitBranches>([](cmd::GitBranches& a) { return as_json(branches(a.cwd)); });
  d.handle<cmd::GitCheckout>(
      [](cmd::GitCheckout& a) { return as_json(checkout(a.cwd, a.branch, a.create)); });
  d.handle<cmd::GitCommit>(
      [](cmd::GitCommit& a) { return as_json(commit(a.cwd, a.message, a.all)); });
  d.handle<cmd::GitPush>([](cmd::GitPush& a) { return as_json(push(a.cwd)); });
  d.handle<cmd::GitPull>([](cmd::GitPull& a) { return as_json(pull(a.cwd)); });
  d.handle<cmd::GitDiff>([](cmd::GitDiff& a) { return as_json(diff(a.cwd)); });
  d.handle<cmd::GitLog>([](cmd::GitLog& a) { return as_json(log(a.cwd, a.n)); });
  d.handle<cmd::GitWorktreeList>(
      [](cmd::GitWorktreeList& a) { return as_json(worktree_list(a.cwd)); });
  d.handle<cmd::GitWorktreeAdd>(
      [](cmd::GitWorktreeAdd& a) { return as_json(worktree_add(a.cwd, a.name)); });
  d.handle<cmd::GitWorktreeRemove>([](cmd::GitWorktreeRemove& a) -> CommandResult {
    if (auto s = worktree_remove(a.cwd, a.path); !s) return s.take_error();
    return OJson(nullptr);
  });
  d.handle<cmd::GitNumstat>([](cmd::GitNumstat& a) { return as_json(numstat(a.cwd)); });
  d.handle<cmd::GitCommitPaths>(
      [](cmd::GitCommitPaths& a) { return as_json(commit_paths(a.cwd, a.paths, a.message)); });
  d.handle<cmd::GitRemoteUrl>([](cmd::GitRemoteUrl& a) -> CommandResult {
    auto url = remote_url(a.cwd);
    if (!url) return url.take_error();
    return *url ? OJson(**url) : OJson(nullptr);
  });
  d.handle<cmd::GitLogEntries>(
      [](cmd::GitLogEntries& a) { return as_json(log_entries(a.cwd, a.n)); });
  d.handle<cmd::GitDiffPaths>(
      [](cmd::GitDiffPaths& a) { return as_json(diff_paths(a.cwd, a.paths)); });
}

}  // namespace corvessa::git
