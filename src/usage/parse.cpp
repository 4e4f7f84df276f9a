// Reading Claude Code and Codex CLI logs into usage records.
//
// A file (or a piece of a large one) is read in blocks of 1 MiB. Each block's complete lines
// are checked as UTF-8 in one pass; then only the lines holding one of the format's marker
// texts are cut out and parsed, the others are never looked at again. Lines are parsed with
// simdjson's DOM parser, which validates the whole line (one JSON value and nothing else) at
// gigabytes per second, straight from the read buffer without a copy; the on-demand parser
// would be as fast but checks only the parts it is asked for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/utf8.h"
#include "usage/internal.h"

namespace corvessa::usage {

namespace {
constexpr std::size_t kBlock = std::size_t(1) << 20;
// Buffers and parsers grown past this by one huge line are let go after the piece.
constexpr std::size_t kKeepCapacity = std::size_t(8) << 20;
}  // namespace

// The read buffer: `cap` bytes of data space and SIMDJSON_PADDING bytes after it, left
// uninitialised, in huge-page memory.
class ReadBuffer {
 public:
  char* get() const { return mem_.data(); }
  std::size_t cap() const { return mem_.size() ? mem_.size() - simdjson::SIMDJSON_PADDING : 0; }
  // At least `want` bytes of data space, the first `keep` bytes kept.
  void reserve(std::size_t want, std::size_t keep) {
    if (want <= cap()) return;
    HugeBuffer next(want + simdjson::SIMDJSON_PADDING);
    if (keep) std::memcpy(next.data(), mem_.data(), keep);
    mem_ = std::move(next);
  }
  void release() { mem_ = HugeBuffer(); }

 private:
  HugeBuffer mem_;
};

struct Scratch::Impl {
  ReadBuffer buf;
  simdjson::dom::parser parser;

  void trim() {
    if (buf.cap() > kKeepCapacity) buf.release();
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
// JSON value is skipped. Answers whether the line is UTF-8 (the parser checks that first).
// The line must have SIMDJSON_PADDING readable bytes after it.
template <class Fn>
bool with_json(simdjson::dom::parser& parser, const char* p, std::size_t n, Fn&& fn) {
  simdjson::dom::element root;
  auto error = parser.parse(p, n, false).get(root);
  if (!error) {
    fn(SimdView(root));
    return true;
  }
  if (error == simdjson::NUMBER_ERROR) {
    nlohmann::json j = nlohmann::json::parse(p, p + n, nullptr, false);
    if (!j.is_discarded()) fn(NlohmannView(&j));
    return true;
  }
  if (error == simdjson::UTF8_ERROR) return false;
  // Another error may have been found before the text was checked.
  return simdjson::validate_utf8(p, n);
}

// ---------------------------------------------------------------------------
// Line reading

#if defined(__x86_64__)
// The first place at or after *i, up to `last`, where the characters ca and cb stand at the
// offsets a and b and the whole needle follows, 32 places at a time; npos when none, with *i
// left where the 32-wide steps ended.
__attribute__((target("avx2"))) std::size_t find_avx2(const char* p, std::size_t& i,
                                                      std::size_t last, std::string_view n,
                                                      std::size_t a, std::size_t b) {
  const __m256i ca = _mm256_set1_epi8(n[a]), cb = _mm256_set1_epi8(n[b]);
  for (; i + 31 <= last; i += 32) {
    __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + a));
    __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + b));
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(va, ca), _mm256_cmpeq_epi8(vb, cb))));
    while (mask) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(p + at, n.data(), n.size()) == 0) return at;
      mask &= mask - 1;
    }
  }
  return std::string_view::npos;
}

// The same, 16 places at a time (every x86-64 has SSE2).
std::size_t find_sse2(const char* p, std::size_t& i, std::size_t last, std::string_view n,
                      std::size_t a, std::size_t b) {
  const __m128i ca = _mm_set1_epi8(n[a]), cb = _mm_set1_epi8(n[b]);
  for (; i + 15 <= last; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + a));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + b));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(va, ca), _mm_cmpeq_epi8(vb, cb))));
    while (mask) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(p + at, n.data(), n.size()) == 0) return at;
      mask &= mask - 1;
    }
  }
  return std::string_view::npos;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// Finds one marker text in a buffer. Candidates are the places where two of the marker's
// rarer characters stand at their offsets, many places at a time; each is then compared
// whole.
class Finder {
 public:
  explicit Finder(std::string_view needle) : n_(needle) {
    // Offsets of the two characters least likely in JSON logs (quotes and common letters are
    // everywhere; "_", "k", "x", "g" are not).
    static constexpr std::string_view kCommon = "\" :,{}etaoinsrhldcupmfyw";
    auto rank = [](char c) {
      std::size_t r = kCommon.find(c);
      return r == std::string_view::npos ? -1 : static_cast<int>(r);
    };
    for (std::size_t i = 0; i < n_.size(); ++i) {
      if (rank(n_[i]) < rank(n_[a_]))
        b_ = a_, a_ = i;
      else if (b_ == a_ || rank(n_[i]) < rank(n_[b_]))
        b_ = i;
    }
    if (a_ == b_) b_ = n_.size() - 1;
  }

  // The first place of the marker in [p + pos, p + end), or npos.
  std::size_t find(const char* p, std::size_t pos, std::size_t end) const {
    const std::size_t len = n_.size();
    if (len == 0 || end < len) return std::string_view::npos;
    const std::size_t last = end - len;  // the last place the marker can start
    std::size_t i = pos;
#if defined(__x86_64__)
    std::size_t at = kHasAvx2 ? find_avx2(p, i, last, n_, a_, b_) : std::string_view::npos;
    if (at == std::string_view::npos) at = find_sse2(p, i, last, n_, a_, b_);
    if (at != std::string_view::npos) return at;
#endif
    for (; i <= last; ++i)
      if (p[i + a_] == n_[a_] && p[i + b_] == n_[b_] && std::memcmp(p + i, n_.data(), len) == 0)
        return i;
    return std::string_view::npos;
  }

 private:
  std::string_view n_;
  std::size_t a_ = 0, b_ = 0;
};

// The next line holding one of up to two marker texts. Remembers each marker's next place
// so a region is searched once per marker.
class Markers {
 public:
  Markers(std::string_view a, std::string_view b = {})
      : f_{Finder(a), Finder(b)}, count_(b.empty() ? 1 : 2) {}
  void reset() { next_[0] = next_[1] = kUnknown; }
  // The first place at or after pos (before end) of any marker; npos when none.
  std::size_t find(const char* buf, std::size_t pos, std::size_t end) {
    std::size_t best = std::string_view::npos;
    for (int i = 0; i < count_; ++i) {
      if (next_[i] == kUnknown || (next_[i] != std::string_view::npos && next_[i] < pos))
        next_[i] = f_[i].find(buf, pos, end);
      best = std::min(best, next_[i]);
    }
    return best;
  }

 private:
  static constexpr std::size_t kUnknown = std::string_view::npos - 1;
  Finder f_[2];
  int count_;
  std::size_t next_[2] = {kUnknown, kUnknown};
};

std::string_view strip_cr(const char* p, std::size_t n) {
  if (n > 0 && p[n - 1] == '\r') --n;
  return std::string_view(p, n);
}

std::size_t offset(const char* buf, const void* p) {
  return static_cast<std::size_t>(static_cast<const char*>(p) - buf);
}

// Calls `on_line` with every line that starts at a file offset in [start, limit) and holds a
// marker, in file order; `on_line` answers whether the line is UTF-8. Answers false when the
// file ends early: a read error, or a line (holding a marker or not) that is not UTF-8.
template <class OnLine>
bool scan_lines(int fd, std::uint64_t start, std::uint64_t limit, Scratch::Impl& s,
                Markers& markers, OnLine&& on_line) {
  // From the byte before `start`: a line starts at `start` only when that byte ends a line.
  std::uint64_t base = start > 0 ? start - 1 : 0;  // file offset of buf[0]
  bool skipping = start > 0;
  std::size_t filled = 0;
  bool eof = false;
  for (;;) {
    // Room for one more block after the part line carried over; the buffer starts at 2 MiB,
    // so it grows only for a line of about a block or more.
    if (s.buf.cap() - filled < kBlock)
      s.buf.reserve(std::max(s.buf.cap() * 2, filled + kBlock), filled);
    ssize_t n = ::pread(fd, s.buf.get() + filled, kBlock, static_cast<off_t>(base + filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0)
      eof = true;
    else
      filled += static_cast<std::size_t>(n);
    char* buf = s.buf.get();
    std::size_t begin = 0;
    if (skipping) {
      const void* nl = std::memchr(buf, '\n', filled);
      if (!nl) {
        if (eof) return true;
        base += filled;  // all of it the end of a line of the piece before
        filled = 0;
        continue;
      }
      begin = offset(buf, nl) + 1;
      skipping = false;
    }
    std::size_t end = filled;  // [begin, end): complete lines
    if (!eof) {
      const void* nl = filled > begin ? ::memrchr(buf + begin, '\n', filled - begin) : nullptr;
      end = nl ? offset(buf, nl) + 1 : begin;
    }
    bool last = eof;
    if (base + end > limit) {
      if (base + begin >= limit) return true;
      // The piece's last line holds the byte before the limit.
      const std::size_t k = static_cast<std::size_t>(limit - 1 - base);
      const void* nl = std::memchr(buf + k, '\n', end - k);
      if (nl) end = offset(buf, nl) + 1;
      last = true;
    }
    markers.reset();
    std::size_t pos = begin;
    while (pos < end) {
      const std::size_t hit = markers.find(buf, pos, end);
      std::size_t ls = end, le = end;
      if (hit != std::string_view::npos) {
        const void* before = hit > pos ? ::memrchr(buf + pos, '\n', hit - pos) : nullptr;
        ls = before ? offset(buf, before) + 1 : pos;
        const void* after = std::memchr(buf + hit, '\n', end - hit);
        le = after ? offset(buf, after) : end;
      }
      // The lines up to the marker line hold no marker: they only have to be UTF-8. The
      // marker line is checked as it is parsed.
      if (!simdjson::validate_utf8(buf + pos, ls - pos)) return false;
      if (hit == std::string_view::npos) break;
      if (!on_line(strip_cr(buf + ls, le - ls))) return false;
      pos = le + 1;
    }
    if (last) return true;
    std::memmove(buf, buf + end, filled - end);
    base += end;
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

// Builds a record list: names each once, dedup keys back to back.
class Builder {
 public:
  RecordList list;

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
  // Appends another list's records, their names and keys carried over.
  void append(const RecordList& other) {
    std::vector<std::uint32_t> names(other.names.size());
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = intern(other.names[i]);
    const std::size_t shift = list.keys.size();
    list.keys += other.keys;
    for (Rec r : other.records) {
      r.model = names[r.model];
      r.session = names[r.session];
      r.key_begin += shift;
      list.records.push_back(r);
    }
  }
  RecordList finish() {
    list.records.shrink_to_fit();
    list.keys.shrink_to_fit();
    return std::move(list);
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

// One piece being read.
struct Piece {
  Builder b;
  LocalDays days;
  std::vector<CodexItem> items;
  bool stats = true;  // Claude Code: read the model and the session
  std::uint32_t stem = 0;

  void stamp(Rec& r, std::int64_t ms) {
    r.timestamp = ms;
    r.day = days.day_of(ms);
  }
};

template <class V>
void claude_line(const V& root, Piece& p) {
  if (!root.is_object()) return;
  V message = root.get("message");
  if (!message.is_object()) return;
  V usage = message.get("usage");
  if (!usage.is_object()) return;
  auto ms = line_time(root);
  if (!ms) return;
  Rec r;
  if (p.stats) {
    auto model = message.get("model").str();
    std::string_view name = model ? *model : std::string_view("unknown");
    if (name == "<synthetic>") return;
    r.model = p.b.intern(name);
    auto session = root.get("sessionId").str();
    r.session = session ? p.b.intern(*session) : p.stem;
  }
  auto id = message.get("id").str();
  auto request = root.get("requestId").str();
  if (id || request) p.b.set_key(r, id.value_or(""), request.value_or(""));
  r.input = usage.get("input_tokens").count();
  r.output = usage.get("output_tokens").count();
  r.cache_read = usage.get("cache_read_input_tokens").count();
  r.cache_write = usage.get("cache_creation_input_tokens").count();
  p.stamp(r, *ms);
  p.b.list.records.push_back(r);
}

// What a Codex CLI line says, without the state of the lines before it (the current model
// and the last total), which join_pieces applies.
template <class V>
void codex_line(const V& root, Piece& p) {
  if (!root.is_object()) return;
  V payload = root.get("payload");
  auto type = root.get("type").str();
  if (!payload.present() || !type) return;
  CodexItem item;
  if (*type == "turn_context") {
    auto model = payload.get("model").str();
    if (!model) return;
    item.model_change = true;
    item.model = p.b.intern(*model);
    p.items.push_back(item);
    return;
  }
  if (*type != "event_msg") return;
  auto kind = payload.get("type").str();
  if (!kind || *kind != "token_count") return;
  V info = payload.get("info");
  if (!info.has_members()) return;
  V total_usage = info.get("total_token_usage");
  item.has_total = total_usage.present();
  if (item.has_total) item.total = total_usage.get("total_tokens").count();
  V last = info.get("last_token_usage");
  auto ms = last.is_object() ? line_time(root) : std::nullopt;
  if (ms) {
    item.counts = true;
    const std::uint64_t input = last.get("input_tokens").count();
    const std::uint64_t cached = last.get("cached_input_tokens").count();
    item.rec.input = input > cached ? input - cached : 0;
    item.rec.cache_read = cached;
    item.rec.output = last.get("output_tokens").count();
    p.stamp(item.rec, *ms);
  }
  if (item.has_total || item.counts) p.items.push_back(item);
}

}  // namespace

PieceResult parse_piece(LogKind kind, const std::string& path, std::uint64_t start,
                        std::uint64_t limit, Scratch& scratch, const LocalTime& local) {
  Piece p;
  p.days = LocalDays(local ? &local : nullptr);
  PieceResult out;
  const bool codex = kind == LogKind::Codex;
  if (!codex) {
    p.stats = kind == LogKind::Claude;
    p.stem = p.b.intern(p.stats ? file_stem(path) : std::string());
  }
  int fd = open_log(path);
  if (fd >= 0) {
    Scratch::Impl& s = scratch.impl();
    Markers markers = codex ? Markers("turn_context", "token_count") : Markers("\"usage\"");
    auto rule = [&](const auto& root) {
      if (codex)
        codex_line(root, p);
      else
        claude_line(root, p);
    };
    out.ended = !scan_lines(fd, start, limit, s, markers, [&](std::string_view line) {
      return with_json(s.parser, line.data(), line.size(), rule);
    });
    ::close(fd);
    s.trim();
  }
  out.list = p.b.finish();
  out.items = std::move(p.items);
  return out;
}

RecordList join_pieces(LogKind kind, const std::string& path, std::vector<PieceResult>& pieces) {
  std::size_t used = 0;
  while (used < pieces.size() && !pieces[used++].ended) {
  }
  if (kind != LogKind::Codex) {
    if (used == 1) return std::move(pieces[0].list);
    Builder b;
    for (std::size_t i = 0; i < used; ++i) b.append(pieces[i].list);
    return b.finish();
  }
  // Codex CLI: the model of the last turn_context; an event whose cumulative total equals the
  // last one seen is the same event logged again.
  Builder b;
  const std::uint32_t session = b.intern(utf8::lossy(path));
  std::uint32_t model = b.intern("codex");
  std::optional<std::uint64_t> last_total;
  for (std::size_t i = 0; i < used; ++i) {
    const RecordList& names = pieces[i].list;
    for (const CodexItem& item : pieces[i].items) {
      if (item.model_change) {
        model = b.intern(names.names[item.model]);
        continue;
      }
      if (item.has_total) {
        if (last_total && *last_total == item.total) continue;
        last_total = item.total;
      }
      if (!item.counts) continue;
      Rec r = item.rec;
      r.model = model;
      r.session = session;
      b.list.records.push_back(r);
    }
  }
  return b.finish();
}

RecordList parse_log_file(LogKind kind, const std::string& path, const LocalTime& local) {
  Scratch scratch;
  std::vector<PieceResult> pieces;
  pieces.push_back(parse_piece(kind, path, 0, kToTheEnd, scratch, local));
  return join_pieces(kind, path, pieces);
}

}  // namespace corvessa::usage
