// A small HTTP/1.1 server for the hook endpoint: one request per connection, every socket
// non-blocking and close-on-exec, all connections served by one poll loop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <list>
#include <map>
#include <thread>

#include "common/text.h"
#include "hooks/hooks.h"

namespace corvessa::hooks {
namespace {

using Clock = std::chrono::steady_clock;

// A parsed request line and header set. header() takes a name already in lower case and gives a
// pointer into the map, or null when the header is absent; the pointer stays valid while this
// Request lives unchanged.
struct Request {
  std::string method, target;
  std::map<std::string, std::string> headers;  // names lower-cased, values trimmed
  const std::string* header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

// Strips only spaces and tabs from both ends; a value made only of those becomes empty.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Parses the request line and headers (without the blank line that ends them).
bool parse_head(std::string_view head, Request& req) {
  // The request line runs to the first CRLF, or is the whole head when there is none.
  std::size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  // Exactly two single spaces must split the line. The method and target may not be empty, and
  // everything after the second space must be the version. "GET /health HTTP/1.1" gives sp1=3 and
  // sp2=11, so method "GET", target "/health". A third space leaves text like "x HTTP/1.1" as the
  // version, which fails.
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || sp1 == 0 || sp2 == sp1 + 1) return false;
  auto version = line.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  // Each pass takes the text from just after the previous CRLF up to the next CRLF, or to the end
  // of the head. The head ends without its blank line, so the last header ends there and the loop
  // stops.
  while (eol != std::string_view::npos) {
    std::size_t start = eol + 2;
    eol = head.find("\r\n", start);
    std::string_view h = head.substr(start, eol == std::string_view::npos ? eol : eol - start);
    if (h.empty()) continue;
    std::size_t colon = h.find(':');
    // A line without a colon, an empty name, or a name holding a space or tab (as in "Host :")
    // rejects the whole head with 400.
    if (colon == std::string_view::npos || colon == 0) return false;
    auto name = h.substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos) return false;
    std::string key = text::to_lower_ascii(name);
    std::string value(trim_ows(h.substr(colon + 1)));
    // A repeated header of any other name is joined with ", ". For example "Accept: a" and
    // "Accept: b" give "a, b", and two "Transfer-Encoding: chunked" lines give "chunked, chunked",
    // which on_head then answers with 501.
    auto [it, fresh] = req.headers.emplace(key, value);
    if (!fresh) {
      // Repeated Host or Content-Length headers are ambiguous; refuse them.
      if (key == "host" || key == "content-length") return false;
      it->second += ", " + value;
    }
  }
  return true;
}

// Unequal lengths return at once. Otherwise the loop visits every byte and folds the differences
// into one value, so the time taken doesn't depend on where the first mismatch lies.
bool equal_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Every answer is plain text and closes the connection, since each connection carries exactly one
// request. The Content-Length is the body's byte count.
std::string response(int code, std::string_view reason, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) +
         "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// Incremental decoder of a chunked body. Feed it the raw bytes from `pos` on.
struct Chunked {
  // Where the next unparsed byte of the raw buffer lies. It is carried between calls, so each feed
  // resumes where the last one stopped.
  std::size_t pos = 0;        // parse position in the raw buffer
  std::size_t remaining = 0;  // data bytes left in the current chunk
  // in_data: copying chunk bytes. after_data: the CRLF that ends a chunk's data is due. trailers:
  // the zero-size chunk was seen, and trailer lines are skipped up to the empty line. done: the
  // body is whole.
  bool in_data = false, after_data = false, trailers = false, done = false;
  // Answers false on a malformed stream.
  bool feed(const std::string& raw, std::string& out) {
    while (!done) {
      if (in_data) {
        // Copies what has arrived of the current chunk. If the chunk is still short, true is
        // returned so the caller waits for more bytes.
        std::size_t n = std::min(remaining, raw.size() - pos);
        out.append(raw, pos, n);
        pos += n;
        remaining -= n;
        if (remaining > 0) return true;
        in_data = false;
        after_data = true;
        continue;
      }
      std::size_t eol = raw.find("\r\n", pos);
      // With no full line yet, the decoder waits for more bytes. But 4096 or more unterminated
      // bytes count as malformed; a 5000-byte chunk-size line fails.
      if (eol == std::string::npos) return raw.size() - pos < 4096;
      std::string_view line(raw.data() + pos, eol - pos);
      pos = eol + 2;
      if (after_data) {
        if (!line.empty()) return false;
        after_data = false;
        continue;
      }
      if (trailers) {
        if (line.empty()) done = true;
        continue;
      }
      // Chunk extensions after ";" are ignored and the size is hex: "1a;x=y" gives 26 bytes. A
      // "0x" prefix, stray characters, an empty size or a size too big for size_t all fail.
      auto size_text = trim_ows(line.substr(0, line.find(';')));
      std::size_t size = 0;
      auto [end, ec] =
          std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
      if (ec != std::errc() || end != size_text.data() + size_text.size() || size_text.empty())
        return false;
      // A zero-size chunk ends the data. The trailer lines after it are read and discarded until
      // the empty line sets done.
      if (size == 0) {
        trailers = true;
      } else {
        remaining = size;
        in_data = true;
      }
    }
    return true;
  }
};

// A connection goes Head, then Body, then Write, then Closed. An early answer jumps from Head to
// Write, and an error or timeout can close it from any stage.
enum class Stage { Head, Body, Write, Closed };

// in holds every byte received, and body_start is the offset just past the blank line. Once a head
// is accepted, exactly one of length (0 when neither framing header came) and chunked is set. out
// and out_off hold the response and how much of it has been sent. deadline is fixed at accept
// time; activity never extends it.
struct Conn {
  int fd = -1;
  Clock::time_point deadline;
  Stage stage = Stage::Head;
  std::string in;
  std::size_t body_start = 0;
  Request req;
  Route route;
  std::optional<std::size_t> length;
  std::optional<Chunked> chunked;
  std::string body;
  std::string out;
  std::size_t out_off = 0;
};

}  // namespace

// All state is used on the serving thread, except stop_fd, which stop() writes from elsewhere.
// conns is a list so that the Conn pointers gathered for one poll stay valid while accept_all
// appends to it.
struct Server::Impl {
  EventSink& events;
  ServerOptions opts;
  std::uint16_t port = 0;
  int listen_fd = -1;
  int stop_fd = -1;
  std::list<Conn> conns;
  std::thread thread;
  // Compared byte for byte with the Host header, so a request naming "localhost:{port}" or
  // omitting the port gets 403.
  std::string expected_host;

  Impl(EventSink& e, ServerOptions o) : events(e), opts(std::move(o)) {}
  // Closes whatever sockets are still open. ~Server joins the serving thread before this runs.
  ~Impl() {
    for (auto& c : conns)
      if (c.fd >= 0) ::close(c.fd);
    if (listen_fd >= 0) ::close(listen_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // The Conn is only marked Closed here. serve() removes it at the top of its next pass, so
  // pointers held during the current pass stay valid.
  void close_conn(Conn& c) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    c.stage = Stage::Closed;
  }

  // Sends until the response is gone, then closes. On EAGAIN the stage stays Write and poll waits
  // for POLLOUT before flush runs again. Any other error, or a zero-byte send, closes at once.
  // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
  void flush(Conn& c) {
    while (c.out_off < c.out.size()) {
      ssize_t n = ::send(c.fd, c.out.data() + c.out_off, c.out.size() - c.out_off, MSG_NOSIGNAL);
      if (n > 0) {
        c.out_off += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        close_conn(c);
        return;
      }
    }
    close_conn(c);
  }

  // Replaces any pending output and starts sending at once. A short response usually goes out in
  // one send and the connection closes within this call.
  void answer(Conn& c, int code, std::string_view reason, std::string_view body) {
    c.out = response(code, reason, body);
    c.out_off = 0;
    c.stage = Stage::Write;
    flush(c);
  }

  // The head is complete: refuse what must be refused before any body is read.
  void on_head(Conn& c, std::string_view head) {
    // Checks run in this order: syntax, Origin, Host, token (hook routes only), then body framing.
    // Health and unknown paths need no token, but they still need the exact Host and no Origin.
    if (!parse_head(head, c.req)) return answer(c, 400, "Bad Request", "bad request");
    const Request& r = c.req;
    if (r.header("origin")) return answer(c, 403, "Forbidden", "forbidden");
    const std::string* host = r.header("host");
    if (!host || *host != expected_host) return answer(c, 403, "Forbidden", "forbidden");
    c.route = route(r.method, r.target);
    if (c.route.kind == RouteKind::Hook) {
      const std::string* tok = r.header(text::to_lower_ascii(kTokenHeader));
      // An empty configured token refuses every hook request, so an empty header value can never
      // match.
      if (opts.token.empty() || !tok || !equal_secret(*tok, opts.token))
        return answer(c, 403, "Forbidden", "forbidden");
    }
    const std::string* te = r.header("transfer-encoding");
    const std::string* cl = r.header("content-length");
    // Both framing headers at once give 400. A Transfer-Encoding other than "chunked" in any
    // letter case, such as "gzip, chunked", gives 501.
    if (te) {
      if (cl) return answer(c, 400, "Bad Request", "bad request");
      if (!text::iequals_ascii(*te, "chunked"))
        return answer(c, 501, "Not Implemented", "not implemented");
      c.chunked.emplace();
    } else if (cl) {
      std::size_t n = 0;
      // Decimal digits only. A value too large for size_t, such as twenty nines, gives 413 rather
      // than 400. Signs, other characters and an empty value give 400.
      auto [end, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), n);
      if (ec == std::errc::result_out_of_range)
        return answer(c, 413, "Payload Too Large", "payload too large");
      if (ec != std::errc() || end != cl->data() + cl->size() || cl->empty())
        return answer(c, 400, "Bad Request", "bad request");
      // A declared size over the limit is refused before any body byte is read; 5 MiB against the
      // 4 MiB default gives 413.
      if (n > opts.max_body) return answer(c, 413, "Payload Too Large", "payload too large");
      c.length = n;
    } else {
      c.length = 0;
    }
    c.stage = Stage::Body;
    const std::string* expect = r.header("expect");
    // The 100 Continue line is sent only when a body is expected and none of it has arrived yet. A
    // client that already sent body bytes isn't waiting for it.
    bool body_expected = c.chunked || (c.length && *c.length > 0);
    if (expect && text::iequals_ascii(*expect, "100-continue") && body_expected &&
        c.in.size() == c.body_start) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      // A few bytes on a fresh socket: they always fit its buffer.
      (void)::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
    }
  }

  // Answers true once the whole body is there.
  bool body_complete(Conn& c) {
    // With a Content-Length, this waits until that many bytes follow the head; bytes past the
    // length are ignored. With chunked framing, the decoder starts at body_start on its first call
    // and resumes from its own position afterwards.
    if (c.length) {
      if (c.in.size() - c.body_start < *c.length) return false;
      c.body = c.in.substr(c.body_start, *c.length);
      return true;
    }
    if (c.chunked->pos < c.body_start) c.chunked->pos = c.body_start;
    // A malformed or oversized chunked body is answered here, and false is returned. The caller
    // then sees a stage other than Body and stops reading.
    if (!c.chunked->feed(c.in, c.body)) {
      answer(c, 400, "Bad Request", "bad request");
      return false;
    }
    if (c.body.size() > opts.max_body) {
      answer(c, 413, "Payload Too Large", "payload too large");
      return false;
    }
    return c.chunked->done;
  }

  // Health and unknown routes are answered without looking at the body.
  void on_request(Conn& c) {
    switch (c.route.kind) {
      case RouteKind::Health:
        return answer(c, 200, "OK", "ok");
      case RouteKind::NotFound:
        return answer(c, 404, "Not Found", "not found");
      case RouteKind::Hook: {
        // The agent is answered first; only then is the body looked at.
        answer(c, 200, "OK", "ok");
        // The body is moved out of the Conn. handle_hook runs on the serving thread, possibly
        // while part of the 200 is still waiting in Write for POLLOUT.
        std::string body = std::move(c.body);
        handle_hook(events, c.route.id, c.route.event, body, opts.on_status, opts.trace);
        return;
      }
    }
  }

  // Reads until the socket would block, the connection closes, or the request is whole. Each call
  // can therefore move a connection through several stages.
  void on_readable(Conn& c) {
    char buf[64 * 1024];
    for (;;) {
      // Never take in more than the head limit plus the largest allowed body.
      std::size_t cap = opts.max_header_bytes + opts.max_body + 4096;
      if (c.in.size() >= cap) return answer(c, 413, "Payload Too Large", "payload too large");
      std::size_t want = std::min(sizeof buf, cap - c.in.size());
      ssize_t n = ::recv(c.fd, buf, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      // recv returning 0 means the client closed before its request was whole. The connection is
      // closed without an answer.
      if (n <= 0) return close_conn(c);  // the client went away before its request was whole
      c.in.append(buf, static_cast<std::size_t>(n));
      if (c.stage == Stage::Head) {
        // The whole buffer is searched again after each read until the blank line appears.
        std::size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos) {
          // No blank line within max_header_bytes gives 431. So does a blank line found past the
          // limit: end = 16385 against 16384 fails.
          if (c.in.size() > opts.max_header_bytes)
            return answer(c, 431, "Request Header Fields Too Large", "headers too large");
          continue;
        }
        if (end > opts.max_header_bytes)
          return answer(c, 431, "Request Header Fields Too Large", "headers too large");
        c.body_start = end + 4;
        on_head(c, std::string_view(c.in).substr(0, end));
        // on_head may already have answered and moved the connection to Write or Closed.
        if (c.stage != Stage::Body) return;
      }
      // Body bytes that arrived with the head are checked at once. If the body is still
      // incomplete, the loop reads on.
      if (c.stage == Stage::Body && body_complete(c)) return on_request(c);
      if (c.stage != Stage::Body) return;
    }
  }

  // Accepts until the connection limit is reached or the pending queue is empty. The listening
  // socket is non-blocking, so an empty queue returns EAGAIN instead of waiting.
  void accept_all() {
    while (conns.size() < opts.max_connections) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN, or out of descriptors for now
      }
      Conn c;
      c.fd = fd;
      // The timeout counts from accept, so a client trickling bytes is still dropped when it
      // expires.
      c.deadline = Clock::now() + opts.connection_timeout;
      conns.push_back(std::move(c));
      // A request that arrived with its connection is handled at once.
      on_readable(conns.back());
    }
  }

  // Each pass rebuilds the poll set: stop_fd at index 0, the listening socket at index 1 only
  // while below max_connections, then one entry per connection. The timeout is the nearest
  // connection deadline, or -1 (no limit) with none open.
  void serve() {
    std::vector<pollfd> fds;
    std::vector<Conn*> owners;
    for (;;) {
      std::erase_if(conns, [](const Conn& c) { return c.stage == Stage::Closed; });
      fds.clear();
      owners.clear();
      fds.push_back({stop_fd, POLLIN, 0});
      bool accepting = conns.size() < opts.max_connections;
      if (accepting) fds.push_back({listen_fd, POLLIN, 0});
      auto now = Clock::now();
      int timeout = -1;
      for (auto& c : conns) {
        // A connection in Write waits to become writable; the others wait for input.
        fds.push_back({c.fd, static_cast<short>(c.stage == Stage::Write ? POLLOUT : POLLIN), 0});
        owners.push_back(&c);
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
        // A deadline already passed gives 0, so poll returns at once and the expiry sweep below
        // closes that connection. Distant deadlines are capped at one day.
        int left = static_cast<int>(std::clamp<long long>(ms, 0, 24 * 3600 * 1000));
        if (timeout < 0 || left < timeout) timeout = left;
      }
      int rc = ::poll(fds.data(), fds.size(), timeout);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) return;
      // Any event on stop_fd ends serving. The counter is never read back, so it stays signalled.
      if (fds[0].revents) return;
      // Connection entries start after stop_fd and, when polled, the listening socket. owners[i -
      // first_conn] maps each entry back to its Conn.
      std::size_t first_conn = accepting ? 2 : 1;
      for (std::size_t i = first_conn; i < fds.size(); ++i) {
        Conn& c = *owners[i - first_conn];
        // revents also reports POLLHUP and POLLERR. flush or on_readable then meet the error on
        // their own call and close the connection.
        if (!fds[i].revents || c.stage == Stage::Closed) continue;
        if (c.stage == Stage::Write)
          flush(c);
        else
          on_readable(c);
      }
      now = Clock::now();
      // The sweep runs after I/O, so a connection is dropped even in the middle of a write once
      // its deadline passes.
      for (auto& c : conns)
        if (c.stage != Stage::Closed && now >= c.deadline) close_conn(c);
      // New connections are accepted only after the owners loop. They join the poll set on the
      // next pass, unless accept_all already finished their request.
      if (accepting && fds[1].revents) accept_all();
    }
  }
};

Result<std::unique_ptr<Server>> Server::bind(EventSink& events, ServerOptions opts) {
  auto impl = std::make_unique<Impl>(events, std::move(opts));
  impl->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->listen_fd < 0) return err(text::os_error(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(impl->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl->listen_fd, 128) != 0)
    return err(text::os_error(errno));
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(impl->listen_fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
    return err(text::os_error(errno));
  if (bound.ss_family != AF_INET) return err("hook server has no ip address");
  impl->port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  impl->expected_host = "127.0.0.1:" + std::to_string(impl->port);
  // stop() writes to this eventfd to wake the poll loop from another thread.
  impl->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stop_fd < 0) return err(text::os_error(errno));
  // The constructor is private, so the object is made with new here rather than through
  // make_unique.
  std::unique_ptr<Server> s(new Server());
  s->port_ = impl->port;
  s->impl_ = std::move(impl);
  return s;
}

// Signals the loop, then joins the thread if start_thread made one. impl_ is destroyed after this
// body, closing the sockets.
Server::~Server() {
  stop();
  if (impl_ && impl_->thread.joinable()) impl_->thread.join();
}

// Runs the loop on the caller's thread until stop() or a poll failure.
void Server::serve() {
  impl_->serve();
}

Status Server::start_thread(const char* name) {
  try {
    // The thread uses this Server through the captured pointer. The destructor's join keeps the
    // Server alive until the thread has left serve().
    impl_->thread = std::thread([this] { impl_->serve(); });
  } catch (const std::system_error& e) {
    return err(e.what());
  }
  ::pthread_setname_np(impl_->thread.native_handle(), name);
  return {};
}

// Adds 1 to the eventfd counter, making it readable so the next poll in serve() returns. A failed
// write is ignored, and repeated calls only raise the counter.
void Server::stop() {
  if (!impl_) return;
  std::uint64_t one = 1;
  (void)!::write(impl_->stop_fd, &one, sizeof one);
}

}  // namespace corvessa::hooks
