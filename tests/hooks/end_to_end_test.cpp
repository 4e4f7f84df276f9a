// A fake claude on a temporary PATH runs the generated hook commands with the real curl;
// the statuses reach the interface with the console id and the session id.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "hooks/hooks.h"
#include "pty/pty.h"
#include "support/recording_sink.h"
#include "support/temp.h"

namespace corvessa::hooks {
namespace {

using namespace std::chrono_literals;
using corvessa::testing::RecordingSink;
using corvessa::testing::TempDir;

// Takes the command of one hook event out of the --settings text and runs it the way Claude
// Code does: through the shell, with the event's JSON on its standard input.
constexpr const char* kFakeClaude = R"(
settings=
while [ $# -gt 0 ]; do
  if [ "$1" = --settings ]; then settings=$2; shift; fi
  shift
done
run_hook() {
  cmd=$(printf '%s' "$settings" | awk -v ev="$1" '{
    key = "\"" ev "\":[{\"hooks\":[{\"command\":\""
    i = index($0, key); if (i == 0) exit 1
    s = substr($0, i + length(key))
    s = substr(s, 1, index(s, "\",\"timeout\"") - 1)
    gsub(/\\"/, "\"", s); print s }')
  printf '%s' "$2" | sh -c "$cmd"
}
run_hook SessionStart '{"session_id":"sess-42","hook_event_name":"SessionStart"}'
run_hook PreToolUse '{"session_id":"sess-42","tool_name":"Bash"}'
run_hook Notification '{"session_id":"sess-42","message":"Claude needs your permission to use Bash"}'
echo hooks-done
)";

// Runs the fake claude in a pty with the hook port and token, and expects one agent-status event
// per hook, in hook order.
TEST(HookEndToEnd, FakeClaudeReportsThroughCurl) {
  // Skipped when no curl is on the shell's PATH.
  if (std::system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no curl";
  RecordingSink sink;
  ServerOptions so;
  so.token = "per-launch-token";
  // The server's token and the string hook_token answers are the same, so the hook requests carry
  // the token the server expects.
  auto server = Server::bind(sink, so);
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE((*server)->start_thread("hook-test").ok());

  TempDir bin;
  bin.script("claude", kFakeClaude);
  pty::Options po;
  // bin comes first on PATH, so the command claude resolves to the script.
  po.env = corvessa::testing::test_environment(
      std::nullopt, bin.path().string() + ":" + corvessa::testing::kTestPath);
  // The port is copied from the bound server into the lambda.
  po.hook_port = [p = (*server)->port()] { return p; };
  po.hook_token = [] { return std::string("per-launch-token"); };
  pty::PtyState st(sink, po);
  SpawnOpts o;
  o.id = "cons-1";
  o.command = "claude";
  o.cols = 80;
  o.rows = 24;
  // claude_hooks makes spawn pass the --settings text that the script searches for each event's
  // command.
  o.claude_hooks = true;
  auto pid = st.spawn(o);
  ASSERT_TRUE(pid.ok()) << pid.error();

  auto statuses = [](const std::vector<corvessa::testing::RecordedEvent>& events) {
    std::vector<OJson> out;
    for (const auto& e : events)
      if (e.name == "agent-status" && e.payload["status"] != "exited") out.push_back(e.payload);
    return out;
  };
  // Waits up to 20 seconds for three hook statuses.
  ASSERT_TRUE(sink.wait_for([&](const auto& ev) { return statuses(ev).size() >= 3; }, 20s))
      << "statuses: " << statuses(sink.events()).size();
  auto got = statuses(sink.events());
  // SessionStart maps to resting, with the console id and the session id taken from the hook's
  // JSON.
  EXPECT_EQ(got[0].dump(), (OJson{{"id", "cons-1"},
                                  {"status", "resting"},
                                  {"hookEvent", "SessionStart"},
                                  {"sessionId", "sess-42"}})
                               .dump());
  // PreToolUse maps to working, with the tool name as detail.
  EXPECT_EQ(got[1].dump(), (OJson{{"id", "cons-1"},
                                  {"status", "working"},
                                  {"hookEvent", "PreToolUse"},
                                  {"detail", "Bash"},
                                  {"sessionId", "sess-42"}})
                               .dump());
  // Notification maps to needs_you, with the message as detail.
  EXPECT_EQ(got[2]["status"], "needs_you");
  EXPECT_EQ(got[2]["detail"], "Claude needs your permission to use Bash");
}

TEST(HookEndToEnd, SessionListRemembersTheLastHookStatus) {
  if (std::system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no curl";
  RecordingSink sink;
  // Atomic because on_status is called from the server thread, while the test stores the pointer
  // only after building the sessions; a hook arriving while it is still null is dropped.
  std::atomic<pty::PtyState*> sessions{nullptr};
  ServerOptions so;
  so.token = "per-launch-token";
  so.on_status = [&sessions](const std::string& id, const std::string& status,
                             const std::optional<std::string>& detail) {
    if (auto* st = sessions.load()) st->note_status(id, status, detail);
  };
  auto server = Server::bind(sink, so);
  ASSERT_TRUE(server.ok()) << server.error();

  TempDir bin;
  // exec sleep 60 keeps the fake claude running, so the session is still alive when listed.
  bin.script("claude", std::string(kFakeClaude) + "exec sleep 60\n");
  pty::Options po;
  po.env = corvessa::testing::test_environment(
      std::nullopt, bin.path().string() + ":" + corvessa::testing::kTestPath);
  po.hook_port = [p = (*server)->port()] { return p; };
  po.hook_token = [] { return std::string("per-launch-token"); };
  pty::PtyState st(sink, po);
  // Set before the server thread starts and before spawn, so every hook reaches note_status.
  sessions = &st;
  // The server goes first, so that no hook reaches the sessions once they are gone.
  struct StopFirst {
    std::unique_ptr<Server>& server;
    // Declared after st, so it is destroyed first and stops the server before the sessions are
    // torn down.
    ~StopFirst() { server.reset(); }
  } stop_first{*server};
  ASSERT_TRUE((*server)->start_thread("hook-test").ok());
  SpawnOpts o;
  o.id = "cons-1";
  o.command = "claude";
  o.cols = 80;
  o.rows = 24;
  o.claude_hooks = true;
  ASSERT_TRUE(st.spawn(o).ok());

  ASSERT_TRUE(sink.wait_for(
      [](const auto& ev) {
        for (const auto& e : ev)
          if (e.name == "agent-status" && e.payload["status"] == "needs_you") return true;
        return false;
      },
      20s));
  // Recorded before the event went out: the list already says so.
  auto list = st.list();
  ASSERT_EQ(list.size(), 1u);
  // The process is still running thanks to the trailing sleep.
  EXPECT_EQ(list[0]["alive"], true);
  EXPECT_EQ(list[0]["status"], "needs_you");
  EXPECT_EQ(list[0]["statusDetail"], "Claude needs your permission to use Bash");
}

}  // namespace
}  // namespace corvessa::hooks
