// The readers of git's output and the pure rules, as tables.
#include <gtest/gtest.h>

#include "git/git.h"
#include "git/runner.h"

namespace corvessa::git {
namespace {

TEST(GitParse, StatusBranchHeaders) {
  struct Case {
    std::string line, branch;
    std::uint32_t ahead, behind;
  };
  const Case cases[] = {
      {"## main...origin/main [ahead 2, behind 1]", "main", 2, 1},
      {"## main...origin/main [behind 3]", "main", 0, 3},
      {"## main...origin/main [gone]", "main", 0, 0},
      {"## feature", "feature", 0, 0},
      {"## No commits yet on main", "main", 0, 0},
      {"## Initial commit on main", "main", 0, 0},
      {"## HEAD (no branch)", "HEAD", 0, 0},
      {"## ## feat/x...o/feat/x [ahead +7]", "feat/x", 7, 0},
      {"## main...o/main [ahead 99999999999, behind x]", "main", 0, 0},
      {"## main...o/main [ahead 4294967295]]", "main", 4294967295u, 0},
      {"##  ", "", 0, 0},
  };
  for (const auto& c : cases) {
    auto st = parse_status(c.line + "\n");
    EXPECT_TRUE(st.is_repo) << c.line;
    EXPECT_EQ(st.branch, c.branch) << c.line;
    EXPECT_EQ(st.ahead, c.ahead) << c.line;
    EXPECT_EQ(st.behind, c.behind) << c.line;
    EXPECT_TRUE(st.files.empty()) << c.line;
  }
}

TEST(GitParse, StatusFileLines) {
  struct Case {
    std::string line, status, path;
  };
  const Case cases[] = {
      {"R  old.txt -> new.txt", "R ", "new.txt"},
      {"?? \"tab\there.txt\"", "??", "tab\there.txt"},
      {" M src/a.ts", " M", "src/a.ts"},
      {"MM both.txt\r", "MM", "both.txt"},
      {"UU conflict.c", "UU", "conflict.c"},
      {"A  a -> b -> c", "A ", "c"},
      {"D  \"\"q\"\"", "D ", "q"},
      {"?? ä.txt", "??", "ä.txt"},
      // Bytes 2 and 3 inside a character: the parts that do not end on a boundary are empty.
      {"M\xc3\xa4"
       "x.txt",
       "", "x.txt"},
      {"MM\xc3\xa4.txt", "MM", ""},
  };
  for (const auto& c : cases) {
    auto st = parse_status("## main\n" + c.line + "\n");
    ASSERT_EQ(st.files.size(), 1u) << c.line;
    EXPECT_EQ(st.files[0].status, c.status) << c.line;
    EXPECT_EQ(st.files[0].path, c.path) << c.line;
  }
  // Short lines are skipped; the order of git is kept.
  auto st = parse_status("## main\nab\n?? z\n M a\n");
  ASSERT_EQ(st.files.size(), 2u);
  EXPECT_EQ(st.files[0].path, "z");
  EXPECT_EQ(st.files[1].path, "a");
  // A last line without a line feed loses its "\r" as well.
  EXPECT_EQ(parse_status("## main\n M a\r\n?? b\r").files.at(1).path, "b");
  EXPECT_EQ(to_compact(st.to_json()),
            R"({"isRepo":true,"branch":"main","ahead":0,"behind":0,"files":[)"
            R"({"path":"z","status":"??"},{"path":"a","status":" M"}]})");
}

TEST(GitParse, WorktreeList) {
  const std::string text =
      "worktree /r/main\nHEAD aaaa\nbranch refs/heads/main\n\n"
      "worktree /r/wt-detached\nHEAD bbbb\ndetached\n\n"
      "worktree /r/wt-locked\nHEAD cccc\nbranch refs/heads/feat/x\nlocked because\n\n"
      "worktree /r/wt-gone\nHEAD dddd\nbranch refs/remotes/o/x\nprunable gitdir file points "
      "to non-existent location\n"
      "worktree /r/bare.git\nbare\n"
      "stray line\n";
  auto list = parse_worktrees(text);
  ASSERT_EQ(list.size(), 5u);
  auto expect = [&](std::size_t i, std::string path, std::string branch, std::string head) {
    EXPECT_EQ(list[i].path, path);
    EXPECT_EQ(list[i].branch, branch);
    EXPECT_EQ(list[i].head, head);
  };
  expect(0, "/r/main", "main", "aaaa");
  expect(1, "/r/wt-detached", "(detached)", "bbbb");
  expect(2, "/r/wt-locked", "feat/x", "cccc");
  expect(3, "/r/wt-gone", "refs/remotes/o/x", "dddd");
  expect(4, "/r/bare.git", "(bare)", "");
  EXPECT_TRUE(parse_worktrees("HEAD x\nbranch y\n").empty());
  EXPECT_EQ(to_compact(list[0].to_json()), R"({"path":"/r/main","branch":"main","head":"aaaa"})");
}

TEST(GitParse, Numstat) {
  struct Case {
    std::string line, path;
    std::uint64_t added, removed;
  };
  const Case cases[] = {
      {"3\t1\tsrc/a.ts", "src/a.ts", 3, 1},
      {"1\t1\tsrc/{a.ts => b.ts}", "src/b.ts", 1, 1},
      {"0\t0\told.txt => new.txt", "new.txt", 0, 0},
      {"2\t0\tdir/{sub => }/f", "dir/f", 2, 0},
      {"2\t0\tdir/{ => sub}/f", "dir/sub/f", 2, 0},
      {"-\t-\timage.png", "image.png", 0, 0},
      {"+5\t\ttab\tin name", "tab\tin name", 5, 0},
      {"99999999999999999999\t7\tbig\r", "big", 0, 7},
      {"4\t2\t\"quoted\\tname\"", "\"quoted\\tname\"", 4, 2},
  };
  for (const auto& c : cases) {
    std::vector<NumStat> list;
    parse_numstat(c.line + "\n", list);
    ASSERT_EQ(list.size(), 1u) << c.line;
    EXPECT_EQ(list[0].path, c.path) << c.line;
    EXPECT_EQ(list[0].added, c.added) << c.line;
    EXPECT_EQ(list[0].removed, c.removed) << c.line;
  }
  // Lines with fewer than two TABs are skipped; the same path is merged in first-seen order.
  std::vector<NumStat> list;
  parse_numstat("1\t2\ta\nno tabs\n1\tb\n", list);
  parse_numstat("5\t0\tz\n3\t4\ta\n", list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "a");
  EXPECT_EQ(list[0].added, 4u);
  EXPECT_EQ(list[0].removed, 6u);
  EXPECT_EQ(list[1].path, "z");
  EXPECT_EQ(to_compact(list[1].to_json()), R"({"path":"z","added":5,"removed":0})");
}

TEST(GitParse, LogEntries) {
  const std::string text =
      "abc1234\x1f"
      "fix: a | b, \"c\"\x1f"
      "Ann O'Neil\x1f"
      "1700000000\x1e\n"
      "def5678\x1f"
      "second\x1f"
      "Bob\x1f"
      " +12 \x1f"
      "extra\x1e\n"
      "0000000\x1f"
      "bad time\x1f"
      "Cy\x1f"
      "soon\x1e\n"
      "1111111\x1f"
      "negative\x1f"
      "Di\x1f"
      "-5\x1e\n"
      "2222222\x1f"
      "too few\x1e\n";
  auto list = parse_log_entries(text);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].hash, "abc1234");
  EXPECT_EQ(list[0].subject, "fix: a | b, \"c\"");
  EXPECT_EQ(list[0].author, "Ann O'Neil");
  EXPECT_EQ(list[0].time_ms, 1700000000000);
  EXPECT_EQ(list[1].time_ms, 12000);
  EXPECT_EQ(list[2].time_ms, 0);
  EXPECT_EQ(list[3].time_ms, -5000);
  EXPECT_EQ(parse_log_entries("a\x1f"
                              "b\x1f"
                              "c\x1f"
                              "99999999999999999\x1e")
                .at(0)
                .time_ms,
            0);
  EXPECT_EQ(to_compact(list[1].to_json()),
            R"({"hash":"def5678","subject":"second","author":"Bob","timeMs":12000})");
}

TEST(GitParse, WorktreeFolders) {
  EXPECT_EQ(worktree_folder("/Users/u/code/app", "feature/login"),
            "/Users/u/code/app-worktrees/feature-login");
  EXPECT_EQ(worktree_folder("/Users/u/code/app", "a\\b/c"), "/Users/u/code/app-worktrees/a-b-c");
  EXPECT_EQ(worktree_folder("/", "x"), "/repo-worktrees/x");
  EXPECT_EQ(worktree_folder("/app", "x"), "/app-worktrees/x");
}

TEST(GitParse, UrlCredentialsAreRemoved) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://user:secret@github.com/o/r.git", "https://github.com/o/r.git"},
      {"https://ghp_token@github.com/o/r", "https://github.com/o/r"},
      {"https://a:b@c@host:8443/p?q=1@2", "https://host:8443/p?q=1@2"},
      {"ssh://git@host.xz:2222/o/r.git", "ssh://host.xz:2222/o/r.git"},
      {"http://host/path@x", "http://host/path@x"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
      {"https://github.com/o/r.git", "https://github.com/o/r.git"},
      {"file:///srv/repo.git", "file:///srv/repo.git"},
      {"/srv/with@sign/repo.git", "/srv/with@sign/repo.git"},
      {"https://user:pw@host", "https://host"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_url_credentials(in), out) << in;
}

TEST(GitParse, CutAtCharacterBoundary) {
  EXPECT_EQ(cut_text("abcd", 4, "!"), "abcd");
  EXPECT_EQ(cut_text("abcde", 4, "!"), "abcd!");
  // "é" is two bytes: a cut between them moves back before the character.
  EXPECT_EQ(cut_text("abc\xc3\xa9z", 4, "!"), "abc!");
  EXPECT_EQ(cut_text("ab\xe2\x82\xac", 4, "!"), "ab!");
}

TEST(GitParse, Lines) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(lines("a\r\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(lines("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(lines(""), V{});
  EXPECT_EQ(lines("a\r"), V{"a\r"});
}

}  // namespace
}  // namespace corvessa::git
