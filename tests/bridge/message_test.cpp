/*
 * Tests the page-message helpers called directly with handcrafted inputs. opener_in_scope and
 * open_url decide which links reach an external opener program; open_url is checked through a
 * script that appends its first argument to a file. to_invocation turns a PageMessage into a JSON
 * or raw invocation, and reply_text serializes a Reply. new_token and token_matches make and
 * compare tokens, and text::percent_decode must read the interface's X-Path cases back to their
 * paths.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bridge/bridge.h"
#include "common/text.h"
#include "support/temp.h"

namespace corvessa::bridge {
namespace {

TEST(OpenerScope, AdmitsOnlyWebMailAndPhoneLinks) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://example.com/docs", true},
      {"HTTP://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+15551234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"corvessa://localhost/index.html", false},
      {"ftp://example.com", false},
      {"https", false},
      {"", false},
      {" https://example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_in_scope(c.url), c.ok) << c.url;
}

TEST(OpenUrl, HandsTheUrlToTheOpenerProgramAndRefusesOthers) {
  testing::TempDir dir;
  auto out = dir / "opened.txt";
  // The fake opener appends its first argument and a newline to opened.txt, so the file records
  // exactly what was passed.
  auto script = dir.script("fake-open", "printf '%s\\n' \"$1\" >> '" + out.string() + "'\n");
  OpenerOptions opts{script.string()};
  const auto env = testing::test_environment(dir.path());
  // The space in the URL must reach the program inside one argument, not split in two.
  ASSERT_TRUE(open_url(env, "https://example.com/a b", opts).ok());
  auto refused = open_url(env, "file:///etc/passwd", opts);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "not allowed to open url file:///etc/passwd");
  // The file is polled for up to about five seconds, so the opener's write may land after open_url
  // returns.
  for (int i = 0; i < 500 && testing::read_file(out).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Only the allowed URL was written; the refused one never reached the program.
  EXPECT_EQ(testing::read_file(out), "https://example.com/a b\n");
  // An opener program that does not exist makes open_url fail.
  auto missing = open_url(env, "https://example.com", OpenerOptions{(dir / "none").string()});
  EXPECT_FALSE(missing.ok());
}

TEST(PageMessages, ArgumentsMustBeAnObjectAndRawBodiesAreDecoded) {
  PageMessage m;
  m.kind = "invoke";
  m.cmd = "state_save";
  m.args = R"({"key":"board","value":{"a":1}})";
  auto inv = to_invocation(m);
  ASSERT_TRUE(inv.ok());
  // The arguments are parsed into a JSON object whose fields the command reads.
  EXPECT_EQ((*inv->json())["key"], "board");

  m.args = "[1,2]";
  EXPECT_EQ(to_invocation(m).error(), "invalid arguments: expected an object");
  m.args = "{nope";
  EXPECT_FALSE(to_invocation(m).ok());
  // Empty arguments give an empty object rather than an error.
  m.args = "";
  EXPECT_TRUE(to_invocation(m)->json()->is_object());

  m.cmd = "fs_write_bytes";
  // A raw_base64 body makes the invocation raw; its decoded bytes are compared below.
  m.raw_base64 = "AAEC/w==";
  m.headers = {{"X-Path", "%2Ftmp%2Fa%20b.bin"}};
  inv = to_invocation(m);
  ASSERT_TRUE(inv.ok());
  ASSERT_TRUE(inv->is_raw());
  EXPECT_EQ(*inv->raw(), std::string("\x00\x01\x02\xff", 4));
  // The header name is read back in lowercase, while its value stays percent-encoded.
  EXPECT_EQ(inv->headers.at("x-path"), "%2Ftmp%2Fa%20b.bin");
  m.raw_base64 = "***";
  EXPECT_EQ(to_invocation(m).error(), "invalid raw request body");
}

TEST(PageMessages, RepliesCarryTheValueOrThePlainErrorText) {
  // Object keys keep their insertion order ("b" before "a"), and a failure's text travels as a
  // plain string in "v".
  EXPECT_EQ(reply_text(Reply::success(OJson{{"b", 1}, {"a", 2}})),
            R"({"ok":true,"v":{"b":1,"a":2}})");
  EXPECT_EQ(reply_text(Reply::success(nullptr)), R"({"ok":true,"v":null})");
  EXPECT_EQ(reply_text(Reply::failure("Command x not found")),
            R"({"ok":false,"v":"Command x not found"})");
}

TEST(PageMessages, TokensAreRandomAndCompareExactly) {
  auto a = new_token(), b = new_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(token_matches(a, a));
  EXPECT_FALSE(token_matches(a, b));
  EXPECT_FALSE(token_matches(a, ""));
  // Empty tokens never match, even each other, and a 63-character prefix of a token fails too.
  EXPECT_FALSE(token_matches("", ""));
  EXPECT_FALSE(token_matches(a, a.substr(0, 63)));
}

// The interface encodes the destination of fs_write_bytes with encodeURIComponent; the
// native side must read every case of its table back to the same path.
TEST(XPathHeader, DecodesEveryCaseOfTheInterfaceTable) {
  // The case table is read from the interface's source tree, so the test checks against the same
  // cases the interface uses.
  std::ifstream in(std::string(CORVESSA_SOURCE_DIR) + "/ui/app/ipc/x-path-cases.json");
  ASSERT_TRUE(in.good()) << "ui/app/ipc/x-path-cases.json is missing";
  std::stringstream ss;
  ss << in.rdbuf();
  auto cases = Json::parse(ss.str());
  // Requiring more than three cases catches an empty or truncated table.
  ASSERT_GT(cases.size(), 3u);
  for (const auto& c : cases) {
    std::string path = c["path"], header = c["header"];
    EXPECT_EQ(text::percent_decode(header), path) << header;
  }
}

}  // namespace
}  // namespace corvessa::bridge
