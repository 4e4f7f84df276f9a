// Routing, decoding, status mapping and the hook settings text.
#include <gtest/gtest.h>

#include "hooks/hooks.h"
#include "support/recording_sink.h"
#include "support/temp.h"

namespace corvessa::hooks {
namespace {

using corvessa::testing::RecordingSink;

// Each row gives a method and request target and the route() result expected. Any method on a path
// under /health is Health. Only POST with exactly two segments after "hook" is Hook. Anything else
// is NotFound with an empty id and event. Queries are dropped, doubled and trailing slashes are
// tolerated, and the "hook" segment is matched case-sensitively.
TEST(Route, Table) {
  struct Case {
    std::string method, target;
    RouteKind kind;
    std::string id, event;
  };
  // Segments are split before percent-decoding, so %2F becomes a slash inside the id, not a
  // separator. Malformed escapes such as %zz or a trailing %4 stay as written, and "+" stays
  // literal. A decoded sequence that is not valid UTF-8 comes out as the three bytes listed in
  // that row.
  const std::vector<Case> cases = {
      {"GET", "/health", RouteKind::Health, "", ""},
      {"POST", "/health/anything", RouteKind::Health, "", ""},
      {"PUT", "/health?x", RouteKind::Health, "", ""},
      {"GET", "/hook/abc/Stop", RouteKind::NotFound, "", ""},
      {"PUT", "/hook/abc/Stop", RouteKind::NotFound, "", ""},
      {"POST", "/hook/abc/Stop", RouteKind::Hook, "abc", "Stop"},
      {"POST", "/hook/abc/Stop?x=1", RouteKind::Hook, "abc", "Stop"},
      {"POST", "//hook/abc/Stop/", RouteKind::Hook, "abc", "Stop"},
      {"POST", "/hook/abc", RouteKind::NotFound, "", ""},
      {"POST", "/hook/a/b/c", RouteKind::NotFound, "", ""},
      {"POST", "/Hook/abc/Stop", RouteKind::NotFound, "", ""},
      {"POST", "/hook/a%20b/Pre%54oolUse", RouteKind::Hook, "a b", "PreToolUse"},
      {"POST", "/hook/a%2Fb/Stop", RouteKind::Hook, "a/b", "Stop"},
      {"POST", "/hook/%zz/x%4", RouteKind::Hook, "%zz", "x%4"},
      {"POST", "/hook/a+b/Stop", RouteKind::Hook, "a+b", "Stop"},
      {"POST", "/hook/%C3%A9/%FF", RouteKind::Hook, "\xC3\xA9", "\xEF\xBF\xBD"},
      {"POST", "/", RouteKind::NotFound, "", ""},
      {"POST", "", RouteKind::NotFound, "", ""},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE tags every failing expectation in this pass with the row's method and target,
    // so a failure names its case.
    SCOPED_TRACE(c.method + " " + c.target);
    auto r = route(c.method, c.target);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.event, c.event);
  }
}

// status_for matches event names exactly and case-sensitively, so "stop" maps to nothing, and
// SubagentStop maps to no status either. For Notification, an idle_prompt type or a message with
// the waiting-for-input phrase gives resting, even when the phrase is in capitals. Every other
// Notification gives needs_you, including an empty or non-JSON body.
TEST(StatusFor, Table) {
  struct Case {
    std::string event, body;
    std::optional<std::string> status;
  };
  const std::vector<Case> cases = {
      {"UserPromptSubmit", "{}", "working"},
      {"PreToolUse", "{}", "working"},
      {"PostToolUse", "{}", "working"},
      {"Stop", "{}", "resting"},
      {"SessionStart", "{}", "resting"},
      {"Notification", R"({"notification_type":"idle_prompt"})", "resting"},
      {"Notification", R"({"message":"Claude is WAITING FOR YOUR INPUT"})", "resting"},
      {"Notification", R"({"message":"Claude needs your permission to use Bash"})", "needs_you"},
      {"Notification", R"({"notification_type":"permission_prompt"})", "needs_you"},
      {"Notification", "", "needs_you"},
      {"Notification", "not json", "needs_you"},
      {"SubagentStop", "{}", std::nullopt},
      {"stop", "{}", std::nullopt},
      {"Other", "{}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event + " " + c.body);
    // parse_body runs first and still yields a record for an empty or non-JSON body, so status_for
    // always receives a body.
    EXPECT_EQ(status_for(c.event, parse_body(c.body)), c.status);
  }
}

// Only members whose value is a string are kept. A numeric session_id, an object member, a
// top-level array or a string that is not valid UTF-8 leaves the field unset.
TEST(ParseBody, TakesOnlyStringMembersOfAnObject) {
  auto b = parse_body(R"({"session_id":7,"tool_name":"Bash","message":"m","extra":{}})");
  EXPECT_FALSE(b.session_id);
  EXPECT_EQ(b.tool_name, "Bash");
  EXPECT_EQ(b.message, "m");
  EXPECT_FALSE(b.notification_type);
  EXPECT_FALSE(parse_body(R"(["session_id"])").session_id);
  EXPECT_FALSE(parse_body("{\"session_id\":\"\xff\"}").session_id) << "not UTF-8: empty";
}

// For each event with a status, handle_hook emits one "agent-status" event with id, status and
// hookEvent, then optional detail and sessionId. Detail prefers tool_name, then message, then
// notification_type, so the PreToolUse row gives "Bash" although it has a message. sessionId
// appears only when session_id is a string, which is why the numeric one in the Stop row is
// dropped.
TEST(HandleHook, EmitsTheStatusWithDetailAndSession) {
  struct Case {
    std::string event, body;
    OJson expected;  // null: nothing emitted
  };
  const std::vector<Case> cases = {
      {"PreToolUse",
       R"({"tool_name":"Bash","message":"m","session_id":"s1"})",
       {{"id", "abc"},
        {"status", "working"},
        {"hookEvent", "PreToolUse"},
        {"detail", "Bash"},
        {"sessionId", "s1"}}},
      {"Notification",
       R"({"notification_type":"idle_prompt"})",
       {{"id", "abc"},
        {"status", "resting"},
        {"hookEvent", "Notification"},
        {"detail", "idle_prompt"}}},
      {"Notification",
       R"({"message":"Allow Bash?","notification_type":"permission_prompt"})",
       {{"id", "abc"},
        {"status", "needs_you"},
        {"hookEvent", "Notification"},
        {"detail", "Allow Bash?"}}},
      {"Notification", "", {{"id", "abc"}, {"status", "needs_you"}, {"hookEvent", "Notification"}}},
      {"Stop",
       R"({"session_id":5})",
       {{"id", "abc"}, {"status", "resting"}, {"hookEvent", "Stop"}}},
      {"SubagentStop", R"({"session_id":"s"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event + " " + c.body);
    RecordingSink sink;
    // The observer hears of the status before it is emitted, with the same detail.
    std::vector<OJson> observed;
    StatusObserver observer = [&](const std::string& id, const std::string& status,
                                  const std::optional<std::string>& detail) {
      // The sink must still be empty inside the observer, which proves handle_hook calls the
      // observer before it emits the event.
      EXPECT_TRUE(sink.events().empty());
      observed.push_back(
          {{"id", id}, {"status", status}, {"detail", detail ? OJson(*detail) : OJson()}});
    };
    handle_hook(sink, "abc", c.event, c.body, observer);
    auto ev = sink.events();
    if (c.expected.is_null()) {
      EXPECT_TRUE(ev.empty());
      EXPECT_TRUE(observed.empty());
      continue;
    }
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].name, "agent-status");
    // Comparing the dumped text rather than the values makes member order part of the check.
    EXPECT_EQ(ev[0].payload.dump(), c.expected.dump()) << "members in this order";
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0]["status"], c.expected["status"]);
    EXPECT_EQ(observed[0]["detail"], c.expected.value("detail", OJson()));
  }
}

// debug_enabled reads only the environment passed to it. With neither variable set, tracing is off
// and handle_hook writes nothing to stderr. Either variable, even set to an empty value, turns
// tracing on. Each call then writes one "[hook] id event -> result" line, including for events
// that map to no status.
TEST(HandleHook, TracesEachHookWhenDebugIsSet) {
  RecordingSink sink;
  {
    const bool trace = debug_enabled(corvessa::testing::test_environment(std::nullopt));
    EXPECT_FALSE(trace);
    ::testing::internal::CaptureStderr();
    // The empty braces pass no observer, and the last argument switches tracing.
    handle_hook(sink, "abc", "Stop", "{}", {}, trace);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  for (const char* var : {"CORVESSA_DEBUG", "RILL_HARBOR_DEBUG"}) {
    SCOPED_TRACE(var);
    const bool trace = debug_enabled(corvessa::testing::test_environment(
        std::nullopt, corvessa::testing::kTestPath, {{var, ""}}));
    ::testing::internal::CaptureStderr();
    handle_hook(sink, "abc", "SubagentStop", "{}", {}, trace);
    handle_hook(sink, "abc", "Stop", "{}", {}, trace);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[hook] abc SubagentStop -> None\n[hook] abc Stop -> Some(\"resting\")\n");
  }
}

// The command pipes cat into a brace group while 3<&0 duplicates that pipe onto fd 3. Curl
// therefore posts the hook body from /dev/fd/3 while its own stdin, read as a config by -K -,
// receives the printf token header line. The trailing "|| true" and the redirects to /dev/null
// leave the hook with no output and a zero exit status.
TEST(Settings, OneCompactLineWithSevenHooks) {
  const std::string s = claude_hooks_settings();
  EXPECT_EQ(s, claude_hooks_settings());
  EXPECT_EQ(s.find('\n'), std::string::npos);
  // Re-dumping the parsed text and comparing it with the original shows the text is already
  // compact and in the key order Json writes.
  EXPECT_EQ(s, Json::parse(s).dump()) << "compact, keys in byte order";
  auto v = Json::parse(s);
  ASSERT_EQ(v.size(), 1u);
  std::vector<std::string> events;
  // items() walks keys in sorted order, which is why the collected names compare against an
  // alphabetical list. Only the two tool events may carry a matcher, and it must be empty.
  for (auto& [event, groups] : v["hooks"].items()) {
    events.push_back(event);
    ASSERT_EQ(groups.size(), 1u);
    const auto& group = groups[0];
    bool tool = event == "PreToolUse" || event == "PostToolUse";
    EXPECT_EQ(group.contains("matcher"), tool) << event;
    if (tool) {
      EXPECT_EQ(group["matcher"], "");
    }
    ASSERT_EQ(group["hooks"].size(), 1u);
    const auto& hook = group["hooks"][0];
    EXPECT_EQ(hook["type"], "command");
    EXPECT_EQ(hook["timeout"], 5);
    EXPECT_EQ(hook["command"],
              "cat | { printf 'header = \"X-Rill-Harbor-Token: %s\"' \"$RILL_HARBOR_TOKEN\" | curl "
              "-s -m 2 "
              "-K - -X POST \"http://127.0.0.1:$RILL_HARBOR_PORT/hook/$RILL_HARBOR_ID/" +
                  event +
                  "\" -H 'Content-Type: application/json' --data-binary @/dev/fd/3; } 3<&0 "
                  ">/dev/null 2>&1 || true");
  }
  EXPECT_EQ(events,
            (std::vector<std::string>{"Notification", "PostToolUse", "PreToolUse", "SessionStart",
                                      "Stop", "SubagentStop", "UserPromptSubmit"}));
  // Serialised order: the event keys sorted, "hooks" before "matcher", a hook's keys sorted.
  EXPECT_EQ(s.rfind("{\"hooks\":{\"Notification\":[{\"hooks\":[{\"command\":\"cat | { printf", 0),
            0u);
  // This fragment spans the end of PostToolUse's group and the start of PreToolUse, so it shows
  // "matcher" is written after "hooks" within a group.
  EXPECT_NE(s.find("\"timeout\":5,\"type\":\"command\"}],\"matcher\":\"\"}],\"PreToolUse\""),
            std::string::npos);
  EXPECT_TRUE(s.ends_with("\"timeout\":5,\"type\":\"command\"}]}]}}"));
  // The escaped quote right after Stop shows the event name ends the URL, which closes its double
  // quotes inside the JSON string.
  EXPECT_NE(s.find("/hook/$RILL_HARBOR_ID/Stop\\\""), std::string::npos);
}

// token() returns a reference to one stored value of 64 lowercase hex characters. The same address
// on a second call shows it is made once and kept for the process.
TEST(Token, IsRandomHexAndStable) {
  const std::string& t = token();
  EXPECT_EQ(t.size(), 64u);
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(&t, &token());
}

}  // namespace
}  // namespace corvessa::hooks
