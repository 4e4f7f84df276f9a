// Worktrees beside the main repository.
#include <gtest/gtest.h>

#include <algorithm>

#include "git/git.h"
#include "repo.h"

namespace corvessa::git {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::git_test_env;
using corvessa::testing::Repo;
using corvessa::testing::TempDir;

// A committed repository named app in its temp folder. beside is the sibling folder where
// worktree_add is expected to place new worktrees.
struct Fixture {
  Repo repo{"app"};
  fs::path beside = repo.temp() / "app-worktrees";
  Fixture() {
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
  }
};

TEST(GitWorktree, AddNamingBranchesAndPlacement) {
  Fixture f;
  // The name is trimmed and its slash becomes a dash in the folder name while the branch keeps the
  // slash, so feature/login lands in app-worktrees/feature-login.
  auto made = worktree_add(git_test_env(), f.repo.str(), "  feature/login  ");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, (f.beside / "feature-login").string());
  EXPECT_EQ(f.repo.git({"-C", *made, "rev-parse", "--abbrev-ref", "HEAD"}), "feature/login\n");

  // The same name again: refused before git runs.
  EXPECT_EQ(worktree_add(git_test_env(), f.repo.str(), "feature/login").error(),
            "path already exists: " + (f.beside / "feature-login").string());

  // An existing branch that is not checked out anywhere is checked out as it is.
  f.repo.git({"branch", "existing"});
  // existing is not checked out anywhere, so it is checked out rather than created.
  auto existing = worktree_add(git_test_env(), f.repo.str(), "existing");
  ASSERT_TRUE(existing) << existing.error();
  EXPECT_EQ(f.repo.git({"-C", *existing, "rev-parse", "--abbrev-ref", "HEAD"}), "existing\n");

  // A branch checked out elsewhere fails with git's own message.
  auto busy = worktree_add(git_test_env(), f.repo.str(), "main");
  EXPECT_NE(busy.error().find("'main' is already checked out"), std::string::npos) << busy.error();

  // From inside a linked worktree the new one still goes beside the main repository.
  auto nested = worktree_add(git_test_env(), (fs::path(*made) / ".").string(), "from-inside");
  ASSERT_TRUE(nested) << nested.error();
  // The new folder still goes beside the main repository app, not beside the linked worktree the
  // path points into.
  EXPECT_EQ(*nested, (f.beside / "from-inside").string());

  // Names that git rejects as branch names are refused, and the error text includes the name.
  for (const std::string bad : {"a..b", "x.lock", "has space", "end/"})
    EXPECT_EQ(worktree_add(git_test_env(), f.repo.str(), bad).error(),
              "invalid branch name: " + bad);

  TempDir plain;
  EXPECT_NE(
      worktree_add(git_test_env(), plain.path().string(), "x").error().find("not a git repository"),
      std::string::npos);
}

TEST(GitWorktree, ListWithDetachedLockedAndPrunableEntries) {
  Fixture f;
  // rev-parse prints the 40-character hash plus a newline; substr drops the newline.
  const std::string head = f.repo.git({"rev-parse", "HEAD"}).substr(0, 40);
  auto wt = [&](const std::string& name) { return (f.repo.temp() / name).string(); };
  f.repo.git({"worktree", "add", "-q", "--detach", wt("detached")});
  f.repo.git({"worktree", "add", "-q", "-b", "feat/locked", wt("locked")});
  f.repo.git({"worktree", "lock", "--reason", "busy", wt("locked")});
  f.repo.git({"worktree", "add", "-q", "-b", "gone", wt("gone")});
  // Deleting the folder leaves git's record behind, so the worktree is prunable but still listed
  // with its branch.
  fs::remove_all(wt("gone"));

  auto list = worktree_list(git_test_env(), f.repo.str());
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> rows;
  for (const auto& w : *list) rows.push_back(w.path + "|" + w.branch + "|" + w.head);
  // The main worktree comes first; git lists the linked ones in its folder's order.
  std::sort(rows.begin() + 1, rows.end());
  // The detached worktree shows (detached) as its branch. The locked and prunable ones read like
  // any other, and all sit at the same commit.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      f.repo.str() + "|main|" + head, wt("detached") + "|(detached)|" + head,
                      wt("gone") + "|gone|" + head, wt("locked") + "|feat/locked|" + head}));
}

TEST(GitWorktree, ListOfBareMainRepository) {
  Repo bare("hub.git", true);
  // seed clones the empty bare repository and pushes the first commit to main.
  Repo seed(bare, "seed");
  seed.write("a.txt", "a\n");
  seed.commit_all("first");
  seed.git({"push", "-q", "origin", "main"});
  // The bare repository has no checkout of its own, so main is free to be checked out here.
  bare.git({"worktree", "add", "-q", (bare.temp() / "wt").string(), "main"});
  auto list = worktree_list(git_test_env(), bare.str());
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].path, bare.str());
  // The bare main entry has (bare) as its branch and an empty head.
  EXPECT_EQ((*list)[0].branch, "(bare)");
  EXPECT_EQ((*list)[0].head, "");
  EXPECT_EQ((*list)[1].branch, "main");
}

TEST(GitWorktree, RemoveForcesAndExpandsHome) {
  Fixture f;
  auto made = worktree_add(git_test_env(), f.repo.str(), "x");
  ASSERT_TRUE(made) << made.error();
  // The relative path climbs out of root into the worktree, leaving an uncommitted file there.
  f.repo.write("../app-worktrees/x/dirty.txt", "uncommitted\n");
  // With HOME set to the temp folder, ~/app-worktrees/x names the worktree. The blanks around it
  // are trimmed, and removal succeeds despite the dirty file.
  auto removed = worktree_remove(git_test_env({{"HOME", f.repo.temp().path().string()}}),
                                 f.repo.str(), " ~/app-worktrees/x ");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(*made));
  EXPECT_EQ(worktree_list(git_test_env(), f.repo.str())->size(), 1u);
  // A second removal of the same path fails because the worktree is gone.
  EXPECT_FALSE(worktree_remove(git_test_env({{"HOME", f.repo.temp().path().string()}}),
                               f.repo.str(), "~/app-worktrees/x"));
}

// A worktree path that begins with "-" is a path, never an option.
TEST(GitWorktree, RemoveOfPathLikeAnOption) {
  Fixture f;
  // -- makes git read -wt as a path, relative to the repository root.
  f.repo.git({"worktree", "add", "-q", "-b", "dash", "--", "-wt"});
  // worktree_remove has to pass -wt as a path too, or git would read it as an option.
  auto removed = worktree_remove(git_test_env(), f.repo.str(), "-wt");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(f.repo.root() / "-wt"));
}

}  // namespace
}  // namespace corvessa::git
