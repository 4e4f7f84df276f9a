// Pieces shared by the files of the usage module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "usage/usage.h"

namespace corvessa::usage {

void civil_from_days(Day z, int& year, unsigned& month, unsigned& day);

// Local calendar dates of many nearby instants: remembers the local day of the last instant
// looked up, so a file's records cost a few time-zone conversions instead of one each.
class LocalDays {
 public:
  // `local` (the system's calendar when empty) must outlive this.
  explicit LocalDays(const LocalTime* local = nullptr) : local_(local) {}
  Day day_of(std::int64_t ms);

 private:
  bool breakdown(std::int64_t secs, struct tm& out) const;

  const LocalTime* local_;
  std::int64_t lo_ = 1, hi_ = 0;  // seconds known to fall on day_ (empty at first)
  Day day_ = 0;
};

// Per-thread parsing buffers (a read buffer and a JSON parser), reused from piece to piece.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A Codex CLI line that matters, in file order: a model change or a token_count event.
struct CodexItem {
  bool model_change = false;
  std::uint32_t model = 0;  // a model change: the name in the piece's list
  bool has_total = false;   // the event has total_token_usage...
  std::uint64_t total = 0;  // ...with this total_tokens
  bool counts = false;      // last_token_usage and the timestamp are there: `rec` is made
  Rec rec;
};

// What one piece of a log file gives: the records (Claude Code) or the items (Codex CLI) of the
// lines that start in it, and whether the file ended in it (a read error or a line that is
// not UTF-8), so that later pieces are dropped.
struct PieceResult {
  RecordList list;
  std::vector<CodexItem> items;
  bool ended = false;
};

inline constexpr std::uint64_t kToTheEnd = UINT64_MAX;

// The lines of a log file that start at a byte offset in [start, limit); a line that starts
// before `start` belongs to the piece before.
PieceResult parse_piece(LogKind kind, const std::string& path, std::uint64_t start,
                        std::uint64_t limit, Scratch& scratch, const LocalTime& local = {});
// One file's record list from its pieces in file order.
RecordList join_pieces(LogKind kind, const std::string& path, std::vector<PieceResult>& pieces);

// Parses the given log files on up to `threads` worker threads, the largest work first (a
// large file in pieces), and answers their record lists by position. `done` (may be empty)
// is called on a worker thread once a file's list is complete. An exception of a worker (out
// of memory) is thrown again here once every worker has stopped.
using ParsedFn = std::function<void(std::size_t index, const SharedRecords& records)>;
std::vector<SharedRecords> parse_files(const std::vector<LogFile>& files, LogKind kind,
                                       unsigned threads, const ParsedFn& done,
                                       const LocalTime& local = {});

// Memory for large buffers and tables that live for one request: 2 MiB-aligned and marked for
// huge pages where the system has them, so that touching it costs one page fault per 2 MiB
// rather than one per 4 KiB. Sizes are rounded up to 2 MiB.
class HugeBuffer {
 public:
  HugeBuffer() = default;
  explicit HugeBuffer(std::size_t bytes);  // uninitialised; throws std::bad_alloc
  ~HugeBuffer();
  HugeBuffer(HugeBuffer&& o) noexcept : p_(o.p_), size_(o.size_) { o.p_ = nullptr, o.size_ = 0; }
  HugeBuffer& operator=(HugeBuffer&& o) noexcept;
  char* data() const { return p_; }
  std::size_t size() const { return size_; }

 private:
  char* p_ = nullptr;
  std::size_t size_ = 0;
};

// Per dedup key, the record that counts: the one with the largest total, the first visited
// among equals. Records are numbered across the lists in visiting order; only those that
// `eligible` accepts take part (a record of another number is never dropped).
class KeyWinners {
 public:
  template <class Eligible>
  KeyWinners(const std::vector<SharedRecords>& lists, Eligible eligible) : lists_(lists) {
    std::size_t keyed = 0;
    for (const auto& l : lists)
      for (const Rec& r : l->records) keyed += r.has_key && eligible(r);
    start(keyed);
    std::size_t number = 0;
    for (std::uint32_t li = 0; li < lists.size(); ++li)
      for (const Rec& r : lists[li]->records) {
        if (r.has_key && eligible(r)) offer(li, r, number);
        ++number;
      }
  }
  explicit KeyWinners(const std::vector<SharedRecords>& lists)
      : KeyWinners(lists, [](const Rec&) { return true; }) {}
  bool dropped(std::size_t number) const { return dropped_[number]; }

 private:
  // An open-addressing table of the best record per key so far, found by the key's hash.
  struct Slot {
    std::uint64_t hash;  // 0: empty
    std::size_t number;
    const Rec* rec;
    std::uint32_t list;
  };
  void start(std::size_t keyed);
  void offer(std::uint32_t list, const Rec& r, std::size_t number);

  const std::vector<SharedRecords>& lists_;
  HugeBuffer table_;
  Slot* slots_ = nullptr;
  std::size_t mask_ = 0;
  std::vector<bool> dropped_;
};

// Adds a record's four counts to anything with the four count members.
template <class T>
void add_tokens(T& acc, const Rec& r) {
  acc.input = sat_add(acc.input, r.input);
  acc.output = sat_add(acc.output, r.output);
  acc.cache_read = sat_add(acc.cache_read, r.cache_read);
  acc.cache_write = sat_add(acc.cache_write, r.cache_write);
}

// The user's home folder for a request ("/" when there is none), joined with two names.
std::string log_root(const Options& options, std::string_view first, std::string_view second);
std::int64_t now_ms(const Options& options);

// Joins a folder and a name with one "/".
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace corvessa::usage
