// Status, branches, checkout, commit, push, pull, diff and log.
#include <sys/stat.h>

#include <algorithm>

#include "common/text.h"
#include "common/utf8.h"
#include "git/git.h"
#include "git/runner.h"

namespace corvessa::git {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDiffLimit = 512000;
constexpr std::string_view kDiffMarker = "\n... (diff truncated at 500KB)\n";

// Enough of a diff's output to decide and make the cut: invalid bytes only grow when decoded,
// so the first kDiffLimit decoded bytes never depend on what lies past this.
RunOptions diff_output() {
  RunOptions o;
  o.max_output = kDiffLimit + 16;
  return o;
}

bool invalid_branch(std::string_view name) {
  return name.empty() || name.front() == '-';
}

}  // namespace

Result<RepoStatus> status(const Environment& env, const std::string& cwd) {
  fs::path dir = env.expand(cwd);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return RepoStatus{};
  auto out = run_git(env, dir, {"status", "--porcelain=v1", "-b", "-uall"});
  if (!out) return out.take_error();
  if (!out->status.success()) return RepoStatus{};
  return parse_status(utf8::lossy(out->out));
}

Result<std::vector<std::string>> branches(const Environment& env, const std::string& cwd) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  auto out = git_ok(env, *dir, {"branch", "--format=%(refname:short)"});
  if (!out) return out.take_error();
  std::vector<std::string> names;
  for (std::string_view line : lines(*out)) {
    std::string_view name = text::trim(line);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

Result<std::string> checkout(const Environment& env, const std::string& cwd,
                             const std::string& branch, bool create) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  std::string name(text::trim(branch));
  if (invalid_branch(name)) return err("invalid branch name");
  // Without "--" git would take a name that is no branch as a path and restore that file
  // over its local changes.
  if (create) return git_combined(env, *dir, {"checkout", "-b", name});
  return git_combined(env, *dir, {"checkout", name, "--"});
}

Result<std::string> commit(const Environment& env, const std::string& cwd,
                           const std::string& message, bool all) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  if (text::is_blank(message)) return err("empty commit message");
  std::string result;
  if (all) {
    auto added = git_combined(env, *dir, {"add", "-A"});
    if (!added) return added.take_error();
    result = std::move(added).value();
  }
  auto committed = git_combined(env, *dir, {"commit", "-m", message});
  if (!committed) return committed.take_error();
  if (!result.empty()) result += "\n";
  result += *committed;
  return result;
}

Result<std::string> push(const Environment& env, const std::string& cwd) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  auto out = run_git(env, *dir, {"push"});
  if (!out) return out.take_error();
  std::string text = combined(*out);
  if (out->status.success()) return text;
  if (text.find("no upstream branch") == std::string::npos &&
      text.find("--set-upstream") == std::string::npos)
    return err(text);
  auto head = git_ok(env, *dir, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!head) return head.take_error();
  std::string name(text::trim(*head));
  if (!name.empty() && name.front() == '-') return err("invalid branch name");
  return git_combined(env, *dir, {"push", "-u", "--", "origin", name});
}

Result<std::string> pull(const Environment& env, const std::string& cwd) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  return git_combined(env, *dir, {"pull", "--no-edit"});
}

Result<std::string> diff(const Environment& env, const std::string& cwd) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  // "--": a file named HEAD in the folder would make the revision ambiguous.
  auto first = run_git(env, *dir, {"diff", "HEAD", "--"}, diff_output());
  if (!first) return first.take_error();
  std::string text;
  if (first->status.success()) {
    text = utf8::lossy(first->out);
  } else {
    // No HEAD yet (or another failure): the staged and the unstaged changes.
    std::string staged = git_ok(env, *dir, {"diff", "--cached"}, diff_output()).value_or("");
    std::string unstaged = git_ok(env, *dir, {"diff"}, diff_output()).value_or("");
    if (!staged.empty() || !unstaged.empty()) {
      text = staged + unstaged;
    } else {
      // Git writes "fatal: not a git repository" or, for diff, "warning: Not a git
      // repository": either way this is no repository, not an empty diff.
      std::string why = combined(*first);
      if (text::to_lower_ascii(why).find("not a git repository") != std::string::npos)
        return err(why);
    }
  }
  return cut_text(std::move(text), kDiffLimit, kDiffMarker);
}

Result<std::string> log(const Environment& env, const std::string& cwd, std::uint32_t n) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  std::uint32_t count = std::clamp<std::uint32_t>(n, 1, 10000);
  return git_ok(env, *dir, {"log", "--oneline", "-n", std::to_string(count), "--decorate"});
}

}  // namespace corvessa::git
