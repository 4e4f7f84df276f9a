// Worktrees: all of a repository's worktrees live in one folder beside its main checkout.
#include <sys/stat.h>

#include <system_error>

#include "common/text.h"
#include "common/utf8.h"
#include "git/git.h"
#include "git/runner.h"

namespace corvessa::git {
namespace fs = std::filesystem;

Result<std::vector<Worktree>> worktree_list(const Environment& env, const std::string& cwd) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  auto out = git_ok(env, *dir, {"worktree", "list", "--porcelain"});
  if (!out) return out.take_error();
  return parse_worktrees(*out);
}

Result<fs::path> main_repo_root(const Environment& env, const fs::path& folder) {
  // --path-format=absolute gives a full path whatever folder git runs in, so "/repo/.git" yields
  // "/repo" from any linked worktree. A failure, or a common folder not named ".git" such as a
  // bare repository's, falls back to the current checkout's top folder.
  auto common = git_ok(env, folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
  if (common) {
    std::string path(text::trim(*common));
    // For a linked worktree the common folder is the main repository's ".git".
    fs::path p(path);
    if (!path.empty() && p.filename() == ".git" && p.has_parent_path() && p.parent_path() != p)
      return p.parent_path();
  }
  return top_level(env, folder);
}

Result<std::string> worktree_add(const Environment& env, const std::string& cwd,
                                 const std::string& name) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  std::string n(text::trim(name));
  // A name beginning with "-" is refused so git cannot read it as an option.
  if (n.empty() || n.front() == '-') return err("invalid worktree name");
  if (!git_ok(env, *dir, {"check-ref-format", "--branch", n}))
    return err("invalid branch name: " + n);
  auto root = main_repo_root(env, *dir);
  if (!root) return root.take_error();
  fs::path folder = worktree_folder(*root, n);
  std::string folder_text = utf8::lossy(folder.native());
  struct stat st;
  // Any existing entry at that path is refused, whatever its kind.
  if (::stat(folder.c_str(), &st) == 0) return err("path already exists: " + folder_text);
  std::error_code ec;
  // Only the parent folder is created; git worktree add creates the worktree folder itself.
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return err(text::os_error(ec.value()));

  // Runs in the main repository. An existing branch is checked out; otherwise -b creates the
  // branch from the current HEAD.
  auto exists = run_git(env, *root, {"show-ref", "--verify", "--quiet", "refs/heads/" + n});
  bool branch_exists = exists && exists->status.success();
  auto added = branch_exists
                   ? git_combined(env, *root, {"worktree", "add", folder.string(), n})
                   : git_combined(env, *root, {"worktree", "add", "-b", n, folder.string()});
  if (!added) return added.take_error();
  return folder_text;
}

Status worktree_remove(const Environment& env, const std::string& cwd, const std::string& path) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  fs::path target = env.expand(path);
  // "--" keeps a path that begins with "-" from being read as an option.
  auto removed = git_combined(env, *dir, {"worktree", "remove", "--force", "--", target.string()});
  if (!removed) return removed.take_error();
  return {};
}

}  // namespace corvessa::git
