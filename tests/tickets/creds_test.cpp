#include <sys/stat.h>

#include <thread>

#include "common/pool.h"
#include "lib/dispatcher.h"
#include "tickets/fixture.h"

namespace corvessa::tickets::testing {
namespace {

using CredsTest = TicketsTest;

TEST(TicketsCredsFile, ReadingAndWriting) {
  struct Case {
    std::string text;
    std::optional<Creds> creds;
  };
  const std::vector<Case> cases = {
      {"{}", Creds{}},
      {R"({"clickup":null})", Creds{}},
      {R"({"clickup":{"token":"pk"},"other":1})", Creds{ClickUpCreds{"pk"}, std::nullopt}},
      {R"({"jira":{"site":"https://a.atlassian.net","email":"e","token":"t","x":2}})",
       Creds{std::nullopt, JiraCreds{"https://a.atlassian.net", "e", "t"}}},
      // A Jira record without its token makes the whole file unreadable, ClickUp included.
      {R"({"clickup":{"token":"pk"},"jira":{"site":"s","email":"e"}})", std::nullopt},
      {R"({"clickup":{"token":5}})", std::nullopt},
      {R"({"clickup":"pk"})", std::nullopt},
      {R"({"clickup":{"token":"a"},"clickup":{"token":"b"}})", std::nullopt},
      {"not json", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_creds(c.text), c.creds) << c.text;
  EXPECT_EQ(creds_text(Creds{}), "{}");
  EXPECT_EQ(creds_text(Creds{ClickUpCreds{"pk"}, JiraCreds{"https://s", "e", "t"}}),
            R"({"clickup":{"token":"pk"},"jira":{"site":"https://s","email":"e","token":"t"}})");
}

TEST_F(CredsTest, ConfigNeverCarriesATokenAndReadsTheStore) {
  auto svc = service();
  EXPECT_EQ(svc->config().dump(), R"({"clickup":false,"jiraSite":null,"jiraEmail":null})");
  write_creds(
      R"({"clickup":{"token":"pk_secret_1"},"jira":{"site":"acme","email":"me@x.io","token":"jira_secret"}})");
  std::string shown = svc->config().dump();
  EXPECT_EQ(shown,
            R"({"clickup":true,"jiraSite":"https://acme.atlassian.net","jiraEmail":"me@x.io"})");
  EXPECT_EQ(shown.find("secret"), std::string::npos);
  write_creds(R"({"clickup":{"token":"pk"},"jira":{"site":"s","email":"e"}})");
  EXPECT_EQ(svc->config().dump(), R"({"clickup":false,"jiraSite":null,"jiraEmail":null})");
}

TEST_F(CredsTest, KeychainImportReplacesAnUnreadableFileOnce) {
  write_creds("{broken");
  legacy_->item = R"({"clickup":{"token":"pk_legacy"}})";
  auto svc = service();
  EXPECT_EQ(svc->load(), (Creds{ClickUpCreds{"pk_legacy"}, std::nullopt}));
  EXPECT_EQ(read_file(creds_path()), R"({"clickup":{"token":"pk_legacy"}})");
  EXPECT_EQ(mode_of(creds_path()), 0600);
  int reads = legacy_->reads;
  EXPECT_TRUE(svc->config()["clickup"].get<bool>());
  EXPECT_EQ(legacy_->reads, reads);  // the file serves from now on
  // An item that is not a record is ignored and changes nothing.
  std::filesystem::remove(creds_path());
  legacy_->item = "garbage";
  EXPECT_EQ(svc->load(), Creds{});
  EXPECT_FALSE(std::filesystem::exists(creds_path()));
}

TEST_F(CredsTest, ClickUpVerifyStoreAndDisconnect) {
  clickup_.reply("GET /api/v2/user", 200, R"({"user":{"id":1}})");
  for (mode_t mask : {mode_t(0), mode_t(077)}) {
    mode_t old = ::umask(mask);
    auto s = service()->set_clickup(std::string("  pk_good  "));
    ::umask(old);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(read_file(creds_path()), R"({"clickup":{"token":"pk_good"}})");
    EXPECT_EQ(mode_of(creds_path()), 0600) << "umask " << mask;
    EXPECT_EQ(mode_of(creds_path().parent_path()), 0700);
  }
  auto seen = clickup_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/api/v2/user");
  EXPECT_EQ(seen[0].authorization, "pk_good");

  // A failed verification keeps what was stored.
  write_creds(
      R"({"clickup":{"token":"pk_good"},"jira":{"site":"https://a.b","email":"e","token":"t"}})");
  std::string before = read_file(creds_path());
  clickup_.reply("GET /api/v2/user", 401, R"({"err":"Token invalid"})");
  auto bad = service()->set_clickup(std::string("pk_wrong"));
  EXPECT_EQ(bad.error(), R"(ClickUp HTTP 401 — invalid or expired token: {"err":"Token invalid"})");
  EXPECT_EQ(read_file(creds_path()), before);

  // A blank token disconnects without a request; Jira stays.
  std::size_t requests = clickup_.seen().size();
  ASSERT_TRUE(service()->set_clickup(std::string("   ")));
  EXPECT_EQ(clickup_.seen().size(), requests);
  EXPECT_EQ(read_file(creds_path()), R"({"jira":{"site":"https://a.b","email":"e","token":"t"}})");
  ASSERT_TRUE(service()->set_clickup(std::nullopt));
  EXPECT_EQ(clickup_.seen().size(), requests);
}

TEST_F(CredsTest, JiraVerifyStoreAndDisconnect) {
  jira_.reply("GET /rest/api/3/myself", 200, R"({"accountId":"x"})");
  auto svc = service();
  ASSERT_TRUE(svc->set_jira("  https://" + jira_host() + "/jira/your-work// ",
                            std::string(" me@x.io "), std::string(" tok_1 ")));
  EXPECT_EQ(read_file(creds_path()),
            R"({"jira":{"site":")" + jira_site() + R"(","email":"me@x.io","token":"tok_1"}})");
  auto seen = jira_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/rest/api/3/myself");
  EXPECT_EQ(seen[0].authorization, "Basic bWVAeC5pbzp0b2tfMQ==");  // me@x.io:tok_1
  EXPECT_EQ(seen[0].accept, "application/json");
  EXPECT_EQ(svc->config().dump(),
            R"({"clickup":false,"jiraSite":")" + jira_site() + R"(","jiraEmail":"me@x.io"})");

  // Refused: nothing stored, nothing changed.
  jira_.reply("GET /rest/api/3/myself", 401, "");
  std::string before = read_file(creds_path());
  EXPECT_EQ(svc->set_jira(jira_host(), std::string("me@x.io"), std::string("tok_2")).error(),
            "Jira HTTP 401 — invalid or expired token: ");
  EXPECT_EQ(read_file(creds_path()), before);

  // An empty token disconnects without a request.
  std::size_t requests = jira_.seen().size();
  ASSERT_TRUE(svc->set_jira(jira_host(), std::string("me@x.io"), std::string("")));
  EXPECT_EQ(jira_.seen().size(), requests);
  EXPECT_EQ(read_file(creds_path()), "{}");
}

TEST_F(CredsTest, SitesAndTokensThatCouldRedirectCredentialsAreRefusedBeforeAnyRequest) {
  jira_.reply("GET /rest/api/3/myself", 200, "{}");
  auto svc = service();
  struct Case {
    std::string site, token, error;
  };
  const std::vector<Case> cases = {
      {"evil.example@" + jira_host(), "tok", "invalid Jira site"},
      {"127.0.0.1 .example.com", "tok", "invalid Jira site"},
      {jira_host() + "?x=.example.com", "tok", "invalid Jira site"},
      {jira_host() + "#.example.com", "tok", "invalid Jira site"},
      {"127.0.0.1\x01.example.com", "tok", "invalid Jira site"},
      {jira_host(), "to k", "invalid Jira token"},
      {jira_host(), "tok@evil", "invalid Jira token"},
      {jira_host(), "tok\x7f", "invalid Jira token"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(svc->set_jira(c.site, std::string("me@x.io"), c.token).error(), c.error) << c.site;
  EXPECT_EQ(svc->set_clickup(std::string("pk a")).error(), "invalid ClickUp token");
  EXPECT_TRUE(jira_.seen().empty());
  EXPECT_TRUE(clickup_.seen().empty());
  EXPECT_FALSE(std::filesystem::exists(creds_path()));
}

TEST_F(CredsTest, ConcurrentSetCommandsKeepBothTrackers) {
  clickup_.reply("GET /api/v2/user", 200, "{}");
  jira_.reply("GET /rest/api/3/myself", 200, "{}");
  auto svc = service();
  constexpr int kRounds = 12;
  std::atomic<int> running{2};
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(svc->set_clickup("pk_" + std::to_string(i)));
    --running;
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i)
      EXPECT_TRUE(svc->set_jira(jira_host(), std::string("me@x.io"), "t" + std::to_string(i)));
    --running;
  });
  // Each tracker's value only moves forward and, once there, never goes away: a save that
  // started from an older load would bring back an old token or drop the other tracker.
  int clickup_seen = -1, jira_seen = -1, regressions = 0;
  while (running > 0) {
    Creds c = svc->load();
    int cu = c.clickup ? std::stoi(c.clickup->token.substr(3)) : -1;
    int j = c.jira ? std::stoi(c.jira->token.substr(1)) : -1;
    if (cu < clickup_seen || j < jira_seen) ++regressions;
    clickup_seen = std::max(clickup_seen, cu);
    jira_seen = std::max(jira_seen, j);
  }
  a.join();
  b.join();
  EXPECT_EQ(regressions, 0);
  std::string last = std::to_string(kRounds - 1);
  EXPECT_EQ(svc->load(),
            (Creds{ClickUpCreds{"pk_" + last}, JiraCreds{jira_site(), "me@x.io", "t" + last}}));
}

TEST_F(CredsTest, CommandsAreBound) {
  TaskPool pool;
  Dispatcher d(pool);
  bind_commands(d, options());
  Invocation inv;
  inv.name = "tickets_config";
  Reply r = d.call(inv);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(), R"({"clickup":false,"jiraSite":null,"jiraEmail":null})");
  inv.name = "tickets_list";
  inv.body = Json{{"provider", "Jira"}, {"query", nullptr}, {"mine", false}};
  EXPECT_EQ(d.call(inv).error(), "unknown provider Jira");
  inv.name = "tickets_set_clickup";
  inv.body = Json{{"token", nullptr}};
  EXPECT_TRUE(d.call(inv).ok);
  EXPECT_EQ(read_file(creds_path()), "{}");
}

}  // namespace
}  // namespace corvessa::tickets::testing
