/*
 * Checks compute_stats, which reads the Claude and Codex logs under the Options home through a
 * Cache. It produces, per tool, daily sums, per-model totals, a favourite model, session counts,
 * active and span days, the most active day and the longest session. The fixture points Options at
 * a temporary home, with the clock fixed at kNow and a zero UTC offset, and reuses one Cache so
 * that repeated calls show which files are parsed again. Further tests cover replies repeated
 * within and across files, saturating sums, and the usage commands bound on a dispatcher and in
 * the application's core.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "core/core.h"
#include "lib/dispatcher.h"
#include "support/recording_sink.h"

namespace corvessa::usage {
namespace {

using namespace usage::testing;

// Noon UTC, so on_day offsets land at noon and, with zone(0), on whole calendar days.
constexpr const char* kNow = "2025-07-04T12:00:00Z";

class UsageStatsTest : public ::testing::Test {
 protected:
  TempDir home_;
  Cache cache_;
  Options options_{home_.path().string(), [] { return ms(kNow); }, 3, zone(0)};

  std::filesystem::path claude_file(const std::string& rel, const std::vector<ClaudeLine>& lines) {
    std::string text;
    for (const auto& l : lines) text += l.text();
    return home_.write(".claude/projects/" + rel, text);
  }
  UsageStats stats() { return compute_stats(cache_, options_); }
};

// A line of its own reply (a fresh key) on a day relative to kNow, at noon.
ClaudeLine on_day(int offset, Tokens t, std::string model = "claude-x") {
  // The counter is static, so every call across the test binary gets a fresh id. Copies of one
  // returned line share an id on purpose, to stand for the same reply.
  static int n = 0;
  ClaudeLine l;
  // The offset is in days of 86,400,000 ms: -1 gives 2025-07-03T12:00:00Z.
  l.timestamp = iso(ms(kNow) + std::int64_t(offset) * 86'400'000);
  l.id = "msg_" + std::to_string(++n);
  l.model = std::move(model);
  l.tokens = t;
  return l;
}

TEST_F(UsageStatsTest, NoLogsGiveEmptyStatistics) {
  const std::string empty =
      R"({"days":[],"byModel":[],"favoriteModel":null,"totalTokens":0,"sessions":0,)"
      R"("activeDays":0,"spanDays":0,"mostActiveDay":null,"mostActiveDayTokens":0,)"
      R"("longestSessionMs":0})";
  // With no log folders at all, both tools still appear with zero counts and null names.
  EXPECT_EQ(to_json(stats()).dump(), R"({"claude":)" + empty + R"(,"codex":)" + empty + "}");
}

// Totals include cache tokens: claude-x is 1+2+3+4=10, and July 4 sums claude-y 30 and Z-model 1
// to 31. byModel sorts by total, descending. The day's models map is in byte order, so "Z-model"
// comes before "claude-y". a and b share the default session from July 3 12:00 to July 4 12:30,
// which is 88,200,000 ms. Codex input is 5-2=3, giving a total of 3+4+2=9.
TEST_F(UsageStatsTest, AnswersDaysModelsAndSessionsInDeclaredOrder) {
  ClaudeLine a = on_day(-1, {1, 2, 3, 4});
  ClaudeLine b = on_day(0, {10, 20, 0, 0}, "claude-y");
  b.timestamp = "2025-07-04T12:30:00.000Z";
  ClaudeLine c = on_day(0, {1, 0, 0, 0}, "Z-model");
  c.timestamp = "2025-07-04T12:00:00.000Z";
  c.session = "sess-2";
  claude_file("p/a.jsonl", {a, b, c});
  home_.write(".codex/sessions/2025/07/04/r.jsonl",
              codex_turn("gpt-5") + codex_tokens("2025-07-04T09:00:00Z", 7, 5, 2, 4));
  const std::string want =
      R"({"claude":{"days":[)"
      R"({"date":"2025-07-03","input":1,"output":2,"cacheRead":3,"cacheWrite":4,"models":{"claude-x":10}},)"
      R"({"date":"2025-07-04","input":11,"output":20,"cacheRead":0,"cacheWrite":0,"models":{"Z-model":1,"claude-y":30}}],)"
      R"("byModel":[)"
      R"({"model":"claude-y","input":10,"output":20,"cacheRead":0,"cacheWrite":0,"total":30},)"
      R"({"model":"claude-x","input":1,"output":2,"cacheRead":3,"cacheWrite":4,"total":10},)"
      R"({"model":"Z-model","input":1,"output":0,"cacheRead":0,"cacheWrite":0,"total":1}],)"
      R"("favoriteModel":"claude-y","totalTokens":41,"sessions":2,"activeDays":2,"spanDays":2,)"
      R"("mostActiveDay":"2025-07-04","mostActiveDayTokens":31,"longestSessionMs":88200000},)"
      R"("codex":{"days":[{"date":"2025-07-04","input":3,"output":4,"cacheRead":2,"cacheWrite":0,"models":{"gpt-5":9}}],)"
      R"("byModel":[{"model":"gpt-5","input":3,"output":4,"cacheRead":2,"cacheWrite":0,"total":9}],)"
      R"("favoriteModel":"gpt-5","totalTokens":9,"sessions":1,"activeDays":1,"spanDays":1,)"
      R"("mostActiveDay":"2025-07-04","mostActiveDayTokens":9,"longestSessionMs":0}})";
  EXPECT_EQ(to_json(stats()).dump(), want);
}

TEST_F(UsageStatsTest, SecondRequestParsesNothingAndAGrownFileIsParsedAgainAlone) {
  auto a = claude_file("p1/a.jsonl", {on_day(0, {1, 0, 0, 0})});
  claude_file("p2/b.jsonl", {on_day(0, {2, 0, 0, 0})});
  home_.write(".codex/sessions/r.jsonl", codex_tokens(kNow, 1, 4, 0, 0));
  EXPECT_EQ(stats().claude.total_tokens, 3u);
  // Three files give three parses; the unchanged second call below must add none.
  EXPECT_EQ(cache_.parses(), 3u);

  EXPECT_EQ(stats().claude.total_tokens, 3u);
  EXPECT_EQ(cache_.parses(), 3u);

  // Only the grown file is parsed again, so parses rise by one while codex's total stays.
  append(a, on_day(0, {5, 0, 0, 0}).text());
  UsageStats s = stats();
  EXPECT_EQ(s.claude.total_tokens, 8u);
  EXPECT_EQ(s.codex.total_tokens, 4u);
  EXPECT_EQ(cache_.parses(), 4u);

  // Same size, other content and time: parsed again too.
  std::string text = corvessa::testing::read_file(a);
  // "\"input_tokens\":" is 15 characters, so index 15 is the digit 5. Swapping it for 6 keeps the
  // file size, and the total becomes 1+2+6=9.
  text[text.find("\"input_tokens\":5") + 15] = '6';
  home_.write(".claude/projects/p1/a.jsonl", text);
  set_mtime(a, ms("2025-01-01T00:00:00Z"));
  EXPECT_EQ(stats().claude.total_tokens, 9u);
  EXPECT_EQ(cache_.parses(), 5u);

  // Another cache (another process) parses everything.
  Cache other;
  // A fresh Cache shares nothing and parses all three files again.
  EXPECT_EQ(compute_stats(other, options_).claude.total_tokens, 9u);
  EXPECT_EQ(other.parses(), 3u);
}

TEST_F(UsageStatsTest, ALaterLineOfTheSameReplyWithMoreOutputWins) {
  // One reply written as three lines as its content blocks arrive, the usage growing.
  ClaudeLine part = on_day(0, {10, 1, 100, 0});
  ClaudeLine more = part, less = part;
  more.tokens.output = 50;
  less.tokens.output = 20;
  claude_file("p/a.jsonl", {part, more, less});
  CliStats s = stats().claude;
  EXPECT_EQ(s.total_tokens, 160u);
  ASSERT_EQ(s.days.size(), 1u);
  EXPECT_EQ(s.days[0].output, 50u);
}

TEST_F(UsageStatsTest, TheWinnerCountsInItsOwnFileDayAndSession) {
  ClaudeLine early = on_day(-2, {1, 1, 0, 0});
  early.session.reset();  // the session is then the file's stem
  // late copies early's id, so the two are one reply in two files. late wins with output 9 and
  // counts on today, in its own stem's session: a total of 1+9=10, one session and a span of 1.
  ClaudeLine late = early;
  late.timestamp = iso(ms(kNow));
  late.tokens.output = 9;
  claude_file("p/first.jsonl", {early});
  claude_file("p/sub/second.jsonl", {late});
  CliStats s = stats().claude;
  ASSERT_EQ(s.days.size(), 1u);
  EXPECT_EQ(format_day(s.days[0].day), "2025-07-04");
  EXPECT_EQ(s.total_tokens, 10u);
  EXPECT_EQ(s.sessions, 1u);
  EXPECT_EQ(s.span_days, 1u);
}

TEST_F(UsageStatsTest, IdenticalCopiesInTwoFilesCountOnceInTheFirstVisited) {
  // A resumed session repeats the earlier history in a new file. Without a session id each
  // file is its own session: the copy counts with the first file's other line or not at all.
  ClaudeLine shared = on_day(0, {3, 4, 0, 0});
  shared.session.reset();
  ClaudeLine later = on_day(0, {1, 1, 0, 0});
  later.session.reset();
  later.timestamp = iso(ms(kNow) + 3'600'000);
  // shared counts in first.jsonl alongside later, giving 3+4+1+1=9 and one session spanning the
  // hour between them.
  claude_file("p/first.jsonl", {shared, later});  // a folder's files come before its subfolders'
  claude_file("p/resumed/copy.jsonl", {shared});
  CliStats s = stats().claude;
  EXPECT_EQ(s.total_tokens, 9u);
  EXPECT_EQ(s.sessions, 1u);
  EXPECT_EQ(s.longest_session_ms, 3'600'000);

  // Equal totals with different days: the first visited keeps its day.
  TempDir other;
  Options o = options_;
  o.home = other.path().string();
  // Both copies total 4 (2+2 and 4+0). The tie keeps a.jsonl's day, kNow minus 3 days, which is
  // July 1.
  ClaudeLine a = on_day(-3, {2, 2, 0, 0}), b = a;
  b.timestamp = iso(ms(kNow));
  b.tokens = {4, 0, 0, 0};
  other.write(".claude/projects/p/a.jsonl", a.text());
  other.write(".claude/projects/p/sub/b.jsonl", b.text());
  Cache c;
  CliStats t = compute_stats(c, o).claude;
  ASSERT_EQ(t.days.size(), 1u);
  EXPECT_EQ(format_day(t.days[0].day), "2025-07-01");
}

TEST_F(UsageStatsTest, SumsSaturateInsteadOfWrapping) {
  // claude-x's input, UINT64_MAX-1 plus 10, clamps at UINT64_MAX, and every total built on it
  // clamps too, instead of wrapping to a small number.
  claude_file("p/a.jsonl", {on_day(0, {UINT64_MAX - 1, 5, 0, 0}), on_day(0, {10, 0, 0, 0}),
                            on_day(0, {UINT64_MAX, 0, 0, 0}, "claude-y")});
  CliStats s = stats().claude;
  ASSERT_EQ(s.days.size(), 1u);
  EXPECT_EQ(s.days[0].input, UINT64_MAX);
  EXPECT_EQ(s.days[0].output, 5u);
  EXPECT_EQ(s.days[0].total(), UINT64_MAX);
  EXPECT_EQ(s.most_active_day_tokens, UINT64_MAX);
  ASSERT_EQ(s.by_model.size(), 2u);
  EXPECT_EQ(s.by_model[0].total, UINT64_MAX);
  EXPECT_EQ(s.by_model[0].input, UINT64_MAX);
  EXPECT_EQ(s.total_tokens, UINT64_MAX);
}

TEST_F(UsageStatsTest, SpanAndActiveDaysCountFromToday) {
  struct Case {
    std::vector<int> days;  // offsets from today
    std::uint32_t span, active;
  };
  // From these cases, span runs from the earliest day through today, is capped at 365 and is at
  // least 1 for a future-only day. Active days count days no older than -364, plus future days:
  // -364 counts, -365 does not, and {-400,-364,2} gives 2.
  const std::vector<Case> cases = {
      {{0}, 1, 1},
      {{-400}, 365, 0},
      {{1}, 1, 1},
      {{-364}, 365, 1},
      {{-365}, 365, 0},
      {{-10, -3, 0}, 11, 3},
      {{-400, -364, 2}, 365, 2},
  };
  for (const auto& c : cases) {
    TempDir home;
    Options o = options_;
    o.home = home.path().string();
    std::string text;
    for (int d : c.days) text += on_day(d, {1, 0, 0, 0}).text();
    home.write(".claude/projects/p/a.jsonl", text);
    Cache cache;
    CliStats s = compute_stats(cache, o).claude;
    EXPECT_EQ(s.span_days, c.span) << ::testing::PrintToString(c.days);
    EXPECT_EQ(s.active_days, c.active) << ::testing::PrintToString(c.days);
  }
}

TEST_F(UsageStatsTest, MostActiveDayZeroDaysAndSingleRecordSessions) {
  ClaudeLine z = on_day(-5, {0, 0, 0, 0});
  ClaudeLine a = on_day(-4, {5, 0, 0, 0});
  ClaudeLine b = on_day(-2, {2, 3, 0, 0});
  ClaudeLine u = on_day(-1, {1, 0, 0, 0});
  u.model.reset();
  z.session = "s-z";
  a.session = "s-a";
  b.session = "s-b";
  u.session = "s-u";
  claude_file("p/a.jsonl", {z, a, b, u});
  CliStats s = stats().claude;
  // The four days include the zero-token one. a on -4 and b on -2 both total 5, and the earlier,
  // June 30, wins. Every session holds one record, so the longest session is 0. The unset model
  // becomes "unknown" and sorts after claude-x's 10. The span from -5 is 6.
  ASSERT_EQ(s.days.size(), 4u);
  EXPECT_EQ(s.days[0].total(), 0u);                         // a day with only zero tokens is listed
  EXPECT_EQ(format_day(*s.most_active_day), "2025-06-30");  // the earlier of two equal days
  EXPECT_EQ(s.most_active_day_tokens, 5u);
  EXPECT_EQ(s.sessions, 4u);
  EXPECT_EQ(s.longest_session_ms, 0);
  ASSERT_EQ(s.by_model.size(), 2u);
  EXPECT_EQ(s.by_model[1].model, "unknown");
  EXPECT_EQ(s.span_days, 6u);

  // All zero: the first day is still named.
  TempDir home;
  Options o = options_;
  o.home = home.path().string();
  // With every day at zero tokens, the earliest day (-3, July 1) is still named.
  home.write(".claude/projects/p/a.jsonl", on_day(-3, {}).text() + on_day(-1, {}).text());
  Cache c;
  CliStats zero = compute_stats(c, o).claude;
  EXPECT_EQ(format_day(*zero.most_active_day), "2025-07-01");
  EXPECT_EQ(zero.most_active_day_tokens, 0u);
}

TEST_F(UsageStatsTest, CodexSessionsAreFiles) {
  // Each Codex file is one session. a.jsonl spans 09:00 to 10:00, which is 3,600,000 ms. With no
  // turn line, every record uses the model "codex".
  home_.write(".codex/sessions/a.jsonl", codex_tokens("2025-07-04T09:00:00Z", 1, 1, 0, 0) +
                                             codex_tokens("2025-07-04T10:00:00Z", 2, 1, 0, 0));
  home_.write(".codex/sessions/b/b.jsonl", codex_tokens("2025-07-04T09:00:00Z", 1, 1, 0, 0));
  CliStats s = stats().codex;
  EXPECT_EQ(s.sessions, 2u);
  EXPECT_EQ(s.longest_session_ms, 3'600'000);
  EXPECT_EQ(s.favorite_model, "codex");
}

TEST(UsageCommands, AnswerThroughTheDispatcherOnThePool) {
  TempHome home;
  home.dir().write(".claude/projects/p/a.jsonl", on_day(0, {1, 2, 3, 4}).text());
  TaskPool pool;
  Dispatcher d(pool);
  Cache cache;
  // The fourth Options value is 0 here, unlike 3 in the fixture, and the stats still answer.
  bind_commands(d, cache, Options{home.path().string(), [] { return ms(kNow); }, 0, zone(0)});
  EXPECT_EQ(d.mode_of("usage_stats"), Mode::AsyncPool);
  Invocation inv;
  inv.name = "usage_stats";
  Reply r = d.call(inv);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["claude"]["totalTokens"], 10);
  EXPECT_EQ(r.value["codex"]["days"], OJson::array());
  inv.name = "usage_summary";
  r = d.call(inv);
  ASSERT_TRUE(r.ok) << r.error();
  // The summary's today entry carries the cache write count of 4, while sessions5h holds only
  // input and output.
  EXPECT_EQ(r.value["today"]["cacheWrite"], 4);
  EXPECT_EQ(r.value["sessions5h"], (OJson{{"input", 1}, {"output", 2}}));

  // The application's core binds both.
  corvessa::testing::RecordingSink sink;
  Host host;
  // A Core built on the same home must also answer usage_summary through its own dispatcher.
  Core core(sink, host, home.env());
  EXPECT_TRUE(core.dispatcher().call(inv).ok);
}

}  // namespace
}  // namespace corvessa::usage
