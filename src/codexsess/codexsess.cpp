#include "codexsess/codexsess.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>

#include "common/fileio.h"
#include "common/json.h"
#include "common/text.h"
#include "common/utf8.h"
#include "lib/dispatcher.h"
#include "shellenv/environment.h"
#include "shellenv/shellenv.h"

namespace corvessa::codexsess {
namespace fs = std::filesystem;

namespace {

constexpr TimeNs kNsPerSec = 1'000'000'000;
constexpr TimeNs kDayNs = 86'400 * kNsPerSec;
// A longer line is taken for a broken file; the first lines of a session are far shorter.
constexpr std::size_t kMaxLineBytes = 16u << 20;

TimeNs to_ns(const struct statx_timestamp& t) {
  return static_cast<TimeNs>(t.tv_sec) * kNsPerSec + t.tv_nsec;
}

// The text after the last "." of a name that does not begin with that ".".
std::string_view extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view stem(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Calls on_line with each of the first max_lines lines of the file (a line ends at "\n",
// a "\r" before it is dropped; the last one may lack its "\n") until it answers false.
// Stops at the end of the file and at the first read error; a line that is not UTF-8 is one.
void read_lines(int fd, std::size_t max_lines,
                const std::function<bool(std::string_view)>& on_line) {
  std::string buf;
  std::size_t lines = 0, scanned = 0;
  char chunk[65536];
  bool eof = false;
  while (lines < max_lines) {
    auto nl = buf.find('\n', scanned);
    if (nl == std::string::npos) {
      if (eof) {
        if (buf.empty()) return;
        nl = buf.size();
      } else {
        if (buf.size() > kMaxLineBytes) return;
        scanned = buf.size();
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n == 0) eof = true;
        buf.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
    }
    std::string_view line(buf.data(), nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!utf8::valid(line)) return;
    ++lines;
    if (!on_line(line)) return;
    buf.erase(0, std::min(nl + 1, buf.size()));
    scanned = 0;
  }
}

std::optional<std::string> string_member(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct SessionInfo {
  std::optional<std::string> id, cwd;
};

SessionInfo read_session(const fs::path& path) {
  SessionInfo info;
  fileio::ReadError error;
  // Only regular files: a FIFO named like a session must not hold the lookup.
  int fd = fileio::open_regular(path, error);
  if (fd < 0) return info;
  read_lines(fd, kMaxLines, [&](std::string_view line) {
    Json parsed = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return true;
    const Json* p = &parsed;
    if (parsed.is_object())
      if (auto it = parsed.find("payload"); it != parsed.end()) p = &*it;
    if (!info.id) info.id = string_member(*p, "id");
    if (!info.id) info.id = string_member(parsed, "id");
    if (!info.cwd) info.cwd = string_member(*p, "cwd");
    if (!info.cwd) info.cwd = string_member(parsed, "cwd");
    return !(info.id && info.cwd);
  });
  ::close(fd);
  return info;
}

}  // namespace

TimeNs entry_time(const struct statx& st) {
  if (st.stx_mask & STATX_BTIME) return to_ns(st.stx_btime);
  if (st.stx_mask & STATX_MTIME) return to_ns(st.stx_mtime);
  return 0;
}

TimeNs since_from_ms(std::uint64_t since_ms) {
  if (since_ms < static_cast<std::uint64_t>(kMarginMs)) return 0;
  std::uint64_t ms = since_ms - static_cast<std::uint64_t>(kMarginMs);
  constexpr auto kMax = std::numeric_limits<TimeNs>::max();
  if (ms > static_cast<std::uint64_t>(kMax / 1'000'000)) return kMax;
  return static_cast<TimeNs>(ms) * 1'000'000;
}

void collect(const fs::path& folder, TimeNs since, int depth, std::vector<Candidate>& list) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    struct statx st;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MTIME | STATX_BTIME, &st) != 0)
      continue;
    if (S_ISDIR(st.stx_mode)) {
      if (depth >= kMaxDepth) continue;
      if ((st.stx_mask & STATX_MTIME) && to_ns(st.stx_mtime) + kDayNs < since) continue;
      collect(path, since, depth + 1, list);
      continue;
    }
    if (extension(path.filename().native()) != "jsonl") continue;
    TimeNs t = entry_time(st);
    if (t >= since) list.push_back({t, path});
  }
}

std::string norm(std::string_view path, const std::optional<std::string>& home) {
  fs::path expanded = shellenv::expand_with_home(path, home);
  std::string out = expanded.string();
  // A NUL would cut the path short for the system: such a path is compared as it stands.
  if (!text::contains_nul(out)) {
    std::error_code ec;
    fs::path canonical = fs::canonical(expanded, ec);
    if (!ec) out = canonical.string();
  }
  out = utf8::lossy(out);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

bool safe_session_id(std::string_view id) {
  if (id.empty() || id.front() == '-') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

std::optional<std::string> find_session(const fs::path& home, std::string_view cwd,
                                        std::uint64_t since_ms,
                                        const std::vector<std::string>& exclude) {
  if (text::contains_nul(cwd)) return std::nullopt;
  std::vector<Candidate> list;
  collect(home / ".codex" / "sessions", since_from_ms(since_ms), 0, list);
  std::stable_sort(list.begin(), list.end(),
                   [](const Candidate& a, const Candidate& b) { return a.time < b.time; });
  const std::optional<std::string> home_text = home.string();
  const std::string want = norm(cwd, home_text);
  for (const auto& c : list) {
    SessionInfo info = read_session(c.path);
    if (!info.id) {
      const std::string name = c.path.filename().native();
      std::string_view s = stem(name);
      if (s.size() < 36) continue;
      info.id = std::string(s.substr(s.size() - 36));
    }
    if (!info.cwd || text::contains_nul(*info.cwd)) continue;
    // The id is handed to the agent CLI as an argument later.
    if (!safe_session_id(*info.id)) continue;
    if (norm(*info.cwd, home_text) != want) continue;
    if (std::find(exclude.begin(), exclude.end(), *info.id) != exclude.end()) continue;
    return info.id;
  }
  return std::nullopt;
}

void bind_commands(Dispatcher& d, const Environment& env) {
  d.handle<cmd::CodexFindSession>([&env](cmd::CodexFindSession& a) {
    return find_session(env.home_or_root(), a.cwd, a.since_ms, a.exclude);
  });
}

}  // namespace corvessa::codexsess
