// The hook server: a loopback HTTP endpoint that Claude Code's lifecycle hooks post to, and
// the mapping of hook events to a console status ("agent-status" events).
//
// Endpoint on 127.0.0.1 at port():
//   any method, first path segment "health"        -> 200 "ok"
//   POST /hook/{console id}/{event} with JSON body  -> 200 "ok", then the status is emitted
//   anything else                                   -> 404 "not found"
// Requests carrying an Origin header or a Host other than "127.0.0.1:{port}" are refused
// (403), hook requests without the per-launch token header too; a declared body over 4 MiB
// is refused (413) before any of it is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "lib/events.h"

namespace corvessa {
struct Environment;
}

namespace corvessa::hooks {

// Environment variable that carries the per-launch token into every terminal session, and
// the request header the hook command sends it in.
inline constexpr std::string_view kTokenVar = "RILL_HARBOR_TOKEN";
inline constexpr std::string_view kTokenHeader = "X-Rill-Harbor-Token";
inline constexpr std::size_t kMaxBody = 4u << 20;

// The hook server's port; 0 until start() has bound it. Set once, never changed.
std::uint16_t port();
// The per-launch token (64 hex digits from the system's random source), made on first use.
const std::string& token();

// Told of every status a hook maps to, just before it is emitted: console id, status and
// detail. Runs on the serving thread; it must not block.
using StatusObserver = std::function<void(const std::string& id, const std::string& status,
                                          const std::optional<std::string>& detail)>;

// Binds the server on 127.0.0.1 with a port chosen by the system, records the port and
// serves on the thread "hook-server" for the rest of the process, emitting through `events`
// (which must live as long as the process) and telling `observer` (likewise) of every
// status; `trace` writes a line for each hook to standard error. Answers the error text on
// failure.
Status start(EventSink& events, StatusObserver observer = {}, bool trace = false);

// The Claude Code settings text passed with "--settings": one command per hook event that
// posts the event's JSON to the hook server, taking port, console id and token from the
// session's environment. The same text on every call.
std::string claude_hooks_settings();

// --- Request handling, exposed for tests -------------------------------------------------

enum class RouteKind { Health, Hook, NotFound };
struct Route {
  RouteKind kind = RouteKind::NotFound;
  std::string id;     // decoded console id (hooks only)
  std::string event;  // decoded event name (hooks only)
};
// Routes a request: the target up to "?", "/" trimmed at both ends, split at "/".
Route route(std::string_view method, std::string_view target);

// Percent-decoding of a path segment ("+" stays), the result read as UTF-8 with each invalid
// sequence replaced by U+FFFD.
std::string decode_segment(std::string_view segment);

struct HookBody {
  std::optional<std::string> session_id, tool_name, message, notification_type;
};
// The four members read from a hook body, each only when it is a string; a body that is not
// valid UTF-8 or not a JSON object gives none.
HookBody parse_body(std::string_view body);

// The console status a hook event maps to, if any.
std::optional<std::string> status_for(std::string_view event, const HookBody& body);

// "[hook] {id} {event} -> None" or "[hook] {id} {event} -> Some(\"{status}\")".
std::string trace_line(std::string_view id, std::string_view event,
                       const std::optional<std::string>& status);
// Whether the environment has CORVESSA_DEBUG or RILL_HARBOR_DEBUG set to a valid UTF-8 value.
bool debug_enabled(const Environment& env);

// Emits "agent-status" {id, status, hookEvent, detail?, sessionId?}.
void emit_status(EventSink& events, const std::string& id, const std::string& status,
                 const std::string& hook_event, const std::optional<std::string>& detail = {},
                 const std::optional<std::string>& session_id = {}, EmitOptions opts = {});

// What happens once a hook request has been answered: map, trace (when `trace`), tell
// `observer`, emit.
void handle_hook(EventSink& events, const std::string& id, const std::string& event,
                 std::string_view body, const StatusObserver& observer = {}, bool trace = false);

// --- The server ----------------------------------------------------------------------------

struct ServerOptions {
  std::string token;  // value the token header of a hook request must carry
  std::size_t max_body = kMaxBody;
  std::size_t max_header_bytes = 16 * 1024;
  // Each connection must deliver its whole request within this time; then it is dropped.
  std::chrono::milliseconds connection_timeout{10000};
  std::size_t max_connections = 128;
  StatusObserver on_status;  // optional
  bool trace = false;        // a line on standard error for each hook
};

// One thread multiplexes every connection with poll, so a slow client never holds up
// another; with no connection open it sleeps in poll without a time limit.
class Server {
 public:
  static Result<std::unique_ptr<Server>> bind(EventSink& events, ServerOptions opts);
  ~Server();  // stops the serving thread (when started here) and closes every socket
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  // Serves until stop() (or a poll failure).
  void serve();
  // Starts serve() on a thread of its own with the given name.
  Status start_thread(const char* name);
  void stop();

 private:
  struct Impl;
  Server() = default;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace corvessa::hooks
