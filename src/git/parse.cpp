// Readers of git's machine-readable output and the small rules the commands share.
#include <cctype>
#include <charconv>
#include <limits>
#include <unordered_map>

#include "common/text.h"
#include "common/utf8.h"
#include "git/git.h"
#include "git/runner.h"

namespace corvessa::git {
namespace fs = std::filesystem;

namespace {

// An index is a boundary when it is at or past the end or its byte is not a UTF-8 continuation
// byte (10xxxxxx), so a slice starting there never splits a character.
bool is_boundary(std::string_view s, std::size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// An unsigned decimal number, a leading "+" allowed; nothing else.
template <class T>
std::optional<T> read_unsigned(std::string_view s) {
  // from_chars takes no sign, so one "+" is dropped here; trailing text or a value too big for T
  // gives nullopt, e.g. "4294967296" for std::uint32_t.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> read_signed(std::string_view s) {
  bool negative = false;
  if (s.starts_with('+') || s.starts_with('-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  // The magnitude is read unsigned so that "-9223372036854775808", one past the int64 maximum in
  // magnitude, still maps to the minimum instead of overflowing.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

void read_branch_header(std::string_view line, RepoStatus& st) {
  while (line.starts_with("## ")) line.remove_prefix(3);
  std::string_view head = text::trim(line);
  for (std::string_view prefix : {"No commits yet on ", "Initial commit on "}) {
    // Both prefixes are 18 bytes long, so "No commits yet on main" yields the branch "main" and no
    // tracking counts.
    if (head.size() >= 18 && head.starts_with(prefix)) {
      st.branch = std::string(text::trim(head.substr(18)));
      return;
    }
  }
  std::string_view name = head;
  std::optional<std::string_view> tracking;
  // For "main...origin/main [ahead 2, behind 1]" the name is cut at " [" and at "...", leaving
  // "main", and the bracketed part, with its closing bracket dropped, gives ahead=2 and behind=1;
  // an unparsable count becomes 0.
  if (auto pos = head.find(" ["); pos != std::string_view::npos) {
    name = head.substr(0, pos);
    tracking = head.substr(pos + 2);
  }
  if (auto dots = name.find("..."); dots != std::string_view::npos) name = name.substr(0, dots);
  st.branch = std::string(text::trim(name));
  // A detached work tree's header is reported as the branch "HEAD".
  if (st.branch.starts_with("HEAD (no branch)")) st.branch = "HEAD";
  if (!tracking) return;
  std::string_view t = *tracking;
  while (t.ends_with(']')) t.remove_suffix(1);
  for (const auto& raw : text::split(t, ',')) {
    std::string_view piece = text::trim(raw);
    if (piece.starts_with("ahead "))
      st.ahead = read_unsigned<std::uint32_t>(text::trim(piece.substr(6))).value_or(0);
    else if (piece.starts_with("behind "))
      st.behind = read_unsigned<std::uint32_t>(text::trim(piece.substr(7))).value_or(0);
  }
}

// Renames name the new path: "src/{old => new}/a.c" gives "src/new/a.c", "src/{old => }/a.c" gives
// "src//a.c" folded to "src/a.c", and "a.c => b.c" gives "b.c".
std::string numstat_path(std::string_view path) {
  auto open = path.find('{');
  auto close = path.find('}');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    std::string_view inner = path.substr(open + 1, close - open - 1);
    if (auto arrow = inner.rfind(" => "); arrow != std::string_view::npos)
      inner = inner.substr(arrow + 4);
    std::string built = std::string(path.substr(0, open)) + std::string(inner) +
                        std::string(path.substr(close + 1));
    std::string out;
    out.reserve(built.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
      if (built[i] == '/' && i + 1 < built.size() && built[i + 1] == '/') {
        out.push_back('/');
        ++i;  // "//" becomes "/", then scanning goes on after the pair
        continue;
      }
      out.push_back(built[i]);
    }
    return out;
  }
  if (auto arrow = path.rfind(" => "); arrow != std::string_view::npos)
    return std::string(path.substr(arrow + 4));
  return std::string(path);
}

// Rust-like path pieces: the last normal component and the parent of an absolute path.
std::optional<std::string> last_component(const std::string& p) {
  // Trailing slashes go first, so "/src/proj/" gives "proj"; "/", "." and ".." give nothing.
  std::string s = p;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  auto slash = s.rfind('/');
  std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

// "/src/proj" gives "/src", "/proj" gives "/", a bare "proj" gives "" and "/" or "" give nothing.
std::optional<std::string> parent_of(const std::string& p) {
  std::string s = p;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s == "/" || s.empty()) return std::nullopt;
  auto slash = s.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return std::string("/");
  return s.substr(0, slash);
}

}  // namespace

OJson RepoStatus::to_json() const {
  OJson files_json = OJson::array();
  for (const auto& f : files) {
    OJson item = OJson::object();
    item["path"] = f.path;
    item["status"] = f.status;
    files_json.push_back(std::move(item));
  }
  OJson j = OJson::object();
  j["isRepo"] = is_repo;
  j["branch"] = branch;
  j["ahead"] = ahead;
  j["behind"] = behind;
  j["files"] = std::move(files_json);
  return j;
}

OJson Worktree::to_json() const {
  OJson j = OJson::object();
  j["path"] = path;
  j["branch"] = branch;
  j["head"] = head;
  return j;
}

OJson NumStat::to_json() const {
  OJson j = OJson::object();
  j["path"] = path;
  j["added"] = added;
  j["removed"] = removed;
  return j;
}

OJson LogEntry::to_json() const {
  OJson j = OJson::object();
  j["hash"] = hash;
  j["subject"] = subject;
  j["author"] = author;
  j["timeMs"] = time_ms;
  return j;
}

// Any text is taken to come from a repository, so is_repo is always true here; callers decide
// whether there is a repository before parsing.
RepoStatus parse_status(std::string_view text) {
  RepoStatus st;
  st.is_repo = true;
  std::vector<std::string_view> all = lines(text);
  // Each line loses one trailing "\r", the last one too when no "\n" ends it.
  if (!all.empty() && !text.ends_with('\n') && all.back().ends_with('\r'))
    all.back().remove_suffix(1);
  for (std::string_view line : all) {
    if (line.starts_with("## ")) {
      read_branch_header(line, st);
      continue;
    }
    // A file line needs two status characters, a space and at least one path byte; shorter lines
    // are skipped.
    if (line.size() < 4) continue;
    FileStatus f;
    if (is_boundary(line, 2)) f.status = std::string(line.substr(0, 2));
    std::string_view rest = is_boundary(line, 3) ? line.substr(3) : std::string_view();
    // A rename "R  old -> new" keeps only the new path.
    if (auto arrow = rest.rfind(" -> "); arrow != std::string_view::npos)
      rest = rest.substr(arrow + 4);
    while (rest.starts_with('"')) rest.remove_prefix(1);
    while (rest.ends_with('"')) rest.remove_suffix(1);
    // Only quote characters at either end are removed; whatever git wrote between them stays as
    // written.
    f.path = std::string(rest);
    st.files.push_back(std::move(f));
  }
  return st;
}

// Blank lines end a record and a "worktree <path>" line starts one, also closing any open record;
// lines before the first record are ignored.
std::vector<Worktree> parse_worktrees(std::string_view text) {
  std::vector<Worktree> out;
  std::optional<Worktree> current;
  for (std::string_view line : lines(text)) {
    if (text::is_blank(line)) {
      if (current) out.push_back(std::move(*current));
      current.reset();
    } else if (line.starts_with("worktree ")) {
      if (current) out.push_back(std::move(*current));
      current = Worktree{std::string(line.substr(9)), "", ""};
    } else if (!current) {
      continue;
    } else if (line.starts_with("HEAD ")) {
      current->head = std::string(line.substr(5));
    } else if (line.starts_with("branch ")) {
      std::string_view b = line.substr(7);
      if (b.starts_with("refs/heads/")) b.remove_prefix(11);
      current->branch = std::string(b);
    } else if (line == "bare") {
      current->branch = "(bare)";
    } else if (line == "detached") {
      current->branch = "(detached)";
    }
  }
  if (current) out.push_back(std::move(*current));
  return out;
}

// Existing entries are indexed first, so calling this for the staged and then the unstaged diff
// merges them: a.c at 3/1 and then 2/0 becomes one 5/1 entry.
void parse_numstat(std::string_view text, std::vector<NumStat>& list) {
  // Index of each path in the list, so merging stays linear in the output size.
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < list.size(); ++i) index.emplace(list[i].path, i);
  for (std::string_view line : lines(text)) {
    auto t1 = line.find('\t');
    if (t1 == std::string_view::npos) continue;
    auto t2 = line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;
    // Binary files show "-" for both counts, which read as 0.
    std::uint64_t added = read_unsigned<std::uint64_t>(line.substr(0, t1)).value_or(0);
    std::uint64_t removed =
        read_unsigned<std::uint64_t>(line.substr(t1 + 1, t2 - t1 - 1)).value_or(0);
    std::string path = numstat_path(line.substr(t2 + 1));
    // A new path gets the index it will have after the push_back; a known one sums into its first
    // entry.
    auto [it, fresh] = index.emplace(path, list.size());
    if (fresh) {
      list.push_back(NumStat{std::move(path), added, removed});
    } else {
      list[it->second].added += added;
      list[it->second].removed += removed;
    }
  }
}

std::vector<LogEntry> parse_log_entries(std::string_view text) {
  std::vector<LogEntry> out;
  for (const auto& record : text::split(text, '\x1e')) {
    std::string_view piece = record;
    while (!piece.empty() && (piece.front() == '\r' || piece.front() == '\n'))
      piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
    auto fields = text::split(piece, '\x1f');
    // The newline after each U+001E separator was trimmed above; a piece with fewer than four
    // fields, such as the empty one after the last separator, is skipped.
    if (fields.size() < 4) continue;
    LogEntry e{fields[0], fields[1], fields[2], 0};
    // The seconds may be signed; 90 becomes 90000 ms, and a product that overflows int64 leaves
    // time_ms at 0.
    if (auto secs = read_signed(text::trim(fields[3]))) {
      std::int64_t ms = 0;
      if (!__builtin_mul_overflow(*secs, std::int64_t{1000}, &ms)) e.time_ms = ms;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Root "/src/proj" and name "feat/x" give "/src/proj-worktrees/feat-x", slashes and backslashes
// becoming "-"; a root of "/" gives "/repo-worktrees/<name>".
fs::path worktree_folder(const fs::path& root, std::string_view name) {
  const std::string r = root.native();
  std::string repo = utf8::lossy(last_component(r).value_or("repo"));
  std::string base = parent_of(r).value_or(r);
  std::string leaf(name);
  for (char& c : leaf)
    if (c == '/' || c == '\\') c = '-';
  return fs::path(base) / (repo + "-worktrees") / leaf;
}

// Only URLs whose scheme before "://" is letters, digits, "+", "-" or "." are changed; an scp-like
// "git@host:repo" is returned as is.
std::string strip_url_credentials(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::string(url);
  for (char c : url.substr(0, scheme_end))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return std::string(url);
  std::size_t auth = scheme_end + 3;
  std::size_t auth_end = url.find_first_of("/?#", auth);
  if (auth_end == std::string_view::npos) auth_end = url.size();
  std::string_view authority = url.substr(auth, auth_end - auth);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, auth)) + std::string(authority.substr(at + 1)) +
         std::string(url.substr(auth_end));
}

// Text within the limit is returned untouched; a cut result may exceed the limit by the marker's
// length. With limit 2, "héllo" is cut to "h" because byte 2 lies inside "é".
std::string cut_text(std::string text, std::size_t limit, std::string_view marker) {
  if (text.size() <= limit) return text;
  text.resize(utf8::floor_boundary(text, limit));
  text += marker;
  return text;
}

}  // namespace corvessa::git
