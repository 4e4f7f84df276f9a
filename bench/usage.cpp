// Benchmark of usage_stats and usage_summary over a generated tree of realistic agent logs.
//
//   bench_usage [--mib N] [--threads N] [--dir PATH] [--keep] [--home PATH]
//
// Writes N MiB (default 1024) of Claude Code and Codex CLI logs into a temporary HOME (about
// 2,000 files per GiB, 85% Claude Code; three files of over 100 MiB at the default size; some
// lines of over 500 KiB, tool results mostly, also written files; replies split over one line
// per content block; resumed sessions that repeat earlier history; timestamps over 400 days,
// each file's modification time its last line's),
// then times, in the same run:
//   - a plain read of every log file (one reused 1 MiB buffer, warm page cache): the baseline;
//   - usage_summary (it never uses the cache) before and after the cache is filled;
//   - usage_stats with the file cache empty, then full;
// and prints the peak resident memory (VmHWM) and the CPU time of each step beside its wall
// time (on a busy machine the CPU time is the steadier figure). The files are removed at the
// end unless --keep. --home reuses a tree that --keep left (nothing is generated or removed).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "usage/usage.h"

namespace fs = std::filesystem;
using namespace corvessa;
using Clock = std::chrono::steady_clock;

namespace {

// Generates a deterministic tree of JSONL agent logs under a temporary home (or reuses one), then
// times a plain read of every file against usage::compute_summary and usage::compute_stats and
// prints wall time, CPU time and peak memory. The generator flows from Rng through the line
// writers (claude_user, claude_reply, write_codex) into LogWriter, which buffers lines and stamps
// each file's modification time at the end. generate decides the size, start time and kind of each
// file, and it keeps a list of small files that later sessions copy as resumed history. main
// measures in a fixed order: warm and time the plain read, reset the peak, run the summary cold,
// fill the usage cache, time stats on the full cache, then run the summary again.
constexpr std::int64_t kDayMs = 86'400'000;

// ---------------------------------------------------------------------------
// Generator

struct Rng {
  // The whole generator state; generate seeds it with 42, so every run builds the same tree.
  std::uint64_t s;
  // Each call adds a fixed step to the state and mixes the bits, so the sequence depends only on
  // the seed.
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Returns 0 for n = 0, so there is never a modulo by zero.
  std::uint64_t below(std::uint64_t n) { return n ? next() % n : 0; }
  // The shift keeps the top 53 bits, and dividing by 2^53 gives a value in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  bool chance(double p) { return unit() < p; }
  // Both ends are included: between(1, 4) calls below(4) and yields 1, 2, 3 or 4.
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
  // A Box–Muller draw. u1 is clamped away from 0 so the log stays finite.
  double normal() {
    double u1 = std::max(unit(), 1e-12), u2 = unit();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
};

// Words of JSON string content as the logs hold it: prose, code, escapes, some non-ASCII text,
// and code that mentions usage in quotes (escaped, so it is no JSON key).
const char* const kWords[] = {
    "the",
    "function",
    "returns",
    "a",
    "value",
    "const",
    "auto",
    "std::vector<int>",
    "{",
    "}",
    "\\n",
    "\\n    ",
    "\\t",
    "if",
    "(x",
    "==",
    "nullptr)",
    "return;",
    "\\\"path\\\"",
    "error:",
    "warning:",
    "test",
    "passed",
    "failed",
    "src/main.rs",
    "//",
    "TODO",
    "fix",
    "the",
    "build",
    "script",
    "npm",
    "run",
    "cargo",
    "check",
    "print_usage();",
    "\\\"usage\\\":",
    "token",
    "count",
    "café",
    "naïve",
    "✓",
    "→",
    "日本語",
    "import",
    "from",
    "'react';",
    "export",
    "default",
    "class",
    "Foo",
    "extends",
    "Bar",
    "<div>",
    "</div>",
    "=>",
    "let",
    "mut",
    "self.state",
    "1234",
    "0x7f",
    "SELECT",
    "*",
    "FROM",
    "users",
    "WHERE",
    "id",
    "=",
};
// The array's size in elements, taken from its byte size, so adding a word needs no other change.
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Appends random words, each followed by a space, until at least n bytes are added. The result
// overshoots by at most one word and always ends in a space. The words are already JSON-escaped,
// so the output is valid string content.
void text(std::string& out, Rng& rng, std::size_t n) {
  const std::size_t end = out.size() + n;
  while (out.size() < end) {
    out += kWords[rng.below(kWordCount)];
    out += ' ';
  }
}

// Appends n random lowercase hex digits.
void hex(std::string& out, Rng& rng, std::size_t n) {
  static const char* d = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) out += d[rng.below(16)];
}

// Lays out 8-4-4-4-12 hex digits, 36 characters in all, with the third group always starting with
// '4' and the fourth with 'a'.
std::string uuid(Rng& rng) {
  std::string s;
  hex(s, rng, 8);
  s += '-';
  hex(s, rng, 4);
  s += "-4";
  hex(s, rng, 3);
  s += "-a";
  hex(s, rng, 3);
  s += '-';
  hex(s, rng, 12);
  return s;
}

// Formats epoch milliseconds as UTC with milliseconds: 1500 gives 1970-01-01T00:00:01.500Z.
std::string iso(std::int64_t ms) {
  time_t secs = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms % 1000));
  return out;
}

// Sizes of JSON string content: mostly small, some large, now and then huge.
std::size_t content_size(Rng& rng, double huge_p) {
  // With probability huge_p the size is 520 KiB to 2 MiB. Otherwise 70% are 150–3000 bytes, 25%
  // are 3000–30000 and 5% are 30000–200000.
  if (rng.chance(huge_p)) return rng.between(520 << 10, 2 << 20);
  double r = rng.unit();
  if (r < 0.70) return rng.between(150, 3000);
  if (r < 0.95) return rng.between(3000, 30000);
  return rng.between(30000, 200000);
}

// Owns one output file. Callers append a line's text to buf() and then call line_done. A failure
// to open or to write ends the process with exit status 1.
class LogWriter {
 public:
  explicit LogWriter(const fs::path& p)
      : fd_(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) {
      std::perror(p.c_str());
      std::exit(1);
    }
  }
  ~LogWriter() {
    flush();
    ::close(fd_);
  }
  // Returns the pending buffer itself, so callers build each line in place without copying.
  std::string& buf() { return buf_; }
  void line_done() {
    buf_ += '\n';
    // Writes out once 1 MiB is pending, which bounds memory even for multi-MiB files.
    if (buf_.size() >= (1 << 20)) flush();
  }
  // Counts pending bytes too, so the size loops stop at their target before anything is flushed.
  std::uint64_t written() const { return written_ + buf_.size(); }
  // Loops because write may accept only part of the buffer. It is a no-op on an empty buffer, so
  // the destructor's flush after an explicit flush writes nothing.
  void flush() {
    std::size_t off = 0;
    while (off < buf_.size()) {
      ssize_t n = ::write(fd_, buf_.data() + off, buf_.size() - off);
      if (n <= 0) {
        std::perror("write");
        std::exit(1);
      }
      off += static_cast<std::size_t>(n);
    }
    written_ += buf_.size();
    buf_.clear();
  }

 private:
  int fd_;
  std::string buf_;
  std::uint64_t written_ = 0;
};

// The first model appears three times, so below(5) picks it three times in five.
const char* const kModels[] = {"claude-sonnet-4-20250514", "claude-sonnet-4-20250514",
                               "claude-sonnet-4-20250514", "claude-opus-4-1-20250805",
                               "claude-3-5-haiku-20241022"};

// t is the session clock in epoch ms, and parent is the uuid of the previous line, which chains
// each line to the one before.
struct ClaudeSession {
  std::string session, cwd;
  std::int64_t t;
  std::string parent;
};

// Opens a JSON object and leaves it unclosed for the caller to finish. It makes this line's id the
// next parent and moves the clock forward 0.5–30 s.
void claude_common(std::string& o, ClaudeSession& s, Rng& rng, const char* type) {
  std::string id = uuid(rng);
  o += R"({"parentUuid":")" + s.parent + R"(","isSidechain":false,"userType":"external","cwd":")" +
       s.cwd + R"(","sessionId":")" + s.session +
       R"(","version":"1.0.83","gitBranch":"main","type":")" + type + R"(","uuid":")" + id +
       R"(","timestamp":")" + iso(s.t) + "\"";
  s.parent = id;
  s.t += static_cast<std::int64_t>(rng.between(500, 30000));
}

void claude_user(LogWriter& w, ClaudeSession& s, Rng& rng, double huge_p) {
  std::string& o = w.buf();
  claude_common(o, s, rng, "user");
  // One user line in four is a typed prompt. The rest are tool results, whose stdout copy is a
  // third the size of the content.
  if (rng.chance(0.25)) {
    o += R"(,"message":{"role":"user","content":")";
    text(o, rng, rng.between(40, 600));
    o += "\"}}";
  } else {
    std::size_t n = content_size(rng, huge_p);
    o += R"(,"message":{"role":"user","content":[{"tool_use_id":"toolu_)";
    hex(o, rng, 24);
    o += R"(","type":"tool_result","content":")";
    text(o, rng, n);
    o += R"("}]},"toolUseResult":{"stdout":")";
    text(o, rng, n / 3);
    o += R"(","stderr":"","interrupted":false,"isImage":false}})";
  }
  w.line_done();
}

// One reply, written as one line per content block; the usage grows from line to line.
void claude_reply(LogWriter& w, ClaudeSession& s, Rng& rng, double huge_p) {
  // The message id and request id are drawn once and shared by every line of this reply.
  std::string msg = "msg_01";
  hex(msg, rng, 22);
  std::string req = "req_011";
  hex(req, rng, 21);
  // One reply in a hundred carries the "<synthetic>" model.
  const char* model = rng.chance(0.01) ? "<synthetic>" : kModels[rng.below(5)];
  const std::uint64_t input = rng.between(1, 40), cw = rng.between(0, 20000),
                      cr = rng.between(0, 150000), out_total = rng.between(20, 4000);
  // A reply has 1–4 content blocks, and each block goes on its own line.
  const int blocks = static_cast<int>(rng.between(1, 4));
  for (int b = 0; b < blocks; ++b) {
    std::string& o = w.buf();
    claude_common(o, s, rng, "assistant");
    o += R"(,"requestId":")" + req + R"(","message":{"id":")" + msg +
         R"(","type":"message","role":"assistant","model":")" + model + R"(","content":[)";
    // When there are several blocks, the first is thinking. Every other block is text or tool_use
    // with equal odds.
    const int kind = b == 0 && blocks > 1 ? 0 : static_cast<int>(rng.between(1, 2));
    if (kind == 0) {
      o += R"({"type":"thinking","thinking":")";
      text(o, rng, rng.between(200, 3000));
      o += R"(","signature":")";
      hex(o, rng, 400);
      o += "\"}";
    } else if (kind == 1) {
      o += R"({"type":"text","text":")";
      text(o, rng, rng.between(50, 2500));
      o += "\"}";
    } else {
      // Most tool calls are small (Read, Bash, Grep); Edit carries two snippets, Write a
      // whole file (now and then one of over 500 KiB).
      o += R"({"type":"tool_use","id":"toolu_)";
      hex(o, rng, 24);
      const double tool = rng.unit();
      // 70% Bash, 22% Edit, 8% Write. Write draws its content with four times huge_p.
      if (tool < 0.70) {
        o += R"(","name":"Bash","input":{"command":")";
        text(o, rng, rng.between(30, 300));
        o += R"(","description":"Run the tests"}})";
      } else if (tool < 0.92) {
        o += R"(","name":"Edit","input":{"file_path":")" + s.cwd + R"(/src/app.ts","old_string":")";
        text(o, rng, rng.between(100, 3000));
        o += R"(","new_string":")";
        text(o, rng, rng.between(100, 3000));
        o += "\"}}";
      } else {
        o += R"(","name":"Write","input":{"file_path":")" + s.cwd + R"(/src/gen.ts","content":")";
        text(o, rng, content_size(rng, huge_p * 4));
        o += "\"}}";
      }
    }
    // Output tokens grow toward the total. With 3 blocks and out_total 400, the lines carry
    // 400·1/4 = 100, then 400·2/4 = 200, then 400. The input and cache counts repeat unchanged on
    // every line.
    const std::uint64_t out = b + 1 == blocks ? out_total : out_total * (b + 1) / (blocks + 1);
    o += R"(],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":)" +
         std::to_string(input) + R"(,"cache_creation_input_tokens":)" + std::to_string(cw) +
         R"(,"cache_read_input_tokens":)" + std::to_string(cr) + R"(,"output_tokens":)" +
         std::to_string(out) + R"(,"service_tier":"standard"}}})";
    w.line_done();
  }
}

// Copies the first whole lines of an earlier file, up to `limit` bytes: a resumed session.
void copy_history(LogWriter& w, const fs::path& from, std::uint64_t limit) {
  // getline strips the newline and line_done puts it back. The loop checks the limit before each
  // line, so the copy may overshoot by one line. An unreadable source copies nothing.
  std::ifstream in(from, std::ios::binary);
  std::string line;
  while (w.written() < limit && std::getline(in, line)) {
    w.buf() += line;
    w.line_done();
  }
}

void write_claude(const fs::path& p, std::uint64_t size, std::int64_t start, Rng& rng,
                  const fs::path* resume_from) {
  // Session id, one of 40 project directories, the start time and a random first parent id.
  ClaudeSession s{uuid(rng), "/home/dev/projects/app-" + std::to_string(rng.below(40)), start,
                  uuid(rng)};
  LogWriter w(p);
  // A resumed session starts with up to half its size copied from an earlier file, carrying that
  // file's older timestamps, before its own turns.
  if (resume_from) copy_history(w, *resume_from, size / 2);
  // Files over 8 MiB get a higher chance of huge content.
  const double huge_p = size > (8u << 20) ? 0.0015 : 0.0004;
  while (w.written() < size) {
    claude_user(w, s, rng, huge_p);
    claude_reply(w, s, rng, huge_p);
    if (rng.chance(0.01)) {
      w.buf() +=
          R"({"type":"summary","summary":"Refactor the build","leafUuid":")" + uuid(rng) + "\"}";
      w.line_done();
    }
  }
  // Flushes before setting the time, so no later write can change the modification time.
  w.flush();
  struct timespec t[2];
  // The time is taken from the session clock, which stands one step past the last line's
  // timestamp, truncated to whole seconds.
  t[0].tv_sec = t[1].tv_sec = static_cast<time_t>(s.t / 1000);
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, p.c_str(), t, 0);
}

// Writes a session_meta line with about 8000 bytes of instructions, then turns until the size is
// reached. Each turn has a context line, a user message, 1–5 tool calls with outputs and token
// counts, and an agent message.
void write_codex(const fs::path& p, std::uint64_t size, std::int64_t t, Rng& rng) {
  LogWriter w(p);
  // Starts an envelope line with its timestamp, type and an open payload key, then advances t by
  // 0.3–20 s. Callers close the payload and the envelope.
  auto head = [&](const char* type) {
    w.buf() += R"({"timestamp":")" + iso(t) + R"(","type":")" + type + R"(","payload":)";
    t += static_cast<std::int64_t>(rng.between(300, 20000));
  };
  head("session_meta");
  w.buf() +=
      R"({"id":")" + uuid(rng) +
      R"(","cwd":"/home/dev/x","originator":"codex_cli_rs","cli_version":"0.36.0","instructions":")";
  text(w.buf(), rng, 8000);
  w.buf() += "\"}}";
  w.line_done();
  // Running totals for the session, reported in each token_count line beside the figures for the
  // last call.
  std::uint64_t in_total = 0, cached_total = 0, out_total = 0;
  const char* model = rng.chance(0.5) ? "gpt-5-codex" : "gpt-5";
  while (w.written() < size) {
    head("turn_context");
    w.buf() +=
        R"({"cwd":"/home/dev/x","approval_policy":"on-request","sandbox_policy":{"mode":"workspace-write"},"model":")";
    w.buf() += model;
    w.buf() += R"(","effort":"medium","summary":"auto"})";
    w.buf() += "}";
    w.line_done();
    head("response_item");
    w.buf() += R"({"type":"message","role":"user","content":[{"type":"input_text","text":")";
    text(w.buf(), rng, rng.between(50, 800));
    w.buf() += "\"}]}}";
    w.line_done();
    const int calls = static_cast<int>(rng.between(1, 5));
    for (int c = 0; c < calls; ++c) {
      head("response_item");
      w.buf() +=
          R"({"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"rg usage src\"]}","call_id":"call_)";
      hex(w.buf(), rng, 24);
      w.buf() += "\"}}";
      w.line_done();
      head("response_item");
      w.buf() += R"({"type":"function_call_output","call_id":"call_x","output":")";
      text(w.buf(), rng, content_size(rng, 0.0005));
      w.buf() += "\"}}";
      w.line_done();
      // The cached share is 0–95% of the input, rounded down.
      const std::uint64_t in = rng.between(2000, 60000), cached = in * rng.between(0, 95) / 100,
                          out = rng.between(10, 3000);
      in_total += in;
      cached_total += cached;
      out_total += out;
      // Token counts are logged again unchanged now and then; the first has no info yet.
      const int copies = rng.chance(0.3) ? 2 : 1;
      for (int k = 0; k < copies; ++k) {
        head("event_msg");
        w.buf() +=
            R"({"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
            std::to_string(in_total) + R"(,"cached_input_tokens":)" + std::to_string(cached_total) +
            R"(,"output_tokens":)" + std::to_string(out_total) +
            R"(,"reasoning_output_tokens":0,"total_tokens":)" +
            std::to_string(in_total + out_total) + R"(},"last_token_usage":{"input_tokens":)" +
            std::to_string(in) + R"(,"cached_input_tokens":)" + std::to_string(cached) +
            R"(,"output_tokens":)" + std::to_string(out) +
            R"(,"reasoning_output_tokens":0,"total_tokens":)" + std::to_string(in + out) +
            R"(},"model_context_window":272000},"rate_limits":{"primary":{"used_percent":12.0,"window_minutes":300}}}})";
        w.line_done();
      }
    }
    head("event_msg");
    w.buf() += R"({"type":"agent_message","message":")";
    text(w.buf(), rng, rng.between(100, 2000));
    w.buf() += "\"}}";
    w.line_done();
  }
  w.flush();
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(t / 1000);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

// The paths of the logs, and their summed size on disk.
struct Tree {
  std::vector<fs::path> files;
  std::uint64_t bytes = 0;
};

// Makes max(8, 2000 per GiB) files: count − 3 log-normally weighted ones, three big ones and one
// recent session. At 1024 MiB that gives 1997 + 3 + 1 = 2001 files.
Tree generate(const fs::path& home, std::uint64_t total, std::int64_t now) {
  Rng rng{42};
  Tree tree;
  const double gib = static_cast<double>(total) / (1024.0 * 1024 * 1024);
  const std::size_t count = std::max<std::size_t>(8, static_cast<std::size_t>(2000 * gib));
  // Three big files (140, 120 and 105 MiB at 1 GiB): two Claude Code, one Codex CLI.
  const std::uint64_t big[3] = {total * 137 / 1000, total * 117 / 1000, total * 103 / 1000};
  // The bytes left for the weighted files once the three big ones are set aside.
  const std::uint64_t rest = total - big[0] - big[1] - big[2];
  std::vector<double> weights(count - 3);
  double sum = 0;
  // Draws log-normal weights, so most files are small and a few are large, and keeps their sum.
  for (auto& w : weights) sum += (w = std::exp(1.3 * rng.normal()));
  const fs::path claude = home / ".claude" / "projects", codex = home / ".codex" / "sessions";
  std::vector<fs::path> resumable;
  const std::int64_t span = 400 * kDayMs;
  // Puts each file in one of 40 project directories, creating the directory if needed.
  auto claude_path = [&] {
    fs::path dir = claude / ("-home-dev-projects-app-" + std::to_string(rng.below(40)));
    fs::create_directories(dir);
    return dir / (uuid(rng) + ".jsonl");
  };
  // Nests files by year, month and day of their start time, and uses the start's date and time in
  // the file name.
  auto codex_path = [&](std::int64_t t) {
    std::string day = iso(t).substr(0, 10);
    fs::path dir = codex / day.substr(0, 4) / day.substr(5, 2) / day.substr(8, 2);
    fs::create_directories(dir);
    return dir / ("rollout-" + iso(t).substr(0, 19) + "-" + uuid(rng) + ".jsonl");
  };
  // Each file's share of what is left, so that the overshoot of the files before is made up.
  std::uint64_t left = rest;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // Each file gets its weight's share of what is still unwritten, with a floor of 2000 bytes.
    // Because both sum and left shrink as files are written, the last file takes whatever remains.
    const std::uint64_t size =
        std::max<std::uint64_t>(2000, static_cast<std::uint64_t>(left * weights[i] / sum));
    sum -= weights[i];
    // Start times climb with i, spread over 400 days: file i starts at (i+1)/(n+2) of the span,
    // minus up to one day of jitter.
    const std::int64_t start = now - span +
                               static_cast<std::int64_t>(span * (i + 1) / (weights.size() + 2)) -
                               static_cast<std::int64_t>(rng.below(kDayMs));
    fs::path p;
    // 15% of the weighted files use the .codex format.
    if (rng.chance(0.15)) {
      p = codex_path(start);
      write_codex(p, size, start, rng);
    } else {
      p = claude_path();
      const fs::path* from = nullptr;
      // One in five sessions of the other format resumes a random earlier file. The pointer is
      // used before the push_back below, which may move the vector's storage.
      if (!resumable.empty() && rng.chance(0.2)) from = &resumable[rng.below(resumable.size())];
      write_claude(p, size, start, rng, from);
      // Only files under 4 MiB can be resumed, which keeps the copied history small.
      if (size < (4u << 20)) resumable.push_back(p);
    }
    tree.files.push_back(p);
    const std::uint64_t got = fs::file_size(p);
    // Subtracts the actual size on disk, stopping at zero when files overshoot.
    left = left > got ? left - got : 0;
  }
  // The big ones: one recent (the summary reads it), two older.
  fs::path p = claude_path();
  write_claude(p, big[0], now - 20 * kDayMs, rng, nullptr);
  tree.files.push_back(p);
  p = claude_path();
  write_claude(p, big[1], now - 200 * kDayMs, rng, nullptr);
  tree.files.push_back(p);
  p = codex_path(now - 90 * kDayMs);
  write_codex(p, big[2], now - 90 * kDayMs, rng);
  tree.files.push_back(p);
  // The session of the last hours, still being written.
  p = claude_path();
  // A 256 KiB session that started three hours ago.
  write_claude(p, 256 << 10, now - 3 * 3'600'000, rng, nullptr);
  tree.files.push_back(p);
  // The total is summed from the sizes on disk, since files overshoot their targets.
  for (const auto& f : tree.files) tree.bytes += fs::file_size(f);
  return tree;
}

// ---------------------------------------------------------------------------
// Measuring

double ms_since(Clock::time_point t0) {
  // Wall time since t0, in milliseconds with fractions.
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of the whole process (every thread), user and system, in ms.
double cpu_ms() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  // Converts seconds and microseconds to milliseconds.
  auto ms = [](const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

struct Timing {
  // The wall time starts huge, so the first run always replaces it.
  double wall = 1e300, cpu = 0;
};

// The fastest of n runs (wall time) with its CPU time.
template <class F>
Timing best_of(int n, F&& f) {
  Timing best;
  for (int i = 0; i < n; ++i) {
    const double c0 = cpu_ms();
    auto t0 = Clock::now();
    f();
    const double wall = ms_since(t0);
    // Keeps the CPU time of the fastest run by wall time, which is not necessarily the lowest CPU
    // time.
    if (wall < best.wall) best = Timing{wall, cpu_ms() - c0};
  }
  return best;
}

// Reuses one static 1 MiB buffer across calls. Files that fail to open are skipped, and a read
// error ends that file. Returns the bytes read.
std::uint64_t plain_read(const std::vector<fs::path>& files) {
  static std::vector<char> buf(1 << 20);
  std::uint64_t n = 0;
  for (const auto& f : files) {
    int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t r;
    while ((r = ::read(fd, buf.data(), buf.size())) > 0) n += static_cast<std::uint64_t>(r);
    ::close(fd);
  }
  return n;
}

// Returns the number after the field name and one more character, for example 12345 from "VmHWM:
// 12345 kB", since atol skips the spaces. Returns −1 if the field is missing.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, len, field) == 0) return std::atol(line.c_str() + len + 1);
  return -1;
}

// Writes to clear_refs to reset the peak resident size. Returns whether the stream reported no
// error.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

double mib(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Throughput is bytes in MiB over wall seconds, so the summary rows pass their own byte count.
void row(const char* what, Timing t, std::uint64_t bytes, const std::string& note = "") {
  std::printf("  %-28s %8.1f ms %7.0f MiB/s %8.1f ms CPU  %s\n", what, t.wall,
              mib(bytes) / (t.wall / 1000.0), t.cpu, note.c_str());
}

}  // namespace

// The log files below an existing home (for --home).
Tree existing(const fs::path& home) {
  // Walks both log trees and keeps only .jsonl files. A directory error, such as a missing tree,
  // quietly ends the walk of that tree.
  Tree tree;
  for (const char* sub : {".claude/projects", ".codex/sessions"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home / sub, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file() && it->path().extension() == ".jsonl") {
        tree.files.push_back(it->path());
        tree.bytes += it->file_size();
      }
  }
  return tree;
}

int main(int argc, char** argv) {
  std::uint64_t size_mib = 1024;
  // A value of 0 lets the library choose; main prints usage::default_threads() in that case.
  unsigned threads = 0;
  bool keep = false;
  const char* tmp = std::getenv("TMPDIR");
  // The parent for a new tree is TMPDIR when it is set and non-empty, and /tmp otherwise.
  fs::path base = tmp && *tmp ? tmp : "/tmp";
  fs::path reuse;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--mib" && i + 1 < argc)
      size_mib = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--threads" && i + 1 < argc)
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--dir" && i + 1 < argc)
      base = argv[++i];
    else if (a == "--home" && i + 1 < argc)
      reuse = argv[++i];
    else if (a == "--keep")
      keep = true;
    else {
      // An unknown flag, or a flag missing its value, prints the usage line and exits with status
      // 2.
      std::fprintf(stderr,
                   "usage: %s [--mib N] [--threads N] [--dir PATH] [--keep] [--home PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  // A size of 0 becomes 1 MiB, so generate always has bytes to divide.
  if (size_mib == 0) size_mib = 1;

  // The current wall time in epoch ms. The generator dates files against it, and the 31-day cut
  // uses it.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  fs::path home = reuse;
  if (home.empty()) {
    // mkdtemp replaces the XXXXXX in place, so the string's own writable buffer is passed.
    std::string tmpl = (base / "corvessa-usage-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    home = tmpl;
  }
  // Its destructor runs on every return after this point and removes the tree. keep is forced on
  // with --home, so a reused tree is never removed.
  struct Cleanup {
    fs::path p;
    bool keep;
    ~Cleanup() {
      if (keep) {
        std::printf("kept %s\n", p.c_str());
        return;
      }
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{home, keep || !reuse.empty()};

  Tree tree;
  if (reuse.empty()) {
    std::printf("generating %llu MiB of logs in %s ...\n",
                static_cast<unsigned long long>(size_mib), home.c_str());
    auto t0 = Clock::now();
    // The size is converted from MiB to bytes.
    tree = generate(home, size_mib << 20, now);
    std::printf("  in %.1f s\n", ms_since(t0) / 1000);
  } else {
    tree = existing(home);
  }
  std::uint64_t largest = 0;
  // Sizes are read from disk again, so a reused tree reports correctly too.
  for (const auto& f : tree.files) largest = std::max<std::uint64_t>(largest, fs::file_size(f));
  std::printf("%zu files, %.0f MiB, largest %.0f MiB\n", tree.files.size(), mib(tree.bytes),
              mib(largest));

  usage::Options options;
  options.home = home.string();
  options.threads = threads;
  std::printf("parsing threads: %u (hardware threads: %u)\n\n",
              threads ? threads : usage::default_threads(), std::thread::hardware_concurrency());

  // The bytes the summary reads: Claude Code files modified in the last 31 days.
  std::uint64_t summary_bytes = 0;
  // 31 days in seconds is 31 × 86400 = 2,678,400. The cut is compared with modification times in
  // seconds.
  const std::int64_t cut = now / 1000 - 2'678'400;
  for (const auto& f : tree.files) {
    struct stat st {};
    // Only paths under a .claude directory count toward the summary's bytes.
    if (f.string().find("/.claude/") != std::string::npos && ::stat(f.c_str(), &st) == 0 &&
        st.st_mtim.tv_sec >= cut)
      summary_bytes += static_cast<std::uint64_t>(st.st_size);
  }

  // Warm the page cache, then the baseline.
  plain_read(tree.files);
  // Fastest of three reads over a warm page cache.
  const Timing plain = best_of(3, [&] { plain_read(tree.files); });

  // Resetting after generation and warm-up keeps the generator out of the later peak reading, when
  // the reset works.
  const bool peak_resets = reset_peak();
  const long rss_before = status_kib("VmRSS:");

  OJson summary_json, stats_json;
  // One cold run, taken before any cache exists.
  const Timing summary_cold =
      best_of(1, [&] { summary_json = usage::to_json(usage::compute_summary(options)); });
  usage::Cache cache;
  // A single run that fills the cache. Its parse count is kept as the baseline.
  const Timing stats_empty =
      best_of(1, [&] { stats_json = usage::to_json(usage::compute_stats(cache, options)); });
  const std::uint64_t parses_empty = cache.parses();
  // Best of five on the full cache. parses_full counts the files parsed again across all five
  // runs.
  const Timing stats_full =
      best_of(5, [&] { stats_json = usage::to_json(usage::compute_stats(cache, options)); });
  const std::uint64_t parses_full = cache.parses() - parses_empty;
  // Repeats the cold summary with the same arguments, since compute_summary takes no cache.
  const Timing summary_warm =
      best_of(3, [&] { summary_json = usage::to_json(usage::compute_summary(options)); });
  // Read last, so it covers every measuring step.
  const long peak = status_kib("VmHWM:");

  std::printf("results (%.0f MiB of logs; %.0f MiB modified in the last 31 days)\n",
              mib(tree.bytes), mib(summary_bytes));
  std::printf("  %-28s %11s %13s %15s\n", "", "wall", "", "CPU");
  row("plain read (1 MiB buffer)", plain, tree.bytes, "baseline, one thread");
  char note[128];
  // The ratio compares stats on an empty cache with the plain read's wall time.
  std::snprintf(note, sizeof note, "%.2fx the plain read (target: within 4x)",
                stats_empty.wall / plain.wall);
  row("usage_stats, cache empty", stats_empty, tree.bytes, note);
  std::snprintf(note, sizeof note, "target under 50 ms; %llu files parsed again",
                static_cast<unsigned long long>(parses_full));
  row("usage_stats, cache full", stats_full, tree.bytes, note);
  // The summary rows measure throughput over the recent files only.
  row("usage_summary, cache empty", summary_cold, summary_bytes, "reads the last 31 days' files");
  row("usage_summary, cache full", summary_warm, summary_bytes, "the same: it uses no cache");
  std::printf("\npeak memory (VmHWM%s): %.1f MiB (target under 150 MiB); RSS before: %.1f MiB\n",
              peak_resets ? ", counted from after the generator" : "", peak / 1024.0,
              rss_before / 1024.0);
  // Reads fields from the JSON results, and dump prints them as JSON text.
  std::printf(
      "%llu files parsed; claude %s tokens over %zu days, %s sessions; codex %s tokens, "
      "%s sessions; summary today %s, last 5 hours %s\n",
      static_cast<unsigned long long>(parses_empty),
      stats_json["claude"]["totalTokens"].dump().c_str(), stats_json["claude"]["days"].size(),
      stats_json["claude"]["sessions"].dump().c_str(),
      stats_json["codex"]["totalTokens"].dump().c_str(),
      stats_json["codex"]["sessions"].dump().c_str(), summary_json["today"].dump().c_str(),
      summary_json["sessions5h"].dump().c_str());
  // Cleanup's destructor runs after this, removing or reporting the tree.
  return 0;
}
