/*
 * Checks parsing: RFC 3339 text to epoch milliseconds, instants to local calendar days under fixed
 * and changing UTC offsets, day formatting, and reading Claude Code and Codex CLI JSONL files into
 * record lists. The table tests write each case to a fresh temporary file, parse it, and compare
 * model, session, dedup key and the four token counts read back through the list's accessors. The
 * Claude cases decide which field faults drop a line, fall back to a default or zero a count. The
 * Codex cases decide how the running total, the current model and the session carry from line to
 * line within one file.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "usage/internal.h"

namespace corvessa::usage {
namespace {

using namespace usage::testing;

// Fractions beyond milliseconds are truncated, not rounded: .1239999 gives 123. An offset is
// subtracted: 14:30:15+02:00 and 07:00:15-05:30 both become 12:30:15Z. Lower-case t and z are
// accepted, and times before 1970 give negative values (-500). Rejected inputs include an
// impossible date, month 13, hour 24, a missing zone, an empty fraction, missing seconds, a date
// alone, trailing space and an offset without a colon.
TEST(Rfc3339, AcceptsDateTimesWithOffsetsAndDropsSubMilliseconds) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-07-04T12:30:15.123Z", 1751632215123},
      {"2025-07-04T12:30:15.1239999Z", 1751632215123},
      {"2025-07-04T12:30:15.5Z", 1751632215500},
      {"2025-07-04T14:30:15+02:00", 1751632215000},
      {"2025-07-04T07:00:15-05:30", 1751632215000},
      {"2025-07-04t12:30:15z", 1751632215000},
      {"1969-12-31T23:59:59.500Z", -500},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-07-04T24:00:00Z", std::nullopt},
      {"2025-07-04T12:30:15", std::nullopt},
      {"2025-07-04T12:30:15.Z", std::nullopt},
      {"2025-07-04T12:30Z", std::nullopt},
      {"2025-07-04", std::nullopt},
      {"2025-07-04T12:30:15Z ", std::nullopt},
      {"2025-07-04T12:30:15+0200", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_ms(c.text), c.ms) << c.text;
}

TEST(LocalDay, FollowsTheZoneEastOfUtc) {
  // A fixed offset of +2 h: 23:30Z becomes 01:30 local on the next day, while 21:59:59.999Z is the
  // last millisecond of the earlier local day.
  const LocalTime eet = zone(2 * 3600);
  EXPECT_EQ(format_day(local_day(ms("2025-03-31T23:30:00Z"), eet)), "2025-04-01");
  EXPECT_EQ(format_day(local_day(ms("2025-03-31T21:59:59.999Z"), eet)), "2025-03-31");
}

TEST(LocalDay, RememberedDaysAgreeWithTheCalendarAcrossOffsetChanges) {
  // Zones with summer time: one moving at 01:00 UTC, one with a 30-minute summer shift, one
  // whose clocks jump at local midnight (the day starts at 01:00, and later 23:00 comes
  // twice), and one at a 45-minute offset without summer time.
  const auto at = [](const char* t) { return ms(t) / 1000; };
  const std::vector<std::pair<const char*, LocalTime>> zones = {
      {"central europe", zone(3600, 7200,
                              {at("2015-03-29T01:00:00Z"), at("2015-10-25T01:00:00Z"),
                               at("2016-03-27T01:00:00Z"), at("2016-10-30T01:00:00Z")})},
      {"half-hour summer", zone(37800, 39600,
                                {at("2015-10-03T15:30:00Z"), at("2016-04-02T15:00:00Z"),
                                 at("2016-10-01T15:30:00Z")})},
      {"midnight jumps", zone(-3 * 3600, -2 * 3600,
                              {at("2015-10-18T03:00:00Z"), at("2016-02-21T02:00:00Z"),
                               at("2016-10-16T03:00:00Z")})},
      {"quarter offset", zone(5 * 3600 + 45 * 60)},
      {"the system's own", LocalTime(system_local_time)},
  };
  for (const auto& [name, local] : zones) {
    // LocalDays wraps the zone and must agree at every sample with a direct calendar conversion
    // through the same LocalTime.
    LocalDays days(&local);
    const std::int64_t from = ms("2015-06-01T00:00:00Z"), to = ms("2017-01-02T00:00:00Z");
    // A step of 7 minutes plus 13 ms shifts the sample phase each time. Across the roughly 19
    // months this gives about 120,000 samples that cross every switch instant and local midnight
    // in the lists.
    for (std::int64_t t = from; t < to; t += 7 * 60 * 1000 + 13) {
      struct tm tm {};
      ASSERT_TRUE(local(t / 1000, tm));
      // struct tm counts years from 1900 and months from 0, hence the +1900 and +1 before
      // days_from_civil.
      Day want = days_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
      ASSERT_EQ(days.day_of(t), want) << name << " at " << iso(t);
    }
  }
}

TEST(DayFormat, WritesYearMonthDay) {
  // Days count from 1970-01-01, so 0 is that date and -1 the day before; the day after 2024-02-29
  // is March 1.
  EXPECT_EQ(format_day(0), "1970-01-01");
  EXPECT_EQ(format_day(days_from_civil(2025, 7, 4)), "2025-07-04");
  EXPECT_EQ(format_day(days_from_civil(2024, 2, 29) + 1), "2024-03-01");
  EXPECT_EQ(format_day(-1), "1969-12-31");
}

// ---------------------------------------------------------------------------
// Claude Code lines

struct Got {
  std::string model, session;
  std::optional<std::string> key;
  std::uint64_t input, output, cache_read, cache_write;
};

// Builds owned std::string values from the list's accessors so each Got stands alone. A null key
// stays nullopt.
std::vector<Got> records_of(const RecordList& l) {
  std::vector<Got> out;
  for (const Rec& r : l.records) {
    auto key = l.key(r);
    out.push_back(Got{std::string(l.model(r)), std::string(l.session(r)),
                      key ? std::optional<std::string>(std::string(*key)) : std::nullopt, r.input,
                      r.output, r.cache_read, r.cache_write});
  }
  return out;
}

// A line with the given members spliced into a complete assistant line.
std::string claude(const std::string& top, const std::string& message, const std::string& usage) {
  // top members follow the timestamp, message members follow the role, and usage members fill the
  // usage object. The three closing braces end usage, message and the line.
  return R"({"type":"assistant","timestamp":"2025-07-04T10:00:00.000Z")" + top +
         R"(,"message":{"role":"assistant")" + message + R"(,"usage":{)" + usage + "}}}";
}

TEST(ClaudeLines, Table) {
  const std::string keys = R"(,"requestId":"req_1","sessionId":"s1")";
  const std::string msg = R"(,"model":"claude-x","id":"msg_1")";
  const std::string tok =
      R"("input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,"cache_creation_input_tokens":4)";
  // A nullopt want means the line must yield no record at all.
  struct Case {
    const char* name;
    std::string line;
    std::optional<Got> want;
  };
  // The key joins message id and request id as "id:request", leaving a side empty when it is
  // missing ("msg_1:", ":req_1"). When neither is a string there is no key. The model
  // "<synthetic>" drops the line, while a missing or non-string model becomes "unknown". A missing
  // sessionId falls back to the file's stem, "abc". A negative, fractional, exponent or string
  // count reads as 0, and so does a value past UINT64_MAX, while UINT64_MAX itself is kept.
  const std::vector<Case> cases = {
      {"full", claude(keys, msg, tok), Got{"claude-x", "s1", "msg_1:req_1", 1, 2, 3, 4}},
      {"synthetic model", claude(keys, R"(,"model":"<synthetic>","id":"m")", tok), std::nullopt},
      {"missing model", claude(keys, R"(,"id":"msg_1")", tok),
       Got{"unknown", "s1", "msg_1:req_1", 1, 2, 3, 4}},
      {"model not a string", claude(keys, R"(,"model":7,"id":"msg_1")", tok),
       Got{"unknown", "s1", "msg_1:req_1", 1, 2, 3, 4}},
      {"id only", claude(R"(,"sessionId":"s1")", msg, tok),
       Got{"claude-x", "s1", "msg_1:", 1, 2, 3, 4}},
      {"request only", claude(keys, R"(,"model":"claude-x")", tok),
       Got{"claude-x", "s1", ":req_1", 1, 2, 3, 4}},
      {"neither id", claude(R"(,"sessionId":"s1","requestId":5)", R"(,"model":"claude-x")", tok),
       Got{"claude-x", "s1", std::nullopt, 1, 2, 3, 4}},
      {"missing session id", claude(R"(,"requestId":"req_1")", msg, tok),
       Got{"claude-x", "abc", "msg_1:req_1", 1, 2, 3, 4}},
      {"tokens missing", claude(keys, msg, ""), Got{"claude-x", "s1", "msg_1:req_1", 0, 0, 0, 0}},
      {"negative and fractional",
       claude(
           keys, msg,
           R"("input_tokens":-5,"output_tokens":12.5,"cache_read_input_tokens":1e3,"cache_creation_input_tokens":"4")"),
       Got{"claude-x", "s1", "msg_1:req_1", 0, 0, 0, 0}},
      {"largest and too large",
       claude(keys, msg,
              R"("input_tokens":18446744073709551615,"output_tokens":99999999999999999999999)"),
       Got{"claude-x", "s1", "msg_1:req_1", UINT64_MAX, 0, 0, 0}},
      {"usage not an object", R"({"timestamp":"2025-07-04T10:00:00Z","message":{"usage":5}})",
       std::nullopt},
      {"message not an object", R"({"timestamp":"2025-07-04T10:00:00Z","message":"usage"})",
       std::nullopt},
      {"usage outside the message",
       R"({"timestamp":"2025-07-04T10:00:00Z","usage":{},"message":{}})", std::nullopt},
      {"no timestamp", R"({"message":{"usage":{"input_tokens":1}}})", std::nullopt},
      {"timestamp not RFC 3339",
       R"({"timestamp":"2025-07-04 10:00","message":{"usage":{"input_tokens":1}}})", std::nullopt},
      {"not an object", R"(["usage"])", std::nullopt},
      {"trailing text", claude(keys, msg, tok) + " x", std::nullopt},
      {"two values", claude(keys, msg, tok) + "{}", std::nullopt},
      {"trailing white space", claude(keys, msg, tok) + " \t\r",
       Got{"claude-x", "s1", "msg_1:req_1", 1, 2, 3, 4}},
      {"not JSON", R"({"message":{"usage":{)", std::nullopt},
      {"no usage key", R"({"timestamp":"2025-07-04T10:00:00Z","message":{"Usage":{}}})",
       std::nullopt},
  };
  // Lines are dropped when usage is not an object inside a message object, the timestamp is
  // missing or not RFC 3339, the top level is not an object, text or a second value follows, the
  // text is not JSON, or the key differs in case. Trailing white space is allowed.
  for (const auto& c : cases) {
    TempDir dir;
    // Each line ends in "\r\n" inside abc.jsonl, so CRLF endings must parse and the session
    // fallback is "abc".
    auto path = dir.write("abc.jsonl", c.line + "\r\n");
    auto got = records_of(parse_claude_file(path.string()));
    if (!c.want) {
      EXPECT_TRUE(got.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.name;
    const Got& g = got[0];
    const Got& w = *c.want;
    EXPECT_EQ(g.model, w.model) << c.name;
    EXPECT_EQ(g.session, w.session) << c.name;
    EXPECT_EQ(g.key, w.key) << c.name;
    EXPECT_EQ(std::vector({g.input, g.output, g.cache_read, g.cache_write}),
              std::vector({w.input, w.output, w.cache_read, w.cache_write}))
        << c.name;
  }
}

TEST(ClaudeLines, TimestampAndLocalDayOfTheRecord) {
  TempDir dir;
  ClaudeLine line;
  line.timestamp = "2025-03-31T23:30:00.123456Z";
  // The microseconds truncate to .123, and at +2 h the instant falls on the next local day.
  auto l = parse_log_file(LogKind::Claude, dir.write("a.jsonl", line.text()).string(), zone(2 * 3600));
  ASSERT_EQ(l.records.size(), 1u);
  EXPECT_EQ(l.records[0].timestamp, ms("2025-03-31T23:30:00.123Z"));
  EXPECT_EQ(format_day(l.records[0].day), "2025-04-01");
}

TEST(ClaudeLines, InvalidUtf8EndsTheFile) {
  TempDir dir;
  ClaudeLine a, b, c;
  b.id = "msg_2";
  c.id = "msg_3";
  std::string bad = c.text();
  bad.insert(bad.find("assistant"), "\xff\xfe");
  // Also a line that is no record at all but is not UTF-8: it still ends the file.
  std::string junk = "plain \xc3\x28 text\n";
  // Reading stops at the bad line, so the valid a after it is lost: a and b make 2 records. This
  // count says nothing about deduplication.
  auto l = parse_claude_file(dir.write("a.jsonl", a.text() + b.text() + bad + a.text()).string());
  EXPECT_EQ(l.records.size(), 2u);
  // The junk line holds no record but still stops the read, so only a counts.
  auto l2 = parse_claude_file(dir.write("b.jsonl", a.text() + junk + b.text()).string());
  EXPECT_EQ(l2.records.size(), 1u);
  // A line with the usage key that is neither UTF-8 nor complete JSON ends the file as well.
  std::string broken = "{\"usage\": \"\xff\xfe\n";
  auto l3 = parse_claude_file(dir.write("c.jsonl", a.text() + broken + b.text()).string());
  EXPECT_EQ(l3.records.size(), 1u);
}

// want tallies 6000 small records, the 3 MiB line (3 << 20 bytes), 10 more lines and the final
// unterminated one, giving 6012. The default lines share one id, yet each counts, so this parser
// keeps duplicates.
TEST(ClaudeLines, ReadsLinesAcrossBlocksAndLinesLargerThanABlock) {
  TempDir dir;
  std::string content;
  std::size_t want = 0;
  // Many small lines (the block edges fall inside lines), then a line of 3 MiB, then more.
  for (int i = 0; i < 6000; ++i) {
    ClaudeLine l;
    l.id = "msg_" + std::to_string(i);
    l.tokens.output = static_cast<std::uint64_t>(i);
    content += l.text();
    content += R"({"type":"user","message":{"content":")" + std::string(300, 'x') + "\"}}\n";
    ++want;
  }
  std::string big = ClaudeLine{}.text();
  big.insert(big.find("\"content\":[") + 11, "\"" + std::string(3 << 20, 'y') + "\"");
  content += big;
  ++want;
  for (int i = 0; i < 10; ++i) content += ClaudeLine{}.text();
  want += 10;
  content += ClaudeLine{}.text();  // the last line without a newline
  // pop_back removes the newline that ends text(), so the final record must still be read at end
  // of file.
  content.pop_back();
  ++want;
  auto l = parse_claude_file(dir.write("a.jsonl", content).string());
  ASSERT_EQ(l.records.size(), want);
  // Record 5999 carrying output 5999 checks that order survives the block edges.
  EXPECT_EQ(l.records[5999].output, 5999u);
}

TEST(ClaudeLines, UnreadableFileGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(parse_claude_file((dir / "missing.jsonl").string()).records.empty());
  // A missing path and a directory path both yield an empty list rather than an error.
  EXPECT_TRUE(parse_claude_file(dir.path().string()).records.empty());
}

// ---------------------------------------------------------------------------
// Codex CLI lines

TEST(CodexLines, Table) {
  // The cases read codex_tokens as timestamp, total, input, cached and output. Input counts the
  // cached tokens, so 100 input with 30 cached gives 70 input and 30 cache_read, and 150 cached
  // above 100 input gives input 0. Without a turn line the model is "codex".
  const std::string t = "2025-07-04T10:00:00.000Z";
  struct Case {
    const char* name;
    std::string content;
    std::vector<Got> want;  // model and tokens; the session is the file's path
  };
  // An event whose total equals the last one seen is skipped: totals 10, 10, 20 give two records.
  // A null info keeps the old total. An event without a total always counts. An event dropped for
  // a bad timestamp still sets the total, so 10 is then skipped and 11 counts. A non-object total
  // counts as 0, so the later total 0 is skipped. Only event_msg lines whose payload type is
  // token_count count.
  const std::vector<Case> cases = {
      {"no turn context",
       codex_tokens(t, 10, 100, 30, 5),
       {{"codex", "", std::nullopt, 70, 5, 30, 0}}},
      {"cached above input",
       codex_tokens(t, 10, 100, 150, 5),
       {{"codex", "", std::nullopt, 0, 5, 150, 0}}},
      {"repeated total skipped",
       codex_tokens(t, 10, 1, 0, 1) + codex_tokens(t, 10, 1, 0, 1) + codex_tokens(t, 20, 2, 0, 2),
       {{"codex", "", std::nullopt, 1, 1, 0, 0}, {"codex", "", std::nullopt, 2, 2, 0, 0}}},
      {"null info leaves the last total",
       codex_tokens(t, 10, 1, 0, 1) +
           R"({"timestamp":"2025-07-04T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":null}})"
           "\n" +
           codex_tokens(t, 10, 9, 0, 9),
       {{"codex", "", std::nullopt, 1, 1, 0, 0}}},
      {"empty info is no event",
       codex_tokens(t, 10, 1, 0, 1) +
           R"({"timestamp":"2025-07-04T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{}}})"
           "\n",
       {{"codex", "", std::nullopt, 1, 1, 0, 0}}},
      {"without total every event counts",
       codex_tokens(t, std::nullopt, 1, 0, 1) + codex_tokens(t, std::nullopt, 1, 0, 1),
       {{"codex", "", std::nullopt, 1, 1, 0, 0}, {"codex", "", std::nullopt, 1, 1, 0, 0}}},
      {"a skipped event still sets the total",
       R"({"type":"event_msg","timestamp":"bad","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":10},"last_token_usage":{}}}})"
       "\n" +
           codex_tokens(t, 10, 1, 0, 1) + codex_tokens(t, 11, 2, 0, 2),
       {{"codex", "", std::nullopt, 2, 2, 0, 0}}},
      {"total not an object counts as 0",
       R"({"type":"event_msg","timestamp":"2025-07-04T10:00:00Z","payload":{"type":"token_count","info":{"total_token_usage":5,"last_token_usage":{}}}})"
       "\n" +
           codex_tokens(t, 0, 1, 0, 1),
       {{"codex", "", std::nullopt, 0, 0, 0, 0}}},
      {"turn context changes later lines",
       codex_tokens(t, 1, 1, 0, 1) + codex_turn("gpt-5-codex") + codex_tokens(t, 2, 2, 0, 2),
       {{"codex", "", std::nullopt, 1, 1, 0, 0}, {"gpt-5-codex", "", std::nullopt, 2, 2, 0, 0}}},
      {"other payload types",
       R"({"timestamp":"2025-07-04T10:00:00Z","type":"response_item","payload":{"type":"token_count","info":{"last_token_usage":{}}}})"
       "\n"
       R"({"timestamp":"2025-07-04T10:00:00Z","type":"event_msg","payload":{"type":"agent_message","info":{"last_token_usage":{}}},"note":"token_count"})"
       "\n",
       {}},
      {"invalid UTF-8 ends the file",
       codex_tokens(t, 1, 1, 0, 1) + codex_tokens(t, 2, 2, 0, 2) + "\x80" +
           codex_tokens(t, 3, 3, 0, 3),
       {{"codex", "", std::nullopt, 1, 1, 0, 0}, {"codex", "", std::nullopt, 2, 2, 0, 0}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto path = dir.write("rollout.jsonl", c.content);
    auto l = parse_codex_file(path.string());
    auto got = records_of(l);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].model, c.want[i].model) << c.name;
      // Codex records always take the file's path as their session and never carry a key.
      EXPECT_EQ(got[i].session, path.string()) << c.name;
      EXPECT_FALSE(got[i].key) << c.name;
      EXPECT_EQ(std::vector({got[i].input, got[i].output, got[i].cache_read, got[i].cache_write}),
                std::vector({c.want[i].input, c.want[i].output, c.want[i].cache_read,
                             c.want[i].cache_write}))
          << c.name;
    }
  }
}

TEST(CodexLines, LocalDayEastOfUtc) {
  TempDir dir;
  auto l = parse_log_file(
      LogKind::Codex, dir.write("r.jsonl", codex_tokens("2025-03-31T23:30:00Z", 5, 5, 0, 0)).string(),
      zone(2 * 3600));
  ASSERT_EQ(l.records.size(), 1u);
  EXPECT_EQ(format_day(l.records[0].day), "2025-04-01");
}

}  // namespace
}  // namespace corvessa::usage
