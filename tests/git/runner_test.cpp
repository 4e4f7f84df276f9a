// The git runner: combined output, failure texts, the folder rule and the environment every
// git process gets. A fake git (a script first on PATH) prints what each case needs.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "git/git.h"
#include "git/runner.h"
#include "repo.h"

namespace corvessa::git {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::FakeGit;
using corvessa::testing::read_file;
using corvessa::testing::ScopedEnv;
using corvessa::testing::TempDir;

// A fake git whose standard output and error are the files out and err beside it, and whose
// exit status is the content of the file code (0 when missing).
struct Printer {
  FakeGit git{
      "d=$(dirname \"$0\")/..\n"
      "[ -f \"$d/out\" ] && cat \"$d/out\"\n"
      "[ -f \"$d/err\" ] && cat \"$d/err\" >&2\n"
      "exit $(cat \"$d/code\" 2>/dev/null || echo 0)"};
  TempDir cwd;
  void set(std::string_view out, std::string_view err, int code = 0) {
    std::ofstream(git / "out", std::ios::binary) << out;
    std::ofstream(git / "err", std::ios::binary) << err;
    std::ofstream(git / "code") << code;
  }
};

TEST(GitRunner, CombinedOutputRules) {
  Printer p;
  struct Case {
    std::string out, err, combined;
  };
  const Case cases[] = {
      {"a", "b\n", "a\nb"},
      {"a\n", "b", "a\nb"},
      {"x \n\n", " \n", "x"},
      {"", "  warning  \n", "  warning"},
      {"  lead", "", "  lead"},
      {"\xff"
       "bad",
       "",
       "\xef\xbf\xbd"
       "bad"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    p.set(c.out, c.err);
    auto r = git_combined(p.cwd.path(), {"status"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.combined) << "out=" << c.out << " err=" << c.err;
  }
}

TEST(GitRunner, SuccessAndFailureTexts) {
  Printer p;
  // git_ok answers standard output untrimmed, and only standard output.
  p.set("line\n", "noise\n");
  EXPECT_EQ(*git_ok(p.cwd.path(), {"log"}), "line\n");
  // A failure carries the combined output...
  p.set("partial\n", "fatal: broken\n", 1);
  EXPECT_EQ(git_ok(p.cwd.path(), {"log"}).error(), "partial\nfatal: broken");
  EXPECT_EQ(git_combined(p.cwd.path(), {"log"}).error(), "partial\nfatal: broken");
  // ...or names the arguments when git printed nothing.
  p.set("", " \n", 1);
  EXPECT_EQ(git_combined(p.cwd.path(), {"pull", "--no-edit"}).error(), "git pull --no-edit failed");
  EXPECT_EQ(pull(p.cwd.path().string()).error(), "git pull --no-edit failed");
  EXPECT_EQ(branches(p.cwd.path().string()).error(), "git branch --format=%(refname:short) failed");
  // A push failing silently answers an empty error text.
  EXPECT_EQ(push(p.cwd.path().string()).error(), "");
}

TEST(GitRunner, StartFailuresAndFolders) {
  TempDir empty;
  ScopedEnv path("PATH", (empty / "nothing").string());
  TempDir cwd;
  EXPECT_EQ(git_ok(cwd.path(), {"status"}).error(),
            "failed to run git: No such file or directory (os error 2)");
  EXPECT_TRUE(untracked(cwd.path()).empty());
  EXPECT_EQ(status(cwd.path().string()).error(),
            "failed to run git: No such file or directory (os error 2)");

  auto file = cwd.write("file.txt", "x");
  EXPECT_EQ(log(file.string(), 1).error(), "not a directory: " + file.string());
  EXPECT_EQ(diff(" " + (cwd / "missing").string() + " ").error(),
            "not a directory: " + (cwd / "missing").string());
  // A missing folder is a non-repository status, not an error (git is not even needed).
  auto st = status((cwd / "missing").string());
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->is_repo);
}

TEST(GitRunner, ArgumentsCwdAndEnvironmentReachGit) {
  FakeGit git(
      "pwd > \"$(dirname \"$0\")/../cwd\"\n"
      "for a in \"$@\"; do printf '<%s>' \"$a\"; done\n"
      "printf '\\n%s %s %s\\n' \"$GIT_TERMINAL_PROMPT\" \"$GIT_OPTIONAL_LOCKS\" "
      "\"$GIT_CONFIG_COUNT\"\n"
      "[ -t 0 ] && echo tty-in; read -r line && echo \"read:$line\"; exit 0");
  corvessa::testing::TempHome home;
  fs::create_directories(home / "code/app");
  auto r = checkout("~/code/app", "  it's \"a\" b;c  ", false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "<checkout><it's \"a\" b;c><-->\n0 0 12");
  EXPECT_EQ(read_file(git / "cwd"), (home / "code/app").string() + "\n");
}

TEST(GitRunner, SetupPrefixFromTheReport) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"setup: git_dir: .git\nsetup: worktree: /r\nsetup: prefix: (null)\n", ""},
      {"trace: built-in: git ls-files\nsetup: prefix: sub/deep/\n", "sub/deep/"},
      {"setup: prefix: (null)/\n", "(null)/"},
      {"setup: prefix: a\\nb/c\\\\d\\re/\n", "a\nb/c\\d\re/"},
      {"setup: prefix:  lead /\n", " lead /"},
      {"", std::nullopt},
      {"setup: prefix: no-slash\n", std::nullopt},
      {"setup: prefix: bad\\x/\n", std::nullopt},
      {"setup: prefix: cut\\", std::nullopt},
  };
  for (const auto& [report, prefix] : cases) EXPECT_EQ(setup_prefix(report), prefix) << report;
}

TEST(GitRunner, OwnConfigurationComesAfterInheritedEntries) {
  auto env = git_env("2", false);
  auto find = [&](const std::string& k) -> std::string {
    std::string v = "<unset>";
    for (const auto& [name, value] : env)
      if (name == k) v = value.value_or("<removed>");
    return v;
  };
  EXPECT_EQ(find("GIT_CONFIG_COUNT"), "14");
  EXPECT_EQ(find("GIT_CONFIG_KEY_2"), "core.quotePath");
  EXPECT_EQ(find("GIT_CONFIG_VALUE_2"), "false");
  EXPECT_EQ(find("GIT_CONFIG_KEY_0"), "<unset>");
  EXPECT_EQ(find("GIT_LITERAL_PATHSPECS"), "<unset>");
  env = git_env("junk", true);
  EXPECT_EQ(find("GIT_CONFIG_KEY_0"), "core.quotePath");
  EXPECT_EQ(find("GIT_LITERAL_PATHSPECS"), "1");
  EXPECT_EQ(find("GIT_GLOB_PATHSPECS"), "<removed>");
}

// Git must never be able to prompt on a terminal: each git process leads a session of its own,
// which has no controlling terminal.
TEST(GitRunner, GitHasNoControllingTerminal) {
  FakeGit git("echo $$; cat /proc/$$/stat");
  TempDir cwd;
  auto out = git_ok(cwd.path(), {"push"});
  ASSERT_TRUE(out) << out.error();
  std::istringstream in(*out);
  long pid = 0;
  in >> pid;
  std::string stat;
  std::getline(in >> std::ws, stat);
  // Fields after the command name: state ppid pgrp session tty_nr.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty = 0;
  fields >> state >> ppid >> pgrp >> session >> tty;
  EXPECT_EQ(session, pid);
  EXPECT_EQ(pgrp, pid);
  EXPECT_EQ(tty, 0);
}

// A git still running when the application exits is killed with its group.
TEST(GitRunner, RunningGitIsKilledAtExit) {
  FakeGit git("echo $$ > \"$(dirname \"$0\")/../pid\"; exec sleep 60");
  TempDir cwd;
  auto running = std::async(std::launch::async, [&] { return run_git(cwd.path(), {"fetch"}); });
  pid_t pid = 0;
  for (int i = 0; i < 1000 && pid == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = read_file(git / "pid");
    if (!text.empty() && text.back() == '\n') pid = std::stoi(text);
  }
  ASSERT_NE(pid, 0);
  process::kill_tracked_children();
  bool ended = running.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!ended) ::kill(pid, SIGKILL);
  ASSERT_TRUE(ended);
  auto out = running.get();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status.signal, SIGKILL);
}

}  // namespace
}  // namespace corvessa::git
