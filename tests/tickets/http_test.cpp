#include "tickets/fixture.h"

namespace corvessa::tickets::testing {
namespace {

TEST(TicketsReadJson, ErrorTextsAndValues) {
  std::string long_body(1000, 'x');
  std::string wide;
  for (int i = 0; i < 450; ++i) wide += "ж";
  std::string wide_cut;
  for (int i = 0; i < 400; ++i) wide_cut += "ж";
  struct Case {
    long status;
    std::string body;
    std::string result;  // the error text, or the value's JSON text after "= "
  };
  const std::vector<Case> cases = {
      {401, R"({"err":"Token invalid","ECODE":"OAUTH_025"})",
       R"(ClickUp HTTP 401 — invalid or expired token: {"err":"Token invalid","ECODE":"OAUTH_025"})"},
      {500, "  boom \n", "ClickUp HTTP 500: boom"},
      {403, "", "ClickUp HTTP 403 — this token has no access to that resource: "},
      {404, "nope", "ClickUp HTTP 404 — not found (check the site / id): nope"},
      {429, "slow down", "ClickUp HTTP 429 — rate limited, retry in a minute: slow down"},
      {502, long_body, "ClickUp HTTP 502: " + long_body.substr(0, 400)},
      {400, wide, "ClickUp HTTP 400: " + wide_cut},
      {400, "bad \xff", "ClickUp HTTP 400: bad \xEF\xBF\xBD"},
      {204, "", "= null"},
      {200, " \n ", "= null"},
      {200, R"({"a":[1]})", R"(= {"a":[1]})"},
  };
  for (const auto& c : cases) {
    http::Response r;
    r.status = c.status;
    r.body = c.body;
    auto got = read_json("ClickUp", r);
    if (c.result.starts_with("= ")) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->dump(), c.result.substr(2));
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error() == c.result) << got.error();
    }
  }
  http::Response ok{200, "ok", {}};
  auto invalid = read_json("Jira", ok);
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with("Jira returned invalid JSON: parse error at line 1"))
      << invalid.error();
  // A token quoted back by the service stays out of the text.
  http::Response echo{401, "bad token pk_12345678", {}};
  EXPECT_EQ(read_json("ClickUp", echo, "pk_12345678").error(),
            "ClickUp HTTP 401 — invalid or expired token: bad token [redacted]");
}

TEST(TicketsSite, Normalisation) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"acme", "https://acme.atlassian.net"},
      {"  https://acme.atlassian.net/jira/software/projects//  ", "https://acme.atlassian.net"},
      {"http://jira.example.com:8443/", "https://jira.example.com:8443"},
      {"jira.example.com", "https://jira.example.com"},
      {"HTTPS://acme.atlassian.net", "https://HTTPS:.atlassian.net"},
      {"acme/path", "https://acme.atlassian.net"},
  };
  for (const auto& [typed, site] : cases) EXPECT_EQ(normalize_site(typed), site) << typed;
}

TEST(TicketsSite, OnlyPlainHostsAndTokensCarryCredentials) {
  for (const char* ok : {"https://acme.atlassian.net", "https://127.0.0.1:8443"})
    EXPECT_TRUE(valid_site(ok)) << ok;
  for (const char* bad : {"https://evil.com@acme.atlassian.net", "https://a b.com",
                          "https://x.com?y", "https://x.com#y", "https://x\\y.com",
                          "https://x\t.com", "http://x.com", "https://", "https://.atlassian.net"})
    EXPECT_FALSE(valid_site(bad)) << bad;
  EXPECT_TRUE(valid_token("ATATT3xFfGF0_abc-DEF=="));
  for (const char* bad : {"", "a b", "a\x01", "a@b", "a?b", "a#b", "a\r\nX: y"})
    EXPECT_FALSE(valid_token(bad)) << bad;
  EXPECT_EQ(path_segment("a/b?c#d e"), "a%2Fb%3Fc%23d%20e");
  EXPECT_EQ(path_segment(".."), "%2E%2E");
  EXPECT_EQ(path_segment("ABC-12"), "ABC-12");
}

using TicketsHttpTest = TicketsTest;

TEST_F(TicketsHttpTest, TransportFailuresAndTheSelfSignedSiteUnderDefaultTrust) {
  // Nobody listening at the ClickUp base.
  Options o = options();
  o.clickup_base = "http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/api/v2";
  auto r = Service(o).set_clickup(std::string("pk_token_1"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("ClickUp request failed: ")) << r.error();

  // The Jira stand-in's certificate is not trusted without the test's CA file.
  Options strict = options();
  strict.http = http::Config{};
  auto j = Service(strict).set_jira(jira_host(), std::string("me@x.io"), std::string("tok"));
  ASSERT_FALSE(j);
  EXPECT_TRUE(j.error().starts_with("Jira request failed: ")) << j.error();
  EXPECT_TRUE(jira_.seen().empty());
}

}  // namespace
}  // namespace corvessa::tickets::testing
