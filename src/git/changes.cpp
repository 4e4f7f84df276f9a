// Line counts of the changed files, and the commit and diff of paths the user picked.
#include <algorithm>
#include <cstring>
#include <future>
#include <initializer_list>
#include <optional>
#include <unordered_set>
#include <vector>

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

// At most this many staged paths are diffed against HEAD by name; beyond it the whole diff
// of HEAD is run.
constexpr std::size_t kStagedPathsLimit = 200;

// "--" keeps a file named HEAD from making the revision ambiguous.
const Args kWholeHeadDiff = {"diff", "HEAD", "--numstat", "--"};

// A diff with the summary lines that tell created, renamed and copied files.
Args diff_args(std::initializer_list<const char*> options) {
  Args args = {"diff"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--summary");
  return args;
}

struct DiffLine {
  std::string_view path;  // as git wrote it (C-quoted when it holds unusual characters)
  std::string_view text;  // the whole `--numstat` line
};

// The numstat lines of one diff, and whether each of its paths reads the same in the diff of
// HEAD against the work tree: nothing created, renamed or copied (which the whole diff could
// pair across the halves) and no quoted path (whose order is not that of the names).
struct HalfDiff {
  std::vector<DiffLine> lines;
  bool plain = true;
};

HalfDiff split_half(std::string_view text) {
  HalfDiff half;
  for (std::string_view line : lines(text)) {
    if (line.starts_with(' ')) {  // a summary line
      if (!line.starts_with(" delete mode ") && !line.starts_with(" mode change "))
        half.plain = false;
      continue;
    }
    auto t1 = line.find('\t');
    auto t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) {
      half.plain = false;
      continue;
    }
    DiffLine l{line.substr(t2 + 1), line};
    if (l.path.starts_with('"')) half.plain = false;
    half.lines.push_back(l);
  }
  return half;
}

std::string numstat_text(const std::vector<DiffLine>& lines) {
  std::string text;
  for (const auto& l : lines) {
    text += l.text;
    text += '\n';
  }
  return text;
}

// The diff of HEAD against the work tree from its halves: the staged paths' lines from their
// own diff against HEAD, the other paths' from the work tree's half, in git's order (by name).
// Empty when the staged paths' diff names anything else or reads differently.
std::optional<std::string> merge_halves(const HalfDiff& worktree, const HalfDiff& staged,
                                        const HalfDiff& of_staged) {
  if (!of_staged.plain) return std::nullopt;
  std::unordered_set<std::string_view> staged_paths;
  for (const auto& l : staged.lines) staged_paths.insert(l.path);
  std::vector<DiffLine> picked;
  for (const auto& l : of_staged.lines) {
    if (!staged_paths.contains(l.path)) return std::nullopt;
    picked.push_back(l);
  }
  for (const auto& l : worktree.lines)
    if (!staged_paths.contains(l.path)) picked.push_back(l);
  std::stable_sort(picked.begin(), picked.end(),
                   [](const DiffLine& a, const DiffLine& b) { return a.path < b.path; });
  return numstat_text(picked);
}

// A git run whose pathspecs name files from the top, each exactly as written: the magic that
// says so must work, so the literal setting every other run of this file gets is left out,
// and so are any glob and case settings inherited.
Result<std::string> by_name(const Environment& env, const fs::path& dir, const Args& args) {
  process::Command cmd = git_command(env, dir, args, literal());
  cmd.unset_env("GIT_LITERAL_PATHSPECS");
  auto out = process::run(cmd);
  if (!out) return err("failed to run git: " + out.error());
  if (out->status.success()) return utf8::lossy(out->out);
  return err(failure_text(*out, args));
}

}  // namespace

Result<std::vector<NumStat>> numstat(const Environment& env, const std::string& cwd) {
  auto dir_arg = folder_arg(env, cwd);
  if (!dir_arg) return dir_arg.take_error();
  const fs::path dir = *dir_arg;

  // The counts are those of one diff of HEAD against the work tree, but that diff walks the
  // whole HEAD tree beside the work tree. The two halves cost less side by side: the work tree
  // against the index (what the user changed lately) and the index against HEAD (what was
  // staged, quick through the index's cached trees). A path only one of them names has the
  // same counts there as in the whole diff, so as long as nothing was staged (the usual case)
  // the first half is the answer. Staged paths are diffed against HEAD on their own, beside the
  // work tree's half; whenever a rename or copy could pair files across the halves, the one
  // diff of HEAD is run instead. The untracked files are listed (the same run tells the
  // folder's prefix, which names them from the top) and counted meanwhile.
  auto worktree = in_background([&] { return git_ok(env, dir, diff_args({"--numstat"})); });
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

  auto staged_text = git_ok(env, dir, diff_args({"--cached", "--numstat"}));
  const HalfDiff staged = staged_text ? split_half(*staged_text) : HalfDiff{};
  // The diff of HEAD that goes with the halves: none, the staged paths' or the whole one.
  enum class HeadDiff { None, Staged, Whole } head_kind = HeadDiff::None;
  if (!staged_text || !staged.plain || staged.lines.size() > kStagedPathsLimit)
    head_kind = HeadDiff::Whole;
  else if (!staged.lines.empty())
    head_kind = HeadDiff::Staged;
  std::future<Result<std::string>> head_diff;
  if (head_kind == HeadDiff::Whole) {
    head_diff = in_background([&] { return git_ok(env, dir, kWholeHeadDiff); });
  } else if (head_kind == HeadDiff::Staged) {
    Args args = diff_args({"HEAD", "--numstat"});
    args.push_back("--");
    for (const auto& l : staged.lines) args.push_back(":(top,literal)" + std::string(l.path));
    head_diff =
        in_background([&env, &dir, args = std::move(args)] { return by_name(env, dir, args); });
  }

  std::vector<NumStat> list;
  auto unstaged = worktree.get();
  bool answered = false;
  if (head_kind != HeadDiff::Whole) {
    const HalfDiff changed = unstaged ? split_half(*unstaged) : HalfDiff{};
    if (unstaged && staged.lines.empty()) {
      parse_numstat(numstat_text(changed.lines), list);
      answered = true;
    } else if (unstaged && changed.plain) {
      auto of_staged = head_diff.get();
      if (of_staged) {
        if (auto merged = merge_halves(changed, staged, split_half(*of_staged))) {
          parse_numstat(*merged, list);
          answered = true;
        }
      }
    }
    if (!answered) {
      if (head_diff.valid()) head_diff.wait();
      head_diff = in_background([&] { return git_ok(env, dir, kWholeHeadDiff); });
    }
  }
  if (!answered) {
    auto diffed = head_diff.get();
    if (diffed) {
      parse_numstat(*diffed, list);
    } else if (has_head(env, dir)) {
      return diffed.take_error();
    } else {
      // Without commits the staged files and the work tree's changes to them are summed.
      parse_numstat(numstat_text(staged.lines), list);
      if (unstaged) parse_numstat(numstat_text(split_half(*unstaged).lines), list);
    }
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
