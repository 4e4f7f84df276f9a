/*
 * Builds and runs every git process the git commands use. git_env and git_command assemble the
 * program, arguments, folder and environment changes, run_git starts git and waits for it, and
 * git_ok and git_combined turn the exit status into text or an error. The remaining functions are
 * small queries built on those runs (HEAD, top folder, untracked files) and parsers for their
 * output. setup_prefix only finds something in standard error when the run had report_setup set.
 */
#include "git/runner.h"

#include <sys/stat.h>

#include <charconv>

#include "common/text.h"
#include "common/utf8.h"

namespace corvessa::git {
namespace fs = std::filesystem;

namespace {

// Configuration every run gets through the environment, so argument lists and git's own
// messages stay as they are: paths as real text (not octal escapes) and no colour, whatever
// the user's configuration says.
constexpr std::pair<const char*, const char*> kConfig[] = {
    {"core.quotePath", "false"}, {"color.ui", "false"},         {"color.diff", "false"},
    {"color.status", "false"},   {"color.branch", "false"},     {"color.interactive", "false"},
    {"color.grep", "false"},     {"color.showBranch", "false"}, {"color.remote", "false"},
    {"color.push", "false"},     {"color.transport", "false"},  {"color.advice", "false"},
};

// Reads the inherited GIT_CONFIG_COUNT. A value that is absent, not wholly digits, or above 100000
// counts as 0, so our entries are then numbered from 0.
std::size_t parse_count(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::string_view v(*value);
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n > 100000) return 0;
  return n;
}

}  // namespace

std::vector<std::pair<std::string, std::optional<std::string>>> git_env(
    const std::optional<std::string>& inherited_config_count, bool literal_pathspecs) {
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  env.emplace_back("GIT_TERMINAL_PROMPT", "0");
  env.emplace_back("GIT_OPTIONAL_LOCKS", "0");
  // Our entries go after the inherited ones. With GIT_CONFIG_COUNT=3 they take indexes 3 to 14 and
  // the count becomes 15, so inherited entries 0 to 2 stay in force.
  std::size_t base = parse_count(inherited_config_count);
  std::size_t i = base;
  for (const auto& [key, value] : kConfig) {
    env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(i), key);
    env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(i), value);
    ++i;
  }
  // Set after the loop so the count covers both the inherited entries and the twelve of kConfig.
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(i));
  // The folder decides the repository: variables inherited from wherever the application
  // was started (a git hook, a shell with GIT_DIR exported) would point every command at
  // another repository, index or object store.
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_IMPLICIT_WORK_TREE", "GIT_INDEX_FILE",
                           "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                           "GIT_COMMON_DIR", "GIT_PREFIX", "GIT_SHALLOW_FILE", "GIT_GRAFT_FILE"})
    env.emplace_back(name, std::nullopt);
  if (literal_pathspecs) {
    env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
    // Git refuses these beside the literal setting.
    env.emplace_back("GIT_GLOB_PATHSPECS", std::nullopt);
    env.emplace_back("GIT_NOGLOB_PATHSPECS", std::nullopt);
    env.emplace_back("GIT_ICASE_PATHSPECS", std::nullopt);
  }
  return env;
}

process::Command git_command(const Environment& env, const fs::path& folder, const Args& args,
                             const RunOptions& opts) {
  process::Command cmd = env.command("git");
  cmd.args = args;
  cmd.cwd = folder.string();
  // The inherited count is read from the record's environment, the one git starts from, so the
  // numbering continues where that environment left off.
  for (auto& change : git_env(env.var("GIT_CONFIG_COUNT"), opts.literal_pathspecs))
    cmd.env.push_back(std::move(change));
  // GIT_TRACE_SETUP=2 sends the setup trace to standard error, and GIT_TRACE_BARE drops its time
  // and source prefix, so its lines begin with "setup: " as setup_prefix expects.
  if (opts.report_setup) {
    cmd.set_env("GIT_TRACE_SETUP", "2");
    cmd.set_env("GIT_TRACE_BARE", "1");
  }
  // With a null standard input, a git that reads input gets end of file instead of waiting.
  cmd.in = process::Stdio::Null;
  cmd.out = process::Stdio::Pipe;
  cmd.err = process::Stdio::Pipe;
  // A session of its own: no controlling terminal to prompt on (ssh, credential helpers), and
  // its group is killed when the application exits.
  cmd.new_session = true;
  cmd.kill_at_exit = true;
  return cmd;
}

Result<process::Output> run_git(const Environment& env, const fs::path& folder, const Args& args,
                                const RunOptions& opts) {
  process::RunOptions ro;
  ro.max_output = opts.max_output;
  // Only an error from process::run becomes an error here. A git that ran and exited non-zero
  // comes back with its status for the caller to judge.
  auto out = process::run(git_command(env, folder, args, opts), ro);
  if (!out) return err("failed to run git: " + out.error());
  return std::move(out).value();
}

// With out "a" and err "warn\n" the result is "a\nwarn". With a blank err the result is out alone,
// trimmed at its end.
std::string combined(const process::Output& out) {
  std::string text = utf8::lossy(out.out);
  std::string err_text = utf8::lossy(out.err);
  if (!text::is_blank(err_text)) {
    // A line break is added only after output that does not already end a line, so standard error
    // always starts on a line of its own.
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    text += err_text;
  }
  text.resize(text::trim_end(text).size());
  return text;
}

std::string failure_text(const process::Output& out, const Args& args) {
  std::string text = combined(out);
  // Falls back to the command line only when git printed nothing but white space.
  if (!text.empty()) return text;
  return "git " + text::join(args, " ") + " failed";
}

Result<std::string> git_ok(const Environment& env, const fs::path& folder, const Args& args,
                           const RunOptions& opts) {
  auto out = run_git(env, folder, args, opts);
  if (!out) return out.take_error();
  // Kept untrimmed, so callers that parse porcelain or NUL-separated output get every byte.
  if (out->status.success()) return utf8::lossy(out->out);
  return err(failure_text(*out, args));
}

Result<std::string> git_combined(const Environment& env, const fs::path& folder, const Args& args,
                                 const RunOptions& opts) {
  auto out = run_git(env, folder, args, opts);
  if (!out) return out.take_error();
  if (out->status.success()) return combined(*out);
  return err(failure_text(*out, args));
}

bool has_head(const Environment& env, const fs::path& folder) {
  // --quiet makes rev-parse exit non-zero without a message when HEAD names no commit. A git that
  // could not start also gives false.
  auto out = run_git(env, folder, {"rev-parse", "--verify", "--quiet", "HEAD"});
  return out && out->status.success();
}

Result<fs::path> top_level(const Environment& env, const fs::path& folder) {
  auto out = git_ok(env, folder, {"rev-parse", "--show-toplevel"});
  if (!out) return out.take_error();
  // Git ends the path with one line break; anything else, white space too, is the folder's name.
  std::string path = std::move(out).value();
  // Only the one line break is removed; any other trailing white space belongs to the folder's
  // name.
  if (path.ends_with('\n')) path.pop_back();
  return fs::path(std::move(path));
}

namespace {

const Args kUntrackedArgs = {"ls-files", "--others", "--exclude-standard", "-z"};

// With -z each path ends in a NUL, so splitting leaves an empty last piece; empty pieces are
// dropped.
std::vector<std::string> nul_separated(const std::string& text) {
  std::vector<std::string> paths;
  for (auto& piece : text::split(text, '\0'))
    if (!piece.empty()) paths.push_back(std::move(piece));
  return paths;
}

}  // namespace

std::vector<std::string> untracked(const Environment& env, const fs::path& folder) {
  auto out = git_ok(env, folder, kUntrackedArgs);
  // A failed run gives an empty list, the same as a folder with nothing untracked.
  if (!out) return {};
  return nul_separated(*out);
}

UntrackedBelow untracked_below(const Environment& env, const fs::path& folder) {
  UntrackedBelow listing;
  RunOptions opts;
  opts.report_setup = true;
  // One run yields both the list and, through the setup trace on standard error, the prefix, so
  // the two come from the same repository state.
  auto out = run_git(env, folder, kUntrackedArgs, opts);
  // On failure both the paths and the prefix stay empty.
  if (!out || !out->status.success()) return listing;
  listing.paths = nul_separated(utf8::lossy(out->out));
  listing.prefix = setup_prefix(out->err);
  return listing;
}

std::optional<std::string> setup_prefix(std::string_view report) {
  constexpr std::string_view kLine = "setup: prefix: ";
  // The first matching line decides; any later ones are ignored.
  for (std::string_view line : lines(report)) {
    if (!line.starts_with(kLine)) continue;
    line.remove_prefix(kLine.size());
    // Git writes no prefix at the top as "(null)"; a real one always ends in "/".
    if (line == "(null)") return std::string();
    // Back slashes, line feeds and carriage returns come escaped.
    std::string prefix;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '\\') {
        // A lone back slash at the end, or an escape other than the three below, makes the prefix
        // unreadable. For example, the text sub\ndir/ with a back slash and an n becomes "sub", a
        // line feed, then "dir/".
        if (++i >= line.size()) return std::nullopt;
        switch (line[i]) {
          case '\\': c = '\\'; break;
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          default: return std::nullopt;
        }
      }
      prefix.push_back(c);
    }
    // A prefix that is empty or does not end in "/" is treated as not reported.
    if (prefix.empty() || prefix.back() != '/') return std::nullopt;
    return utf8::lossy(prefix);
  }
  return std::nullopt;
}

Result<fs::path> folder_arg(const Environment& env, std::string_view cwd) {
  fs::path path = env.expand(cwd);
  struct stat st;
  // stat follows symbolic links, so a link to a folder is accepted and returned as given.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return err("not a directory: " + utf8::lossy(path.native()));
  return path;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The loop ends once start reaches the end, so a final "\n" adds no empty line and empty text
  // gives no lines.
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, nl - start);
    // A "\r" is removed only when it comes right before a "\n".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

}  // namespace corvessa::git
