// Remote URL and structured log entries, and the commands as the dispatcher runs them.
#include <gtest/gtest.h>

#include "common/pool.h"
#include "git/git.h"
#include "lib/dispatcher.h"
#include "repo.h"

namespace corvessa::git {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::git_test_env;
using corvessa::testing::Repo;
using corvessa::testing::run_real_git;
using corvessa::testing::TempDir;

TEST(GitRemoteUrl, OriginFirstThenFirstRemoteWithoutCredentials) {
  Repo repo;
  EXPECT_EQ(*remote_url(git_test_env(), repo.str()), std::nullopt);
  repo.git({"remote", "add", "backup", "https://bob:pa55@example.com/o/backup.git"});
  EXPECT_EQ(*remote_url(git_test_env(), repo.str()), "https://example.com/o/backup.git");
  repo.git({"remote", "add", "origin", "git@github.com:o/r.git"});
  EXPECT_EQ(*remote_url(git_test_env(), repo.str()), "git@github.com:o/r.git");
  repo.git({"remote", "set-url", "origin", "https://x-access-token:ghp_abc@github.com/o/r.git"});
  EXPECT_EQ(*remote_url(git_test_env(), repo.str()), "https://github.com/o/r.git");

  TempDir plain;
  auto none = remote_url(git_test_env(), plain.path().string());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  auto file = plain.write("f", "x");
  EXPECT_EQ(remote_url(git_test_env(), file.string()).error(), "not a directory: " + file.string());
}

TEST(GitLogEntries, FieldsAndSeparators) {
  Repo repo;
  auto empty = log_entries(git_test_env(), repo.str(), 5);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  run_real_git(repo.root(), {"commit", "-q", "-m", "fix: a | b, \"c\"\tand more\n\nbody line"},
               {{"GIT_COMMITTER_DATE", "1700000000 +0200"}, {"GIT_AUTHOR_NAME", "Ann O'Neil, Jr"}});
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  run_real_git(repo.root(), {"commit", "-q", "-m", "second"},
               {{"GIT_COMMITTER_DATE", "1700000100 +0000"}});

  auto list = log_entries(git_test_env(), repo.str(), 5);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].subject, "second");
  EXPECT_EQ((*list)[0].time_ms, 1700000100000);
  EXPECT_EQ((*list)[1].hash, repo.git({"rev-parse", "--short", "HEAD~1"}).substr(0, 7));
  EXPECT_EQ((*list)[1].subject, "fix: a | b, \"c\"\tand more");
  EXPECT_EQ((*list)[1].author, "Ann O'Neil, Jr");
  EXPECT_EQ((*list)[1].time_ms, 1700000000000);
  EXPECT_EQ(log_entries(git_test_env(), repo.str(), 0)->size(), 1u);

  TempDir plain;
  EXPECT_TRUE(log_entries(git_test_env(), plain.path().string(), 5)->empty());
}

Invocation request(std::string name, Json args) {
  Invocation inv;
  inv.name = std::move(name);
  inv.body = std::move(args);
  return inv;
}

TEST(GitCommands, BoundIntoTheDispatcherOnThePool) {
  const auto env = git_test_env();  // outlives the pool and its queued commands
  TaskPool pool;
  Dispatcher d(pool);
  bind_commands(d, env);
  for (const auto& name : d.names()) {
    if (name.starts_with("git_")) {
      EXPECT_EQ(d.mode_of(name), Mode::AsyncPool) << name;
    }
  }

  Repo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  repo.write("a.txt", "b\n");
  auto status_reply = d.call(request("git_status", {{"cwd", repo.str()}}));
  ASSERT_TRUE(status_reply.ok) << status_reply.error();
  EXPECT_EQ(to_compact(status_reply.value),
            R"({"isRepo":true,"branch":"main","ahead":0,"behind":0,"files":[)"
            R"({"path":"a.txt","status":" M"}]})");
  EXPECT_EQ(to_compact(d.call(request("git_numstat", {{"cwd", repo.str()}})).value),
            R"([{"path":"a.txt","added":1,"removed":1}])");
  EXPECT_EQ(d.call(request("git_remote_url", {{"cwd", repo.str()}})).value, OJson(nullptr));
  EXPECT_EQ(d.call(request("git_branches", {{"cwd", repo.str()}})).value, OJson({"main"}));
  auto list = d.call(request("git_worktree_list", {{"cwd", repo.str()}}));
  EXPECT_EQ(list.value.at(0).at("branch"), "main");
  auto entries = d.call(request("git_log_entries", {{"cwd", repo.str()}, {"n", 5}}));
  EXPECT_EQ(entries.value.at(0).at("subject"), "first");
  EXPECT_TRUE(entries.value.at(0).at("timeMs").is_number_integer());
  EXPECT_EQ(
      d.call(request("git_checkout", {{"cwd", repo.str()}, {"branch", "-x"}, {"create", false}}))
          .error(),
      "invalid branch name");
  EXPECT_TRUE(d.call(request("git_checkout", {{"cwd", repo.str()}, {"branch", "x"}}))
                  .error()
                  .starts_with("invalid args `create` for command `git_checkout`: "));
  auto removed = d.call(request("git_worktree_remove", {{"cwd", repo.str()}, {"path", "nope"}}));
  EXPECT_FALSE(removed.ok);
  EXPECT_EQ(
      d.call(request("git_diff_paths", {{"cwd", repo.str()}, {"paths", Json::array()}})).error(),
      "no files selected");
}

}  // namespace
}  // namespace corvessa::git
