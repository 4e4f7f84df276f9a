// Repository status, branches and checkout, commit, push and pull on real repositories.
#include <gtest/gtest.h>

#include <fstream>

#include "git/git.h"
#include "repo.h"

namespace corvessa::git {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::FakeGit;
using corvessa::testing::git_test_env;
using corvessa::testing::read_file;
using corvessa::testing::Repo;
using corvessa::testing::TempDir;

// Builds a history where work is two commits ahead of origin/main and one behind it, then a mix of
// index and worktree changes, and checks the entries status reports and their order.
TEST(GitStatus, FilesAndAheadBehindAfterFetch) {
  // Bare, so pushes to its checked-out main are accepted.
  Repo remote("remote.git", true);
  Repo work("work");
  work.write("a.txt", "a\n");
  work.write("gone.txt", "g\n");
  work.commit_all("first");
  work.git({"remote", "add", "origin", remote.str()});
  // -u makes origin/main the upstream that ahead and behind are counted against.
  work.git({"push", "-q", "-u", "origin", "main"});

  // Another clone moves the remote on by one commit; work makes two of its own and fetches.
  Repo other(remote, "other");
  other.write("b.txt", "b\n");
  other.commit_all("theirs");
  other.git({"push", "-q"});
  work.write("c.txt", "1");
  work.commit_all("ours 1");
  work.write("c.txt", "2");
  work.commit_all("ours 2");
  // Only the fetch makes other's commit visible in origin/main; without it behind would stay 0.
  work.git({"fetch", "-q"});

  work.write("a.txt", "changed\n");
  work.write("staged.txt", "s\n");
  work.git({"add", "staged.txt"});
  // Removed from the worktree only, so it shows as an unstaged delete " D".
  fs::remove(work.root() / "gone.txt");
  work.write("new/deep/u.txt", "u\n");
  // git mv stages the rename, which is reported as "R " under the new path.
  work.git({"mv", "c.txt", "d.txt"});

  auto st = status(git_test_env(), work.str());
  ASSERT_TRUE(st) << st.error();
  EXPECT_TRUE(st->is_repo);
  EXPECT_EQ(st->branch, "main");
  EXPECT_EQ(st->ahead, 2u);
  EXPECT_EQ(st->behind, 1u);
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& f : st->files) files.emplace_back(f.status, f.path);
  const std::vector<std::pair<std::string, std::string>> expected = {{" M", "a.txt"},
                                                                     {"R ", "d.txt"},
                                                                     {" D", "gone.txt"},
                                                                     {"A ", "staged.txt"},
                                                                     {"??", "new/deep/u.txt"}};
  EXPECT_EQ(files, expected);

  // From a subfolder paths stay relative to the top level.
  auto sub = status(git_test_env(), (work.root() / "new").string());
  ASSERT_TRUE(sub);
  // Five entries, the same count as at the top level.
  EXPECT_EQ(sub->files.size(), 5u);
}

// GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE all point at other, yet the status must follow the
// folder passed in.
TEST(GitStatus, TheFolderDecidesTheRepositoryWhateverTheEnvironmentSays) {
  Repo mine("mine");
  mine.write("a.txt", "a\n");
  mine.commit_all("first");
  mine.write("only-mine.txt", "x");
  Repo other("other");
  other.write("b.txt", "b\n");
  other.commit_all("theirs");
  other.write("only-other.txt", "y");
  // As in a shell started from a git hook, or with GIT_DIR exported.
  const auto env = git_test_env({{"GIT_DIR", (other.root() / ".git").string()},
                                 {"GIT_WORK_TREE", other.str()},
                                 {"GIT_INDEX_FILE", (other.root() / ".git" / "index").string()}});
  auto st = status(env, mine.str());
  ASSERT_TRUE(st) << st.error();
  // Only mine's untracked file; only-other.txt must not appear.
  ASSERT_EQ(st->files.size(), 1u);
  EXPECT_EQ(st->files[0].path, "only-mine.txt");
  TempDir plain;
  auto none = status(env, plain.path().string());
  ASSERT_TRUE(none);
  // A plain folder stays a non-repository even though GIT_DIR names a real repository.
  EXPECT_FALSE(none->is_repo);
}

TEST(GitStatus, EmptyRepositoryAndNonRepositories) {
  // No commits yet, so HEAD points at an unborn main.
  Repo repo;
  auto st = status(git_test_env(), repo.str());
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->is_repo);
  EXPECT_EQ(st->branch, "main");
  EXPECT_TRUE(st->files.empty());

  TempDir plain;
  auto file = plain.write("f", "x");
  // A folder, a file and a missing path all give the same empty non-repository record rather than
  // an error.
  for (const auto& path : {plain.path(), file, plain / "missing"}) {
    auto none = status(git_test_env(), path.string());
    ASSERT_TRUE(none) << path;
    EXPECT_EQ(to_compact(none->to_json()),
              R"({"isRepo":false,"branch":"","ahead":0,"behind":0,"files":[]})");
  }
}

// Paths come back as text and output without colour escapes, whatever the user configured.
TEST(GitStatus, PlainOutputWhateverTheUserConfiguration) {
  // Copies the isolated global file and adds quotePath and colour settings that would otherwise
  // quote non-ASCII paths and add escape codes.
  TempDir config_dir;
  auto config = config_dir.write(
      "gitconfig", read_file(corvessa::testing::global_git_config()) +
                       "[core]\n\tquotePath = true\n[color]\n\tui = always\n\tdiff = always\n"
                       "\tbranch = always\n\tstatus = always\n");
  // Replaces only GIT_CONFIG_GLOBAL; HOME stays the shared temporary home.
  const auto env = git_test_env({{"GIT_CONFIG_GLOBAL", config.string()}});
  Repo repo;
  repo.write("é.txt", "one\n");
  repo.commit_all("first");
  // side sits on the first commit, so the log decoration names both branches.
  repo.git({"branch", "side"});
  repo.write("é.txt", "two\n");
  repo.write("ä ü.txt", "new\n");

  auto st = status(env, repo.str());
  ASSERT_TRUE(st);
  ASSERT_EQ(st->files.size(), 2u);
  EXPECT_EQ(st->files[0].path, "é.txt");
  // The modified tracked file comes first and the untracked file after it, both as plain UTF-8
  // text.
  EXPECT_EQ(st->files[1].path, "ä ü.txt");

  auto counts = numstat(env, repo.str());
  ASSERT_TRUE(counts);
  ASSERT_EQ(counts->size(), 2u);
  EXPECT_EQ((*counts)[0].path, "é.txt");

  for (const auto& text :
       {*diff(env, repo.str()), *diff_paths(env, repo.str(), {"é.txt", "ä ü.txt"})}) {
    // No ESC byte may appear even though color.diff is always.
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_NE(text.find("a/é.txt"), std::string::npos) << text;
  }
  // The expected text comes from real git under the unmodified configuration, with the decoration
  // written out literally. log must therefore give the short hash, both branch names and the
  // subject, with no colour.
  EXPECT_EQ(*log(env, repo.str(), 5), repo.git({"log", "--format=%h (HEAD -> main, side) %s"}));
  auto names = branches(env, repo.str());
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"main", "side"}));
}

TEST(GitBranches, ListAndCheckout) {
  Repo repo;
  // Before the first commit the unborn main has no ref, so the list is empty, not an error.
  auto none = branches(git_test_env(), repo.str());
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  repo.write("a.txt", "a\n");
  repo.commit_all("first");

  // Blanks around the name are trimmed before git sees it.
  auto made = checkout(git_test_env(), repo.str(), " feature/x ", true);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, "Switched to a new branch 'feature/x'");
  auto back = checkout(git_test_env(), repo.str(), "main", false);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, "Switched to branch 'main'");
  auto again = checkout(git_test_env(), repo.str(), "feature/x", true);
  // With create set, an existing name fails, and git's fatal line is the error.
  EXPECT_EQ(again.error(), "fatal: a branch named 'feature/x' already exists");
  auto names = branches(git_test_env(), repo.str());
  ASSERT_TRUE(names);
  // Sorted by name, so feature/x comes before main.
  EXPECT_EQ(*names, (std::vector<std::string>{"feature/x", "main"}));

  TempDir plain;
  // Outside a repository the error carries git's own text.
  EXPECT_NE(branches(git_test_env(), plain.path().string()).error().find("not a git repository"),
            std::string::npos);
}

// A name that is no branch is never taken as a path: local changes stay.
TEST(GitBranches, CheckoutOfAFileNameKeepsLocalChanges) {
  Repo repo;
  repo.write("notes.txt", "committed\n");
  repo.commit_all("first");
  repo.write("notes.txt", "precious local work\n");
  // notes.txt exists only as a file. If it were taken as a pathspec, checkout would restore the
  // committed content and lose the edit.
  auto r = checkout(git_test_env(), repo.str(), "notes.txt", false);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error(), "fatal: invalid reference: notes.txt");
  EXPECT_EQ(read_file(repo.root() / "notes.txt"), "precious local work\n");
}

TEST(GitBranches, RefusedNamesNeverRunGit) {
  // The fake git leaves a marker file when run, so its absence at the end proves that no call
  // reached git.
  FakeGit git("touch \"$(dirname \"$0\")/../ran\"");
  TempDir cwd;
  // Empty, blank-only, option-like and lone-dash names are refused for checkout with and without
  // create, and for worktrees.
  for (const std::string name : {"", "   ", "-f", " --orphan", "-"}) {
    EXPECT_EQ(checkout(git.env(), cwd.path().string(), name, false).error(), "invalid branch name")
        << name;
    EXPECT_EQ(checkout(git.env(), cwd.path().string(), name, true).error(), "invalid branch name")
        << name;
    EXPECT_EQ(worktree_add(git.env(), cwd.path().string(), name).error(), "invalid worktree name")
        << name;
  }
  // A message of only blanks and newlines counts as empty.
  EXPECT_EQ(commit(git.env(), cwd.path().string(), "  \n ", true).error(), "empty commit message");
  EXPECT_FALSE(fs::exists(git / "ran"));
}

TEST(GitCommit, MessagesAndStaging) {
  Repo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  // Nothing staged: git's own text.
  repo.write("a.txt", "b\n");
  // With all false nothing is staged, so git's own message becomes the error.
  auto nothing = commit(git_test_env(), repo.str(), "msg", false);
  EXPECT_NE(nothing.error().find("no changes added to commit"), std::string::npos)
      << nothing.error();
  // All: every change staged, the message handed over with its blanks.
  repo.write("new.txt", "n\n");
  // all stages both the modified a.txt and the untracked new.txt, hence 2 files changed.
  auto done = commit(git_test_env(), repo.str(), "  spaced  ", true);
  ASSERT_TRUE(done) << done.error();
  EXPECT_NE(done->find("2 files changed"), std::string::npos) << *done;
  // The leading blanks survive; the trailing ones are removed by git's default message cleanup.
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "  spaced\n\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  // A clean tree with all: the commit's failure is the error, the empty add adds nothing.
  auto clean = commit(git_test_env(), repo.str(), "again", true);
  // The error is exactly git commit's output, so the add run before it contributed nothing.
  EXPECT_EQ(clean.error(), "On branch main\nnothing to commit, working tree clean");
}

TEST(GitCommit, AddWarningsComeFirst) {
  Repo repo;
  // With autocrlf true, git add warns that an LF-only file will be converted.
  repo.git({"config", "core.autocrlf", "true"});
  repo.write("crlf.txt", "a\nb\n");
  auto done = commit(git_test_env(), repo.str(), "first", true);
  ASSERT_TRUE(done) << done.error();
  auto nl = done->find('\n');
  ASSERT_NE(nl, std::string::npos);
  // The add warning is on the first line, before the commit summary.
  EXPECT_NE(done->substr(0, nl).find("LF will be replaced by CRLF"), std::string::npos) << *done;
  EXPECT_NE(done->find("[main (root-commit)"), std::string::npos) << *done;
}

TEST(GitPushPull, FirstPushSetsUpstreamAndPullFastForwards) {
  Repo remote("remote.git", true);
  Repo work("work");
  work.write("a.txt", "a\n");
  work.commit_all("first");
  work.git({"remote", "add", "origin", remote.str()});
  // feat/one has no upstream yet, so the first push has to create it on origin.
  work.git({"checkout", "-q", "-b", "feat/one"});

  auto first = push(git_test_env(), work.str());
  ASSERT_TRUE(first) << first.error();
  EXPECT_NE(first->find("[new branch]      feat/one -> feat/one"), std::string::npos) << *first;
  EXPECT_NE(first->find("set up to track 'origin/feat/one'"), std::string::npos) << *first;
  // Confirms that the first push recorded the upstream.
  EXPECT_EQ(work.git({"rev-parse", "--abbrev-ref", "feat/one@{upstream}"}), "origin/feat/one\n");
  work.write("a.txt", "b\n");
  work.commit_all("second");
  auto later = push(git_test_env(), work.str());
  ASSERT_TRUE(later) << later.error();
  EXPECT_NE(later->find("feat/one -> feat/one"), std::string::npos) << *later;

  Repo other(remote, "other");
  // other was cloned after the push, so origin/feat/one exists and checkout makes a tracking
  // branch.
  other.git({"checkout", "-q", "feat/one"});
  work.write("a.txt", "c\n");
  work.commit_all("third");
  ASSERT_TRUE(push(git_test_env(), work.str()));
  auto pulled = pull(git_test_env(), other.str());
  ASSERT_TRUE(pulled) << pulled.error();
  // other has no commits of its own, so the pull fast-forwards.
  EXPECT_NE(pulled->find("Fast-forward"), std::string::npos) << *pulled;
  EXPECT_EQ(read_file(other.root() / "a.txt"), "c\n");
}

// A current branch whose name would read as an option is never handed to git.
TEST(GitPushPull, UpstreamFallbackRefusesOptionLikeBranch) {
  Repo remote("remote.git", true);
  Repo work("work");
  work.write("a.txt", "a\n");
  work.commit_all("first");
  work.git({"remote", "add", "origin", remote.str()});
  // Creates a branch literally named --dry-run at HEAD and makes it the current branch.
  work.git({"update-ref", "refs/heads/--dry-run", "HEAD"});
  work.git({"symbolic-ref", "HEAD", "refs/heads/--dry-run"});
  EXPECT_EQ(push(git_test_env(), work.str()).error(), "invalid branch name");
  // An empty ref list on the remote proves that nothing was pushed.
  EXPECT_EQ(remote.git({"for-each-ref"}), "");
}

}  // namespace
}  // namespace corvessa::git
