#include "shellenv/shellenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/temp.h"

namespace corvessa::shellenv {
namespace {
using namespace std::chrono_literals;
using corvessa::testing::ScopedEnv;
using corvessa::testing::TempDir;

TEST(ShellEnv, ChoosesTheLoginShell) {
  EXPECT_EQ(choose_shell(nullptr, "/fb"), "/fb");
  EXPECT_EQ(choose_shell("", "/fb"), "/fb");
  EXPECT_EQ(choose_shell("   ", "/fb"), "/fb");
  EXPECT_EQ(choose_shell("\xff", "/fb"), "/fb");
  EXPECT_EQ(choose_shell("/bin/bash", "/fb"), "/bin/bash");
  EXPECT_EQ(choose_shell(" /bin/bash ", "/fb"), " /bin/bash ");  // kept untrimmed
  EXPECT_FALSE(fallback_shell().empty());
}

// Fake login shells: each script plays a shell that receives "-l -i -c <script>".
struct CaptureCase {
  const char* name;
  const char* body;
  std::optional<std::string> expected;
};

TEST(ShellEnv, CaptureTakesOnlyTheTextBetweenTheMarkers) {
  TempDir dir;
  const CaptureCase cases[] = {
      {"banners",
       "echo 'Welcome!'; printf 'x__RH_PATH__  /a:/b \\n__RH_END__junk__RH_END__'; echo bye",
       "/a:/b"},
      {"real-sh", "exec /bin/sh -c \"$4\"", std::nullopt},  // filled in below
      {"no-end", "printf '__RH_PATH__/a:/b'", std::nullopt},
      {"empty", "printf '__RH_PATH__   __RH_END__'", std::nullopt},
      {"nul", "printf '__RH_PATH__/a\\000b__RH_END__'", std::nullopt},
      {"fails", "exit 1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto shell = dir.script(c.name, c.body);
    CaptureOptions o;
    o.shells = {shell.string()};
    o.limit = 3s;
    auto got = capture_login_path(o);
    if (std::string(c.name) == "real-sh") {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, std::getenv("PATH"));
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

TEST(ShellEnv, CaptureFallsBackAfterAHangAndIsNotHeldByADaemon) {
  TempDir dir;
  auto hang = dir.script("hang", "sleep 30");
  auto daemon = dir.script("daemon", "sleep 30 & printf '__RH_PATH__/d__RH_END__'");
  auto second = dir.script("second", "printf '__RH_PATH__/second__RH_END__'");
  CaptureOptions o;
  o.limit = 400ms;
  o.shells = {hang.string(), (dir / "missing").string(), second.string()};
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(capture_login_path(o), "/second");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);

  // The shell exits while a process it started keeps the pipe: the value is taken at once.
  o.limit = 5s;
  o.shells = {daemon.string()};
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(capture_login_path(o), "/d");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);

  o.limit = 300ms;
  o.shells = {hang.string(), hang.string()};
  EXPECT_EQ(capture_login_path(o), std::nullopt);
}

TEST(ShellEnv, MergePath) {
  const std::string fixed_tail = "/usr/bin:/bin:/usr/sbin:/sbin";
  EXPECT_EQ(merge_path("/a::/b:/a", std::nullopt, "/h"),
            "/a:/b:/opt/homebrew/bin:/usr/local/bin:/h/.local/bin:/h/.cargo/bin:/h/.bun/bin:" +
                fixed_tail);
  EXPECT_EQ(merge_path("/c:/usr/bin", "/usr/bin:/p:/c:/usr/bin/", "/h"),
            "/c:/usr/bin:/p:/usr/bin/:/opt/homebrew/bin:/usr/local/bin:/h/.local/bin:/h/.cargo/bin:"
            "/h/.bun/bin:/bin:/usr/sbin:/sbin");
  EXPECT_EQ(merge_path(std::nullopt, std::nullopt, std::nullopt),
            "/opt/homebrew/bin:/usr/local/bin://.local/bin://.cargo/bin://.bun/bin:" + fixed_tail);
}

TEST(ShellEnv, AgentVariables) {
  for (const char* n : {"CLAUDECODE", "ANTHROPIC_MODEL", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_",
                        "CLAUDE_AGENT_X", "CLAUDE_AGENT_"})
    EXPECT_TRUE(is_agent_variable(n)) << n;
  for (const char* n :
       {"CLAUDE_CODEX", "CLAUDE_CODE", "ANTHROPIC_API_KEY", "CLAUDECODE2", "claudecode"})
    EXPECT_FALSE(is_agent_variable(n)) << n;
  ScopedEnv a("CLAUDECODE", "1"), b("CLAUDE_AGENT_FOO", "1"), c("CLAUDE_CODEX", "keep");
  scrub_agent_env();
  EXPECT_EQ(std::getenv("CLAUDECODE"), nullptr);
  EXPECT_EQ(std::getenv("CLAUDE_AGENT_FOO"), nullptr);
  EXPECT_STREQ(std::getenv("CLAUDE_CODEX"), "keep");
  // And children launched later do not see them either.
  auto r = process::run(process::Command("/usr/bin/env"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.find("CLAUDECODE="), std::string::npos);
}

TEST(ShellEnv, Expand) {
  const std::optional<std::string> home = "/home/u";
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  ~/Projects/app  ", "/home/u/Projects/app"},
      {"~", "/home/u"},
      {"~/", "/home/u/"},
      {"~//etc", "/etc"},
      {"~\\x\\y", "/home/u/x\\y"},
      {"~user/x", "~user/x"},
      {"a/~/b", "a/~/b"},
      {"rel/path", "rel/path"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_with_home(c.in, home).string(), c.out) << c.in;
  EXPECT_EQ(expand_with_home("~", std::nullopt).string(), "/");
  EXPECT_EQ(expand_with_home("~/x", std::nullopt).string(), "/x");
}

// Start-up's record of the process takes the resolved PATH for every child it starts.
TEST(ShellEnv, TheProcessRecordUsesTheResolvedPath) {
  // The resolved PATH is set once per process, so only a process's first run can test it.
  if (resolved_path()) GTEST_SKIP() << "the resolved PATH was set by an earlier run";
  TempDir dir;
  dir.script("bin/only-here", "echo found");
  // Before the resolved PATH is set the process's PATH is used; afterwards always the resolved one.
  {
    ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    auto r = process::run(process_environment().command("only-here"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "found\n");
  }
  set_resolved_path((dir / "bin").string() + ":/usr/bin:/bin");
  set_resolved_path("/ignored");  // the first setting wins
  EXPECT_EQ(resolved_path(), (dir / "bin").string() + ":/usr/bin:/bin");
  ScopedEnv path("PATH", "/usr/bin:/bin");
  auto r = process::run(process_environment().command("only-here"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "found\n");
}

// Start-up does not wait for the login shell: the capture runs on its own thread with the
// variables of the moment it began (agent variables included; the toolkit's start may change
// the process's own meanwhile), and whoever needs the PATH waits for it.
TEST(ShellEnv, StartupCapturesOnItsOwnThreadWithTheVariablesOfItsStart) {
  TempDir dir;
  // A login shell that answers only once the test lets it.
  auto shell = dir.script("shell",
                          "while [ ! -e \"$CORVESSA_GATE\" ]; do sleep 0.02; done\n"
                          "printf '__RH_PATH__/captured-%s-%s__RH_END__' \"$CORVESSA_PROBE\" "
                          "\"$CLAUDECODE\"");
  ScopedEnv gate("CORVESSA_GATE", (dir / "gate").string());
  ScopedEnv probe("CORVESSA_PROBE", "early"), agent("CLAUDECODE", "1");
  ScopedEnv path("PATH", "/p1:/usr/bin:/bin"), home("HOME", "/h");
  InitOptions o;
  o.shell = shell.string();
  o.fallback = shell.string();
  o.limit = 20s;
  const bool resolved_before = resolved_path().has_value();  // set once per process
  auto capture = start_environment(o);
  EXPECT_FALSE(capture->ready());
  EXPECT_EQ(std::getenv("CLAUDECODE"), nullptr);  // scrubbed from the process at once

  std::promise<std::thread::id> told;
  auto told_on = told.get_future();
  capture->on_ready([&] { told.set_value(std::this_thread::get_id()); });
  ScopedEnv later("CORVESSA_PROBE", "late");
  dir.write("gate", "");
  const std::string want = merge_path("/captured-early-1", "/p1:/usr/bin:/bin", "/h");
  EXPECT_EQ(capture->wait(), want);
  EXPECT_TRUE(capture->ready());
  EXPECT_NE(told_on.get(), std::this_thread::get_id());
  if (!resolved_before) {
    EXPECT_EQ(resolved_path(), want);
  }
  // Once known, a late listener is told at once, on its own thread.
  std::optional<std::thread::id> late_on;
  capture->on_ready([&] { late_on = std::this_thread::get_id(); });
  EXPECT_EQ(late_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace corvessa::shellenv
