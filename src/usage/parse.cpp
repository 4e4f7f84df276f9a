// Reading Claude Code and Codex CLI logs into usage records.
//
// A file is read in blocks of 1 MiB. Each block's complete lines are checked as UTF-8 in one
// pass; then only the lines holding one of the parser's marker texts are cut out and parsed,
// the others are never looked at again. Lines are parsed with simdjson's DOM parser, which
// validates the whole line (one JSON value and nothing else) at gigabytes per second, straight
// from the read buffer without a copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>
#include <cerrno>
#include <cstring>

#include "common/utf8.h"
#include "usage/internal.h"

namespace corvessa::usage {

namespace {
constexpr std::size_t kBlock = std::size_t(1) << 20;
// Buffers and parsers grown past this by one huge line are let go after the file.
constexpr std::size_t kKeepCapacity = std::size_t(8) << 20;
}  // namespace

struct Scratch::Impl {
  std::vector<char> buf;  // `cap` bytes of data space and SIMDJSON_PADDING bytes after it
  std::size_t cap = 0;
  simdjson::dom::parser parser;

  void reserve(std::size_t want) {
    if (want <= cap) return;
    std::vector<char> next(want + simdjson::SIMDJSON_PADDING);
    std::memcpy(next.data(), buf.data(), cap);
    buf.swap(next);
    cap = want;
  }
  void trim() {
    if (cap > kKeepCapacity) {
      std::vector<char>().swap(buf);
      cap = 0;
    }
    if (parser.capacity() > kKeepCapacity) parser = simdjson::dom::parser();
  }
};

Scratch::Scratch() : impl_(std::make_unique<Impl>()) {}
Scratch::~Scratch() = default;

namespace {

// ---------------------------------------------------------------------------
// JSON views: the line rules are written once against these two. simdjson reads every line;
// nlohmann reads the rare line that simdjson refuses only for an integer beyond 64 bits,
// which is still JSON (such a count reads as 0).

class SimdView {
 public:
  SimdView() = default;
  explicit SimdView(simdjson::dom::element e) : e_(e), present_(true) {}
  bool present() const { return present_; }
  bool is_object() const { return present_ && e_.type() == simdjson::dom::element_type::OBJECT; }
  SimdView get(std::string_view key) const {
    simdjson::dom::object o;
    simdjson::dom::element v;
    if (!present_ || e_.get_object().get(o) || o.at_key(key).get(v)) return {};
    return SimdView(v);
  }
  bool has_members() const {
    simdjson::dom::object o;
    return present_ && !e_.get_object().get(o) && o.begin() != o.end();
  }
  std::optional<std::string_view> str() const {
    std::string_view s;
    if (!present_ || e_.get_string().get(s)) return std::nullopt;
    return s;
  }
  // A non-negative integer that fits in 64 bits; 0 for anything else.
  std::uint64_t count() const {
    if (!present_) return 0;
    switch (e_.type()) {
      case simdjson::dom::element_type::UINT64:
        return e_.get_uint64().value_unsafe();
      case simdjson::dom::element_type::INT64: {
        std::int64_t v = e_.get_int64().value_unsafe();
        return v < 0 ? 0 : static_cast<std::uint64_t>(v);
      }
      default:
        return 0;
    }
  }

 private:
  simdjson::dom::element e_;
  bool present_ = false;
};

class NlohmannView {
 public:
  NlohmannView() = default;
  explicit NlohmannView(const nlohmann::json* j) : j_(j) {}
  bool present() const { return j_ != nullptr; }
  bool is_object() const { return j_ && j_->is_object(); }
  NlohmannView get(std::string_view key) const {
    if (!is_object()) return {};
    auto it = j_->find(std::string(key));
    return it == j_->end() ? NlohmannView() : NlohmannView(&*it);
  }
  bool has_members() const { return is_object() && !j_->empty(); }
  std::optional<std::string_view> str() const {
    if (!j_ || !j_->is_string()) return std::nullopt;
    return std::string_view(j_->get_ref<const std::string&>());
  }
  std::uint64_t count() const {
    if (!j_) return 0;
    if (j_->is_number_unsigned()) return j_->get<std::uint64_t>();
    if (j_->is_number_integer()) {
      std::int64_t v = j_->get<std::int64_t>();
      return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    return 0;
  }

 private:
  const nlohmann::json* j_ = nullptr;
};

// Parses one line and hands its root to `fn` (a generic callable); a line that is not one
// JSON value is skipped. The line must have SIMDJSON_PADDING readable bytes after it.
template <class Fn>
void with_json(simdjson::dom::parser& parser, const char* p, std::size_t n, Fn&& fn) {
  simdjson::dom::element root;
  auto error = parser.parse(p, n, false).get(root);
  if (!error) {
    fn(SimdView(root));
  } else if (error == simdjson::NUMBER_ERROR) {
    nlohmann::json j = nlohmann::json::parse(p, p + n, nullptr, false);
    if (!j.is_discarded()) fn(NlohmannView(&j));
  }
}

// ---------------------------------------------------------------------------
// Line reading

// The next line holding one of up to two marker texts. Remembers each marker's next place
// so a region is searched once per marker.
class Markers {
 public:
  Markers(std::string_view a, std::string_view b = {}) : m_{a, b} {}
  void reset() { next_[0] = next_[1] = kUnknown; }
  // The first place at or after pos (before end) of any marker; npos when none.
  std::size_t find(const char* buf, std::size_t pos, std::size_t end) {
    std::size_t best = std::string_view::npos;
    for (int i = 0; i < 2; ++i) {
      if (m_[i].empty()) continue;
      if (next_[i] == kUnknown || (next_[i] != std::string_view::npos && next_[i] < pos)) {
        const void* hit = ::memmem(buf + pos, end - pos, m_[i].data(), m_[i].size());
        next_[i] = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buf)
                       : std::string_view::npos;
      }
      best = std::min(best, next_[i]);
    }
    return best;
  }
  bool in(std::string_view line) const {
    for (const auto& m : m_)
      if (!m.empty() && line.find(m) != std::string_view::npos) return true;
    return false;
  }

 private:
  static constexpr std::size_t kUnknown = std::string_view::npos - 1;
  std::string_view m_[2];
  std::size_t next_[2] = {kUnknown, kUnknown};
};

std::string_view strip_cr(const char* p, std::size_t n) {
  if (n > 0 && p[n - 1] == '\r') --n;
  return std::string_view(p, n);
}

// Calls `on_line` with every line of the open file that holds a marker, in file order. A
// read error, or a line that is not UTF-8, ends the file.
template <class OnLine>
void scan_lines(int fd, Scratch::Impl& s, Markers& markers, OnLine&& on_line) {
  std::size_t filled = 0;
  bool eof = false;
  for (;;) {
    if (s.cap - filled < kBlock) s.reserve(std::max(s.cap * 2, filled + kBlock));
    ssize_t n = ::read(fd, s.buf.data() + filled, s.cap - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0)
      eof = true;
    else
      filled += static_cast<std::size_t>(n);
    char* buf = s.buf.data();
    std::size_t end = filled;
    if (!eof) {
      const void* nl = ::memrchr(buf, '\n', filled);
      if (!nl) continue;  // one line longer than the buffer so far: read on
      end = static_cast<std::size_t>(static_cast<const char*>(nl) - buf) + 1;
    }
    markers.reset();
    if (simdjson::validate_utf8(buf, end)) {
      std::size_t pos = 0;
      for (;;) {
        std::size_t hit = markers.find(buf, pos, end);
        if (hit == std::string_view::npos) break;
        const void* before = hit > pos ? ::memrchr(buf + pos, '\n', hit - pos) : nullptr;
        std::size_t ls =
            before ? static_cast<std::size_t>(static_cast<const char*>(before) - buf) + 1 : pos;
        const void* after = ::memchr(buf + hit, '\n', end - hit);
        std::size_t le =
            after ? static_cast<std::size_t>(static_cast<const char*>(after) - buf) : end;
        std::string_view line = strip_cr(buf + ls, le - ls);
        on_line(line);
        pos = le + 1;
        if (pos >= end) break;
      }
    } else {
      // Somewhere in this block a line is not UTF-8: take the lines before it, then stop.
      std::size_t pos = 0;
      while (pos < end) {
        const void* after = ::memchr(buf + pos, '\n', end - pos);
        std::size_t le =
            after ? static_cast<std::size_t>(static_cast<const char*>(after) - buf) : end;
        std::string_view line = strip_cr(buf + pos, le - pos);
        if (!simdjson::validate_utf8(line.data(), line.size())) return;
        if (markers.in(line)) on_line(line);
        pos = le + 1;
      }
    }
    if (eof) return;
    std::memmove(buf, buf + end, filled - end);
    filled -= end;
  }
}

// Opens a log file for reading; -1 when it cannot be opened or is not a regular file.
int open_log(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// The file name without its last extension, as text.
std::string file_stem(const std::string& path) {
  std::string_view name(path);
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name != "..") {
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  }
  return utf8::lossy(name);
}

// Builds one file's record list.
class Builder {
 public:
  RecordList list;
  LocalDays days;

  std::uint32_t intern(std::string_view s) {
    if (last_ < list.names.size() && list.names[last_] == s) return last_;
    auto [it, fresh] = ids_.try_emplace(std::string(s), static_cast<std::uint32_t>(0));
    if (fresh) {
      it->second = static_cast<std::uint32_t>(list.names.size());
      list.names.emplace_back(s);
    }
    return last_ = it->second;
  }
  void set_key(Rec& r, std::string_view id, std::string_view request) {
    r.has_key = true;
    r.key_begin = list.keys.size();
    list.keys.append(id).append(1, ':').append(request);
    r.key_size = static_cast<std::uint32_t>(list.keys.size() - r.key_begin);
    r.key_hash = std::hash<std::string_view>()(std::string_view(list.keys).substr(r.key_begin));
  }
  // Stamps the record with the line's instant and local day, and keeps it.
  void add(Rec& r, std::int64_t ms) {
    r.timestamp = ms;
    r.day = days.day_of(ms);
    list.records.push_back(r);
  }
  void finish() {
    list.records.shrink_to_fit();
    list.keys.shrink_to_fit();
  }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::uint32_t last_ = UINT32_MAX;
};

// The line's RFC 3339 "timestamp" in milliseconds, or none.
template <class V>
std::optional<std::int64_t> line_time(const V& root) {
  auto text = root.get("timestamp").str();
  if (!text) return std::nullopt;
  return parse_rfc3339_ms(*text);
}

struct ClaudeFile {
  Builder b;
  bool stats = true;  // read the model and the session (the summary reads neither)
  std::uint32_t stem = 0;
};

template <class V>
void claude_line(const V& root, ClaudeFile& f) {
  if (!root.is_object()) return;
  V message = root.get("message");
  if (!message.is_object()) return;
  V usage = message.get("usage");
  if (!usage.is_object()) return;
  auto ms = line_time(root);
  if (!ms) return;
  Rec r;
  if (f.stats) {
    auto model = message.get("model").str();
    std::string_view name = model ? *model : std::string_view("unknown");
    if (name == "<synthetic>") return;
    r.model = f.b.intern(name);
    auto session = root.get("sessionId").str();
    r.session = session ? f.b.intern(*session) : f.stem;
  }
  auto id = message.get("id").str();
  auto request = root.get("requestId").str();
  if (id || request) f.b.set_key(r, id.value_or(""), request.value_or(""));
  r.input = usage.get("input_tokens").count();
  r.output = usage.get("output_tokens").count();
  r.cache_read = usage.get("cache_read_input_tokens").count();
  r.cache_write = usage.get("cache_creation_input_tokens").count();
  f.b.add(r, *ms);
}

struct CodexFile {
  Builder b;
  std::uint32_t model = 0;
  std::uint32_t session = 0;
  std::optional<std::uint64_t> last_total;
};

template <class V>
void codex_line(const V& root, CodexFile& f) {
  if (!root.is_object()) return;
  V payload = root.get("payload");
  auto type = root.get("type").str();
  if (!payload.present() || !type) return;
  if (*type == "turn_context") {
    if (auto model = payload.get("model").str()) f.model = f.b.intern(*model);
    return;
  }
  if (*type != "event_msg") return;
  auto kind = payload.get("type").str();
  if (!kind || *kind != "token_count") return;
  V info = payload.get("info");
  if (!info.has_members()) return;
  V total_usage = info.get("total_token_usage");
  if (total_usage.present()) {
    std::uint64_t total = total_usage.get("total_tokens").count();
    if (f.last_total && *f.last_total == total) return;  // the same event logged again
    f.last_total = total;
  }
  V last = info.get("last_token_usage");
  if (!last.is_object()) return;
  auto ms = line_time(root);
  if (!ms) return;
  Rec r;
  const std::uint64_t input = last.get("input_tokens").count();
  const std::uint64_t cached = last.get("cached_input_tokens").count();
  r.input = input > cached ? input - cached : 0;
  r.cache_read = cached;
  r.output = last.get("output_tokens").count();
  r.model = f.model;
  r.session = f.session;
  f.b.add(r, *ms);
}

// Runs one file through the line rules of `File` (ClaudeFile or CodexFile).
template <class File, class Rule>
RecordList parse_with(const std::string& path, Scratch& scratch, File& f, Markers markers,
                      Rule rule) {
  int fd = open_log(path);
  if (fd >= 0) {
    Scratch::Impl& s = scratch.impl();
    scan_lines(fd, s, markers, [&](std::string_view line) {
      with_json(s.parser, line.data(), line.size(), [&](const auto& root) { rule(root, f); });
    });
    ::close(fd);
    s.trim();
  }
  f.b.finish();
  return std::move(f.b.list);
}

RecordList parse_claude(const std::string& path, Scratch& scratch, bool stats) {
  ClaudeFile f;
  f.stats = stats;
  f.stem = f.b.intern(stats ? file_stem(path) : std::string());
  return parse_with(path, scratch, f, Markers("\"usage\""),
                    [](const auto& root, ClaudeFile& file) { claude_line(root, file); });
}

}  // namespace

RecordList parse_claude_file(const std::string& path, Scratch& scratch) {
  return parse_claude(path, scratch, true);
}

RecordList parse_claude_file(const std::string& path) {
  Scratch scratch;
  return parse_claude_file(path, scratch);
}

RecordList parse_claude_file_for_summary(const std::string& path, Scratch& scratch) {
  return parse_claude(path, scratch, false);
}

RecordList parse_codex_file(const std::string& path, Scratch& scratch) {
  CodexFile f;
  f.session = f.b.intern(utf8::lossy(path));
  f.model = f.b.intern("codex");
  return parse_with(path, scratch, f, Markers("turn_context", "token_count"),
                    [](const auto& root, CodexFile& file) { codex_line(root, file); });
}

RecordList parse_codex_file(const std::string& path) {
  Scratch scratch;
  return parse_codex_file(path, scratch);
}

}  // namespace corvessa::usage
