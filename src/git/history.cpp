// The remote's URL and structured log entries for the git pill.
#include <algorithm>

#include "common/text.h"
#include "git/git.h"
#include "git/runner.h"

namespace corvessa::git {
namespace fs = std::filesystem;

namespace {

// Surrounding whitespace, including a trailing newline, is trimmed; an empty answer means no URL.
std::optional<std::string> url_of(std::string_view output) {
  std::string_view url = text::trim(output);
  if (url.empty()) return std::nullopt;
  // Credentials written into a URL stay in git's configuration; they never reach the page.
  return strip_url_credentials(url);
}

}  // namespace

// Tries "origin" first, then the first remote that "git remote" lists; once the folder is
// accepted, each later failure yields an empty optional rather than an error.
Result<std::optional<std::string>> remote_url(const Environment& env, const std::string& cwd) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  if (auto origin = git_ok(env, *dir, {"remote", "get-url", "origin"})) return url_of(*origin);
  auto remotes = git_ok(env, *dir, {"remote"});
  if (!remotes || remotes->empty()) return std::optional<std::string>();
  std::string_view first = *remotes;
  // Only the first listed line is used, e.g. "upstream\nfork\n" picks upstream, with a trailing
  // "\r" and surrounding spaces removed.
  if (auto nl = first.find('\n'); nl != std::string_view::npos) first = first.substr(0, nl);
  if (first.ends_with('\r')) first.remove_suffix(1);
  auto url = git_ok(env, *dir, {"remote", "get-url", std::string(text::trim(first))});
  if (!url) return std::optional<std::string>();
  return url_of(*url);
}

Result<std::vector<LogEntry>> log_entries(const Environment& env, const std::string& cwd,
                                          std::uint32_t n) {
  auto dir = folder_arg(env, cwd);
  if (!dir) return dir.take_error();
  // Without a HEAD git log fails, so a repository without commits gets an empty list.
  if (!has_head(env, *dir)) return std::vector<LogEntry>();
  // n = 0 becomes 1 and n = 1000 becomes 500.
  std::uint32_t count = std::clamp<std::uint32_t>(n, 1, 500);
  auto out = git_ok(env, *dir,
                    {"log", "-n", std::to_string(count), "--format=%h%x1f%s%x1f%an%x1f%ct%x1e"});
  if (!out) return out.take_error();
  return parse_log_entries(*out);
}

}  // namespace corvessa::git
