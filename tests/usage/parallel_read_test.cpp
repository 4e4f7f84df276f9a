// Large files are read in pieces on several threads; the joined pieces must give exactly the
// records of one front-to-back read, wherever the pieces are cut.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "usage/internal.h"

namespace corvessa::usage {
namespace {

using namespace usage::testing;

// Flattens each record into one string of model, session, key ("-" when absent), timestamp, the
// four token counts and the formatted day. Two reads then compare with one vector equality that
// also checks order, and a mismatch prints readable lines.
std::vector<std::string> describe(const RecordList& l) {
  std::vector<std::string> out;
  for (const Rec& r : l.records) {
    auto key = l.key(r);
    out.push_back(std::string(l.model(r)) + "|" + std::string(l.session(r)) + "|" +
                  (key ? std::string(*key) : "-") + "|" + std::to_string(r.timestamp) + "|" +
                  std::to_string(r.input) + "," + std::to_string(r.output) + "," +
                  std::to_string(r.cache_read) + "," + std::to_string(r.cache_write) + "|" +
                  format_day(r.day));
  }
  return out;
}

// Appending kToTheEnd makes the last piece run to the file's end, and each piece starts where the
// previous cut ended. For example, cuts {10} give [0,10) and [10,end), and cuts {a,b} give [0,a),
// [a,b) and [b,end). All pieces share one Scratch, and join_pieces merges them in order.
RecordList in_pieces(LogKind kind, const std::string& path, std::vector<std::uint64_t> cuts) {
  Scratch scratch;
  std::vector<PieceResult> pieces;
  std::uint64_t start = 0;
  cuts.push_back(kToTheEnd);
  for (std::uint64_t cut : cuts) {
    pieces.push_back(parse_piece(kind, path, start, cut, scratch));
    start = cut;
  }
  return join_pieces(kind, path, pieces);
}

// Six assistant lines, each followed by a user line with no tokens. The ids run msg_0..msg_3 and
// then repeat msg_0 and msg_1, so the join must keep duplicates that land in different pieces
// exactly as a single read does.
std::string claude_content() {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    ClaudeLine l;
    l.id = "msg_" + std::to_string(i % 4);  // later lines repeat earlier keys
    // Odd lines carry sessions s1, s3 and s5; even lines carry none, so the fallback session is
    // exercised too.
    l.session = i % 2 ? std::optional<std::string>("s" + std::to_string(i)) : std::nullopt;
    l.model = i == 3 ? "claude-y" : "claude-x";
    l.tokens = {std::uint64_t(i), 1, 2, 3};
    text += l.text();
    text += R"({"type":"user","message":{"content":"no tokens here"}})"
            "\n";
  }
  return text;
}

// Mixes a repeated total (10 twice), model switches through turn lines, a line without a total,
// and growing totals. A cut between them tests that the running total and the current model carry
// correctly into the next piece.
std::string codex_content() {
  const std::string t = "2025-07-04T10:00:00.000Z";
  return codex_tokens(t, 10, 5, 1, 1) + codex_turn("gpt-5") + codex_tokens(t, 10, 5, 1, 1) +
         codex_tokens(t, 20, 6, 2, 2) + codex_turn("gpt-5-codex") + codex_tokens(t, 20, 7, 3, 3) +
         codex_tokens(t, std::nullopt, 8, 0, 4) + codex_tokens(t, 30, 9, 0, 5);
}

TEST(Pieces, EveryCutGivesTheRecordsOfOneRead) {
  TempDir dir;
  for (LogKind kind : {LogKind::Claude, LogKind::ClaudeSummary, LogKind::Codex}) {
    const std::string content = kind == LogKind::Codex ? codex_content() : claude_content();
    const std::string path = dir.write("s.jsonl", content).string();
    const auto whole = describe(parse_log_file(kind, path));
    // Without at least one record, the equality checks below would pass trivially.
    ASSERT_FALSE(whole.empty());
    // Cuts run from 0 (an empty first piece) through every byte up to one past the end, so the
    // second piece is also empty or starts beyond the file.
    for (std::uint64_t cut = 0; cut <= content.size() + 1; ++cut)
      ASSERT_EQ(describe(in_pieces(kind, path, {cut})), whole)
          << "kind " << static_cast<int>(kind) << " cut at " << cut;
    // Pairs step by 97 and 131 to spread three-piece cuts over the file. Because b starts at a,
    // the middle piece may be empty.
    for (std::uint64_t a = 1; a < content.size(); a += 97)
      for (std::uint64_t b = a; b < content.size(); b += 131)
        ASSERT_EQ(describe(in_pieces(kind, path, {a, b})), whole) << a << " " << b;
  }
}

// The first "msg_1" is in the third line. The two bytes go five characters into that line, so a
// whole read keeps only the msg_0 record before it. Every seventh cut must stop at the same place,
// even when the bad line falls in a later piece.
TEST(Pieces, InvalidUtf8InAPieceEndsTheFileThere) {
  TempDir dir;
  std::string content = claude_content();
  const std::size_t third = content.find("msg_1");
  const std::size_t line = content.rfind('\n', third) + 1;
  content.insert(line + 5, "\xc0\xaf");
  const std::string path = dir.write("s.jsonl", content).string();
  const auto whole = describe(parse_log_file(LogKind::Claude, path));
  ASSERT_EQ(whole.size(), 1u);
  for (std::uint64_t cut = 0; cut <= content.size(); cut += 7)
    ASSERT_EQ(describe(in_pieces(LogKind::Claude, path, {cut})), whole) << cut;
}

TEST(Pieces, APieceWithNoLineOfItsOwnGivesNothing) {
  TempDir dir;
  ClaudeLine l;
  const std::string text = l.text();
  const std::string path = dir.write("s.jsonl", text).string();
  Scratch scratch;
  // Both cuts fall inside the one line: the middle piece owns no line.
  EXPECT_TRUE(parse_piece(LogKind::Claude, path, 10, 20, scratch).list.records.empty());
  // The piece starting at offset 0 owns the line that starts there and yields its record even
  // though its cut at 10 falls mid-line.
  EXPECT_EQ(parse_piece(LogKind::Claude, path, 0, 10, scratch).list.records.size(), 1u);
  EXPECT_TRUE(parse_piece(LogKind::Claude, path, 20, kToTheEnd, scratch).list.records.empty());
}

// Each loop turn adds one assistant record with a distinct id plus one user filler line of about
// 930 bytes. Every 4000th record also carries a 1 MiB string, so some lines straddle piece
// boundaries.
TEST(Pieces, ALargeFileIsReadInPiecesOnSeveralThreads) {
  TempHome home;
  // About 40 MiB, more than one piece: small lines, some of 1 MiB, the codex-style repeats.
  std::string text;
  const std::string filler =
      R"({"type":"user","message":{"content":")" + std::string(900, 'z') + "\"}}\n";
  int n = 0;
  // 40 << 20 is 41,943,040 bytes.
  while (text.size() < (std::size_t(40) << 20)) {
    ClaudeLine l;
    l.id = "msg_" + std::to_string(n);
    l.tokens = {std::uint64_t(n), 1, 0, 0};
    std::string line = l.text();
    if (n % 4000 == 0)
      line.insert(line.find("\"content\":[") + 11, "\"" + std::string(1 << 20, 'y') + "\"");
    text += line;
    text += filler;
    ++n;
  }
  const std::string root = (home / ".claude/projects").string();
  const std::string path = home.dir().write(".claude/projects/p/big.jsonl", text).string();
  Cache cache;
  // load_records is given 4 as its last argument, and the result must match a single front-to-back
  // read below in count, content and order.
  auto lists = load_records(root, LogKind::Claude, cache, 4);
  ASSERT_EQ(lists.size(), 1u);
  // Only the assistant lines produce records, one each because the ids differ, so the count equals
  // n.
  EXPECT_EQ(lists[0]->records.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(describe(*lists[0]), describe(parse_log_file(LogKind::Claude, path)));
}

}  // namespace
}  // namespace corvessa::usage
