// Pieces shared by the files of the usage module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  Day day_of(std::int64_t ms);

 private:
  std::int64_t lo_ = 1, hi_ = 0;  // seconds known to fall on day_ (empty at first)
  Day day_ = 0;
};

// Parses the given log files on up to `threads` worker threads, the largest first, and
// answers their record lists by position. `done` (may be empty) is called on the worker
// thread after each file, with its position and list. An exception of a worker (out of
// memory) is thrown again here once every worker has stopped.
using ParsedFn = std::function<void(std::size_t index, const SharedRecords& records)>;
std::vector<SharedRecords> parse_files(const std::vector<LogFile>& files, FileParser parser,
                                       unsigned threads, const ParsedFn& done);

// Per dedup key, the record that counts: the one with the largest total, the first visited
// among equals. Records are numbered across the lists in visiting order; only those that
// `eligible` accepts take part (a record of another number is never dropped).
class KeyWinners {
 public:
  template <class Eligible>
  KeyWinners(const std::vector<SharedRecords>& lists, Eligible eligible) {
    std::size_t count = 0;
    for (const auto& l : lists) count += l->records.size();
    dropped_.assign(count, false);
    std::size_t number = 0;
    for (const auto& l : lists)
      for (const Rec& r : l->records) {
        if (r.has_key && eligible(r)) offer(*l, r, number);
        ++number;
      }
  }
  explicit KeyWinners(const std::vector<SharedRecords>& lists)
      : KeyWinners(lists, [](const Rec&) { return true; }) {}
  bool dropped(std::size_t number) const { return dropped_[number]; }

 private:
  void offer(const RecordList& list, const Rec& r, std::size_t number);

  struct KeyRef {
    std::uint64_t hash;
    std::string_view key;
    bool operator==(const KeyRef& o) const { return hash == o.hash && key == o.key; }
  };
  struct KeyHash {
    std::size_t operator()(const KeyRef& k) const { return static_cast<std::size_t>(k.hash); }
  };
  struct Best {
    std::size_t number;
    std::uint64_t total;
  };
  std::unordered_map<KeyRef, Best, KeyHash> best_;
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
