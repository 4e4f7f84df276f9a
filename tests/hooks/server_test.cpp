// The hook server over real loopback sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hooks/hooks.h"
#include "support/recording_sink.h"

namespace corvessa::hooks {
namespace {

using namespace std::chrono_literals;
using corvessa::testing::RecordingSink;

// Client is a blocking loopback TCP client whose constructor connects at once. It records success
// in connected_ instead of failing, so each test decides whether a failed connect matters.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Closing here is how each test connection ends, so a Client going out of scope drops its
  // socket.
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  void send(std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL makes a send on a connection the server has closed return an error instead of
      // raising SIGPIPE. A partial send loops on the remainder, and an error or zero return stops
      // silently.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Reads until the server closes or `until` appears, at most `limit`.
  std::string read(std::chrono::milliseconds limit = 5s, std::string_view until = {}) {
    std::string out;
    // The deadline is fixed once, and each poll waits only the time left. If limit is 5 s and 2 s
    // have passed, the next poll waits 3000 ms, so the whole read is bounded by limit.
    auto end = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
      // The search runs before each wait, so text already received returns without blocking. This
      // lets a test take an interim "100 Continue" response without waiting for the final one.
      if (!until.empty() && out.find(until) != std::string::npos) return out;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      end - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return out;
      pollfd p{fd_, POLLIN, 0};
      // A poll timeout or error ends the read with what has arrived, and recv returning 0 means
      // the server closed.
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return out;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// This returns the code after "HTTP/1.1 ", or 0 when the response is empty or not HTTP, as with a
// dropped connection. atoi stops at the space, so "HTTP/1.1 404 Not Found" gives 404.
int status_of(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::atoi(response.c_str() + 9);
}

// The body is everything after the first blank line, or empty when no blank line arrived.
std::string body_of(const std::string& response) {
  auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

class HookServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions o;
    o.token = "secret";
    o.connection_timeout = 3s;
    auto s = Server::bind(sink, o);
    ASSERT_TRUE(s.ok()) << s.error();
    server = std::move(*s);
    ASSERT_TRUE(server->start_thread("hook-test").ok());
    // The port is read back from the server after binding, not chosen here.
    host = "127.0.0.1:" + std::to_string(server->port());
  }
  // request sends one well-formed request with the right Host, token and Content-Length, then
  // reads until the server closes or 5 s pass. extra must be complete header lines ending in CRLF,
  // because it goes between the last header and the blank line.
  std::string request(const std::string& method, const std::string& target,
                      const std::string& body = "", const std::string& extra = "") {
    Client c(server->port());
    EXPECT_TRUE(c.connected());
    c.send(method + " " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nX-Rill-Harbor-Token: secret\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "\r\n" + body);
    return c.read();
  }
  RecordingSink sink;
  std::unique_ptr<Server> server;
  std::string host;
};

// Any method on a /health path answers 200 "ok", and routes that route() rejects answer 404.
// Accepted hook posts answer 200 "ok" even when the event maps to no status. Every answer is
// text/plain.
TEST_F(HookServer, AnswersRoutes) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"GET", "/health", 200, "ok"},
      {"POST", "/health/anything", 200, "ok"},
      {"GET", "/hook/abc/Stop", 404, "not found"},
      {"PUT", "/hook/abc/Stop", 404, "not found"},
      {"POST", "/hook/abc", 404, "not found"},
      {"POST", "/hook/a/b/c", 404, "not found"},
      {"GET", "/elsewhere", 404, "not found"},
      {"POST", "/hook/abc/Stop?x=1", 200, "ok"},
      {"POST", "//hook/abc/Stop/", 200, "ok"},
      {"POST", "/hook/abc/SubagentStop", 200, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto r = request(c.method, c.target, "{}");
    EXPECT_EQ(status_of(r), c.status) << r;
    EXPECT_EQ(body_of(r), c.body);
    EXPECT_NE(r.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
  }
  // Two hooks emitted "resting" for abc; SubagentStop emitted nothing.
  ASSERT_TRUE(sink.wait_for([](const auto& ev) { return ev.size() >= 2; }));
  std::this_thread::sleep_for(50ms);
  auto ev = sink.events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].payload, (OJson{{"id", "abc"}, {"status", "resting"}, {"hookEvent", "Stop"}}));
}

TEST_F(HookServer, RefusesForeignSenders) {
  struct Case {
    std::string name, head;
    int status;
  };
  const std::string hook = "POST /hook/abc/Stop HTTP/1.1\r\n";
  const std::string len = "Content-Length: 2\r\n";
  const std::vector<Case> cases = {
      {"no token", hook + "Host: " + host + "\r\n" + len, 403},
      {"wrong token", hook + "Host: " + host + "\r\nX-Rill-Harbor-Token: secreT\r\n" + len, 403},
      {"with an Origin",
       hook + "Host: " + host + "\r\nX-Rill-Harbor-Token: secret\r\n" +
           "Origin: http://evil.example\r\n" + len,
       403},
      {"health with an Origin", "GET /health HTTP/1.1\r\nHost: " + host + "\r\nOrigin: null\r\n",
       403},
      {"another host",
       hook + "Host: evil.example:" + std::to_string(server->port()) +
           "\r\nX-Rill-Harbor-Token: secret\r\n" + len,
       403},
      {"localhost by name",
       hook + "Host: localhost:" + std::to_string(server->port()) +
           "\r\nX-Rill-Harbor-Token: secret\r\n" + len,
       403},
      {"no host", hook + "X-Rill-Harbor-Token: secret\r\n" + len, 403},
      {"token header in another case",
       hook + "Host: " + host + "\r\nx-rill-harbor-token: secret\r\n" + len, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client cl(server->port());
    // This appends the blank line that ends the head, followed by the two-byte body.
    cl.send(c.head + "\r\n{}");
    auto r = cl.read();
    EXPECT_EQ(status_of(r), c.status) << r;
    if (c.status == 403) {
      EXPECT_EQ(body_of(r), "forbidden");
    }
  }
  // Only the last row is accepted, so exactly one event must arrive, and the sleep lets any stray
  // second event show up.
  ASSERT_TRUE(sink.wait_for([](const auto& ev) { return ev.size() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sink.events().size(), 1u) << "only the accepted hook reached the interface";
}

TEST_F(HookServer, RefusesAnOversizedBodyBeforeReadingIt) {
  // Only the head is sent: the refusal comes without the server waiting for the body.
  Client c(server->port());
  // 5u << 20 is 5,242,880 bytes, above kMaxBody, so the 413 can only come from the Content-Length
  // header.
  c.send("POST /hook/abc/Stop HTTP/1.1\r\nHost: " + host +
         "\r\nX-Rill-Harbor-Token: secret\r\nContent-Length: " + std::to_string(5u << 20) +
         "\r\n\r\n");
  auto t0 = std::chrono::steady_clock::now();
  auto r = c.read(8s);
  EXPECT_EQ(status_of(r), 413) << r;
  // Well before the 10 s a connection may take: the server did not wait for the body.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // A body of exactly the limit is taken; the whole 5 MiB sent is refused.
  auto ok = request("POST", "/hook/abc/Stop", std::string(kMaxBody, ' '));
  EXPECT_EQ(status_of(ok), 200);
  Client big(server->port());
  // Even with Expect: 100-continue, the first status line must be 413 and not an interim 100, so
  // the client is never invited to send the body.
  big.send("POST /hook/abc/Stop HTTP/1.1\r\nHost: " + host +
           "\r\nX-Rill-Harbor-Token: secret\r\nContent-Length: " + std::to_string(5u << 20) +
           "\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(status_of(big.read(8s)), 413);
}

// After a head with Expect: 100-continue, the server sends the interim response before the body is
// sent. The read stops at its blank line so the final response is left for the next read.
TEST_F(HookServer, AnswersExpectContinueAndChunkedBodies) {
  Client c(server->port());
  std::string body = R"({"session_id":"s-9"})";
  c.send("POST /hook/abc/UserPromptSubmit HTTP/1.1\r\nHost: " + host +
         "\r\nX-Rill-Harbor-Token: secret\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nExpect: 100-continue\r\n\r\n");
  auto interim = c.read(2s, "\r\n\r\n");
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  c.send(body);
  EXPECT_EQ(status_of(c.read()), 200);

  Client chunked(server->port());
  // The chunk sizes are hex 5 and f (15). The extension ";ext=1" is ignored, and the pieces join
  // into {"session_id":"c-1"}.
  chunked.send("POST /hook/def/Stop HTTP/1.1\r\nHost: " + host +
               "\r\nX-Rill-Harbor-Token: secret\r\nTransfer-Encoding: chunked\r\n\r\n"
               "5\r\n{\"ses\r\nf;ext=1\r\nsion_id\":\"c-1\"}\r\n0\r\n\r\n");
  EXPECT_EQ(status_of(chunked.read()), 200);
  // The second connection starts only after the first was answered, so its event comes second.
  ASSERT_TRUE(sink.wait_for([](const auto& ev) { return ev.size() == 2; }));
  auto ev = sink.events();
  EXPECT_EQ(ev[0].payload["sessionId"], "s-9");
  EXPECT_EQ(ev[1].payload["sessionId"], "c-1");
}

// Each raw request is malformed: a bare word as the request line, a non-numeric Content-Length, a
// duplicate Host, or one header line over 20000 bytes. Each must get a 400 or 431 answer rather
// than a hang or acceptance.
TEST_F(HookServer, MalformedRequestsAreRefused) {
  for (std::string raw : {std::string("NONSENSE\r\n\r\n"),
                          "POST /hook/a/Stop HTTP/1.1\r\nHost: " + host +
                              "\r\nX-Rill-Harbor-Token: secret\r\nContent-Length: x\r\n\r\n",
                          "POST /hook/a/Stop HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host +
                              "\r\nX-Rill-Harbor-Token: secret\r\n\r\n",
                          "GET /health HTTP/1.1\r\nHost: " + host + "\r\n" +
                              std::string(20000, 'a') + ": b\r\n\r\n"}) {
    Client c(server->port());
    c.send(raw);
    int status = status_of(c.read());
    EXPECT_TRUE(status == 400 || status == 431) << raw.substr(0, 60) << " -> " << status;
  }
}

// The stalled client promises 100 bytes and sends 5, and the half client sends part of a head. The
// fast request must still be answered and emitted within 1 s, so neither stalled connection holds
// up the server.
TEST_F(HookServer, StalledClientDoesNotDelayAnotherHook) {
  Client stalled(server->port());
  stalled.send("POST /hook/slow/Stop HTTP/1.1\r\nHost: " + host +
               "\r\nX-Rill-Harbor-Token: secret\r\nContent-Length: 100\r\n\r\n{\"par");
  Client half(server->port());
  half.send("POST /hook/slow/Stop HTTP/1.1\r\nHo");
  auto t0 = std::chrono::steady_clock::now();
  auto r = request("POST", "/hook/fast/PreToolUse", R"({"tool_name":"Read"})");
  EXPECT_EQ(status_of(r), 200);
  ASSERT_TRUE(sink.wait_for([](const auto& ev) { return !ev.empty(); }, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_EQ(sink.events()[0].payload["id"], "fast");
  // The stalled connections are dropped once their time is up.
  EXPECT_EQ(stalled.read(6s), "");
  EXPECT_EQ(sink.events().size(), 1u);
}

// The test scans its own descriptors through /proc/self/fd and requires FD_CLOEXEC on every
// socket, so programs the process spawns do not inherit them. Scanning starts at 3 to skip stdio.
// The client's socket also counts, since Client opens it with SOCK_CLOEXEC.
TEST_F(HookServer, SocketsAreCloseOnExec) {
  Client c(server->port());
  c.send("POST /hook/abc/Stop HTTP/1.1\r\nHost: " + host +
         "\r\nX-Rill-Harbor-Token: secret\r\nContent-Length: 10\r\n\r\n");
  std::this_thread::sleep_for(100ms);  // the server has accepted it and waits for the body
  int sockets = 0;
  for (int fd = 3; fd < 1024; ++fd) {
    char link[64], target[256] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink does not add a terminator, so the zero-filled buffer and the size minus one keep
    // target terminated.
    if (::readlink(link, target, sizeof target - 1) <= 0) continue;
    if (std::string_view(target).rfind("socket:", 0) != 0) continue;
    ++sockets;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_GE(sockets, 3);  // listening, accepted, and the client's
}

// start() uses a single process-wide server. The first call binds and sets port(), and later calls
// succeed without changing it. The sink is static because that server keeps emitting into it after
// this test ends.
TEST(HookStart, BindsOnceAndRecordsThePort) {
  static RecordingSink sink;  // the server serves for the rest of the process
  // The port is set once per process: only a first run sees it unset (--gtest_repeat runs more).
  static bool ran_before = false;
  if (!ran_before) {
    EXPECT_EQ(port(), 0);
  }
  ran_before = true;
  ASSERT_TRUE(start(sink).ok());
  auto first = port();
  EXPECT_NE(first, 0);
  ASSERT_TRUE(start(sink).ok());
  EXPECT_EQ(port(), first) << "the first port stays";
  Client c(first);
  // /health needs no token, only a matching Host.
  c.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(first) + "\r\n\r\n");
  EXPECT_EQ(body_of(c.read()), "ok");
}

}  // namespace
}  // namespace corvessa::hooks
