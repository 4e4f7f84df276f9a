/*
 * Dispatcher maps an Invocation's command name to a handler registered with handle<cmd::X>,
 * decodes the body into that command's argument record and produces a Reply. call() returns the
 * Reply. dispatch() returns false for an unknown name without calling back, and otherwise hands
 * the Reply to its callback, before returning for the state commands and later through the
 * TaskPool for git_status and run_check. Argument errors are reported before any handler runs, and
 * commands with no handler answer "not available yet" once decoding succeeds. Exceptions escaping
 * a handler become error replies.
 */
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace corvessa {
namespace {

// The arguments default to an empty object, so commands without arguments still decode.
Invocation req(std::string name, Json args = Json::object()) {
  Invocation inv;
  inv.name = std::move(name);
  inv.body = std::move(args);
  return inv;
}

// Lookup is exact, so changes of case, surrounding spaces, truncations, extensions and the empty
// name all miss. dispatch then returns false without calling back, and call reports "Command
// <name> not found".
TEST(Dispatcher, MatchesNamesExactly) {
  TaskPool pool;
  Dispatcher d(pool);
  d.handle<cmd::PtyList>([](cmd::PtyList&) -> CommandResult { return OJson::array(); });
  for (const char* name :
       {"PTY_LIST", "Pty_list", " pty_list", "pty_lis", "pty_list ", "pty_listx", ""}) {
    bool answered = false;
    EXPECT_FALSE(d.dispatch(req(name), [&](Reply) { answered = true; })) << name;
    EXPECT_FALSE(answered);
    EXPECT_EQ(d.call(req(name)).error(), std::string("Command ") + name + " not found");
  }
  Reply r;
  EXPECT_TRUE(d.dispatch(req("pty_list"), [&](Reply x) { r = std::move(x); }));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, OJson::array());
}

// git_log has no handler here, yet decoding still runs first. A complete body yields "not
// available yet", while a missing n yields the argument error instead.
TEST(Dispatcher, UnboundCommandsDecodeThenSayTheyAreNotAvailable) {
  TaskPool pool;
  Dispatcher d(pool);
  EXPECT_EQ(d.call(req("git_log", {{"cwd", "/"}, {"n", 3}})).error(),
            "git_log is not available yet");
  EXPECT_EQ(d.call(req("git_log", {{"cwd", "/"}})).error(),
            "invalid args `n` for command `git_log`: command git_log missing required key n");
}

// A null error means the arguments decode, so with no handler registered the expected reply
// becomes "not available yet".
struct ArgCase {
  const char* command;
  Json args;
  const char* error;  // nullptr: decodes fine
};

// Errors read "invalid args `<key>` for command `<cmd>`: <reason>". Integers are range-checked, so
// 70000 exceeds u16 and negatives fail unsigned types, and floats are refused for integers. Extra
// keys are ignored, and optional keys accept null or absence. state_load's key refuses null, and
// state_save's value must be present though it may be null. Failures inside pty_spawn's nested
// opts record report missing fields or "expected struct SpawnOpts".
TEST(Dispatcher, ArgumentErrors) {
  const std::vector<ArgCase> cases = {
      {"pty_resize",
       {{"id", "a"}, {"cols", 70000}, {"rows", 24}},
       "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected "
       "u16"},
      {"pty_resize",
       {{"id", "a"}, {"cols", 80.5}, {"rows", 24}},
       "invalid args `cols` for command `pty_resize`: invalid type: floating point `80.5`, "
       "expected u16"},
      {"pty_resize",
       {{"id", "a"}},
       "invalid args `cols` for command `pty_resize`: command pty_resize missing required key "
       "cols"},
      {"pty_resize",
       {{"id", "a"}, {"cols", 80}, {"rows", -1}},
       "invalid args `rows` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
      {"pty_resize",
       {{"id", 5}, {"cols", 80}, {"rows", 24}},
       "invalid args `id` for command `pty_resize`: invalid type: integer `5`, expected a string"},
      {"pty_resize", {{"id", "a"}, {"cols", 80}, {"rows", 24}, {"extra", true}}, nullptr},
      {"codex_find_session",
       {{"cwd", "/"}, {"sinceMs", -1}, {"exclude", Json::array()}},
       "invalid args `sinceMs` for command `codex_find_session`: invalid value: integer `-1`, "
       "expected u64"},
      {"codex_find_session",
       {{"cwd", "/"}, {"sinceMs", 1.5}, {"exclude", Json::array()}},
       "invalid args `sinceMs` for command `codex_find_session`: invalid type: floating point "
       "`1.5`, expected u64"},
      {"codex_find_session",
       {{"cwd", "/"}, {"sinceMs", 1}, {"exclude", {"a", 2}}},
       "invalid args `exclude` for command `codex_find_session`: invalid type: integer `2`, "
       "expected a string"},
      {"llm_set_groq_key", {{"key", nullptr}}, nullptr},
      {"llm_set_groq_key", Json::object(), nullptr},
      {"llm_set_groq_key",
       {{"key", false}},
       "invalid args `key` for command `llm_set_groq_key`: invalid type: boolean `false`, expected "
       "a string"},
      {"state_save",
       {{"key", "board"}},
       "invalid args `value` for command `state_save`: command state_save missing required key "
       "value"},
      {"state_save", {{"key", "board"}, {"value", nullptr}, {"other", 1}}, nullptr},
      {"state_load",
       {{"key", nullptr}},
       "invalid args `key` for command `state_load`: invalid type: null, expected a string"},
      {"git_commit",
       {{"cwd", "/"}, {"message", "m"}, {"all", "yes"}},
       "invalid args `all` for command `git_commit`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"git_commit_paths",
       {{"cwd", "/"}, {"paths", {{"a", 1}}}, {"message", "m"}},
       "invalid args `paths` for command `git_commit_paths`: invalid type: map, expected a "
       "sequence"},
      {"fs_list_files", {{"root", "/"}, {"exts", Json::array()}, {"cap", nullptr}}, nullptr},
      {"fs_list_files",
       {{"root", "/"}, {"exts", Json::array()}, {"cap", -3}},
       "invalid args `cap` for command `fs_list_files`: invalid value: integer `-3`, expected "
       "usize"},
      {"update_check",
       {{"force", 1}},
       "invalid args `force` for command `update_check`: invalid type: integer `1`, expected a "
       "boolean"},
      {"pty_spawn",
       {{"opts", {{"command", "sh"}, {"cols", 80}, {"rows", 24}}}},
       "invalid args `opts` for command `pty_spawn`: missing field `id`"},
      {"pty_spawn",
       {{"opts", {{"id", "a"}, {"command", "sh"}, {"cols", 80}}}},
       "invalid args `opts` for command `pty_spawn`: missing field `rows`"},
      {"pty_spawn",
       {{"opts",
         {{"id", "a"}, {"command", "sh"}, {"cols", 80}, {"rows", 24}, {"env", {{"A", 1}}}}}},
       "invalid args `opts` for command `pty_spawn`: invalid type: integer `1`, expected a string"},
      {"pty_spawn",
       {{"opts", "x"}},
       "invalid args `opts` for command `pty_spawn`: invalid type: string \"x\", expected struct "
       "SpawnOpts"},
      {"pty_spawn",
       {{"opts",
         {{"id", "a"},
          {"command", "sh"},
          {"cols", 80},
          {"rows", 24},
          {"env", nullptr},
          {"claudeHooks", nullptr}}}},
       nullptr},
      {"llm_set_settings",
       {{"settings", {{"engine", 3}}}},
       "invalid args `settings` for command `llm_set_settings`: invalid type: integer `3`, "
       "expected a string"},
      {"llm_set_settings", {{"settings", Json::object()}}, nullptr},
  };
  TaskPool pool;
  Dispatcher d(pool);
  for (const auto& c : cases) {
    Reply r = d.call(req(c.command, c.args));
    // No handler is registered, so each row that decodes falls through to the not-available reply.
    std::string expected = c.error ? c.error : std::string(c.command) + " is not available yet";
    EXPECT_EQ(r.error(), expected) << c.command << " " << c.args.dump();
  }
}

// Absent args and cwd decode as empty, env becomes a string map, and the claudeHooks key fills
// claude_hooks. The handler's return value 7 becomes the reply value.
TEST(Dispatcher, DecodedRecordsCarryTheirValues) {
  TaskPool pool;
  Dispatcher d(pool);
  SpawnOpts seen;
  d.handle<cmd::PtySpawn>([&](cmd::PtySpawn& a) -> CommandResult {
    seen = a.opts;
    return OJson(7);
  });
  auto r = d.call(req("pty_spawn", {{"opts",
                                     {{"id", "c1"},
                                      {"command", "claude"},
                                      {"cols", 120},
                                      {"rows", 40},
                                      {"env", {{"A", "b"}}},
                                      {"claudeHooks", true}}}}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, 7);
  EXPECT_EQ(seen.id, "c1");
  EXPECT_TRUE(seen.args.empty());
  EXPECT_EQ(seen.cwd, "");
  EXPECT_EQ(seen.cols, 120);
  ASSERT_TRUE(seen.env);
  EXPECT_EQ(seen.env->at("A"), "b");
  EXPECT_EQ(seen.claude_hooks, true);
}

// A bytes body cannot supply named keys, so fs_read_text is refused with the message naming its
// key path. fs_write_bytes instead receives the bytes and the x-path header as given, with the
// percent escapes left as they are.
TEST(Dispatcher, RawBodyToNamedArgumentsIsRefused) {
  TaskPool pool;
  Dispatcher d(pool);
  Invocation inv;
  inv.name = "fs_read_text";
  inv.body = std::string("bytes");
  EXPECT_EQ(
      d.call(inv).error(),
      "command fs_read_text expected a value for key path but the IPC call used a bytes payload");
  // The byte-body command takes the body and the header without decoding named arguments.
  std::optional<std::string> body, header;
  d.handle<cmd::FsWriteBytes>([&](cmd::FsWriteBytes& a) -> CommandResult {
    body = a.bytes;
    header = a.x_path;
    return OJson(nullptr);
  });
  inv.name = "fs_write_bytes";
  inv.headers["x-path"] = "%2Ftmp%2Fa";
  EXPECT_TRUE(d.call(inv).ok);
  EXPECT_EQ(body, "bytes");
  EXPECT_EQ(header, "%2Ftmp%2Fa");
}

TEST(Dispatcher, ArgumentErrorsStopBeforeTheBody) {
  TaskPool pool;
  Dispatcher d(pool);
  int runs = 0;
  // runs stays 0 because pty_write's missing key fails decoding before this handler could run.
  d.handle<cmd::PtyWrite>([&](cmd::PtyWrite&) -> CommandResult {
    ++runs;
    return OJson(nullptr);
  });
  EXPECT_FALSE(d.call(req("pty_write", {{"id", "a"}})).ok);
  EXPECT_EQ(runs, 0);
}

// A std::exception yields "<name> failed: <what>", while any other thrown value yields "<name>
// failed" alone. dispatch delivers that error through the callback, which the promise waits for.
TEST(Dispatcher, EscapedExceptionsAreAnswered) {
  TaskPool pool;
  Dispatcher d(pool);
  d.handle<cmd::PtyList>([](cmd::PtyList&) -> CommandResult { throw std::runtime_error("boom"); });
  d.handle<cmd::GitStatus>([](cmd::GitStatus&) -> CommandResult { throw 42; });
  EXPECT_EQ(d.call(req("pty_list")).error(), "pty_list failed: boom");
  std::promise<Reply> p;
  ASSERT_TRUE(
      d.dispatch(req("git_status", {{"cwd", "/"}}), [&](Reply r) { p.set_value(std::move(r)); }));
  EXPECT_EQ(p.get_future().get().error(), "git_status failed");
}

TEST(Dispatcher, SyncRequestsAnswerInArrivalOrderBeforeReturning) {
  TaskPool pool;
  Dispatcher d(pool);
  std::vector<std::string> order;
  d.handle<cmd::StateLoad>([&](cmd::StateLoad& a) -> CommandResult {
    order.push_back("load " + a.key);
    return OJson(nullptr);
  });
  d.handle<cmd::StateSave>([&](cmd::StateSave& a) -> CommandResult {
    order.push_back("save " + a.key);
    return OJson(nullptr);
  });
  std::vector<std::string> answers;
  d.dispatch(req("state_load", {{"key", "k"}}), [&](Reply) { answers.push_back("load"); });
  d.dispatch(req("state_save", {{"key", "k"}, {"value", 1}}),
             [&](Reply) { answers.push_back("save"); });
  // Both vectors are checked straight after dispatch with no waiting. This shows these requests
  // ran and called back, in arrival order, before dispatch returned.
  EXPECT_EQ(order, (std::vector<std::string>{"load k", "save k"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"load", "save"}));
}

TEST(Dispatcher, SlowAsyncRequestsAreAnsweredIndependently) {
  TaskPool pool;
  Dispatcher d(pool);
  std::mutex mu;
  std::condition_variable cv;
  bool release_first = false;
  // The handler blocks only for "/slow" until release_first is set. The "/fast" reply arriving
  // while "/slow" is held shows the two run concurrently.
  d.handle<cmd::GitStatus>([&](cmd::GitStatus& a) -> CommandResult {
    if (a.cwd == "/slow") {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release_first; });
    }
    return OJson(a.cwd);
  });
  std::promise<Reply> slow, fast;
  ASSERT_TRUE(d.dispatch(req("git_status", {{"cwd", "/slow"}}),
                         [&](Reply r) { slow.set_value(std::move(r)); }));
  ASSERT_TRUE(d.dispatch(req("git_status", {{"cwd", "/fast"}}),
                         [&](Reply r) { fast.set_value(std::move(r)); }));
  auto fast_reply = fast.get_future();
  // The 10 s bound makes a dispatcher that serialises these requests fail rather than hang.
  ASSERT_EQ(fast_reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fast_reply.get().value, "/fast");
  {
    std::lock_guard lock(mu);
    release_first = true;
  }
  cv.notify_all();
  EXPECT_EQ(slow.get_future().get().value, "/slow");
}

TEST(Dispatcher, LongBlockingBodiesDoNotStarveThePool) {
  TaskPool pool(512);
  Dispatcher d(pool);
  std::atomic<bool> stop{false};
  std::atomic<int> blocked{0};
  // Forty run_check bodies block until stop is set, and cli_detect is dispatched after them. Its
  // answer within 10 s shows the blocked bodies do not keep a quick command from running.
  d.handle<cmd::RunCheck>([&](cmd::RunCheck&) -> CommandResult {
    ++blocked;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return OJson(nullptr);
  });
  d.handle<cmd::CliDetect>([](cmd::CliDetect&) -> CommandResult { return OJson::array(); });
  std::atomic<int> done{0};
  for (int i = 0; i < 40; ++i)
    d.dispatch(req("run_check", {{"cwd", "/"}, {"cmd", "x"}}), [&](Reply) { ++done; });
  std::promise<Reply> p;
  d.dispatch(req("cli_detect"), [&](Reply r) { p.set_value(std::move(r)); });
  auto f = p.get_future();
  EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // stop is released only after the check, and the loop then waits for all 40 callbacks. This way
  // no handler or callback still touches these locals when the test returns.
  stop = true;
  while (done < 40) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // blocked reaching 40 shows every run_check body started rather than being dropped.
  EXPECT_EQ(blocked, 40);
}

}  // namespace
}  // namespace corvessa
