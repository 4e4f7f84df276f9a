/*
 * Tests run_check, which runs a command line through a shell in a given folder and returns the
 * exit code, the combined output and whether the time limit fired. sh() selects /bin/sh with a
 * short drain grace, env() is a shared environment without a home folder, and ok_run records any
 * error and returns an empty result. gone reads /proc/<pid>/stat to tell whether a background
 * process survived. The cases cover folder fallback to home, trimming and joining of stdout and
 * stderr, and output cut to its last characters. They also cover killing the process group at the
 * limit, background processes holding the pipe open, start failures, and the run_check command's
 * reply.
 */
#include "check/check.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/utf8.h"
#include "core/core.h"
#include "support/invoke.h"
#include "support/temp.h"

namespace corvessa::check {
namespace {
using namespace std::chrono_literals;
using corvessa::testing::TempDir;

CheckOptions sh() {
  CheckOptions o;
  o.shell = "/bin/sh";
  // A short drain grace keeps the tests that leave background processes behind from waiting long.
  o.drain_grace = 200ms;
  return o;
}

// The environment of the runs whose folder exists (no home folder).
const Environment& env() {
  // Built once and shared by every test that does not need a home folder.
  static const Environment e = corvessa::testing::test_environment(std::nullopt);
  return e;
}

CheckResult ok_run(std::string_view cwd, const std::string& cmd, CheckOptions o = sh(),
                   const Environment& in = env()) {
  auto r = run_check(in, cwd, cmd, o);
  EXPECT_TRUE(r.ok()) << r.error();
  // On failure the expectation is already recorded, and an empty result lets the caller continue.
  return r.ok() ? *r : CheckResult{};
}

// Whether a process is gone (or only a zombie waiting for its new parent).
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state letter sits two characters after the last ')', because the command name inside the
  // parentheses may itself contain ')'. 'Z' marks a zombie; an unreadable stat file means the
  // process is gone.
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(RunCheck, OutputCodesAndFolders) {
  TempDir home;
  TempDir dir;
  auto file = dir.write("plain.txt", "x");
  struct Case {
    std::string cwd, cmd;
    int code;
    std::string output;
  };
  const std::vector<Case> cases = {
      {dir.path().string(), "  true  ", 0, ""},
      {dir.path().string(), "pwd", 0, dir.path().string()},
      {"~", "pwd", 0, home.path().string()},
      {file.string(), "pwd", 0, home.path().string()},  // a file is no folder: home instead
      {(dir / "missing").string(), "pwd", 0, home.path().string()},
      {dir.path().string(), "echo oops >&2", 0, "oops"},
      {dir.path().string(), "echo ok; printf '  \\n' >&2", 0, "ok"},
      {dir.path().string(), "printf out; echo err >&2; exit 3", 3, "out\nerr"},
      {dir.path().string(), "echo out; echo err >&2", 0, "out\n\nerr"},
      {dir.path().string(), "echo \"$CI\"", 0, "1"},
      {dir.path().string(), "echo bye; kill -TERM $$", -1, "bye"},
  };
  for (const auto& c : cases) {
    auto r = ok_run(c.cwd, c.cmd, sh(), corvessa::testing::test_environment(home.path()));
    EXPECT_EQ(r.code, c.code) << c.cmd;
    EXPECT_EQ(r.output, c.output) << c.cmd;
    EXPECT_FALSE(r.timed_out) << c.cmd;
  }
  // Commands made only of whitespace, including newlines and tabs, are refused with "empty
  // command".
  EXPECT_EQ(run_check(env(), dir.path().string(), "   ", sh()).error(), "empty command");
  EXPECT_EQ(run_check(env(), dir.path().string(), " \n\t", sh()).error(), "empty command");
}

TEST(RunCheck, KeepsTheLastCharactersWhole) {
  TempDir dir;
  // 5000 characters of one, two, three and four bytes.
  auto r = ok_run(
      dir.path().string(),
      "i=0; while [ $i -lt 1250 ]; do printf 'a\\303\\251\\342\\202\\254\\360\\237\\230\\200';"
      " i=$((i+1)); done");
  // Each unit is 4 characters in 10 bytes (1+2+3+4), and 1250 units make 5000 characters. The
  // expected 1000 units, 4000 characters, are the last ones, kept whole so the output stays valid
  // UTF-8.
  ASSERT_TRUE(utf8::valid(r.output));
  EXPECT_EQ(utf8::count_chars(r.output), kOutputChars);
  std::string unit = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += unit;
  EXPECT_EQ(r.output, expected);
}

TEST(RunCheck, BoundedOutputStillEndsRight) {
  TempDir dir;
  auto o = sh();
  // The 64 KiB max_output is far below the 3 MB written, yet the result still ends with "END": the
  // tail is kept, not the head.
  o.max_output = 64 << 10;
  auto r = ok_run(dir.path().string(), "head -c 3000000 /dev/zero | tr '\\0' x; echo; echo END", o);
  // Every character here is one byte, so the byte size equals kOutputChars.
  EXPECT_EQ(r.output.size(), kOutputChars);
  EXPECT_TRUE(r.output.ends_with("xxx\nEND"));
}

TEST(RunCheck, TheLimitKillsTheWholeGroup) {
  TempDir dir;
  auto o = sh();
  o.limit = 1s;
  auto pidfile = dir / "bg.pid";
  auto t0 = std::chrono::steady_clock::now();
  auto r = ok_run(dir.path().string(),
                  "echo started; sleep 30 & echo $! > '" + pidfile.string() + "'; wait", o);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.output, "started");
  pid_t bg = std::stoi(corvessa::testing::read_file(pidfile));
  // Polls for up to 100 × 20 ms for the sleep to vanish or become a zombie.
  for (int i = 0; i < 100 && !gone(bg); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(gone(bg));
}

TEST(RunCheck, ABackgroundProcessHoldingTheOutputDoesNotHoldTheAnswer) {
  TempDir dir;
  auto o = sh();
  o.drain_grace = 300ms;
  auto t0 = std::chrono::steady_clock::now();
  // The background sleep keeps the output pipe open, yet the answer must come once the shell exits
  // and the drain grace passes.
  auto r = ok_run(dir.path().string(), "sleep 30 & echo $!", o);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(r.timed_out);
  pid_t bg = std::stoi(r.output);
  ::kill(bg, SIGKILL);
}

TEST(RunCheck, FailuresToStart) {
  TempDir dir;
  auto o = sh();
  o.shell = (dir / "no-such-shell").string();
  EXPECT_EQ(run_check(env(), dir.path().string(), "true", o).error(),
            "failed to run check: No such file or directory (os error 2)");
  // A folder path with an embedded NUL is reported with the path itself in the message.
  std::string nul_cwd = dir.path().string() + std::string("\0x", 2);
  EXPECT_EQ(run_check(env(), nul_cwd, "true", sh()).error(),
            nul_cwd + ": file name contained an unexpected NUL byte");
}

TEST(RunCheck, CommandAnswersTheResultRecord) {
  TempDir dir;
  NullSink sink;
  Host host;
  Core core(sink, host, env());
  // run_check is dispatched on the async pool.
  EXPECT_EQ(core.dispatcher().mode_of("run_check"), Mode::AsyncPool);
  auto reply = core.dispatcher().call(corvessa::testing::request(
      "run_check", {{"cwd", dir.path().string()}, {"cmd", "echo hi; exit 2"}}));
  ASSERT_TRUE(reply.ok) << reply.error();
  // The reply record uses the fields code, output and timedOut, in that order.
  EXPECT_EQ(to_compact(reply.value), R"({"code":2,"output":"hi","timedOut":false})");
  reply = core.dispatcher().call(
      corvessa::testing::request("run_check", {{"cwd", dir.path().string()}, {"cmd", "  "}}));
  EXPECT_EQ(reply.error(), "empty command");
}

}  // namespace
}  // namespace corvessa::check
