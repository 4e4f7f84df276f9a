// Which process groups the signalling routine may reach.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "common/process.h"
#include "pty/internal.h"
#include "pty/session_util.h"

namespace corvessa::pty::test {
namespace {

std::atomic<int> g_hits{0};

process::Child sleeper() {
  process::Command c("/bin/sleep");
  c.args = {"60"};
  c.new_session = true;  // a session (and group) of its own, like a terminal child
  auto child = process::Child::spawn(c);
  EXPECT_TRUE(child.ok());
  return std::move(child).value();
}

std::shared_ptr<Shared> session_of(pid_t pid) {
  auto s = std::make_shared<Shared>();
  s->pid = pid;
  s->master = std::make_shared<Fd>(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  return s;
}

TEST(Signals, NeverOurOwnGroupNorGroupsAtOrBelowOne) {
  g_hits = 0;
  struct sigaction sa {};
  sa.sa_handler = [](int) { ++g_hits; };
  struct sigaction old {};
  ::sigaction(SIGWINCH, &sa, &old);
  for (pid_t pid : {::getpid(), pid_t{1}}) {
    auto s = session_of(pid);
    std::lock_guard lock(s->sync->mu);
    s->signal_groups_locked(SIGWINCH, ::getpgrp());
    s->signal_groups_locked(SIGWINCH, 1);
  }
  ::kill(::getpid(), SIGWINCH);  // the handler itself works
  EXPECT_TRUE(eventually([] { return g_hits.load() == 1; }, 2s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(g_hits.load(), 1);
  ::sigaction(SIGWINCH, &old, nullptr);
}

TEST(Signals, StaleForegroundGroupOfAnotherSessionIsLeftAlone) {
  auto child = sleeper();
  auto stranger = sleeper();  // stands for a process that took over a stored group's id
  auto s = session_of(child.pid());
  {
    std::lock_guard lock(s->sync->mu);
    s->signal_groups_locked(SIGKILL, stranger.pid());
  }
  EXPECT_TRUE(child.wait().signal == SIGKILL);
  EXPECT_FALSE(stranger.try_wait().has_value()) << "the other session was not signalled";
  // Once the session is marked finished nothing is sent, even to its own id.
  auto done = session_of(stranger.pid());
  done->alive.store(false);
  {
    std::lock_guard lock(done->sync->mu);
    done->signal_groups_locked(SIGKILL, -1);
    done->signal_child_locked(SIGKILL);
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(stranger.try_wait().has_value());
}

}  // namespace
}  // namespace corvessa::pty::test
