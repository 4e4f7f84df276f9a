// The working tree's diff, its cut, and the one-line log.
#include <gtest/gtest.h>

#include <algorithm>

#include "git/git.h"
#include "repo.h"

namespace corvessa::git {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::git_test_env;
using corvessa::testing::Repo;
using corvessa::testing::run_real_git;
using corvessa::testing::TempDir;

TEST(GitDiff, RepositoryWithoutCommits) {
  Repo repo;
  auto empty = diff(git_test_env(), repo.str());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, "");

  repo.write("a.txt", "one\n");
  repo.git({"add", "a.txt"});
  repo.write("a.txt", "one\ntwo\n");
  auto staged = repo.git({"diff", "--cached"});
  auto unstaged = repo.git({"diff"});
  ASSERT_FALSE(staged.empty());
  ASSERT_FALSE(unstaged.empty());
  EXPECT_EQ(*diff(git_test_env(), repo.str()), staged + unstaged);

  TempDir plain;
  // Outside a repository git prints "Not a git repository" (capital N): still an error.
  auto outside = diff(git_test_env(), plain.path().string());
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().find("Not a git repository"), std::string::npos) << outside.error();
}

TEST(GitDiff, AgainstHeadAndCutAtCharacterBoundary) {
  Repo repo;
  repo.write("big.txt", "");
  repo.write("small.txt", "s\n");
  repo.commit_all("first");
  repo.write("small.txt", "t\n");
  auto small = diff(git_test_env(), repo.str());
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, repo.git({"diff", "HEAD"}));
  // A file named HEAD does not make the revision ambiguous.
  repo.write("HEAD", "h\n");
  repo.git({"add", "HEAD"});
  auto beside = diff(git_test_env(), repo.str());
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(*beside, repo.git({"diff", "HEAD", "--"}));
  repo.git({"rm", "-q", "--cached", "HEAD"});
  fs::remove(repo.root() / "HEAD");
  repo.write("small.txt", "s\n");

  // The diff of big.txt holding n bytes and a newline is base + n bytes long.
  auto write_big = [&](const std::string& content) {
    repo.write("big.txt", content + "\n");
    return repo.git({"diff", "HEAD"});
  };
  const std::size_t base = write_big("").size();
  const std::size_t n = 512000 - base;
  ASSERT_EQ(write_big(std::string(n, 'x')).size(), 512000u);
  auto whole = diff(git_test_env(), repo.str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 512000u);
  EXPECT_EQ(whole->find("truncated"), std::string::npos);

  const std::string marker = "\n... (diff truncated at 500KB)\n";
  std::string full = write_big(std::string(n + 1, 'x'));
  ASSERT_EQ(full.size(), 512001u);
  auto cut = diff(git_test_env(), repo.str());
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, full.substr(0, 512000) + marker);

  // A three-byte character over byte 512,000 moves the cut back to its start.
  const std::size_t line_start = full.find("+x");
  std::string content(n + 3, 'x');
  content.replace(511999 - (line_start + 1), 3, "\xe2\x82\xac");
  full = write_big(content);
  ASSERT_EQ(full.substr(511999, 3), "\xe2\x82\xac");
  auto moved = diff(git_test_env(), repo.str());
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, full.substr(0, 511999) + marker);

  // A diff of megabytes gives the same cut (what lies beyond it is read and dropped).
  full = write_big(std::string(3 << 20, 'y'));
  auto huge = diff(git_test_env(), repo.str());
  ASSERT_TRUE(huge);
  EXPECT_EQ(*huge, full.substr(0, 512000) + marker);
}

TEST(GitLog, OneLinePerCommit) {
  Repo repo;
  EXPECT_NE(log(git_test_env(), repo.str(), 5).error().find("does not have any commits yet"),
            std::string::npos);
  repo.import_commits(3);
  repo.git({"tag", "v1", "main~1"});
  auto all = log(git_test_env(), repo.str(), 10);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, repo.git({"log", "--format=%h%d %s"}));
  EXPECT_EQ(std::count(all->begin(), all->end(), '\n'), 3);
  EXPECT_NE(all->find(" (HEAD -> main) c3\n"), std::string::npos) << *all;
  EXPECT_NE(all->find(" (tag: v1) c2\n"), std::string::npos) << *all;
  auto one = log(git_test_env(), repo.str(), 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(std::count(one->begin(), one->end(), '\n'), 1);
}

// Counts are clamped before git sees them (a fake git shows the arguments).
TEST(GitLog, CountsAreClamped) {
  corvessa::testing::FakeGit git(
      "[ \"$1 $2\" = \"log -n\" ] && { printf 'h\\037%s\\037a\\0371\\036' \"$*\"; exit 0; }\n"
      "printf '%s ' \"$@\"");
  TempDir cwd;
  const std::string dir = cwd.path().string();
  EXPECT_EQ(*log(git.env(), dir, 0), "log --oneline -n 1 --decorate ");
  EXPECT_EQ(*log(git.env(), dir, 50000), "log --oneline -n 10000 --decorate ");
  EXPECT_EQ(*log(git.env(), dir, 10000), "log --oneline -n 10000 --decorate ");
  const std::string format = " --format=%h%x1f%s%x1f%an%x1f%ct%x1e";
  EXPECT_EQ(log_entries(git.env(), dir, 0)->at(0).subject, "log -n 1" + format);
  EXPECT_EQ(log_entries(git.env(), dir, 10000)->at(0).subject, "log -n 500" + format);
  EXPECT_EQ(log_entries(git.env(), dir, 500)->at(0).subject, "log -n 500" + format);
}

}  // namespace
}  // namespace corvessa::git
