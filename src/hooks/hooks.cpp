#include "hooks/hooks.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "common/json.h"
#include "common/text.h"
#include "common/utf8.h"
#include "shellenv/environment.h"

namespace corvessa::hooks {
namespace {

std::atomic<std::uint16_t> g_port{0};

std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // getrandom cannot fail on a working kernel; never hand out a guessable token.
      std::abort();
    }
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

constexpr const char* kEvents[] = {"SessionStart", "UserPromptSubmit", "PreToolUse",
                                   "PostToolUse",  "Notification",     "Stop",
                                   "SubagentStop"};

// The token header reaches curl as a config line on its standard input (printf is built
// into the shell), never as an argument that any local user could read in the process list.
// The hook's own input, the event's JSON, is the body: cat turns it into a pipe on
// descriptor 3, since a socket (what Node-based agents give their hooks) cannot be opened
// again through /dev/fd.
std::string hook_command(std::string_view event) {
  return "cat | { printf 'header = \"" + std::string(kTokenHeader) + ": %s\"' \"$" +
         std::string(kTokenVar) +
         "\" | curl -s -m 2 -K - -X POST "
         "\"http://127.0.0.1:$RILL_HARBOR_PORT/hook/$RILL_HARBOR_ID/" +
         std::string(event) +
         "\" -H 'Content-Type: application/json' --data-binary @/dev/fd/3; } 3<&0 >/dev/null "
         "2>&1 || true";
}

}  // namespace

std::uint16_t port() {
  return g_port.load();
}

const std::string& token() {
  static const std::string t = random_token();
  return t;
}

Status start(EventSink& events, StatusObserver observer, bool trace) {
  if (port() != 0) return {};  // already serving
  ServerOptions opts;
  opts.token = token();
  opts.on_status = std::move(observer);
  opts.trace = trace;
  auto server = Server::bind(events, opts);
  if (!server) return server.take_error();
  std::uint16_t expected = 0;
  g_port.compare_exchange_strong(expected, (*server)->port());
  if (auto s = (*server)->start_thread("hook-server"); !s) return s;
  // Serves for the rest of the process; nothing stops it at exit.
  (void)server->release();
  return {};
}

std::string claude_hooks_settings() {
  Json hooks = Json::object();
  for (const char* event : kEvents) {
    Json hook = {{"type", "command"}, {"command", hook_command(event)}, {"timeout", 5}};
    Json group = {{"hooks", Json::array({hook})}};
    if (std::string_view(event) == "PreToolUse" || std::string_view(event) == "PostToolUse")
      group["matcher"] = "";
    hooks[event] = Json::array({group});
  }
  return to_compact(Json{{"hooks", hooks}});
}

std::string decode_segment(std::string_view segment) {
  return utf8::lossy(text::percent_decode(segment));
}

Route route(std::string_view method, std::string_view target) {
  auto path = target.substr(0, target.find('?'));
  auto b = path.find_first_not_of('/');
  path = b == std::string_view::npos ? std::string_view() : path.substr(b);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto segments = text::split(path, '/');
  Route r;
  if (segments[0] == "health") {
    r.kind = RouteKind::Health;
  } else if (method == "POST" && segments.size() == 3 && segments[0] == "hook") {
    r.kind = RouteKind::Hook;
    r.id = decode_segment(segments[1]);
    r.event = decode_segment(segments[2]);
  }
  return r;
}

HookBody parse_body(std::string_view body) {
  HookBody b;
  if (!utf8::valid(body)) return b;
  Json v = Json::parse(body, nullptr, false);
  if (!v.is_object()) return b;
  auto take = [&](const char* key, std::optional<std::string>& out) {
    auto it = v.find(key);
    if (it != v.end() && it->is_string()) out = it->get<std::string>();
  };
  take("session_id", b.session_id);
  take("tool_name", b.tool_name);
  take("message", b.message);
  take("notification_type", b.notification_type);
  return b;
}

std::optional<std::string> status_for(std::string_view event, const HookBody& body) {
  if (event == "UserPromptSubmit" || event == "PreToolUse" || event == "PostToolUse")
    return "working";
  if (event == "Stop" || event == "SessionStart") return "resting";
  if (event == "Notification") {
    bool idle =
        body.notification_type == "idle_prompt" ||
        (body.message &&
         text::to_lower_ascii(*body.message).find("waiting for your input") != std::string::npos);
    return idle ? "resting" : "needs_you";
  }
  return std::nullopt;
}

std::string trace_line(std::string_view id, std::string_view event,
                       const std::optional<std::string>& status) {
  std::string line = "[hook] " + std::string(id) + " " + std::string(event) + " -> ";
  line += status ? "Some(\"" + *status + "\")" : "None";
  return line;
}

bool debug_enabled(const Environment& env) {
  return env.var("CORVESSA_DEBUG") || env.var("RILL_HARBOR_DEBUG");
}

void emit_status(EventSink& events, const std::string& id, const std::string& status,
                 const std::string& hook_event, const std::optional<std::string>& detail,
                 const std::optional<std::string>& session_id, EmitOptions opts) {
  OJson payload = {{"id", id}, {"status", status}, {"hookEvent", hook_event}};
  if (detail) payload["detail"] = *detail;
  if (session_id) payload["sessionId"] = *session_id;
  events.emit("agent-status", std::move(payload), std::move(opts));
}

void handle_hook(EventSink& events, const std::string& id, const std::string& event,
                 std::string_view body, const StatusObserver& observer, bool trace) {
  HookBody b = parse_body(body);
  auto status = status_for(event, b);
  if (trace) {
    std::string line = trace_line(id, event, status) + "\n";
    // One write, so concurrent diagnostics never interleave inside the line.
    (void)!::write(2, line.data(), line.size());
  }
  if (!status) return;
  const auto& detail = b.tool_name ? b.tool_name : b.message ? b.message : b.notification_type;
  // Recorded before it is emitted, so a page that lists the sessions after seeing the event
  // finds it there.
  if (observer) observer(id, *status, detail);
  emit_status(events, id, *status, event, detail, b.session_id);
}

}  // namespace corvessa::hooks
