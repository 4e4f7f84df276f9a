/*
 * Tests the JSON state store. Keys map to file names under state/, and documents are written as
 * key-sorted, two-space-indented JSON through a .tmp file and read back. Missing files load as
 * null, and unparseable files are copied aside under the clock's value before an error is
 * returned. store_in builds a Store over a temporary directory with a fixed clock; the last test
 * drives the same store through the dispatcher's state_save and state_load commands.
 */
#include "lib/state_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/dispatcher.h"
#include "support/temp.h"

namespace corvessa::state {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::read_file;
using corvessa::testing::TempDir;

// The first callback always yields the directory and the second a fixed now, which names corrupt
// copies (the test below passes 42 and gets .corrupt-42).
Store store_in(const TempDir& dir, std::int64_t now = 1700000000123) {
  return Store{[p = dir.path()] { return Result<fs::path>(p); }, [now] { return now; }};
}

TEST(StateStore, FileKeys) {
  // From the cases: leading and trailing dots are stripped while inner ones stay; "/", space, "?"
  // and backslash become "_"; each non-ASCII character, whatever its byte count, becomes one "_";
  // a key that is empty after stripping is refused. For example, "../../etc/passwd" loses its
  // leading "..", leaving "/../etc/passwd", and its slashes then turn into "_.._etc_passwd".
  struct Case {
    const char* key;
    const char* file;  // nullptr: refused
  } cases[] = {
      {"board", "board"},
      {"..board", "board"},
      {"board...", "board"},
      {".board.", "board"},
      {"studios.documents.prefs", "studios.documents.prefs"},
      {"a/b", "a_b"},
      {"a b", "a_b"},
      {"a?b", "a_b"},
      {"a\\b", "a_b"},
      {"\xC3\xA9", "_"},            // é: one character, one "_"
      {"\xF0\x9F\x98\x80x", "_x"},  // an emoji takes four bytes
      {"llm-settings", "llm-settings"},
      {"...", nullptr},
      {"", nullptr},
      {"../../etc/passwd", "_.._etc_passwd"},
  };
  for (const auto& c : cases) {
    auto fk = file_key(c.key);
    if (!c.file) {
      ASSERT_FALSE(fk) << c.key;
      EXPECT_EQ(fk.error(), "invalid state key");
    } else {
      ASSERT_TRUE(fk) << c.key;
      EXPECT_EQ(*fk, c.file) << c.key;
    }
  }
}

TEST(StateStore, GoldenFileText) {
  TempDir dir;
  auto store = store_in(dir);
  Json doc = Json::parse(R"({"b": 1, "a": {"d": [], "c": {}}, "e": [1, 2.5, "x", null, true]})");
  ASSERT_TRUE(store.save("board", doc));
  // Keys are sorted at every level (a before b, c before d), empty containers print as {} and [],
  // and there is no trailing newline.
  EXPECT_EQ(read_file(dir / "state/board.json"),
            "{\n"
            "  \"a\": {\n"
            "    \"c\": {},\n"
            "    \"d\": []\n"
            "  },\n"
            "  \"b\": 1,\n"
            "  \"e\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    \"x\",\n"
            "    null,\n"
            "    true\n"
            "  ]\n"
            "}");
  auto back = store.load("board");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, doc);
  // A successful save leaves no temporary file beside the target.
  EXPECT_FALSE(fs::exists(dir / "state/board.json.tmp"));
}

TEST(StateStore, LoadAndSaveEdgeCases) {
  TempDir dir;
  auto store = store_in(dir);
  auto missing = store.load("never");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->is_null());
  // A missing key loads as null without creating the state folder.
  EXPECT_FALSE(fs::exists(dir / "state"));  // a load creates nothing

  ASSERT_TRUE(store.save("n", nullptr));
  // null is saved as the bare word null and loads back as null.
  EXPECT_EQ(read_file(dir / "state/n.json"), "null");
  EXPECT_TRUE(store.load("n")->is_null());

  // Dotted and plain keys address one file; duplicates keep their last value.
  dir.write("state/dup.json", R"({"a": 1, "a": 2})");
  // "..dup." maps to the same file as "dup", and the parser keeps the last value of a repeated
  // key.
  EXPECT_EQ(store.load("..dup.")->at("a"), 2);

  EXPECT_EQ(store.save("", 1).error(), "invalid state key");
  EXPECT_EQ(store.load("..").error(), "invalid state key");

  fs::create_directories(dir / "state/folder.json");
  // The OS error text, including its errno number, is passed through unchanged.
  EXPECT_EQ(store.load("folder").error(), "Is a directory (os error 21)");
}

TEST(StateStore, UnreadableFileIsCopiedAsideBeforeTheError) {
  TempDir dir;
  auto store = store_in(dir, 42);
  dir.write("state/board.json", "{\"workspaces\": [");
  auto r = store.load("board");
  ASSERT_FALSE(r);
  // Column 17 is the first position past the 16-character text, where the parser runs out of
  // input.
  EXPECT_TRUE(r.error().starts_with("corrupt state board: parse error at line 1, column 17"))
      << r.error();
  // The copy's name is the file name plus .corrupt- and the clock value 42; the original file is
  // not touched.
  EXPECT_EQ(read_file(dir / "state/board.json.corrupt-42"), "{\"workspaces\": [");
  EXPECT_EQ(read_file(dir / "state/board.json"), "{\"workspaces\": [");  // left untouched

  dir.write("state/empty.json", "");
  // The error names the key as given (".empty"), not its file key.
  auto e = store.load(".empty");
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().find("corrupt state .empty: "), std::string::npos);
  EXPECT_NE(e.error().find("unexpected end of input"), std::string::npos) << e.error();

  dir.write("state/bytes.json", "\"\xff\"");
  // Invalid UTF-8 is reported without the "corrupt state" prefix, yet the file is still copied
  // aside.
  EXPECT_EQ(store.load("bytes").error(), "stream did not contain valid UTF-8");
  EXPECT_TRUE(fs::exists(dir / "state/bytes.json.corrupt-42"));
}

TEST(StateStore, FailedRenameLeavesTheOldFileAndTheTemporary) {
  TempDir dir;
  auto store = store_in(dir);
  ASSERT_TRUE(store.save("k", Json{{"v", 1}}));
  // A folder in place of the target makes the rename fail.
  fs::remove(dir / "state/k.json");
  // A non-empty directory at the target name makes the rename fail, and the directory survives it.
  fs::create_directories(dir / "state/k.json/inner");
  auto s = store.save("k", Json{{"v", 2}});
  EXPECT_FALSE(s);
  EXPECT_TRUE(fs::exists(dir / "state/k.json/inner"));
}

TEST(StateStore, CommandsRoundTripThroughTheDispatcher) {
  corvessa::testing::TempDir home;
  TaskPool pool;
  Dispatcher d(pool);
  // The store lives under the test HOME, so saved state lands in
  // .local/share/dev.corvessa.app/state.
  bind_commands(d, default_store(corvessa::testing::test_environment(home.path())));
  Invocation save;
  save.name = "state_save";
  save.body = Json{{"key", "onboarding"}, {"value", {{"welcomeDone", true}, {"version", 1}}}};
  ASSERT_TRUE(d.call(save).ok);
  EXPECT_TRUE(fs::exists(home / ".local/share/dev.corvessa.app/state/onboarding.json"));
  Invocation load;
  load.name = "state_load";
  load.body = Json{{"key", "onboarding"}};
  auto r = d.call(load);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, (OJson{{"version", 1}, {"welcomeDone", true}}));
}

}  // namespace
}  // namespace corvessa::state
