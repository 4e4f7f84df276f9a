// The output path's pure pieces: UTF-8 carried across reads and the scrollback's trim.
#include <gtest/gtest.h>

#include "pty/pty.h"

namespace corvessa::pty {
namespace {

// Each case feeds its pieces in order to a fresh Utf8Stream and compares each return with out,
// then compares finish() with tail. A partial sequence at the end of a piece is held back and
// completed by the next piece. For example, "a\xE2\x82" returns "a" and keeps two bytes, and the
// next piece puts them in front of its own bytes to return euro + "b".
TEST(Utf8Stream, CarriesSplitCharactersAcrossReads) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::vector<std::string> out;  // text per piece
    std::string tail;              // finish()
  };
  const std::string euro = "\xE2\x82\xAC", fffd = "\xEF\xBF\xBD";
  // A byte that can never form a character becomes fffd at once. A lead byte followed by a
  // non-continuation byte is not carried over. A valid prefix cut short by an ASCII byte collapses
  // into a single fffd.
  const std::vector<Case> cases = {
      {"ascii", {"abc", "def"}, {"abc", "def"}, ""},
      {"three bytes in two reads",
       {"a\xE2\x82",
        "\xAC"
        "b"},
       {"a", euro + "b"},
       ""},
      {"one byte at a time", {"\xE2", "\x82", "\xAC"}, {"", "", euro}, ""},
      {"four-byte character", {"\xF0\x9F", "\x98\x80"}, {"", "\xF0\x9F\x98\x80"}, ""},
      {"lone 0xFF", {"x\xFFy"}, {"x" + fffd + "y"}, ""},
      {"ends inside a character", {"ok\xE2\x82"}, {"ok"}, fffd},
      {"invalid continuation is not carried", {"\xE2\x28"}, {fffd + "("}, ""},
      {"maximal subparts", {"\xF0\x9F\x98z"}, {fffd + "z"}, ""},
      {"long ascii run then a split",
       {std::string(100, 'a') + "\xC3", "\xA9"},
       {std::string(100, 'a'), "\xC3\xA9"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Stream s;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(s.feed(c.pieces[i]), c.out[i]);
    EXPECT_EQ(s.finish(), c.tail);
  }
}

// Each case appends add to before with append_scrollback. It then checks the size, that the kept
// text starts on a character boundary, and that the input's last byte survived, because trimming
// drops bytes only from the front.
TEST(Scrollback, TrimTable) {
  struct Case {
    std::string name;
    std::string before;
    std::string add;
    std::size_t size;   // expected size afterwards
    bool starts_whole;  // first byte is not a continuation byte
  };
  const std::string euro = "\xE2\x82\xAC";
  std::string euros;
  while (euros.size() < kScrollbackLimit) euros += euro;  // 256,002 bytes
  const std::vector<Case> cases = {
      {"below the limit", std::string(1000, 'a'), "b", 1001, true},
      {"exactly the limit is kept", std::string(kScrollbackLimit - 1, 'a'), "b", kScrollbackLimit,
       true},
      {"one more byte trims to the kept size", std::string(kScrollbackLimit, 'a'), "b",
       kScrollbackKeep, true},
      // 256,002 bytes of three-byte characters: the cut at 51,202 is inside a character
      // and moves forward to 51,204, leaving 204,798 bytes.
      {"cut moves to the next character", "", euros, euros.size() - 51204, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case starts empty, so a single append longer than kScrollbackLimit is trimmed at
    // once.
    std::string sb = c.before;
    append_scrollback(sb, c.add);
    EXPECT_EQ(sb.size(), c.size);
    ASSERT_FALSE(sb.empty());
    // A byte whose top two bits are 10 continues a character, and kept text must not begin with
    // one.
    EXPECT_EQ((static_cast<unsigned char>(sb[0]) & 0xC0) != 0x80, c.starts_whole);
    EXPECT_EQ(sb.back(), (c.before + c.add).back());
  }
}

}  // namespace
}  // namespace corvessa::pty
