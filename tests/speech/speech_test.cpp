/*
 * These tests cover starting speech: speak trims the text and does nothing for blank input.
 * Otherwise it runs the speech program found on the environment's PATH, with "--" before the text,
 * and returns the child's id. FakeSay stands in for that program. It writes its arguments to
 * start.<pid>, waits for a release file, then writes end.<pid>, so a test can see an utterance
 * begin, keep it running and watch it finish. The dispatcher's "speak" command is also checked to
 * be synchronous and to answer null.
 */
#include "speech/speech.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/core.h"
#include "support/invoke.h"
#include "support/temp.h"

namespace corvessa::speech {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvessa::testing::read_file;
using corvessa::testing::TempDir;

// Checks up to 500 times, 10 ms apart, then once more, so it gives up after about five seconds.
bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

// A fake "say" that records its arguments, one a line, then speaks until released.
struct FakeSay {
  TempDir dir;
  Environment env;
  // The say script writes to a temporary file and renames it, so start.<pid> never appears half
  // written. Its wait loop also ends once the folder is removed, so a say that was never released
  // stops when TempDir is cleaned up.
  FakeSay() : env(corvessa::testing::test_environment(std::nullopt, (dir / "bin").string() + ":/usr/bin:/bin")) {
    // The folder is passed in D; "$$" names each utterance by its process id.
    dir.script("bin/say",
               "D='" + dir.path().string() +
                   "'\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$D/start.$$.tmp\"\n"
                   "mv \"$D/start.$$.tmp\" \"$D/start.$$\"\n"
                   "while [ ! -e \"$D/release\" ] && [ -d \"$D\" ]; do sleep 0.02; done\n"
                   ": > \"$D/end.$$\"");
  }
  fs::path started(pid_t pid) const { return dir / ("start." + std::to_string(pid)); }
  fs::path ended(pid_t pid) const { return dir / ("end." + std::to_string(pid)); }
  void release() const { dir.write("release", ""); }
};

// A process keeps its /proc entry until it is reaped, so this is true only once its parent has
// collected it, not just when it exits.
bool reaped(pid_t pid) {
  return !fs::exists("/proc/" + std::to_string(pid));
}

TEST(Speech, BlankTextStartsNothing) {
  FakeSay say;
  for (const char* blank : {"", "   ", " \n\t \r\n"}) {
    auto r = speak(blank, say.env);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->has_value());
  }
}

TEST(Speech, TheTextFollowsTheEndOfOptions) {
  FakeSay say;
  // Without the "--" before it, the leading "-v" would be read as an option. The recorded argument
  // shows the surrounding whitespace was trimmed.
  auto pid = speak("  -v Alex says hi \n", say.env);
  ASSERT_TRUE(pid.ok()) << pid.error();
  ASSERT_TRUE(pid->has_value());
  ASSERT_TRUE(eventually([&] { return fs::exists(say.started(**pid)); }));
  EXPECT_EQ(read_file(say.started(**pid)), "--\n-v Alex says hi\n");
  say.release();
  EXPECT_TRUE(eventually([&] { return reaped(**pid); }));
}

// Starting a second utterance neither waits for nor stops the first, and each child is reaped
// after it exits.
TEST(Speech, TwoUtterancesOverlapAndBothAreReaped) {
  FakeSay say;
  auto first = speak("one", say.env);
  auto second = speak("two", say.env);
  ASSERT_TRUE(first.ok() && second.ok());
  pid_t a = **first, b = **second;
  ASSERT_TRUE(eventually([&] { return fs::exists(say.started(a)) && fs::exists(say.started(b)); }));
  // Both are speaking: neither has finished.
  EXPECT_FALSE(fs::exists(say.ended(a)));
  EXPECT_FALSE(fs::exists(say.ended(b)));
  say.release();
  EXPECT_TRUE(eventually([&] { return reaped(a) && reaped(b); }));
  EXPECT_TRUE(fs::exists(say.ended(a)) && fs::exists(say.ended(b)));
}

TEST(Speech, ProgramChoiceAndStartFailure) {
  TempDir dir;
  dir.script("both/say", "exit 0");
  dir.script("both/espeak-ng", "exit 0");
  dir.script("espeak/espeak-ng", "exit 0");
  dir.script("espeak/spd-say", "exit 0");
  dir.script("spd/spd-say", "exit 0");
  fs::create_directories(dir / "none");
  // The program order beats PATH order: in the second check spd-say comes first on the PATH, yet
  // espeak-ng is chosen. When none is present the answer is "say".
  EXPECT_EQ(speech_program((dir / "both").string()), "say");
  EXPECT_EQ(speech_program((dir / "spd").string() + ":" + (dir / "espeak").string()), "espeak-ng");
  EXPECT_EQ(speech_program((dir / "spd").string()), "spd-say");
  EXPECT_EQ(speech_program((dir / "none").string()), "say");

  auto none = corvessa::testing::test_environment(std::nullopt, (dir / "none").string());
  // The speech program falls back to "say" even when PATH has none, so starting it fails, and the
  // error is the operating system's message for a missing file.
  EXPECT_EQ(speak("hello", none).error(), "No such file or directory (os error 2)");
}

// Blank text still answers null through the dispatcher. The release at the end lets the started
// fake say finish.
TEST(Speech, CommandAnswersNull) {
  FakeSay say;
  NullSink sink;
  Host host;
  Core core(sink, host, say.env);
  EXPECT_EQ(core.dispatcher().mode_of("speak"), Mode::Sync);
  auto reply = core.dispatcher().call(corvessa::testing::request("speak", {{"text", "hello"}}));
  ASSERT_TRUE(reply.ok) << reply.error();
  EXPECT_TRUE(reply.value.is_null());
  reply = core.dispatcher().call(corvessa::testing::request("speak", {{"text", "  "}}));
  ASSERT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null());
  say.release();
}

}  // namespace
}  // namespace corvessa::speech
