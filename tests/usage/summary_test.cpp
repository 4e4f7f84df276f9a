/*
 * Checks compute_summary and to_json against Claude log files written into a temporary home, with
 * the clock fixed at kNow. Each test writes JSON-lines files through file(), which places them
 * under .claude/projects. It then reads the 30 daily totals, today's totals and the five-hour
 * window totals.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

namespace corvessa::usage {
namespace {

using namespace usage::testing;

constexpr const char* kNow = "2025-07-04T12:00:00Z";
constexpr std::int64_t kMinute = 60'000, kHour = 3'600'000, kDay = 86'400'000;

class UsageSummaryTest : public ::testing::Test {
 protected:
  TempDir home_;
  // now_ms always returns kNow and local_time starts at a zero offset; a test may replace either
  // before calling summary().
  Options options_{home_.path().string(), [] { return ms(kNow); }, 2, zone(0)};

  static ClaudeLine at(std::int64_t t, Tokens tokens, std::string id) {
    ClaudeLine l;
    l.timestamp = iso(t);
    l.tokens = tokens;
    l.id = std::move(id);
    return l;
  }
  std::filesystem::path file(const std::string& rel, const std::vector<ClaudeLine>& lines) {
    std::string text;
    for (const auto& l : lines) text += l.text();
    return home_.write(".claude/projects/" + rel, text);
  }
  UsageSummary summary() { return compute_summary(options_); }
  // A missing date records a non-fatal failure and returns an empty static day, so the test's
  // other checks still run.
  const UsageDay& day(const UsageSummary& s, const char* date) {
    for (const auto& d : s.days)
      if (format_day(d.day) == date) return d;
    static UsageDay none;
    ADD_FAILURE() << "no day " << date;
    return none;
  }
};

TEST_F(UsageSummaryTest, NoLogsGiveThirtyZeroDaysEndingToday) {
  OJson j = to_json(summary());
  ASSERT_EQ(j["days"].size(), 30u);
  // The first day is 29 days before 2025-07-04, giving 30 days counted inclusively.
  EXPECT_EQ(j["days"][0].dump(),
            R"({"date":"2025-06-05","input":0,"output":0,"cacheRead":0,"cacheWrite":0})");
  EXPECT_EQ(j["days"][29]["date"], "2025-07-04");
  EXPECT_EQ(j["today"], j["days"][29]);
  EXPECT_EQ(j["sessions5h"].dump(), R"({"input":0,"output":0})");
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"days", "today", "sessions5h"}));
}

TEST_F(UsageSummaryTest, ReadsOnlyFilesModifiedInTheLast31Days) {
  const std::int64_t now = ms(kNow);
  set_mtime(file("p/old.jsonl", {at(now, {1, 0, 0, 0}, "m1")}), now - 32 * kDay);
  set_mtime(file("p/edge.jsonl", {at(now, {10, 0, 0, 0}, "m2")}), now - 31 * kDay);
  set_mtime(file("p/past-edge.jsonl", {at(now, {100, 0, 0, 0}, "m3")}), now - 31 * kDay - 1);
  set_mtime(file("p/recent.jsonl", {at(now, {1000, 0, 0, 0}, "m4")}), now - 30 * kDay);
  // The mtime cutoff is inclusive: files exactly 31 days old (10) and 30 days old (1000) are read,
  // while 31 days plus 1 ms or 32 days old are not, so the total is 10 + 1000 = 1010.
  EXPECT_EQ(summary().today.input, 1010u);
}

TEST_F(UsageSummaryTest, DaysRunFrom29DaysBeforeTodayToToday) {
  const std::int64_t now = ms(kNow);
  file("p/a.jsonl",
       {at(now - 29 * kDay, {1, 0, 0, 0}, "m1"), at(now - 30 * kDay, {2, 0, 0, 0}, "m2"),
        // The key of a line outside the days is not remembered.
        at(now - 30 * kDay, {4, 0, 0, 0}, "m3"), at(now - kDay, {8, 0, 0, 0}, "m3"),
        at(now + kDay, {16, 0, 0, 0}, "m5")});
  UsageSummary s = summary();
  ASSERT_EQ(s.days.size(), 30u);
  EXPECT_EQ(format_day(s.days.front().day), "2025-06-05");
  EXPECT_EQ(s.days.front().input, 1u);
  // m3 was first met at 2025-06-04, outside the days, so its later line on 2025-07-03 still
  // counts.
  EXPECT_EQ(day(s, "2025-07-03").input, 8u);
  std::uint64_t sum = 0;
  for (const auto& d : s.days) sum += d.input;
  // Only 1 and 8 land in the days; the line at now plus one day falls on 2025-07-05 and is
  // dropped.
  EXPECT_EQ(sum, 9u);
}

TEST_F(UsageSummaryTest, FiveHourWindowHoldsInputAndOutputOnly) {
  const std::int64_t now = ms(kNow);
  file("p/a.jsonl", {at(now - 4 * kHour - 59 * kMinute, {1, 2, 300, 400}, "m1"),
                     at(now - 5 * kHour - kMinute, {10, 20, 0, 0}, "m2"),
                     at(now - 5 * kHour, {100, 200, 0, 0}, "m3"),
                     at(now + 11 * kHour, {1000, 2000, 0, 0}, "m4")});
  UsageSummary s = summary();
  EXPECT_EQ(s.window_input, 1101u);
  EXPECT_EQ(s.window_output, 2202u);
  EXPECT_EQ(s.today.input, 1111u);
  EXPECT_EQ(s.today.cache_read, 300u);
  EXPECT_EQ(s.today.cache_write, 400u);
}

TEST_F(UsageSummaryTest, CountsSyntheticLinesAndEachReplyOnce) {
  const std::int64_t now = ms(kNow);
  ClaudeLine synthetic = at(now, {1, 0, 0, 0}, "syn");
  synthetic.model = "<synthetic>";
  ClaudeLine part = at(now, {0, 5, 0, 0}, "reply"), full = part;
  full.tokens.output = 50;
  file("p/a.jsonl", {synthetic, part, full});
  file("p/resumed/b.jsonl", {part, full, synthetic});
  UsageSummary s = summary();
  EXPECT_EQ(s.today.input, 1u);
  EXPECT_EQ(s.today.output, 50u);
  // The synthetic line counts once although both files hold it, and the reply id met four times
  // yields 50 output tokens, not 5 or 55.
  EXPECT_EQ(s.window_output, 50u);
}

TEST_F(UsageSummaryTest, TodayIsTheLocalDateEastOfUtc) {
  options_.local_time = zone(2 * 3600);
  options_.now_ms = [] { return ms("2025-07-04T22:30:00Z"); };  // 00:30 on 5 July there
  file("p/a.jsonl", {at(ms("2025-07-04T22:10:00Z"), {7, 0, 0, 0}, "m1"),
                     at(ms("2025-07-04T21:50:00Z"), {5, 0, 0, 0}, "m2")});
  UsageSummary s = summary();
  EXPECT_EQ(format_day(s.today.day), "2025-07-05");
  EXPECT_EQ(s.today.input, 7u);
  // 21:50Z is 23:50 on 4 July at +2 h; both lines are within five hours of now, so the window
  // input is 7 + 5 = 12.
  EXPECT_EQ(day(s, "2025-07-04").input, 5u);
  EXPECT_EQ(s.window_input, 12u);
}

}  // namespace
}  // namespace corvessa::usage
