// `usage_summary`: Claude Code's use over the last 30 local days and the last five hours.
#include "usage/internal.h"

namespace corvessa::usage {
namespace {

// 31 days in seconds. Files last modified before now minus this are never opened.
constexpr std::int64_t kFileWindowSec = 2'678'400;  // 31 days
constexpr std::int64_t kRecentMs = 18'000'000;      // five hours
constexpr Day kDays = 30;

bool older_than(const FileStamp& s, std::int64_t sec, std::int64_t nsec) {
  return s.mtime_sec < sec || (s.mtime_sec == sec && s.mtime_nsec < nsec);
}

}  // namespace

UsageSummary compute_summary(const Options& options) {
  const std::int64_t now = now_ms(options);
  // Division truncates toward zero, so a negative remainder is shifted up: −1500 ms becomes −2 s
  // and 500 ms, not −1 s and −500 ms.
  std::int64_t now_sec = now / 1000, now_milli = now % 1000;
  if (now_milli < 0) {
    now_milli += 1000;
    --now_sec;
  }
  const std::int64_t cut_sec = now_sec - kFileWindowSec, cut_nsec = now_milli * 1'000'000;

  std::vector<LogFile> files = walk_logs(log_root(options, ".claude", "projects"));
  // Only a modification time strictly before the cut excludes a file, so a file stamped exactly at
  // the cut is read.
  std::erase_if(files, [&](const LogFile& f) { return older_than(f.stamp, cut_sec, cut_nsec); });
  // No cache and no callback: every file is parsed afresh.
  std::vector<SharedRecords> lists =
      parse_files(files, LogKind::ClaudeSummary, options.threads, {}, options.local_time);

  const Day today = local_day(now, options.local_time);
  // start = today − 29, so the 30 days end with today.
  const Day start = today - (kDays - 1);
  const std::int64_t recent = now - kRecentMs;
  auto in_range = [&](const Rec& r) { return r.day >= start && r.day <= today; };

  // Keys of lines outside the days are not remembered.
  const KeyWinners winners(lists, in_range);

  UsageSummary out;
  out.days.resize(kDays);
  for (Day i = 0; i < kDays; ++i) out.days[i].day = start + i;
  std::size_t number = 0;
  for (const auto& l : lists)
    for (const Rec& r : l->records) {
      const std::size_t n = number++;
      // Records outside the 30 days are skipped before the key check.
      if (!in_range(r) || (r.has_key && winners.dropped(n))) continue;
      // in_range guarantees that r.day − start lies in 0…29.
      UsageDay& d = out.days[r.day - start];
      add_tokens(d, r);
      // The five-hour window is chosen by timestamp, apart from the day slots, and counts input
      // and output only.
      if (r.timestamp >= recent) {
        out.window_input = sat_add(out.window_input, r.input);
        out.window_output = sat_add(out.window_output, r.output);
      }
    }
  // The last of the 30 days is today.
  out.today = out.days.back();
  return out;
}

namespace {
OJson day_json(const UsageDay& d) {
  return OJson{{"date", format_day(d.day)},
               {"input", d.input},
               {"output", d.output},
               {"cacheRead", d.cache_read},
               {"cacheWrite", d.cache_write}};
}
}  // namespace

OJson to_json(const UsageSummary& s) {
  OJson days = OJson::array();
  for (const auto& d : s.days) days.push_back(day_json(d));
  OJson out = OJson::object();
  out["days"] = std::move(days);
  out["today"] = day_json(s.today);
  out["sessions5h"] = OJson{{"input", s.window_input}, {"output", s.window_output}};
  return out;
}

}  // namespace corvessa::usage
