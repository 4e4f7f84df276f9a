// Token usage read from the agents' own session logs: Claude Code project logs below
// ~/.claude/projects and Codex CLI session logs below ~/.codex/sessions.
//
// The log files are found by a walk that never follows links, parsed line by line into usage
// records, and kept in one process-wide cache of parsed files so that a repeated request
// re-reads only the files that changed. `usage_stats` builds the per-agent statistics of the
// whole history from them; `usage_summary` counts Claude Code's last 30 days and 5 hours.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.h"

namespace corvessa {
class Dispatcher;
}

namespace corvessa::usage {

// ---------------------------------------------------------------------------
// Dates and times

// A calendar date as the number of days since 1970-01-01 (negative before it).
using Day = std::int32_t;

Day days_from_civil(int year, unsigned month, unsigned day);
// "%Y-%m-%d" (2025-07-04).
std::string format_day(Day day);

// An RFC 3339 date-time ("2025-07-04T12:30:00.123Z", "...+02:00") as milliseconds since the
// epoch, sub-millisecond digits dropped; none when the text is not one.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

// The local calendar: an instant (seconds since the epoch) broken into local time with the
// rules that applied at that instant; false when it cannot be.
using LocalTime = std::function<bool(std::int64_t secs, struct tm& out)>;
// The system's local calendar (the time zone start-up found).
bool system_local_time(std::int64_t secs, struct tm& out);

// The local calendar date of an instant; the system's calendar when `local` is empty.
Day local_day(std::int64_t ms, const LocalTime& local = {});

// Saturating sum of token counts: logs are outside input, so sums never wrap.
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t s = a + b;
  return s < a ? UINT64_MAX : s;
}

// ---------------------------------------------------------------------------
// Records

// One usage record, made from one counted log line. Names and the dedup key live in the
// record list that holds the record.
struct Rec {
  std::int64_t timestamp = 0;  // milliseconds since the epoch (UTC)
  std::uint64_t input = 0;     // input tokens outside the prompt cache
  std::uint64_t output = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t cache_write = 0;  // always 0 for Codex CLI
  std::uint64_t key_hash = 0;     // hash of the dedup key, when there is one
  std::size_t key_begin = 0;      // the dedup key in the list's key text
  std::uint32_t key_size = 0;
  bool has_key = false;     // Claude Code only: "{message id}:{request id}"
  std::uint32_t model = 0;  // index into the list's names
  std::uint32_t session = 0;
  Day day = 0;  // local calendar date of the timestamp

  std::uint64_t total() const {
    return sat_add(sat_add(input, output), sat_add(cache_read, cache_write));
  }
};

// The records of one log file in line order. Built once, then shared read-only.
class RecordList {
 public:
  std::vector<Rec> records;
  std::vector<std::string> names;  // models and sessions, each once
  std::string keys;                // every dedup key, back to back

  std::string_view model(const Rec& r) const { return names[r.model]; }
  std::string_view session(const Rec& r) const { return names[r.session]; }
  std::optional<std::string_view> key(const Rec& r) const {
    if (!r.has_key) return std::nullopt;
    return std::string_view(keys).substr(r.key_begin, r.key_size);
  }
};
using SharedRecords = std::shared_ptr<const RecordList>;

// The two log formats, and Claude Code logs as the summary reads them (the model is not read,
// so "<synthetic>" lines count, and no session is formed).
enum class LogKind { Claude, Codex, ClaudeSummary };

// One log file's records. Never fails: an unreadable file gives no records; a read error or a
// line that is not UTF-8 ends the file with the records read before it.
RecordList parse_log_file(LogKind kind, const std::string& path, const LocalTime& local = {});
// A Claude Code project log: lines with a "message" carrying "usage" and an RFC 3339
// "timestamp"; lines of the model "<synthetic>" are left out.
inline RecordList parse_claude_file(const std::string& path) {
  return parse_log_file(LogKind::Claude, path);
}
// A Codex CLI session log: "token_count" events counted once per cumulative total, with the
// model of the last "turn_context".
inline RecordList parse_codex_file(const std::string& path) {
  return parse_log_file(LogKind::Codex, path);
}

// ---------------------------------------------------------------------------
// The log walk and the cache

struct FileStamp {
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

struct LogFile {
  std::string path;  // the folder joined with the entry's name, as the walk built it
  FileStamp stamp;
};

// The ".jsonl" files below a root folder (the root itself may be a link to a folder), depth
// first: a folder's log files before those of its subfolders, the subfolder met last visited
// first, entries in the order the system lists them. Links below the root are never followed.
std::vector<LogFile> walk_logs(const std::string& root);

// The process-wide map from a log file's path to its parsed records, valid while the file's
// modification time and size are unchanged. Entries are only added or replaced.
class Cache {
 public:
  SharedRecords find(const std::string& path, const FileStamp& stamp) const;
  void insert(const std::string& path, const FileStamp& stamp, SharedRecords records);
  // Files parsed for requests through this cache so far.
  std::uint64_t parses() const { return parses_.load(); }
  void count_parse() { parses_.fetch_add(1); }

 private:
  struct Entry {
    FileStamp stamp;
    SharedRecords records;
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  std::atomic<std::uint64_t> parses_{0};
};

// The cache of the running application.
Cache& process_cache();

// Parsing threads for `threads` == 0: the machine's hardware threads, at most 8.
unsigned default_threads();

// The record lists of every log file below the root, in walk order: cached lists where the
// file is unchanged, the others parsed on up to `threads` worker threads (large files in
// several pieces at once). Never fails.
std::vector<SharedRecords> load_records(const std::string& root, LogKind kind, Cache& cache,
                                        unsigned threads = 0, const LocalTime& local = {});

// ---------------------------------------------------------------------------
// Statistics and summary

// Where and when a request runs; tests give a temporary home and a fixed clock.
struct Options {
  // The home folder ("/" when unset); the core gives the environment record's.
  std::optional<std::string> home;
  // The current time in milliseconds since the epoch; the system clock when unset.
  std::function<std::int64_t()> now_ms;
  // Parsing threads; 0 for default_threads().
  unsigned threads = 0;
  // The local calendar the days are counted in; the system's when unset.
  LocalTime local_time;
};

struct StatDay {
  Day day = 0;
  std::uint64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
  std::vector<std::pair<std::string, std::uint64_t>> models;  // ascending by name
  std::uint64_t total() const {
    return sat_add(sat_add(input, output), sat_add(cache_read, cache_write));
  }
};

struct ModelTotals {
  std::string model;
  std::uint64_t input = 0, output = 0, cache_read = 0, cache_write = 0, total = 0;
};

struct CliStats {
  std::vector<StatDay> days;          // oldest first
  std::vector<ModelTotals> by_model;  // largest total first
  std::optional<std::string> favorite_model;
  std::uint64_t total_tokens = 0;
  std::uint32_t sessions = 0;
  std::uint32_t active_days = 0;
  std::uint32_t span_days = 0;
  std::optional<Day> most_active_day;
  std::uint64_t most_active_day_tokens = 0;
  std::int64_t longest_session_ms = 0;
};

struct UsageStats {
  CliStats claude;
  CliStats codex;
};

// The statistics of record lists visited in the given order. Per dedup key only the record
// with the largest total counts (the first visited among equals); `today` is read once, after
// the records are counted.
CliStats aggregate(const std::vector<SharedRecords>& lists, const std::function<Day()>& today);

UsageStats compute_stats(Cache& cache, const Options& options = {});

struct UsageDay {
  Day day = 0;
  std::uint64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
};

struct UsageSummary {
  std::vector<UsageDay> days;  // 30 local days ending today
  UsageDay today;
  std::uint64_t window_input = 0;  // the last five hours, without cache tokens
  std::uint64_t window_output = 0;
};

// Claude Code's use over the last 30 local days and 5 hours, from the log files modified in
// the last 31 days; reads every such file afresh (no cache).
UsageSummary compute_summary(const Options& options = {});

OJson to_json(const CliStats& s);
OJson to_json(const UsageStats& s);
OJson to_json(const UsageSummary& s);

// Binds `usage_stats` and `usage_summary` (both run on the pool).
void bind_commands(Dispatcher& d, Cache& cache = process_cache(), Options options = {});

}  // namespace corvessa::usage
