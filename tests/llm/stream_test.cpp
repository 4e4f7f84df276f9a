#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "llm/fixture.h"

namespace corvessa::llm::testing {
namespace {

// Helpers that read the recorded sink by event name and wait for events, with a 20 s cap.
class StreamTest : public LlmTest {
 protected:
  static cmd::LlmStream req(std::string id, std::string prompt, std::optional<std::string> cli) {
    cmd::LlmStream a;
    a.id = std::move(id);
    a.prompt = std::move(prompt);
    a.cli = std::move(cli);
    return a;
  }
  std::vector<OJson> chunks(const std::string& id) {
    std::vector<OJson> out;
    for (auto& e : sink_.named("llm://chunk/" + id)) out.push_back(e.payload);
    return out;
  }
  std::vector<OJson> dones(const std::string& id) {
    std::vector<OJson> out;
    for (auto& e : sink_.named("llm://done/" + id)) out.push_back(e.payload);
    return out;
  }
  // Counting the done events lets a caller wait for a second done under an id that is reused.
  bool wait_done(const std::string& id, std::size_t n = 1) {
    return sink_.wait_for(
        [&](const std::vector<RecordedEvent>& evs) {
          std::size_t k = 0;
          for (auto& e : evs) k += e.name == "llm://done/" + id;
          return k >= n;
        },
        20s);
  }
  bool wait_chunk(const std::string& id, const std::string& text) {
    return sink_.wait_for(
        [&](const std::vector<RecordedEvent>& evs) {
          for (auto& e : evs)
            if (e.name == "llm://chunk/" + id && e.payload.value("text", "") == text) return true;
          return false;
        },
        20s);
  }
  // The done payload without its duration, for exact comparison.
  static std::string without_duration(OJson done) {
    // durationMs changes from run to run, so it is checked to be an unsigned number and then
    // removed, leaving the rest to be compared exactly.
    EXPECT_TRUE(done.contains("durationMs"));
    EXPECT_TRUE(done["durationMs"].is_number_unsigned());
    done.erase("durationMs");
    return done.dump();
  }
};

// The id "doc 1!" is sanitized to "doc1". "Thorough" maps to medium because map_effort is
// case-sensitive. " opus " reaches argv trimmed. With this cwd the CLI runs in the home folder.
TEST_F(StreamTest, ClaudeStreamJsonRun) {
  fake(
      "claude",
      R"({"type":"system","subtype":"init"})"
      "\n"
      R"({"type":"stream_event","event":{"type":"message_start"}})"
      "\n"
      R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"# Ti"}}})"
      "\n"
      R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"tle"}}})"
      "\n"
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"# Title"},{"type":"tool_use","name":"Read","input":{"file_path":"README.md"}}]}})"
      "\n"
      R"({"type":"assistant","parent_tool_use_id":"toolu_9","message":{"content":[{"type":"text","text":"sub"}]}})"
      "\n"
      R"({"type":"result","result":"# Title\n\nBody"})"
      "\n");
  auto svc = service();
  cmd::LlmStream a = req("doc 1!", "Write the doc.\n", std::nullopt);
  a.effort = "Thorough";
  a.model = " opus ";
  a.cwd = "~/nowhere";
  ASSERT_TRUE(svc->stream(a));
  ASSERT_TRUE(wait_done("doc1"));
  EXPECT_EQ(argv("claude"),
            (std::vector<std::string>{
                "-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                "--effort", "medium", "--allowedTools",
                "Read,Grep,Glob,LS,Bash(git log:*),Bash(git ls-files:*),Bash(ls:*)",
                "--disallowedTools", "Edit,Write,NotebookEdit", "--model", "opus"}));
  // For claude the prompt goes through stdin, not argv.
  EXPECT_EQ(recorded("claude.stdin"), "Write the doc.\n");
  EXPECT_EQ(recorded("claude.cwd"), home_.path().string() + "\n");
  // These two variables must not reach the child's environment.
  EXPECT_FALSE(env_has("claude", "CLAUDECODE"));
  EXPECT_FALSE(env_has("claude", "CLAUDE_CODE_ENTRYPOINT"));

  std::vector<std::string> got;
  for (auto& c : chunks("doc1")) got.push_back(c.dump());
  // The system line gives nothing. The assistant text already sent as deltas is not repeated, and
  // the sub-agent message is skipped; only its Read tool label is added.
  EXPECT_EQ(got, (std::vector<std::string>{R"({"reset":true})", R"({"text":"# Ti"})",
                                           R"({"text":"tle"})", R"({"tool":"Read README.md"})"}));
  auto done = dones("doc1");
  ASSERT_EQ(done.size(), 1u);
  // text is the first key, and its value comes from the result line, not from joining the chunks.
  EXPECT_EQ(done[0].begin().key(), "text");
  EXPECT_EQ(without_duration(done[0]), R"({"text":"# Title\n\nBody"})");
}

// An error result gives only the error. A failed exit with stderr gives the trimmed stderr
// together with the partial result. Stderr is cut to 2000 characters, so 3000 "e" become 2000.
// With no output at all the error names the binary's path and the exit status.
TEST_F(StreamTest, ClaudeFailures) {
  auto svc = service();
  struct Case {
    std::string out, err;
    int code;
    std::string done;
  };
  const std::string long_err(3000, 'e');
  const std::vector<Case> cases = {
      {R"({"type":"result","is_error":true,"result":"rate limited"})"
       "\n",
       "", 0, R"({"error":"rate limited"})"},
      {R"({"type":"result","result":"partial"})"
       "\n",
       " fatal: no auth \n", 1, R"({"error":"fatal: no auth","text":"partial"})"},
      {"", long_err, 1, Json{{"error", long_err.substr(0, 2000)}}.dump()},
      {"", "", 3,
       Json{{"error", (bin_ / "claude").string() + " exited with exit status: 3"}}.dump()},
  };
  int n = 0;
  for (const auto& c : cases) {
    fake("claude", c.out, c.err, c.code);
    std::string id = "f" + std::to_string(n++);
    ASSERT_TRUE(svc->stream(req(id, "p", "claude")));
    ASSERT_TRUE(wait_done(id));
    EXPECT_EQ(without_duration(dones(id)[0]), c.done);
  }
}

// For codex the prompt is the last argument and stdin stays empty. "quick" becomes low effort, and
// an existing cwd is used as given. The last message becomes the done text in place of the
// streamed lines.
TEST_F(StreamTest, CodexLastMessageFileWinsAndIsRemoved) {
  fake("codex", "thinking...\nstill\n");
  home_.dir().write("fake/codex.last", "# Final doc\n");
  auto svc = service();
  TempDir project;
  cmd::LlmStream a = req("cx", "-- a prompt", "codex");
  a.effort = "quick";
  a.model = "gpt-5";
  a.cwd = project.path().string();
  ASSERT_TRUE(svc->stream(a));
  ASSERT_TRUE(wait_done("cx"));
  std::string last = recorded("codex.lastpath");
  // The recorded value ends in a newline, which is dropped before comparing.
  last.pop_back();
  EXPECT_EQ(argv("codex"),
            (std::vector<std::string>{"exec", "--skip-git-repo-check", "--sandbox", "read-only",
                                      "-c", "model_reasoning_effort=low", "-m", "gpt-5",
                                      "--output-last-message", last, "-- a prompt"}));
  EXPECT_EQ(recorded("codex.stdin"), "");
  EXPECT_EQ(recorded("codex.cwd"), project.path().string() + "\n");
  // A private folder made for the run, with an unpredictable name, gone afterwards.
  std::filesystem::path dir = std::filesystem::path(last).parent_path();
  // The run's folder must have mode 700, the file name carries the stream id, and both are deleted
  // when the run ends.
  EXPECT_EQ(recorded("codex.dirmode"), "700\n");
  EXPECT_NE(dir, std::filesystem::temp_directory_path());
  EXPECT_EQ(std::filesystem::path(last).filename(), "corvessa-codex-cx.md");
  EXPECT_FALSE(std::filesystem::exists(last));
  EXPECT_FALSE(std::filesystem::exists(dir));

  std::vector<std::string> got;
  for (auto& c : chunks("cx")) got.push_back(c.dump());
  // Codex output lines are streamed as plain text, each with its newline put back.
  EXPECT_EQ(got,
            (std::vector<std::string>{R"({"text":"thinking...\n"})", R"({"text":"still\n"})"}));
  EXPECT_EQ(without_duration(dones("cx")[0]), R"({"text":"# Final doc\n"})");

  // Without the file (or with a blank one) the streamed lines are the text.
  home_.dir().write("fake/codex.last", "  \n");
  ASSERT_TRUE(svc->stream(req("cx2", "p", "codex")));
  ASSERT_TRUE(wait_done("cx2"));
  EXPECT_EQ(without_duration(dones("cx2")[0]), R"({"text":"thinking...\nstill\n"})");
}

// For gemini the model goes with -m and the prompt with -p, and the effort is not passed on.
// "line1\r\nline2" gives two chunks. The done text keeps the "\r" and adds "\n" after the last
// line, and the exit status 1 error comes with that text.
TEST_F(StreamTest, GeminiAndOtherCliLines) {
  auto svc = service();
  fake("gemini", "line1\r\nline2", "", 1);
  cmd::LlmStream a = req("g", "prompt", "gemini");
  a.model = "flash";
  a.effort = "high";
  ASSERT_TRUE(svc->stream(a));
  ASSERT_TRUE(wait_done("g"));
  EXPECT_EQ(argv("gemini"), (std::vector<std::string>{"-m", "flash", "-p", "prompt"}));
  EXPECT_EQ(chunks("g").size(), 2u);
  EXPECT_EQ(without_duration(dones("g")[0]),
            Json({{"error", (bin_ / "gemini").string() + " exited with exit status: 1"},
                  {"text", "line1\r\nline2\n"}})
                .dump());

  // Any other CLI gets the prompt alone; a name with a folder is taken as a path below home.
  fake("aider", "");
  // Only the prompt is passed; the model is dropped. Empty output with exit 0 gives a done payload
  // with neither text nor error.
  cmd::LlmStream b = req("o", "do it", "bin/aider");
  b.model = "m";
  ASSERT_TRUE(svc->stream(b));
  ASSERT_TRUE(wait_done("o"));
  EXPECT_EQ(argv("aider"), (std::vector<std::string>{"do it"}));
  EXPECT_EQ(without_duration(dones("o")[0]), "{}");

  // Start-up failures come back from stream() itself, and no done event is emitted for them.
  EXPECT_EQ(svc->stream(req("x", "p", "nope")).error(), "`nope` CLI not found in PATH");
  EXPECT_EQ(svc->stream(req("x", "p", "bin/nope")).error(), "`bin/nope` CLI not found in PATH");
  // " /." keeps no character, so the id is empty.
  EXPECT_EQ(svc->stream(req(" /.", "p", "gemini")).error(), "invalid stream id");
  EXPECT_TRUE(sink_.named("llm://done/x").empty());
}

// A cancel must also end the backgrounded sleep that holds the output open, and within 10 s. The
// run is then gone, so a second cancel returns false.
TEST_F(StreamTest, CancelStopsTheWholeGroupWithOneDone) {
  auto svc = service();
  EXPECT_FALSE(svc->cancel("nothing"));
  // A grandchild keeps the output open; the CLI itself waits for it.
  fake("gemini", "partial\n", "", 0, "sleep 30 &\nwait");
  ASSERT_TRUE(svc->stream(req("c-1", "p", "gemini")));
  ASSERT_TRUE(wait_chunk("c-1", "partial\n"));
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(svc->cancel("c-1"));
  ASSERT_TRUE(wait_done("c-1"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_FALSE(svc->cancel("c-1"));
  // Destroying the service waits for the readers, so an extra done emitted late would show up in
  // the count below.
  svc.reset();  // every reader has finished
  auto done = dones("c-1");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(without_duration(done[0]), R"({"error":"cancelled","text":"partial\n"})");
}

TEST_F(StreamTest, OutputHeldByAnEscapedProcessDoesNotKeepTheRunGoing) {
  auto svc = service();
  // The grandchild leaves the run's group and holds stdout; the CLI exits at once.
  fake("gemini", "", "", 0,
       "setsid sleep 30 &\necho $! > \"$FAKE_DIR/escaped.pid\"\necho finished");
  ASSERT_TRUE(svc->stream(req("esc", "p", "gemini")));
  ASSERT_TRUE(wait_done("esc"));
  // The escaped sleep is outside the run's group, so the test ends it here itself.
  pid_t escaped = std::stoi(recorded("escaped.pid"));
  ::kill(escaped, SIGKILL);
  auto done = dones("esc")[0];
  // It ended once the grace for leftover output had passed.
  EXPECT_GE(done["durationMs"].get<std::uint64_t>(), 250u);
  EXPECT_EQ(without_duration(done), R"({"text":"finished\n"})");
}

// The 31 min offset moves the service's clock past the 30 min limit. The limit takes effect at the
// next line read: "two" is still emitted, while "three" and the rest of the script are not.
TEST_F(StreamTest, TimeLimitStopsAtTheFirstLineAfterIt) {
  auto svc = service();
  // Prints a line, waits for the test's signal, prints two more, then would run on.
  fake("gemini", "", "", 0,
       "echo one\nwhile [ ! -f \"$FAKE_DIR/go\" ]; do sleep 0.02; done\n"
       "printf 'two\\nthree\\n'\nsleep 30");
  ASSERT_TRUE(svc->stream(req("t", "p", "gemini")));
  ASSERT_TRUE(wait_chunk("t", "one\n"));
  clock_offset_ = 31min;
  home_.dir().write("fake/go", "");
  ASSERT_TRUE(wait_done("t"));
  std::vector<std::string> got;
  for (auto& c : chunks("t")) got.push_back(c["text"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"one\n", "two\n"}));
  auto done = dones("t")[0];
  // 31 × 60,000 = 1,860,000 ms; the duration is measured with the shifted clock.
  EXPECT_GE(done["durationMs"].get<std::uint64_t>(), 31u * 60'000);
  EXPECT_EQ(without_duration(done),
            R"({"error":"generation timed out after 30 min","text":"one\ntwo\n"})");
}

// The CLI writes no more lines after closing stdout, yet once the limit has passed it is killed
// with SIGKILL within 10 s. With no output, the done payload has only the error.
TEST_F(StreamTest, ACliThatClosedItsOutputIsKilledOnceTheLimitHasPassed) {
  auto svc = service();
  // Closes stdout, keeps stderr open and runs on.
  fake("gemini", "", "", 0, "exec >&-\n: > \"$FAKE_DIR/closed\"\nsleep 30");
  ASSERT_TRUE(svc->stream(req("quiet", "p", "gemini")));
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // Wait for the marker file so the clock is shifted only after stdout is closed.
  while (!std::filesystem::exists(fake_ / "closed") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(fake_ / "closed"));
  auto started = std::chrono::steady_clock::now();
  clock_offset_ = 31min;
  ASSERT_TRUE(wait_done("quiet"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(
      without_duration(dones("quiet")[0]),
      Json({{"error", (bin_ / "gemini").string() + " exited with signal: 9 (SIGKILL)"}}).dump());
}

// The second stream under the same id cancels the first. The first run's done keeps only its own
// text, and the second run can still be cancelled afterwards.
TEST_F(StreamTest, ASecondRunUnderTheSameIdReplacesTheFirst) {
  auto svc = service();
  fake("gemini", "first\n", "", 0, "sleep 30");
  ASSERT_TRUE(svc->stream(req("same", "p", "gemini")));
  ASSERT_TRUE(wait_chunk("same", "first\n"));
  fake("aider", "second\n", "", 0, "sleep 30");
  ASSERT_TRUE(svc->stream(req("same", "p", "aider")));
  ASSERT_TRUE(wait_done("same"));
  EXPECT_EQ(without_duration(dones("same")[0]), R"({"error":"cancelled","text":"first\n"})");
  // The first run's end left the second one registered: it can still be stopped.
  ASSERT_TRUE(wait_chunk("same", "second\n"));
  EXPECT_TRUE(svc->cancel("same"));
  ASSERT_TRUE(wait_done("same", 2));
  EXPECT_EQ(without_duration(dones("same")[1]), R"({"error":"cancelled","text":"second\n"})");
}

// kill_all must end both runs within 10 s, and each run gets exactly one done event.
TEST_F(StreamTest, RunsStillGoingAtExitAreKilled) {
  auto svc = service();
  fake("gemini", "up\n", "", 0, "sleep 30");
  ASSERT_TRUE(svc->stream(req("e1", "p", "gemini")));
  ASSERT_TRUE(svc->stream(req("e2", "p", "gemini")));
  ASSERT_TRUE(wait_chunk("e1", "up\n"));
  ASSERT_TRUE(wait_chunk("e2", "up\n"));
  auto started = std::chrono::steady_clock::now();
  svc->kill_all();
  svc.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(dones("e1").size(), 1u);
  EXPECT_EQ(dones("e2").size(), 1u);
  EXPECT_EQ(dones("e1")[0]["error"], "cancelled");
}

}  // namespace
}  // namespace corvessa::llm::testing
