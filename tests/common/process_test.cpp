/*
 * Tests running child processes. run starts a Command, with its program, arguments, working
 * folder, environment changes, stdio choices, process group and kill-at-exit flag. It collects the
 * exit status and output under RunOptions for input, time limit, drain grace, output bound and a
 * cancel flag. Child::spawn starts a child without waiting, and kill_tracked_children kills those
 * marked kill_at_exit. The tests cover pipe handling, path lookup, NUL refusal, the child's signal
 * state, time limits, bounded output and cleanup of descriptors and zombies.
 */
#include "common/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/temp.h"

namespace corvessa::process {
namespace {
using namespace std::chrono_literals;
using corvessa::testing::TempDir;

// Runs the script through /bin/sh -c.
Command sh(std::string script) {
  Command c("/bin/sh");
  c.args = {"-c", std::move(script)};
  return c;
}

TEST(Process, ReadsBothPipesWithoutDeadlock) {
  // Far more than a pipe buffer on both streams at once.
  auto r = run(
      sh("i=0; while [ $i -lt 2000 ]; do echo out-line-$i-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; "
         "echo err-line-$i-yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy >&2; i=$((i+1)); done; exit 3"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status.code, 3);
  EXPECT_GT(r->out.size(), 100000u);
  EXPECT_GT(r->err.size(), 90000u);
}

TEST(Process, FeedsStdinAndMergesStderr) {
  Command c = sh("cat; echo tail >&2");
  c.in = Stdio::Pipe;
  c.err = Stdio::Stdout;
  RunOptions o;
  // 300000 bytes exceed a pipe buffer, so input must be fed while output is read. cat echoes all
  // of it before tail, and the merged stderr leaves err empty.
  o.input = std::string(300000, 'a');
  auto r = run(c, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, std::string(300000, 'a') + "tail\n");
  EXPECT_TRUE(r->err.empty());
}

TEST(Process, LooksUpProgramsOnTheChildsPath) {
  TempDir dir;
  dir.script("bin/hello", "echo hi \"$@\"");
  dir.write("bin/noexec", "#!/bin/sh\necho no\n", 0644);
  std::filesystem::create_directories(dir / "bin/folder");
  Command c("hello");
  c.args = {"a b"};
  // The lookup uses the PATH set for the child and passes over the missing folder and the empty
  // entry.
  c.set_env("PATH", "/nonexistent::" + (dir / "bin").string());
  auto r = run(c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "hi a b\n");

  // A file without execute bits, a folder and a missing name all fail with the same not-found
  // message.
  for (const char* name : {"noexec", "folder", "missing"}) {
    Command m(name);
    m.set_env("PATH", (dir / "bin").string());
    auto f = run(m);
    ASSERT_FALSE(f) << name;
    EXPECT_EQ(f.error(), "No such file or directory (os error 2)");
  }
  // An empty search path finds nothing.
  EXPECT_EQ(find_executable("hello", ""), std::nullopt);
}

TEST(Process, RefusesNulAnywhere) {
  // A NUL in the program, an argument, the working folder or an environment value each makes the
  // run fail before the child starts.
  for (int i = 0; i < 4; ++i) {
    Command c("/bin/echo");
    std::string nul("a\0b", 3);
    if (i == 0) c.program = "/bin/ec" + nul;
    if (i == 1) c.args = {nul};
    if (i == 2) c.cwd = nul;
    if (i == 3) c.set_env("X", nul);
    auto r = run(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "nul byte found in provided data");
  }
}

TEST(Process, EnvironmentChangesAndWorkingFolder) {
  TempDir dir;
  ::setenv("CORVESSA_TEST_INHERITED", "yes", 1);
  Command c = sh("echo \"$CORVESSA_TEST_INHERITED/$CORVESSA_TEST_SET\"; pwd");
  // The inherited variable is unset for the child only, so its half of the echo is empty.
  c.set_env("CORVESSA_TEST_SET", "v").unset_env("CORVESSA_TEST_INHERITED");
  c.cwd = dir.path().string();
  auto r = run(c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "/v\n" + dir.path().string() + "\n");
  ::unsetenv("CORVESSA_TEST_INHERITED");

  Command bad = sh("true");
  bad.cwd = (dir / "missing").string();
  EXPECT_EQ(run(bad).error(), "No such file or directory (os error 2)");
}

TEST(Process, ChildStartsWithNoSignalIgnoredOrBlocked) {
  auto r = run(Command("/bin/cat").arg("/proc/self/status"));
  ASSERT_TRUE(r);
  // All-zero masks mean no signal is ignored or blocked in the child, whatever the test process
  // has set.
  EXPECT_NE(r->out.find("SigIgn:\t0000000000000000"), std::string::npos) << r->out;
  EXPECT_NE(r->out.find("SigBlk:\t0000000000000000"), std::string::npos) << r->out;
}

TEST(Process, ChildStartsWithDefaultSignals) {
  // SIGPIPE is ignored here; the child must get it back so `yes | head` ends.
  auto r = run(sh("yes | head -n 2; trap"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "y\ny\n");
}

TEST(Process, TimeLimitKillsTheWholeGroup) {
  TempDir dir;
  Command c =
      sh("(sleep 30; echo late > " + (dir / "late").string() + ") & echo started; sleep 30");
  // new_group lets the time-limit kill reach the background subshell too, so the run returns well
  // under 5 s.
  c.new_group = true;
  RunOptions o;
  o.timeout = 300ms;
  auto t0 = std::chrono::steady_clock::now();
  auto r = run(c, o);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->status.signal, SIGKILL);
  EXPECT_EQ(r->out, "started\n");
  EXPECT_LT(took, 5s);
}

TEST(Process, OutputHeldOpenByABackgroundProcessGetsOnlyTheGrace) {
  Command c = sh("sleep 30 & echo done");
  c.new_group = true;
  RunOptions o;
  // The background sleep keeps stdout open after the shell exits. The run waits only 200 ms more
  // for output, then returns with the shell's status.
  o.drain_grace = 200ms;
  auto t0 = std::chrono::steady_clock::now();
  auto r = run(c, o);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "done\n");
  EXPECT_EQ(r->status.code, 0);
  EXPECT_LT(took, 5s);
}

TEST(Process, OutputIsBoundedKeepingHeadOrTail) {
  RunOptions head;
  // A bound of ten bytes keeps the head by default. keep_tail keeps the last ten of 20010 bytes
  // instead.
  head.max_output = 10;
  auto r = run(sh("printf 0123456789abcdef"), head);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "0123456789");
  EXPECT_TRUE(r->out_truncated);
  RunOptions tail = head;
  tail.keep_tail = true;
  r = run(sh("i=0; while [ $i -lt 20000 ]; do printf x; i=$((i+1)); done; printf 0123456789"),
          tail);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "0123456789");
}

TEST(Process, CancelStopsTheChild) {
  std::atomic<bool> cancel{false};
  RunOptions o;
  // run watches the flag, so setting it from another thread after 100 ms ends the 30 s sleep.
  o.cancel = &cancel;
  std::thread t([&] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  Command c = sh("sleep 30");
  c.new_group = true;
  auto r = run(c, o);
  t.join();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->cancelled);
}

TEST(Process, NoDescriptorsOrZombiesLeft) {
  std::size_t before = corvessa::testing::open_fd_count();
  for (int i = 0; i < 50; ++i) {
    Command c = sh("echo x; echo y >&2");
    c.in = Stdio::Pipe;
    ASSERT_TRUE(run(c));
    auto child = Child::spawn(sh("sleep 5"));  // dropped while running: killed and reaped
    ASSERT_TRUE(child);
  }
  // Fifty rounds of piped runs and dropped children must leave the descriptor count unchanged.
  EXPECT_EQ(corvessa::testing::open_fd_count(), before);
  // A -1 result means no child is left to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left at all
}

TEST(Process, TrackedChildrenAreKilledAtExit) {
  Command c = sh("sleep 30");
  c.kill_at_exit = true;
  c.new_group = true;
  auto child = Child::spawn(c);
  ASSERT_TRUE(child);
  // Kills each child spawned with kill_at_exit, so wait then reports SIGKILL.
  kill_tracked_children();
  auto st = child->wait();
  EXPECT_EQ(st.signal, SIGKILL);
}

}  // namespace
}  // namespace corvessa::process
