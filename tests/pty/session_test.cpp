// Terminal sessions with real pseudo-terminals and shells.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "hooks/hooks.h"
#include "lib/dispatcher.h"
#include "pty/internal.h"
#include "pty/session_util.h"
#include "support/temp.h"

namespace corvessa::pty::test {
namespace {

using corvessa::testing::open_fd_count;
using corvessa::testing::TempDir;

// Each test gets its own RecordingSink and a PtyState built on it. Because sink is declared first,
// it is destroyed after st, which refers to it.
class Sessions : public ::testing::Test {
 protected:
  // The hook port and token are fixed, so children see known values; EnvironmentOfTheChild checks
  // 4711 and test-token.
  Options options(std::map<std::string, std::string> vars = {}) {
    Options o = test_options(std::move(vars));
    o.hook_port = [] { return std::uint16_t{4711}; };
    o.hook_token = [] { return std::string("test-token"); };
    return o;
  }
  RecordingSink sink;
  // This is held in an optional so that a test can emplace a state with other options; emplace
  // destroys the old state first.
  std::optional<PtyState> st{std::in_place, sink, options()};

  // On failure this records a non-fatal failure and returns 0, letting the test go on. ASSERT
  // cannot be used here, because gtest's fatal assertions need a void function.
  std::uint32_t spawn(const SpawnOpts& o) {
    auto pid = st->spawn(o);
    EXPECT_TRUE(pid.ok()) << (pid.ok() ? "" : pid.error());
    return pid.ok() ? *pid : 0;
  }
  // This returns a null OJson when the id has no exit event, so a comparison fails instead of
  // indexing past the end.
  OJson exit_payload(const std::string& id) {
    auto ev = sink.events();
    auto i = index_of_exit(ev, id);
    return i ? ev[*i].payload : OJson();
  }
};

// An exit status is reported as its code, while death by a signal, KILL or TERM alike, is reported
// as 1. Distinct ids keep each case's exit event apart.
TEST_F(Sessions, ExitCodes) {
  const std::vector<std::pair<std::string, OJson>> cases = {
      {"exit 3", 3}, {"exit 0", 0}, {"exit 255", 255}, {"kill -KILL $$", 1}, {"kill -TERM $$", 1}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string id = "code" + std::to_string(i);
    spawn(sh(id, cases[i].first));
    ASSERT_TRUE(wait_exit(sink, id)) << cases[i].first;
    EXPECT_EQ(exit_payload(id), (OJson{{"id", id}, {"code", cases[i].second}})) << cases[i].first;
  }
  // Each exit is followed by the status "exited".
  ASSERT_TRUE(sink.wait_for([&](const auto& ev) {
    return std::count_if(ev.begin(), ev.end(), [](const auto& e) {
             return e.name == "agent-status";
           }) == static_cast<long>(cases.size());
  }));
  auto statuses = sink.named("agent-status");
  ASSERT_EQ(statuses.size(), cases.size());
  // Only the first status is compared in full; it carries hookEvent "exit" along with the status.
  EXPECT_EQ(statuses[0].payload,
            (OJson{{"id", "code0"}, {"status", "exited"}, {"hookEvent", "exit"}}));
}

// A killed session reports code 1 and keeps its entry with alive false.
TEST_F(Sessions, KilledSessionExitsWithOne) {
  spawn(sh("k", "echo ready; exec sleep 60"));
  ASSERT_TRUE(wait_output(sink, "k", "ready"));
  ASSERT_TRUE(st->kill("k").ok());
  ASSERT_TRUE(wait_exit(sink, "k"));
  EXPECT_EQ(exit_payload("k")["code"], 1);
  // The entry stays, finished.
  auto list = st->list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["alive"], false);
  // Killing an unknown or finished id is not an error.
  EXPECT_TRUE(st->kill("k").ok());
  EXPECT_TRUE(st->kill("nobody").ok());
}

// The child ignores the hang-up that kill sends, so only a forced kill after a delay ends it. The
// time bounds pin that delay, and the 10s wait leaves room.
TEST_F(Sessions, HangUpIgnoringChildIsKilledAfterTheDelay) {
  spawn(sh("h", "trap '' HUP; echo ready; while :; do sleep 1; done"));
  ASSERT_TRUE(wait_output(sink, "h", "ready"));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(st->kill("h").ok());
  ASSERT_TRUE(wait_exit(sink, "h", 10s));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 1400ms);
  EXPECT_LE(took, 2500ms);
  EXPECT_EQ(exit_payload("h")["code"], 1);
}

// proc_state reads the process state letter: 'T' is stopped and 'S' is sleeping. Signals arrive
// asynchronously, so each check polls with eventually.
TEST_F(Sessions, PauseAndResumeStopAndContinueTheProcess) {
  auto pid = static_cast<pid_t>(spawn(sh("p", "echo ready; exec sleep 60")));
  ASSERT_TRUE(wait_output(sink, "p", "ready"));
  ASSERT_TRUE(st->pause("p").ok());
  EXPECT_TRUE(eventually([&] { return proc_state(pid) == 'T'; }));
  EXPECT_EQ(st->list()[0]["paused"], true);
  ASSERT_TRUE(st->resume("p").ok());
  EXPECT_TRUE(eventually([&] { return proc_state(pid) == 'S'; }));
  EXPECT_EQ(st->list()[0]["paused"], false);
  // Paused, then killed: continued and hung up, no longer paused.
  ASSERT_TRUE(st->pause("p").ok());
  ASSERT_TRUE(eventually([&] { return proc_state(pid) == 'T'; }));
  ASSERT_TRUE(st->kill("p").ok());
  // This is checked right after kill, before the exit arrives, so kill clears the paused flag at
  // once.
  EXPECT_EQ(st->list()[0]["paused"], false);
  ASSERT_TRUE(wait_exit(sink, "p", 5s));
  // A finished session: nothing happens, no error.
  EXPECT_TRUE(st->pause("p").ok());
  EXPECT_EQ(st->list()[0]["paused"], false);
  // Unlike kill, pause and resume on an unknown id are errors, while pause on a finished session
  // does nothing.
  EXPECT_EQ(st->pause("x").error(), "no console x");
  EXPECT_EQ(st->resume("x").error(), "no console x");
}

// An interactive bash with job control runs sleep 60 in a process group of its own. Pause must
// stop that foreground job, and the shell too, as checked below. The test is skipped where
// /bin/bash cannot be executed.
TEST_F(Sessions, PauseReachesTheForegroundJobOfAShell) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  SpawnOpts o;
  o.id = "job";
  o.command = "/bin/bash";
  o.args = {"--norc", "--noprofile", "-i"};
  o.cols = 80;
  o.rows = 24;
  auto shell = static_cast<pid_t>(spawn(o));
  ASSERT_TRUE(st->write("job", "sleep 60\n").ok());
  std::vector<pid_t> job;
  // Assigning inside the lambda keeps the latest lookup, so job holds the sleep pids once the poll
  // succeeds.
  ASSERT_TRUE(eventually([&] { return !(job = children_named(shell, "sleep")).empty(); }));
  ASSERT_NE(::getpgid(job[0]), shell) << "the job runs in a group of its own";
  // The shell hands the terminal to the job a moment after the job starts.
  ASSERT_TRUE(eventually([&] { return proc_tpgid(job[0]) == ::getpgid(job[0]); }));
  ASSERT_TRUE(st->pause("job").ok());
  EXPECT_TRUE(eventually([&] { return proc_state(job[0]) == 'T' && proc_state(shell) == 'T'; }));
  ASSERT_TRUE(st->resume("job").ok());
  EXPECT_TRUE(eventually([&] { return proc_state(job[0]) == 'S'; }));
  ASSERT_TRUE(st->kill("job").ok());
  ASSERT_TRUE(wait_exit(sink, "job", 5s));
  // This checks that the job in its separate group ended too, not just the shell.
  EXPECT_TRUE(eventually([&] { return ended(job[0]); }, 5s));
}

TEST_F(Sessions, KillHangsUpTheBackgroundJobsOfTheSession) {
  // With job control a background job has a group of its own, which neither the child's group
  // nor the terminal's foreground is: the kill must reach it all the same.
  auto leader = static_cast<pid_t>(spawn(sh("bg", "set -m; sleep 60 & echo bg=$!; exec sleep 61")));
  // The first newline means the "bg=" line is complete. stol then reads the digits after "bg=" and
  // stops at the terminal's carriage return.
  ASSERT_TRUE(wait_output(sink, "bg", "\n"));
  const std::string out = output_of(sink.events(), "bg");
  const auto at = out.find("bg=");
  ASSERT_NE(at, std::string::npos) << out;
  const pid_t job = static_cast<pid_t>(std::stol(out.substr(at + 3)));
  // The job is still in the leader's session, which is where kill has to look for it.
  ASSERT_EQ(::getsid(job), leader);
  ASSERT_NE(::getpgid(job), ::getpgid(leader));
  // session_groups lists the groups in the leader's session. The job's group must be among them,
  // since the kill has to reach every one.
  auto groups = session_groups(leader);
  EXPECT_NE(std::find(groups.begin(), groups.end(), ::getpgid(job)), groups.end());
  ASSERT_TRUE(st->kill("bg").ok());
  ASSERT_TRUE(wait_exit(sink, "bg", 5s));
  EXPECT_TRUE(eventually([&] { return ended(job); }, 5s));
}

// Ids are spawned as b, a, ab and listed in string order, so "a" comes before "ab" and "ab" before
// "b". The keys are gathered in iteration order, so the field order itself is part of what is
// checked.
TEST_F(Sessions, ListIsSortedByIdAndReportsEachSession) {
  TempDir dir;
  for (std::string id : {"b", "a", "ab"}) {
    auto o = sh(id, "echo hi; exec sleep 60");
    o.cwd = dir.path().string();
    spawn(o);
  }
  auto list = st->list();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], "a");
  EXPECT_EQ(list[1]["id"], "ab");
  EXPECT_EQ(list[2]["id"], "b");
  std::vector<std::string> keys;
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "pid", "command", "cwd", "alive", "paused",
                                            "lastOutputMs", "status", "statusDetail"}));
  EXPECT_TRUE(list[0]["status"].is_null()) << "no hook has reported yet";
  EXPECT_TRUE(list[0]["statusDetail"].is_null());
  EXPECT_EQ(list[0]["command"], "/bin/sh");
  EXPECT_EQ(list[0]["cwd"], dir.path().string());
  EXPECT_EQ(list[0]["alive"], true);
  EXPECT_GT(list[0]["pid"].get<std::uint32_t>(), 0u);
  EXPECT_GT(list[0]["lastOutputMs"].get<std::uint64_t>(), 1600000000000u);
}

// note_status keeps only the latest status and detail for a live id and ignores unknown ids.
TEST_F(Sessions, ListCarriesTheLastHookStatusOfTheCurrentSpawn) {
  spawn(sh("c", "exec sleep 60"));
  st->note_status("c", "working", std::string("Bash"));
  st->note_status("c", "needs_you", std::string("Claude needs your permission to use Bash"));
  st->note_status("nobody", "working", std::nullopt);  // no such session: nothing recorded
  auto list = st->list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["status"], "needs_you");
  EXPECT_EQ(list[0]["statusDetail"], "Claude needs your permission to use Bash");

  st->note_status("c", "resting", std::nullopt);
  EXPECT_EQ(st->list()[0]["status"], "resting");
  EXPECT_TRUE(st->list()[0]["statusDetail"].is_null()) << "a status without detail clears it";

  // A new spawn of the id starts without the old spawn's status.
  spawn(sh("c", "exec sleep 60"));
  EXPECT_TRUE(st->list()[0]["status"].is_null());
}

TEST_F(Sessions, WriteErrors) {
  EXPECT_EQ(st->write("nobody", "x").error(), "no console nobody");
  // wait_exit ensures the output stream has ended before the write is tried.
  spawn(sh("w", "exit 0"));
  ASSERT_TRUE(wait_exit(sink, "w"));
  // Once the output has ended, input is refused rather than lost.
  auto r = st->write("w", "hello\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "console is closed");
}

TEST_F(Sessions, InputReachesTheProgram) {
  // stty -echo keeps the terminal from echoing the input, so the only output is cat's copy. Its
  // newline comes back as "\r\n", because the terminal's output processing maps NL to CR NL by
  // default.
  spawn(sh("cat", "stty -echo; echo ready; exec cat"));
  ASSERT_TRUE(wait_output(sink, "cat", "ready"));
  ASSERT_TRUE(st->write("cat", "ping ").ok());
  ASSERT_TRUE(st->write("cat", "pong\n").ok());
  EXPECT_TRUE(wait_output(sink, "cat", "ping pong\r\n"));
}

TEST_F(Sessions, InputKeepsItsOrderWhetherWrittenAtOnceOrQueued) {
  // Large pieces fill the terminal and leave their rest to the writer; the small ones after
  // them must wait their turn, and go straight in once nothing is waiting.
  TempDir dir;
  const std::string out = (dir / "in").string();
  std::string expected;
  std::vector<std::string> pieces;
  for (int i = 0; i < 120; ++i) {
    // Every third piece is 20000 bytes and the others are 1 to 7 bytes, and the letter cycles
    // through a to z. Misplaced bytes therefore show up as a wrong letter at some offset.
    pieces.emplace_back(i % 3 == 0 ? 20000 : 1 + i % 7, static_cast<char>('a' + i % 26));
    expected += pieces.back();
  }
  // stty raw passes bytes through unchanged with no line buffering. head -c reads exactly the
  // total and writes it to the file named by $OUT, keeping it out of the output path. The final
  // printf marks that everything was read.
  auto o = sh("order", "stty raw -echo; printf ready; head -c " + std::to_string(expected.size()) +
                           " > \"$OUT\"; printf done");
  o.env = std::map<std::string, std::string>{{"OUT", out}};
  spawn(o);
  ASSERT_TRUE(wait_output(sink, "order", "ready"));
  for (const auto& p : pieces) {
    ASSERT_TRUE(st->write("order", p).ok());
    // The short pause after a small piece lets the queue drain now and then, so both the queued
    // path and the direct path are exercised.
    if (p.size() < 10) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(wait_output(sink, "order", "done", 60s));
  std::ifstream in(out, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got.size(), expected.size());
  // EXPECT_TRUE is used so that a failure prints the message rather than two strings of about 800
  // KB.
  EXPECT_TRUE(got == expected) << "the input arrived out of order";
}

// The thread count is taken before the spawn so the writer thread's exit can be checked against
// it.
TEST_F(Sessions, InputWriterNeverBlocksForever) {
  const auto threads = thread_count();
  // The program reads nothing: the terminal's input buffer fills and the writer waits.
  spawn(sh("full", "stty -echo -icanon; echo ready; exec sleep 60"));
  ASSERT_TRUE(wait_output(sink, "full", "ready"));
  std::string block(64 * 1024, 'x');
  auto t0 = std::chrono::steady_clock::now();
  // Sixteen 64 KiB blocks make 1 MiB that the sleeping program never reads. Every write must still
  // return promptly.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(st->write("full", block).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "pty_write only queues";
  ASSERT_TRUE(st->kill("full").ok());
  ASSERT_TRUE(wait_exit(sink, "full"));
  EXPECT_EQ(st->write("full", "more").error(), "console is closed");
  // The writer, stuck on a full terminal, has ended with the session.
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads; }, 10s))
      << thread_count() << " threads, " << threads << " before";
}

// stty size prints rows then columns, while resize takes columns then rows, so resize(120, 40)
// shows as "40 120". Each written newline releases one read so that the next stty size runs.
TEST_F(Sessions, ResizeChangesTheTerminalSize) {
  spawn(sh("r", "stty size; read x; stty size; read y; stty size"));
  ASSERT_TRUE(wait_output(sink, "r", "24 80"));
  ASSERT_TRUE(st->resize("r", 120, 40).ok());
  ASSERT_TRUE(st->write("r", "\n").ok());
  ASSERT_TRUE(wait_output(sink, "r", "40 120"));
  // A zero size is raised to one by one rather than refused.
  ASSERT_TRUE(st->resize("r", 0, 0).ok());
  ASSERT_TRUE(st->write("r", "\n").ok());
  EXPECT_TRUE(wait_output(sink, "r", "1 1"));
  EXPECT_EQ(st->resize("x", 1, 1).error(), "no console x");
}

TEST_F(Sessions, ZeroSizeOpensAOneByOneTerminal) {
  auto o = sh("z", "stty size");
  o.cols = 0;
  o.rows = 0;
  spawn(o);
  ASSERT_TRUE(wait_exit(sink, "z"));
  EXPECT_NE(output_of(sink.events(), "z").find("1 1"), std::string::npos);
}

// The scrollback outlives the process and holds the terminal's CR LF output. An unknown id gives
// an empty string, not an error.
TEST_F(Sessions, ScrollbackOfFinishedAndUnknownSessions) {
  spawn(sh("s", "printf 'one\\ntwo\\n'"));
  ASSERT_TRUE(wait_exit(sink, "s"));
  EXPECT_EQ(st->scrollback("s"), "one\r\ntwo\r\n");
  EXPECT_EQ(st->scrollback("nobody"), "");
}

TEST_F(Sessions, CharacterSplitBetweenReadsArrivesWhole) {
  // The first two bytes of "€", a pause long enough for a read of their own, the last byte.
  spawn(sh("u", "printf '\\342\\202'; sleep 0.2; printf '\\254!'"));
  ASSERT_TRUE(wait_exit(sink, "u"));
  auto outputs = sink.named("pty-output");
  // The two halves may or may not arrive as separate events; only the joined text has to be whole.
  EXPECT_GE(outputs.size(), 1u);
  EXPECT_EQ(output_of(sink.events(), "u"), "\xE2\x82\xAC!");
  EXPECT_EQ(st->scrollback("u"), "\xE2\x82\xAC!");
}

// The lone \377 becomes fffd in both places. The unfinished sequence at the end of the stream is
// flushed as fffd into the events, but the scrollback leaves it out.
TEST_F(Sessions, StreamEndingInsideACharacter) {
  spawn(sh("e", "printf 'a\\377b\\342\\202'"));
  ASSERT_TRUE(wait_exit(sink, "e"));
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(output_of(sink.events(), "e"), "a" + fffd + "b" + fffd);
  EXPECT_EQ(st->scrollback("e"), "a" + fffd + "b");
}

// 200 sessions run in batches of 8 at a time. For each one, the events before its exit must
// already hold all of its output, so the final read is never reported after the exit.
TEST_F(Sessions, OutputAlwaysArrivesBeforeTheExit) {
  const int runs = 200, parallel = 8;
  for (int base = 0; base < runs; base += parallel) {
    for (int i = base; i < base + parallel; ++i)
      spawn(sh("o" + std::to_string(i), "printf 'last words %s' " + std::to_string(i)));
    for (int i = base; i < base + parallel; ++i) {
      std::string id = "o" + std::to_string(i);
      ASSERT_TRUE(wait_exit(sink, id)) << id;
      auto ev = sink.events();
      // This is dereferenced only after wait_exit has passed for the same id.
      auto at = *index_of_exit(ev, id);
      std::vector<RecordedEvent> before(ev.begin(), ev.begin() + static_cast<long>(at));
      ASSERT_EQ(output_of(before, id), "last words " + std::to_string(i)) << id;
    }
  }
}

TEST_F(Sessions, CoalescesABurstIntoFewEvents) {
  spawn(sh("burst", "for i in 1 2 3 4 5 6 7 8 9 10; do printf \"$i,\"; done"));
  ASSERT_TRUE(wait_exit(sink, "burst"));
  EXPECT_EQ(output_of(sink.events(), "burst"), "1,2,3,4,5,6,7,8,9,10,");
  // Ten quick printfs reaching at most three events shows that output is gathered before it is
  // sent.
  EXPECT_LE(sink.named("pty-output").size(), 3u);
}

TEST_F(Sessions, EnvironmentOfTheChild) {
  // The record has no LANG and an agent's variable the child must not inherit.
  st.emplace(sink, options({{"CLAUDECODE", "1"}, {"KEPT", "yes"}}));
  auto o = sh("env-1", "env");
  // The spawn sets TERM, which is kept. It also sets the id variable, which the session id
  // replaces.
  o.env = std::map<std::string, std::string>{{"TERM", "vt100"}, {"RILL_HARBOR_ID", "forged"}};
  spawn(o);
  ASSERT_TRUE(wait_exit(sink, "env-1"));
  auto out = output_of(sink.events(), "env-1");
  for (std::string line :
       std::vector<std::string>{"TERM=vt100\r\n", "COLORTERM=truecolor\r\n", "LANG=en_US.UTF-8\r\n",
                                "RILL_HARBOR_ID=env-1\r\n", "RILL_HARBOR_PORT=4711\r\n",
                                std::string(hooks::kTokenVar) + "=test-token\r\n", "KEPT=yes\r\n",
                                "PATH=" + std::string(corvessa::testing::kTestPath) + "\r\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
  // The agent's variable from the record must not reach the child.
  EXPECT_EQ(out.find("CLAUDECODE="), std::string::npos);
}

// TempHome supplies the state's environment, so its path is the home directory. A missing cwd
// falls back to it instead of failing the spawn.
TEST_F(Sessions, ChildStartsInTheWorkingFolderOrHome) {
  TempDir dir;
  corvessa::testing::TempHome home;
  {
    Options o = options();
    o.env = home.env();
    // Built in a block so the Options copy is discarded after the state has been replaced.
    st.emplace(sink, o);
  }
  auto in_dir = sh("cwd-1", "pwd");
  in_dir.cwd = dir.path().string();
  auto missing = sh("cwd-2", "pwd");
  missing.cwd = (dir / "missing").string();
  spawn(in_dir);
  spawn(missing);
  ASSERT_TRUE(wait_exit(sink, "cwd-1"));
  ASSERT_TRUE(wait_exit(sink, "cwd-2"));
  EXPECT_EQ(output_of(sink.events(), "cwd-1"), dir.path().string() + "\r\n");
  EXPECT_EQ(output_of(sink.events(), "cwd-2"), home.path().string() + "\r\n");
  // A relative program is found from the working folder.
  dir.script("run.sh", "echo from run.sh");
  SpawnOpts rel;
  rel.id = "rel";
  rel.command = "./run.sh";
  rel.cwd = dir.path().string();
  rel.cols = rel.rows = 10;
  spawn(rel);
  ASSERT_TRUE(wait_exit(sink, "rel"));
  // The relative command is resolved against cwd, not the test process's directory.
  EXPECT_EQ(output_of(sink.events(), "rel"), "from run.sh\r\n");
}

TEST_F(Sessions, ChildHasTheTerminalAsControllingTerminalAndCleanState) {
  // Own session and group, the terminal as controlling terminal, nothing but 0, 1 and 2 open,
  // default signal dispositions (SIGPIPE is ignored in this process) and no blocked signal.
  // The signal sets are read by the process itself, as the shell's last command takes its
  // place: read from outside, the shell's own would show every signal blocked now and then,
  // while it waits for that command.
  auto pid = static_cast<pid_t>(
      spawn(sh("tty",
               "cut -d' ' -f5,6,8 /proc/$$/stat; readlink /proc/$$/fd/0; ls /proc/$$/fd; "
               "exec grep -E '^Sig(Ign|Blk)' /proc/self/status")));
  ASSERT_TRUE(wait_exit(sink, "tty"));
  std::istringstream in(output_of(sink.events(), "tty"));
  long sid = 0, pgid = 0, tpgid = 0;
  std::string tty, word;
  in >> pgid >> sid >> tpgid >> tty;
  EXPECT_EQ(sid, pid);
  EXPECT_EQ(pgid, pid);
  EXPECT_EQ(tpgid, pid);
  EXPECT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;
  std::vector<std::string> fds, sig;
  while (in >> word) (word.rfind("Sig", 0) == 0 || !sig.empty() ? sig : fds).push_back(word);
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(sig, (std::vector<std::string>{"SigBlk:", "0000000000000000",
                                           "SigIgn:", "0000000000000000"}));
}

TEST_F(Sessions, SpawnErrors) {
  SpawnOpts empty = sh("", "exit 0");
  // An empty id is refused before anything is started.
  EXPECT_EQ(st->spawn(empty).error(), "empty console id");

  spawn(sh("same", "trap '' HUP; echo ready; exec sleep 60"));
  ASSERT_TRUE(wait_output(sink, "same", "ready"));
  auto pid = static_cast<pid_t>(st->list()[0]["pid"].get<std::uint32_t>());
  // A failed spawn of an existing id still hangs up and removes the earlier session. That session
  // ignores hang-ups, so it being gone shows a forced kill follows.
  SpawnOpts missing = sh("same", "");
  missing.command = "no-such-program-here";
  missing.args.clear();
  EXPECT_EQ(st->spawn(missing).error(), "command not found in PATH: no-such-program-here");
  // The earlier session of the id was hung up and removed anyway.
  EXPECT_EQ(st->list().size(), 0u);
  EXPECT_TRUE(eventually([&] { return gone(pid); }, 5s));

  SpawnOpts bad = sh("bad", "");
  bad.command = "/no/such/program";
  EXPECT_EQ(st->spawn(bad).error(),
            "failed to spawn /no/such/program: No such file or directory (os error 2)");
  // The explicit length keeps the embedded NUL, which the spawn then rejects.
  SpawnOpts nul = sh("nul", std::string("echo a\0b", 8));
  EXPECT_EQ(st->spawn(nul).error(), "failed to spawn /bin/sh: nul byte found in provided data");
  EXPECT_EQ(st->list().size(), 0u);
}

TEST_F(Sessions, RespawnReplacesTheOldSessionSilently) {
  // Events wait on their way to the page, so that the old spawn's are still queued when the
  // new spawn answers: they must be dropped at delivery.
  sink.defer(true);
  auto old_pid =
      static_cast<pid_t>(spawn(sh("same", "trap '' HUP; while :; do echo old; sleep 0.01; done")));
  // At least three of the old spawn's events are queued before the respawn.
  ASSERT_TRUE(eventually([&] { return sink.queued() >= 3; }));
  auto t0 = std::chrono::steady_clock::now();
  auto new_pid = spawn(sh("same", "echo new; exec sleep 60"));
  ASSERT_NE(new_pid, 0u);
  ASSERT_NE(static_cast<pid_t>(new_pid), old_pid);
  // Queued events are released every 10ms for about three seconds while the old process is being
  // killed.
  std::thread deliverer([&] {
    for (int i = 0; i < 300; ++i) {
      sink.deliver();
      std::this_thread::sleep_for(10ms);
    }
  });
  // The old process ignores hang-ups, so it must be killed by force within the time bound.
  EXPECT_TRUE(eventually([&] { return gone(old_pid); }, 5s));
  EXPECT_LE(std::chrono::steady_clock::now() - t0, 2500ms);
  EXPECT_TRUE(wait_output(sink, "same", "new"));
  deliverer.join();
  sink.deliver();
  // Every delivered event must belong to the new spawn, and no exit of the old one may show up.
  for (const auto& e : sink.events()) {
    EXPECT_NE(e.payload.dump().find("new"), std::string::npos) << e.payload.dump();
    EXPECT_NE(e.name, "pty-exit");
  }
  EXPECT_EQ(st->list()[0]["pid"], new_pid);
}

// kill_all returns at once, removes every entry and reports nothing. Only kill_survivors waits and
// then forcibly ends processes that ignored the hang-up.
TEST_F(Sessions, KillAllSilencesEverySessionAndTheExitWaitEndsTheStubbornOnes) {
  auto quiet = static_cast<pid_t>(spawn(sh("a", "echo ready; exec sleep 60")));
  auto stubborn =
      static_cast<pid_t>(spawn(sh("b", "trap '' HUP; echo ready; while :; do sleep 1; done")));
  ASSERT_TRUE(wait_output(sink, "a", "ready"));
  ASSERT_TRUE(wait_output(sink, "b", "ready"));
  auto before = sink.events().size();
  auto t0 = std::chrono::steady_clock::now();
  st->kill_all();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms) << "kill_all never waits";
  EXPECT_EQ(st->list().size(), 0u);
  st->kill_all();  // the second call finds nothing
  EXPECT_TRUE(eventually([&] { return gone(quiet); }, 5s));
  // The stubborn child ignored the hang-up and is still alive until kill_survivors.
  EXPECT_FALSE(gone(stubborn));
  st->kill_survivors(1500ms);
  // The time is measured from before kill_all, so it covers the whole wait given to
  // kill_survivors.
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 1400ms);
  EXPECT_LE(took, 2500ms);
  EXPECT_TRUE(eventually([&] { return gone(stubborn); }, 5s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink.events().size(), before) << "nothing is reported after kill_all";
}

// start_thread fails only for the thread named "pty-exit" and starts every other one detached. The
// spawn must then fail with the prefixed message, leave no entry and no child, and report nothing
// even after the state is destroyed.
TEST(SessionsStart, ThreadStartFailureKillsAndReapsTheChild) {
  RecordingSink sink;
  Options o = test_options();
  o.start_thread = [](const char* name, std::function<void()> body) -> Status {
    if (std::string_view(name) == "pty-exit") return err("Resource temporarily unavailable");
    std::thread(std::move(body)).detach();
    return {};
  };
  std::optional<PtyState> st(std::in_place, sink, o);
  auto r = st->spawn(sh("t", "echo never seen; exec sleep 60"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "failed to spawn /bin/sh: Resource temporarily unavailable");
  EXPECT_EQ(st->list().size(), 0u);
  // children() lists this process's child processes, and any left over is a failure.
  for (const auto& [pid, state] : children()) ADD_FAILURE() << "child " << pid << " " << state;
  st.reset();
  EXPECT_TRUE(sink.events().empty());
}

// 200 spawn and kill cycles reuse one id, and each cycle waits for its own exit, the (i+1)th
// pty-exit. Descriptors, threads and children must come back to their starting counts.
TEST(SessionsLeaks, NothingLeftAfterManySpawnAndKillCycles) {
  const auto threads = thread_count();
  const auto fds_before = open_fd_count();
  {
    RecordingSink sink;
    PtyState st(sink, test_options());
    // The count is taken after construction, so the state's own descriptor is not counted as a
    // leak.
    const auto fds = open_fd_count();  // the state holds one descriptor of its own
    for (int i = 0; i < 200; ++i) {
      auto r = st.spawn(sh("cycle", "exec sleep 60"));
      ASSERT_TRUE(r.ok()) << r.error();
      ASSERT_TRUE(st.kill("cycle").ok());
      ASSERT_TRUE(sink.wait_for(
          [&](const auto& ev) {
            return std::count_if(ev.begin(), ev.end(),
                                 [](const auto& e) { return e.name == "pty-exit"; }) == i + 1;
          },
          20s))
          << "cycle " << i;
    }
    // Finished sessions keep their entry (and terminal) until the registry lets go.
    st.kill_all();
    EXPECT_TRUE(eventually([&] { return open_fd_count() <= fds; }, 10s))
        << open_fd_count() << " descriptors, " << fds << " before";
    EXPECT_TRUE(eventually([&] { return thread_count() <= threads; }, 10s))
        << thread_count() << " threads, " << threads << " before";
  }
  // With the state destroyed, its own descriptor is released too.
  EXPECT_EQ(open_fd_count(), fds_before);
  EXPECT_TRUE(eventually([&] { return children().empty(); }, 10s));
  for (const auto& [pid, state] : children()) ADD_FAILURE() << "child " << pid << " " << state;
}

// bind_commands registers the session commands on the dispatcher. Each call wraps a name and a
// JSON body in an Invocation.
TEST(SessionCommands, BoundIntoTheDispatcher) {
  RecordingSink sink;
  TaskPool pool;
  Dispatcher d(pool);
  Options o = test_options();
  // A hook port of 0 is what the hook_port command must return.
  o.hook_port = [] { return std::uint16_t{0}; };
  PtyState st(sink, o);
  bind_commands(d, st);
  auto call = [&](std::string name, Json args) {
    Invocation inv;
    inv.name = std::move(name);
    inv.body = std::move(args);
    return d.call(std::move(inv));
  };
  auto spawned = call("pty_spawn", {{"opts",
                                     {{"id", "c"},
                                      {"command", "/bin/sh"},
                                      {"args", {"-c", "stty -echo; echo hi; read x"}},
                                      {"cols", 80},
                                      {"rows", 24}}}});
  ASSERT_TRUE(spawned.ok) << spawned.error();
  // pty_spawn answers with the child's pid as an unsigned number.
  EXPECT_TRUE(spawned.value.is_number_unsigned());
  EXPECT_EQ(call("hook_port", Json::object()).value, 0);
  ASSERT_TRUE(wait_output(sink, "c", "hi"));
  EXPECT_EQ(call("pty_write", {{"id", "c"}, {"data", "\n"}}).value, nullptr);
  EXPECT_EQ(call("pty_write", {{"id", "zz"}, {"data", "x"}}).error(), "no console zz");
  EXPECT_EQ(call("pty_resize", {{"id", "c"}, {"cols", 10}, {"rows", 5}}).value, nullptr);
  ASSERT_TRUE(wait_exit(sink, "c"));
  // The written newline does not appear because echo is off; only the shell's output is kept.
  EXPECT_EQ(call("pty_scrollback", {{"id", "c"}}).value, "hi\r\n");
  EXPECT_EQ(call("pty_list", Json::object()).value.size(), 1u);
  // On a finished session, kill and pause succeed with a null result, while resume on an unknown
  // id is an error.
  EXPECT_EQ(call("pty_kill", {{"id", "c"}}).value, nullptr);
  EXPECT_EQ(call("pty_pause", {{"id", "c"}}).value, nullptr);
  EXPECT_EQ(call("pty_resume", {{"id", "nope"}}).error(), "no console nope");
}

// Binary writes reach the child as the bytes the characters stand for; text above U+00FF is
// refused and nothing of it is written.
TEST(SessionCommands, BinaryWritesAreBytes) {
  RecordingSink sink;
  TaskPool pool;
  Dispatcher d(pool);
  PtyState st(sink, test_options());
  bind_commands(d, st);
  auto call = [&](Json args) {
    Invocation inv;
    inv.name = "pty_write";
    inv.body = std::move(args);
    return d.call(std::move(inv));
  };
  // head -c 5 | od prints the five bytes received in hex, so the result shows exactly what reached
  // the child.
  ASSERT_TRUE(st.spawn(sh("c", "stty raw -echo; echo ready; head -c 5 | od -An -tx1")));
  ASSERT_TRUE(wait_output(sink, "c", "ready"));
  // The character here lies above U+00FF, so the whole write is refused and none of its bytes
  // arrive.
  EXPECT_EQ(call({{"id", "c"}, {"data", "\u20ac"}, {"binary", true}}).error(),
            "binary data holds a character above U+00FF");
  // Each character below U+0100 is written as one byte, giving 1b 5b 4d 84.
  EXPECT_EQ(call({{"id", "c"}, {"data", "\x1b[M\u0084"}, {"binary", true}}).value, nullptr);
  // A text write sends UTF-8, and the first of its two bytes, c3, makes the fifth byte that head
  // takes.
  EXPECT_EQ(call({{"id", "c"}, {"data", "\u00e9"}}).value, nullptr);  // text: two bytes
  ASSERT_TRUE(wait_output(sink, "c", "1b 5b 4d 84 c3"));
}

}  // namespace
}  // namespace corvessa::pty::test
