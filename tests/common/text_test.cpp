#include <gtest/gtest.h>

#include "common/text.h"
#include "common/utf8.h"

namespace corvessa {
namespace {

TEST(Utf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", false, "\xEF\xBF\xBD"},              // truncated: one replacement
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::valid(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8::lossy(c.in), c.lossy) << c.in;
  }
}

// The check runs many bytes a step: a fault is found wherever it falls in a long text, and a
// character that straddles the steps' edges is taken as it is.
TEST(Utf8, LongTextsAreCheckedThroughout) {
  const std::string faults[] = {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"};
  const std::string euro = "\xE2\x82\xAC";
  for (std::size_t at = 0; at < 140; ++at) {
    std::string good(200, 'a');
    good.replace(at, euro.size(), euro);
    EXPECT_TRUE(utf8::valid(good)) << at;
    for (const auto& f : faults) {
      std::string bad(200, 'a');
      bad.replace(at, f.size(), f);
      EXPECT_FALSE(utf8::valid(bad)) << at;
    }
  }
}

// Text standing for bytes, one character a byte, back to those bytes.
TEST(Utf8, LowCharactersAsBytes) {
  EXPECT_EQ(utf8::low_chars_as_bytes(std::string("\x1b[M \0!", 6)), std::string("\x1b[M \0!", 6));
  EXPECT_EQ(utf8::low_chars_as_bytes("\x1b[M\xC2\x80\xC3\xBF!"), "\x1b[M\x80\xFF!");  // U+0080, U+00FF
  EXPECT_EQ(utf8::low_chars_as_bytes("a\xC4\x80"), std::nullopt);                   // U+0100
  EXPECT_EQ(utf8::low_chars_as_bytes("\xE2\x82\xAC"), std::nullopt);               // €
}

TEST(Utf8, BoundariesAndCounts) {
  std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  EXPECT_EQ(utf8::count_chars(s), 4u);
  EXPECT_EQ(utf8::floor_boundary(s, 2), 1u);
  EXPECT_EQ(utf8::floor_boundary(s, 3), 3u);
  EXPECT_EQ(utf8::floor_boundary(s, 100), s.size());
  EXPECT_EQ(utf8::last_chars(s, 2), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8::last_chars(s, 9), s);
  EXPECT_EQ(utf8::first_chars(s, 2), "a\xC3\xA9");
  EXPECT_EQ(utf8::complete_prefix(s), s.size());
  EXPECT_EQ(utf8::complete_prefix(s.substr(0, s.size() - 1)), 6u);
  EXPECT_EQ(utf8::complete_prefix(s.substr(0, 2)), 1u);
  EXPECT_EQ(utf8::complete_prefix("ab\xFF"), 3u);  // invalid, not partial: nothing to wait for
}

TEST(Text, TrimSplitAndErrors) {
  EXPECT_EQ(text::trim(" \t\n x y \r"), "x y");
  EXPECT_EQ(text::trim("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
  EXPECT_EQ(text::trim("   "), "");
  EXPECT_EQ(text::split("/a::/b", ':'), (std::vector<std::string>{"/a", "", "/b"}));
  EXPECT_EQ(text::split("", ':'), (std::vector<std::string>{""}));
  EXPECT_EQ(text::os_error(2), "No such file or directory (os error 2)");
  EXPECT_EQ(text::percent_decode("a%20b%2Fc%zz%4"), "a b/c%zz%4");
  EXPECT_EQ(text::percent_encode("a b/\xC3\xA9"), "a%20b%2F%C3%A9");
}

TEST(Text, UnicodeLowerCase) {
  // ASCII, Latin-1 (É), Greek (Σ), Cyrillic (Д); invalid bytes stay as they are.
  EXPECT_EQ(text::to_lower("ReadMe.MD"), "readme.md");
  EXPECT_EQ(text::to_lower("\xC3\x89t\xCE\xA3\xD0\x94"), "\xC3\xA9t\xCF\x83\xD0\xB4");
  EXPECT_EQ(text::to_lower("A\xFF\xC0\x80Z"), "a\xFF\xC0\x80z");
}

}  // namespace
}  // namespace corvessa
