// The git_* commands of the dispatcher.
#include "git/git.h"
#include "lib/dispatcher.h"
#include "shellenv/environment.h"

namespace corvessa::git {

// Every handler captures env by reference, so the Environment has to outlive the dispatcher's use
// of them; each one only forwards the command's fields to the body of the same name and hands back
// its result.
void bind_commands(Dispatcher& d, const Environment& env) {
  d.handle<cmd::GitStatus>([&env](cmd::GitStatus& a) { return status(env, a.cwd); });
  d.handle<cmd::GitBranches>([&env](cmd::GitBranches& a) { return branches(env, a.cwd); });
  // create selects "checkout -b" for a new branch; either way the name is trimmed and refused when
  // empty or starting with "-".
  d.handle<cmd::GitCheckout>(
      [&env](cmd::GitCheckout& a) { return checkout(env, a.cwd, a.branch, a.create); });
  d.handle<cmd::GitCommit>(
      [&env](cmd::GitCommit& a) { return commit(env, a.cwd, a.message, a.all); });
  d.handle<cmd::GitPush>([&env](cmd::GitPush& a) { return push(env, a.cwd); });
  d.handle<cmd::GitPull>([&env](cmd::GitPull& a) { return pull(env, a.cwd); });
  d.handle<cmd::GitDiff>([&env](cmd::GitDiff& a) { return diff(env, a.cwd); });
  // log clamps n to 1..10000, so a request for 0 lines still gets one.
  d.handle<cmd::GitLog>([&env](cmd::GitLog& a) { return log(env, a.cwd, a.n); });
  d.handle<cmd::GitWorktreeList>(
      [&env](cmd::GitWorktreeList& a) { return worktree_list(env, a.cwd); });
  d.handle<cmd::GitWorktreeAdd>(
      [&env](cmd::GitWorktreeAdd& a) { return worktree_add(env, a.cwd, a.name); });
  d.handle<cmd::GitWorktreeRemove>(
      [&env](cmd::GitWorktreeRemove& a) { return worktree_remove(env, a.cwd, a.path); });
  d.handle<cmd::GitNumstat>([&env](cmd::GitNumstat& a) { return numstat(env, a.cwd); });
  d.handle<cmd::GitCommitPaths>(
      [&env](cmd::GitCommitPaths& a) { return commit_paths(env, a.cwd, a.paths, a.message); });
  d.handle<cmd::GitRemoteUrl>([&env](cmd::GitRemoteUrl& a) { return remote_url(env, a.cwd); });
  // Here n is clamped to 1..500, and a folder without commits gives an empty list instead of an
  // error.
  d.handle<cmd::GitLogEntries>(
      [&env](cmd::GitLogEntries& a) { return log_entries(env, a.cwd, a.n); });
  d.handle<cmd::GitDiffPaths>(
      [&env](cmd::GitDiffPaths& a) { return diff_paths(env, a.cwd, a.paths); });
}

}  // namespace corvessa::git
