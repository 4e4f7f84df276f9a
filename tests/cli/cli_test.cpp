/*
 * Checks the tool detector. detect walks a fixed table of twelve command-line tools and reports
 * each one's id, name, command and an installed flag. It adds a path only when an executable
 * regular file with the command's name is found in one of the colon-separated search folders. The
 * last test runs the same lookup through the cli_detect command on a Core whose environment
 * supplies the search folders.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/core.h"
#include "support/invoke.h"
#include "support/temp.h"

namespace corvessa::cli {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::TempDir;

// Scans the list linearly by id and returns null for an unknown id, so callers that dereference
// the result rely on the table holding that id.
const OJson* row(const OJson& list, std::string_view id) {
  for (const auto& r : list)
    if (r["id"] == id) return &r;
  return nullptr;
}

TEST(CliDetect, ReportsEveryKnownCliInTableOrder) {
  TempDir dir;
  // An empty search string names no folder, so all twelve rows come back uninstalled and carry no
  // path member.
  auto list = detect("", dir.path());
  ASSERT_EQ(list.size(), 12u);
  std::vector<std::string> ids;
  for (const auto& r : list) {
    ids.push_back(r["id"]);
    EXPECT_FALSE(r["installed"].get<bool>());
    EXPECT_FALSE(r.contains("path"));
  }
  EXPECT_EQ(ids,
            (std::vector<std::string>{"claude", "codex", "gemini", "opencode", "aider", "amp",
                                      "goose", "cursor", "copilot", "qwen", "crush", "droid"}));
  // The compact text fixes the member order and shows that a command can differ from its id.
  EXPECT_EQ(to_compact(list[7]),
            R"({"id":"cursor","name":"Cursor Agent","command":"cursor-agent","installed":false})");
}

TEST(CliDetect, EarlierFolderWinsAndOnlyExecutableFilesCount) {
  TempDir dir;
  auto first = dir.script("a/claude", "exit 0");
  dir.script("b/claude", "exit 0");
  dir.write("a/codex", "not executable", 0644);
  fs::create_directories(dir / "b/codex");
  auto cursor = dir.script("b/cursor-agent", "exit 0");
  // Folder a is listed first, so a/claude wins over b/claude. codex exists only as a mode 0644
  // file in a and as a folder in b, so it is not installed.
  std::string search = (dir / "a").string() + ":" + (dir / "b").string();

  auto list = detect(search, dir.path());
  EXPECT_EQ(to_compact(*row(list, "claude")),
            R"({"id":"claude","name":"Claude Code","command":"claude","installed":true,"path":")" +
                first.string() + "\"}");
  EXPECT_FALSE((*row(list, "codex"))["installed"].get<bool>());
  EXPECT_FALSE(row(list, "codex")->contains("path"));
  EXPECT_EQ((*row(list, "cursor"))["path"], cursor.string());
  EXPECT_FALSE((*row(list, "gemini"))["installed"].get<bool>());
}

TEST(CliDetect, CommandSearchesTheProcessPath) {
  TempDir dir;
  auto gemini = dir.script("bin/gemini", "exit 0");
  NullSink sink;
  Host host;
  // The environment's search path holds only the bin folder, so gemini is found there and claude
  // is not.
  Core core(sink, host, corvessa::testing::test_environment(std::nullopt, (dir / "bin").string()));
  EXPECT_EQ(core.dispatcher().mode_of("cli_detect"), Mode::AsyncPool);
  auto reply = core.dispatcher().call(corvessa::testing::request("cli_detect"));
  ASSERT_TRUE(reply.ok) << reply.error();
  EXPECT_EQ((*row(reply.value, "gemini"))["path"], gemini.string());
  EXPECT_FALSE((*row(reply.value, "claude"))["installed"].get<bool>());
}

}  // namespace
}  // namespace corvessa::cli
