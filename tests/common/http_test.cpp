/*
 * Tests the HTTP client against a local loopback server. send takes a Request with a method, URL,
 * headers, body, optional basic auth, time limit and response size bound. It returns either a
 * response with status, body and headers, or a failure with a kind and a message. Refused
 * requests, time-outs, oversize answers and failed connects each report their own ErrorKind.
 */
#include "common/http.h"

#include <gtest/gtest.h>

#include "support/loopback.h"

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace corvessa::http {
namespace {
using namespace std::chrono_literals;

using corvessa::testing::unused_loopback_port;

using corvessa::testing::LoopbackServer;

// Uses a Config whose second field is set. Unlike a default Client, which refuses plain http, this
// client reaches the loopback server's http URLs.
Client test_client() {
  return Client(Config{std::nullopt, true});
}

TEST(Http, SendsRequestsAndReadsAnswers) {
  LoopbackServer s;
  std::string seen_body, seen_auth, seen_type;
  s.server.Post("/echo", [&](const httplib::Request& rq, httplib::Response& rs) {
    seen_body = rq.body;
    seen_auth = rq.get_header_value("Authorization");
    seen_type = rq.get_header_value("Content-Type");
    rs.status = 201;
    rs.set_header("X-Thing", "v");
    rs.set_content("{\"ok\":true}", "application/json");
  });
  s.server.Get("/moved", [](const httplib::Request&, httplib::Response& rs) {
    rs.status = 302;
    rs.set_header("Location", "/elsewhere");
  });
  s.start();
  Request rq;
  rq.method = "POST";
  rq.url = s.url("/echo");
  rq.headers = {{"Content-Type", "application/json"}};
  rq.body = "{\"a\":1}";
  rq.basic_auth = std::make_pair(std::string("me@x.io"), std::string("tok"));
  // The basic-auth pair arrives at the server as an Authorization header, which the handler
  // records.
  auto [resp, failure] = test_client().send(rq);
  ASSERT_TRUE(resp) << failure.message;
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->body, "{\"ok\":true}");
  // Response header names are looked up in lower case.
  EXPECT_EQ(resp->headers["x-thing"], "v");
  EXPECT_EQ(seen_body, "{\"a\":1}");
  EXPECT_EQ(seen_type, "application/json");
  EXPECT_EQ(seen_auth, "Basic bWVAeC5pbzp0b2s=");

  // Redirects are answered, never followed.
  auto [moved, f2] = test_client().send(Request::get(s.url("/moved")));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
}

TEST(Http, RefusesPlainHttpAndHeaderInjection) {
  // Every case here fails as Refused rather than Connect, even the https URL to port 9. That one
  // is refused because of the CR LF in its header value.
  auto [r1, f1] = Client().send(Request::get("http://127.0.0.1:9/x"));
  EXPECT_FALSE(r1);
  EXPECT_EQ(f1.kind, ErrorKind::Refused);
  auto [r2, f2] = Client().send(Request::get("file:///etc/passwd"));
  EXPECT_EQ(f2.kind, ErrorKind::Refused);
  Request rq = Request::get("https://127.0.0.1:9/x");
  rq.headers = {{"X", "a\r\nInjected: 1"}};
  auto [r3, f3] = Client().send(rq);
  EXPECT_EQ(f3.kind, ErrorKind::Refused);
}

TEST(Http, TimeLimitSizeBoundAndRefusedConnection) {
  LoopbackServer s;
  s.server.Get("/slow", [](const httplib::Request&, httplib::Response& rs) {
    std::this_thread::sleep_for(2s);
    rs.set_content("late", "text/plain");
  });
  s.server.Get("/big", [](const httplib::Request&, httplib::Response& rs) {
    rs.set_content(std::string(100000, 'x'), "text/plain");
  });
  s.start();
  Request slow = Request::get(s.url("/slow"));
  slow.timeout = 200ms;
  auto t0 = std::chrono::steady_clock::now();
  auto [r1, f1] = test_client().send(slow);
  EXPECT_FALSE(r1);
  EXPECT_EQ(f1.kind, ErrorKind::Timeout);
  // The 200 ms limit ends the call long before the handler's 2 s sleep, well under 1.5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);

  Request big = Request::get(s.url("/big"));
  big.max_response = 1000;
  auto [r2, f2] = test_client().send(big);
  // A 100000-byte body against a 1000-byte bound fails as TooLarge instead of being returned.
  EXPECT_EQ(f2.kind, ErrorKind::TooLarge);

  // A port nobody listens on.
  int free_port = unused_loopback_port();
  auto [r3, f3] =
      test_client().send(Request::get("http://127.0.0.1:" + std::to_string(free_port) + "/"));
  EXPECT_FALSE(r3);
  EXPECT_EQ(f3.kind, ErrorKind::Connect);
  EXPECT_FALSE(f3.message.empty());
}

}  // namespace
}  // namespace corvessa::http
