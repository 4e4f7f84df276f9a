// The git_* commands of the dispatcher.
#include "git/git.h"
#include "lib/dispatcher.h"

namespace corvessa::git {

void bind_commands(Dispatcher& d) {
  d.handle<cmd::GitStatus>([](cmd::GitStatus& a) { return status(a.cwd); });
  d.handle<cmd::GitBranches>([](cmd::GitBranches& a) { return branches(a.cwd); });
  d.handle<cmd::GitCheckout>(
      [](cmd::GitCheckout& a) { return checkout(a.cwd, a.branch, a.create); });
  d.handle<cmd::GitCommit>([](cmd::GitCommit& a) { return commit(a.cwd, a.message, a.all); });
  d.handle<cmd::GitPush>([](cmd::GitPush& a) { return push(a.cwd); });
  d.handle<cmd::GitPull>([](cmd::GitPull& a) { return pull(a.cwd); });
  d.handle<cmd::GitDiff>([](cmd::GitDiff& a) { return diff(a.cwd); });
  d.handle<cmd::GitLog>([](cmd::GitLog& a) { return log(a.cwd, a.n); });
  d.handle<cmd::GitWorktreeList>([](cmd::GitWorktreeList& a) { return worktree_list(a.cwd); });
  d.handle<cmd::GitWorktreeAdd>(
      [](cmd::GitWorktreeAdd& a) { return worktree_add(a.cwd, a.name); });
  d.handle<cmd::GitWorktreeRemove>(
      [](cmd::GitWorktreeRemove& a) { return worktree_remove(a.cwd, a.path); });
  d.handle<cmd::GitNumstat>([](cmd::GitNumstat& a) { return numstat(a.cwd); });
  d.handle<cmd::GitCommitPaths>(
      [](cmd::GitCommitPaths& a) { return commit_paths(a.cwd, a.paths, a.message); });
  d.handle<cmd::GitRemoteUrl>([](cmd::GitRemoteUrl& a) { return remote_url(a.cwd); });
  d.handle<cmd::GitLogEntries>([](cmd::GitLogEntries& a) { return log_entries(a.cwd, a.n); });
  d.handle<cmd::GitDiffPaths>([](cmd::GitDiffPaths& a) { return diff_paths(a.cwd, a.paths); });
}

}  // namespace corvessa::git
