/*
 * Tests the helpers that place a downloaded file. folder chooses the target folder, safe_name
 * reduces a given name to a plain file name, numbered adds a counter before the extension, and
 * reserve creates the folder and claims the first unused numbered name.
 */
#include "common/downloads.h"

#include <gtest/gtest.h>

#include "support/temp.h"

namespace corvessa::downloads {
namespace {
using corvessa::testing::read_file;
using corvessa::testing::TempDir;

TEST(Downloads, FolderPrefersTheDesktopsDownloadsFolderThenHome) {
  // An absolute desktop folder is used as it is. A missing, relative or empty one falls back to
  // home/Downloads, and with no usable home the result is an error.
  EXPECT_EQ(folder("/x/Dl", "/home/a").value(), "/x/Dl");
  EXPECT_EQ(folder(std::nullopt, "/home/a").value(), "/home/a/Downloads");
  EXPECT_EQ(folder("relative", "/home/a").value(), "/home/a/Downloads");
  EXPECT_EQ(folder("", "/home/a").value(), "/home/a/Downloads");
  EXPECT_FALSE(folder(std::nullopt, std::nullopt));
  EXPECT_EQ(folder(std::nullopt, "").error(), "no Downloads folder");
}

TEST(Downloads, SafeNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"diagram.png", "diagram.png"},  {"../../etc/passwd", "passwd"}, {"a\\b\\c.txt", "c.txt"},
      {"..", "download"},              {"", "download"},               {".hidden", "hidden"},
      {"bad\nname\x01.png", "badname.png"}, {"trailing. ", "trailing"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_name(c.in), c.out) << c.in;
}

TEST(Downloads, NumberedNamesKeepTheExtension) {
  EXPECT_EQ(numbered("a.png", 0), "a.png");
  EXPECT_EQ(numbered("a.png", 1), "a (1).png");
  // Only the last extension is split off, and a name whose only dot is its first character counts
  // as having none.
  EXPECT_EQ(numbered("a.tar.gz", 2), "a.tar (2).gz");
  EXPECT_EQ(numbered("Makefile", 3), "Makefile (3)");
  EXPECT_EQ(numbered(".env", 1), ".env (1)");
}

TEST(Downloads, ReserveCreatesTheFolderAndNeverReusesAFile) {
  TempDir dir;
  auto target = dir / "home" / "Downloads";
  auto first = reserve(target, "diagram.png");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value(), target / "diagram.png");
  dir.write("home/Downloads/diagram (1).png", "keep me");
  // The first reserve left diagram.png on disk, so the second passes over it and over the existing
  // (1) to reach (2), leaving both untouched.
  auto second = reserve(target, "diagram.png");
  ASSERT_TRUE(second);
  EXPECT_EQ(second.value(), target / "diagram (2).png");
  EXPECT_EQ(read_file(target / "diagram (1).png"), "keep me");
}

TEST(Downloads, ReserveReportsAFolderThatCannotBeMade) {
  TempDir dir;
  dir.write("file", "x");
  auto r = reserve(dir / "file" / "sub", "a.png");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot create"), std::string::npos);
}

}  // namespace
}  // namespace corvessa::downloads
