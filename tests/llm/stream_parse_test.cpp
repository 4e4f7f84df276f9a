/*
 * Tests for the stream helpers. StreamJsonParser turns each line of the claude CLI's stream-json
 * output into Pieces, which are text, a reset or a tool label, and keeps the final result text and
 * any error. tool_label, LineSplitter, sanitize_id, map_effort and describe_exit are checked on
 * their own with fixed inputs and outputs.
 */
#include "llm/stream_parse.h"

#include <gtest/gtest.h>

namespace corvessa::llm {
namespace {

// Each helper sets exactly one of the Piece members: the text, the reset flag or the tool label.
Piece text(std::string t) {
  return Piece{std::move(t), false, std::nullopt};
}
Piece reset() {
  return Piece{std::nullopt, true, std::nullopt};
}
Piece tool(std::string t) {
  return Piece{std::nullopt, false, std::move(t)};
}

// parent and t are spliced in raw, not escaped. Callers pass "null" or an already quoted JSON
// string, and text without quotes or backslashes.
std::string delta(const std::string& t, const std::string& parent = "null") {
  return R"({"type":"stream_event","parent_tool_use_id":)" + parent +
         R"(,"event":{"type":"content_block_delta","delta":{"type":"text_delta","text":")" + t +
         R"("}}})";
}
// content must already be a JSON array of content blocks.
std::string assistant(const std::string& content, const std::string& parent = "null") {
  return R"({"type":"assistant","parent_tool_use_id":)" + parent + R"(,"message":{"content":)" +
         content + "}}";
}
const std::string kMessageStart = R"({"type":"stream_event","event":{"type":"message_start"}})";

TEST(StreamJson, PiecesFromEvents) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Piece> pieces;
    std::optional<std::string> final_text, error;
  };
  // 200 characters, so the cut of tool details to 80 characters shows.
  const std::string long_cmd(200, 'x');
  // A message_start gives a reset, and text deltas are emitted as they come. An assistant message
  // repeats its text only when no delta has been seen since the last message_start. Events with a
  // non-null parent_tool_use_id are skipped, except a result. A tool label is the name or "tool"
  // followed by a string detail, with file_path preferred over path. An error result without text
  // reports "claude reported an error". A later result without text clears the final text.
  const std::vector<Case> cases = {
      {"deltas then the same text once",
       {kMessageStart, delta("Hel"), delta("lo"), assistant(R"([{"type":"text","text":"Hello"}])"),
        R"({"type":"result","result":"Hello"})"},
       {reset(), text("Hel"), text("lo")},
       "Hello",
       std::nullopt},
      {"assistant text without partial messages",
       {assistant(R"([{"type":"text","text":"A"},{"type":"text","text":"B"}])")},
       {text("A"), text("B")},
       std::nullopt,
       std::nullopt},
      {"message_start clears the delta flag",
       {delta("one"), assistant(R"([{"type":"text","text":"one"}])"), kMessageStart,
        assistant(R"([{"type":"text","text":"two"}])")},
       {text("one"), reset(), text("two")},
       std::nullopt,
       std::nullopt},
      {"sub-agent events are skipped, their result is handled",
       {delta("sub", "\"toolu_1\""), assistant(R"([{"type":"text","text":"sub"}])", "\"toolu_1\""),
        R"({"type":"stream_event","parent_tool_use_id":"t","event":{"type":"message_start"}})",
        R"({"type":"result","parent_tool_use_id":"t","result":"sub done"})"},
       {},
       "sub done",
       std::nullopt},
      {"tool labels",
       {assistant(
           R"([{"type":"tool_use","name":"Bash","input":{"command":"git log -3"}},)"
           R"({"type":"tool_use","name":"Read","input":{"path":"a.txt","file_path":"b.txt"}},)"
           R"({"type":"tool_use","name":"Glob","input":{"limit":3}},)"
           R"({"type":"tool_use","input":{"query":"q"}},)"
           R"({"type":"tool_use","name":"Grep","input":{"pattern":""}},)"
           R"({"type":"tool_use","name":"Bash","input":{"command":")" +
           long_cmd + R"("}}])")},
       {tool("Bash git log -3"), tool("Read b.txt"), tool("Glob"), tool("tool q"), tool("Grep"),
        tool("Bash " + long_cmd.substr(0, 80))},
       std::nullopt,
       std::nullopt},
      {"is_error with and without a result text",
       {R"({"type":"result","is_error":true,"result":"rate limited"})"},
       {},
       std::nullopt,
       "rate limited"},
      {"is_error without a text",
       {R"({"type":"result","is_error":true})"},
       {},
       std::nullopt,
       "claude reported an error"},
      {"a result without text clears the final text",
       {R"({"type":"result","result":"first"})", R"({"type":"result","is_error":false})"},
       {},
       std::nullopt,
       std::nullopt},
      {"noise is skipped",
       {"", "not json", "[1,2]", "{}", R"({"type":5})", R"({"type":"system","subtype":"init"})",
        R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}}})",
        "  " + delta("padded") + "\r"},
       {text("padded")},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    StreamJsonParser p;
    std::vector<Piece> got;
    for (const auto& line : c.lines)
      for (auto& piece : p.line(line)) got.push_back(piece);
    // Sizes are checked first. The loop then stops at the shorter vector, so a count mismatch
    // still reports item differences without reading past either vector.
    EXPECT_EQ(got.size(), c.pieces.size()) << c.name;
    for (std::size_t i = 0; i < std::min(got.size(), c.pieces.size()); ++i)
      EXPECT_EQ(got[i].to_json().dump(), c.pieces[i].to_json().dump()) << c.name << " #" << i;
    EXPECT_EQ(p.final_text(), c.final_text) << c.name;
    EXPECT_EQ(p.error(), c.error) << c.name;
  }
}

// 100 "ü" take 200 bytes. The label keeps 80 characters, which is 160 bytes; a cut at byte 80
// would leave only 40 of them.
TEST(StreamJson, ToolLabelCutsAtCharactersNotBytes) {
  std::string detail;
  for (int i = 0; i < 100; ++i) detail += "ü";
  Json item = {{"name", "Read"}, {"input", {{"file_path", detail}}}};
  std::string expect = "Read ";
  for (int i = 0; i < 80; ++i) expect += "ü";
  EXPECT_EQ(tool_label(item), expect);
}

// to_json writes only the member that is set.
TEST(StreamPieces, PayloadMembers) {
  EXPECT_EQ(text("a").to_json().dump(), R"({"text":"a"})");
  EXPECT_EQ(reset().to_json().dump(), R"({"reset":true})");
  EXPECT_EQ(tool("Bash ls").to_json().dump(), R"({"tool":"Bash ls"})");
}

// The line is 8191 + 2 + 1 = 8194 bytes. The first 8192-byte slice ends after the first byte of
// "é", so the splitter must hold that byte until the next feed.
TEST(LineSplitter, KeepsACharacterCutByAReadWhole) {
  // A line of 8,191 ASCII bytes and a two-byte character: an 8 KiB read ends inside it.
  std::string line = std::string(8191, 'a') + "é" + "\r";
  std::string bytes = line + "\nnext\nlast";
  LineSplitter s;
  std::vector<std::string> lines;
  for (std::size_t off = 0; off < bytes.size(); off += 8192)
    for (auto& l : s.feed(std::string_view(bytes).substr(off, 8192))) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  // The trailing "\r" is kept; the splitter cuts only at "\n".
  EXPECT_EQ(lines[0], line);
  EXPECT_EQ(lines[1], "next");
  // finish returns the unterminated tail once, and then nothing.
  EXPECT_EQ(s.finish(), "last");
  EXPECT_EQ(s.finish(), std::nullopt);
  // Empty lines are lines.
  EXPECT_EQ(s.feed("\n\nx\n"), (std::vector<std::string>{"", "", "x"}));
}

// From "doc-1_a b/c.é!" only ASCII letters, digits, "-" and "_" survive, so "../..//" becomes
// empty. map_effort maps exactly "low" or "quick" to low and "high" or "thorough" to high.
// Anything else, including other case, padding or no value, gives medium.
TEST(StreamHelpers, IdsEffortAndExitTexts) {
  EXPECT_EQ(sanitize_id("doc-1_a b/c.é!"), "doc-1_abc");
  EXPECT_EQ(sanitize_id("../..//"), "");
  struct E {
    std::optional<std::string> in;
    std::string out;
  };
  for (const E& e : std::vector<E>{{"low", "low"},
                                   {"quick", "low"},
                                   {"high", "high"},
                                   {"thorough", "high"},
                                   {"Thorough", "medium"},
                                   {"balanced", "medium"},
                                   {"medium", "medium"},
                                   {std::nullopt, "medium"},
                                   {" low", "medium"}})
    EXPECT_EQ(map_effort(e.in), e.out) << e.in.value_or("(none)");
  // ExitStatus holds an exit code, a signal and whether core was dumped; only the set parts appear
  // in the text.
  process::ExitStatus code{2, std::nullopt};
  process::ExitStatus killed{std::nullopt, 9};
  process::ExitStatus segv{std::nullopt, 11, true};
  EXPECT_EQ(describe_exit(code), "exit status: 2");
  EXPECT_EQ(describe_exit(killed), "signal: 9 (SIGKILL)");
  EXPECT_EQ(describe_exit(segv), "signal: 11 (SIGSEGV) (core dumped)");
}

}  // namespace
}  // namespace corvessa::llm
