// Line counts of the changed files, and the commit and diff of paths the user picked.
#include <algorithm>
#include <cstring>
#include <future>
#include <unordered_set>

#include "common/fileio.h"
#include "common/text.h"
#include "common/utf8.h"
#include "git/git.h"
#include "git/runner.h"

namespace corvessa::git {
namespace fs = std::filesystem;

namespace {

// Untracked files are read at most this far: larger ones count no lines, and the chosen-path
// diff shows only their first part (it is cut far sooner anyway).
constexpr std::size_t kUntrackedLimit = 5242880;
constexpr std::size_t kPathsDiffLimit = 20480;
constexpr std::string_view kPathsDiffMarker = "\n... (diff truncated)\n";
// Before a diff against the work tree, git reads every file whose times or size differ from
// the index again, to leave out those whose content is the same after all; the counts leave
// them out anyway (a pair without a line or mode changed is not counted). Skipped, the pass
// makes the diff of a work tree with many changed files a sixth faster, with the same counts.
constexpr const char* kNoRefresh = "diff.autoRefreshIndex=false";

// An untracked file as git sees it: a regular file's bytes or a link's target text. Links are
// never followed and nothing but regular files is opened, so a link to a FIFO, a device or a
// file outside the repository is shown as the link it is.
std::optional<fileio::BelowEntry> read_untracked(const fs::path& folder, const std::string& path,
                                                 bool read_over_limit) {
  auto r = fileio::read_below_nofollow(folder, path, kUntrackedLimit, read_over_limit);
  if (!r.ok()) return std::nullopt;
  return std::move(*r.value);
}

bool holds_nul(std::string_view data) {
  return std::memchr(data.data(), '\0', data.size()) != nullptr;
}

std::uint64_t line_count(std::string_view data) {
  if (data.empty()) return 0;
  auto n = static_cast<std::uint64_t>(std::count(data.begin(), data.end(), '\n'));
  return data.back() == '\n' ? n : n + 1;
}

template <class F>
auto in_background(F f) {
  return std::async(std::launch::async, std::move(f));
}

Status check_paths(const std::vector<std::string>& paths) {
  if (paths.empty()) return err("no files selected");
  for (const auto& p : paths)
    if (text::is_blank(p)) return err("invalid path");
  return {};
}

RunOptions literal() {
  RunOptions o;
  o.literal_pathspecs = true;
  return o;
}

// The folder's place below the top folder ("" at the top or outside a work tree).
std::string prefix_of(const Environment& env, const fs::path& dir) {
  auto out = git_ok(env, dir, {"rev-parse", "--show-prefix"});
  if (!out) return {};
  std::string prefix = std::move(out).value();
  if (prefix.ends_with('\n')) prefix.pop_back();
  return prefix;
}

}  // namespace

Result<std::vector<NumStat>> numstat(const Environment& env, const std::string& cwd) {
  auto dir_arg = folder_arg(env, cwd);
  if (!dir_arg) return dir_arg.take_error();
  const fs::path dir = *dir_arg;

  // The queries only read and do not depend on each other, so they run side by side, and as
  // few git runs as the answer needs: the diff against HEAD goes first, and only when it
  // fails does a HEAD test tell a repository without commits from a failing diff; the
  // untracked files are listed (the same run tells the folder's prefix, which names them
  // from the top) and counted while the diff still runs. The "--" keeps a file named HEAD in
  // the folder from making the revision ambiguous.
  auto head_diff = in_background(
      [&] { return git_ok(env, dir, {"-c", kNoRefresh, "diff", "--numstat", "HEAD", "--"}); });
  auto fresh = in_background([&] {
    auto listed = untracked_below(env, dir);
    std::vector<NumStat> counted;
    if (listed.paths.empty()) return counted;
    const std::string prefix = listed.prefix ? *listed.prefix : prefix_of(env, dir);
    for (const auto& f : listed.paths) {
      NumStat e{prefix + f, 0, 0};
      if (auto entry = read_untracked(dir, f, false))
        if (!entry->over_limit && !holds_nul(entry->data)) e.added = line_count(entry->data);
      counted.push_back(std::move(e));
    }
    return counted;
  });

  std::vector<NumStat> list;
  auto diffed = head_diff.get();
  if (diffed) {
    parse_numstat(*diffed, list);
  } else if (has_head(env, dir)) {
    return diffed.take_error();
  } else {
    auto staged = in_background([&] {
      return git_ok(env, dir, {"diff", "--cached", "--numstat"});
    });
    auto unstaged = git_ok(env, dir, {"-c", kNoRefresh, "diff", "--numstat"});
    if (auto cached = staged.get()) parse_numstat(*cached, list);
    if (unstaged) parse_numstat(*unstaged, list);
  }

  // Untracked files after the diff's entries; a path the diff already names keeps its entry.
  std::unordered_set<std::string> listed;
  for (const auto& e : list) listed.insert(e.path);
  for (auto& e : fresh.get())
    if (listed.insert(e.path).second) list.push_back(std::move(e));
  return list;
}

Result<std::string> commit_paths(const Environment& env, const std::string& cwd,
                                 const std::vector<std::string>& paths,
                                 const std::string& message) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  auto top = top_level(env, *dir);
  if (!top) return top.take_error();
  if (auto s = check_paths(paths); !s) return s.take_error();
  if (text::is_blank(message)) return err("empty commit message");

  Args add = {"add", "-A", "--"};
  add.insert(add.end(), paths.begin(), paths.end());
  if (auto added = git_combined(env, *top, add, literal()); !added) return added.take_error();
  Args commit = {"commit", "-m", message, "--"};
  commit.insert(commit.end(), paths.begin(), paths.end());
  return git_combined(env, *top, commit, literal());
}

Result<std::string> diff_paths(const Environment& env, const std::string& cwd,
                               const std::vector<std::string>& paths) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  auto top_dir = top_level(env, *dir);
  if (!top_dir) return top_dir.take_error();
  const fs::path top = *top_dir;
  if (auto s = check_paths(paths); !s) return s.take_error();

  auto listed = in_background([&] { return untracked(env, top); });
  Args args = {"diff", has_head(env, top) ? "HEAD" : "--cached", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  RunOptions opts = literal();
  opts.max_output = kPathsDiffLimit + 16;  // enough to make the cut (see the diff command)
  std::string text = git_ok(env, top, args, opts).value_or("");

  auto untracked_list = listed.get();
  std::unordered_set<std::string> untracked_set(untracked_list.begin(), untracked_list.end());
  for (const auto& p : paths) {
    if (!untracked_set.contains(p)) continue;
    if (text.size() >= kPathsDiffLimit) break;
    auto entry = read_untracked(top, p, true);
    if (!entry) continue;
    if (holds_nul(entry->data)) {
      text += "\nnew binary file " + p + "\n";
      continue;
    }
    text += "\ndiff --git a/" + p + " b/" + p + "\nnew file\n+++ b/" + p + "\n";
    const std::string content = utf8::lossy(entry->data);
    for (std::string_view line : lines(content)) {
      text += "+";
      text += line;
      text += "\n";
      if (text.size() >= kPathsDiffLimit) break;
    }
  }
  return cut_text(std::move(text), kPathsDiffLimit, kPathsDiffMarker);
}

}  // namespace corvessa::git
