#include "tickets/fixture.h"

namespace corvessa::tickets::testing {
namespace {

TEST(TicketsJql, FromTypedQueries) {
  struct Case {
    std::string query;
    bool mine;
    std::string jql;
  };
  const std::string tail = "statusCategory != Done ORDER BY updated DESC";
  const std::vector<Case> cases = {
      {"", true, "assignee = currentUser() AND " + tail},
      {"   ", false, tail},
      {" abc-123 ", true, "key = ABC-123"},
      {"ABC-12x", false, R"(text ~ "ABC-12x" AND )" + tail},
      {"-123", false, R"(text ~ "-123" AND )" + tail},
      {"X_Y-1", false, R"(text ~ "X_Y-1" AND )" + tail},
      {"abc-", false, R"(text ~ "abc-" AND )" + tail},
      {R"(fix "login" bug)", false, R"(text ~ "fix \"login\" bug" AND )" + tail},
      {R"(back\slash \"q)", true,
       R"(assignee = currentUser() AND text ~ "backslash \"q" AND )" + tail},
      {"project = ABC", true, "project = ABC"},
      {"summary ~ crash", false, "summary ~ crash"},
      {"Order by created", true, "Order by created"},
      {"bugs ORDER BY priority", false, "bugs ORDER BY priority"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_jql(c.query, c.mine), c.jql) << c.query;
}

TEST(TicketsTime, JiraTimestamps) {
  const std::int64_t day = 1705276800000;  // 2024-01-15T00:00:00Z
  const std::int64_t h = 3'600'000, m = 60'000;
  struct Case {
    std::string text;
    std::optional<std::int64_t> ms;
  };
  const std::vector<Case> cases = {
      {"2024-01-15T10:30:00.000+0100", day + 9 * h + 30 * m},
      {"2024-01-15T10:30:00Z", day + 10 * h + 30 * m},
      {"2024-01-15T10:30:00.000-05:30", day + 16 * h},
      {"2024-01-15T10:30:00+01", day + 9 * h + 30 * m},
      {"2024-01-15T10:30:00+1", day + 10 * h + 30 * m},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1000},
      {"2024-01-15", std::nullopt},
      {"2024-01T10:30:00Z", std::nullopt},
      {"2024-xx-15T10:30:00Z", std::nullopt},
      {"2024-01-15T10:30", std::nullopt},
      {"2024-01-15Tab:30:00Z", std::nullopt},
      {"+292278995-01-01T00:00:00Z", std::nullopt},  // past the 64-bit range
      {"+292278994-01-01T00:00:00Z", 9223372017129600000},
      {"99999999999999999999-01-01T00:00:00Z", std::nullopt},
      {"-999999999999-01-01T00:00:00Z", std::nullopt},  // "" before the first "-"
  };
  for (const auto& c : cases) EXPECT_EQ(chrono_like_ms(c.text), c.ms) << c.text;
  // Month and day are not range-checked: day 32 of January is 1 February.
  EXPECT_EQ(chrono_like_ms("2024-01-32T00:00:00Z"), chrono_like_ms("2024-02-01T00:00:00Z"));
}

TEST(TicketsDocument, FlattensToLines) {
  Json doc = Json::parse(R"({"type":"doc","version":1,"content":[
    {"type":"paragraph","content":[{"type":"text","text":"first"}]},
    {"type":"paragraph","content":[{"type":"text","text":"sec"},{"type":"text","text":"ond"}]},
    {"type":"bulletList","content":[
      {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"one"}]}]},
      {"type":"listItem","content":[{"type":"paragraph","content":[
        {"type":"mention","attrs":{"text":"@ann"}},{"type":"hardBreak"},{"type":"text","text":"two"}]}]}]},
    {"type":"rule"}]})");
  std::string out;
  adf_text(doc, out);
  EXPECT_EQ(out, "first\nsecond\n- one\n- @ann\ntwo\n");
  std::string empty;
  adf_text(Json::parse(R"({"type":"paragraph"})"), empty);
  EXPECT_EQ(empty, "\n");

  // A document nested far beyond any real one is walked only to a bound.
  Json deep = {{"type", "text"}, {"text", "bottom"}};
  for (int i = 0; i < 5000; ++i) {
    Json wrap = {{"type", "blockquote"}, {"content", Json::array()}};
    wrap["content"].push_back(std::move(deep));
    deep = std::move(wrap);
  }
  std::string bounded;
  adf_text(deep, bounded);
  EXPECT_EQ(bounded.find("bottom"), std::string::npos);
  EXPECT_EQ(bounded, "\n");
}

TEST(TicketsRecords, ClickUpAndJiraSources) {
  Json task = Json::parse(R"({"id":"86a1","custom_id":"","name":"Login fails","text_content":"",
    "description":"From description","status":{"status":"in progress","color":"#ff0000"},
    "priority":{"priority":""},"list":{"name":"Sprint 4"},
    "assignees":[{"username":"ann"},{"username":"","email":"bob@x.io"},{"id":7}],
    "url":"https://app.clickup.com/t/86a1","date_updated":"1705312200000"})");
  EXPECT_EQ(clickup_ticket(task).dump(),
            R"({"provider":"clickup","id":"86a1","key":"86a1","title":"Login fails",)"
            R"("description":"From description","status":"in progress","statusColor":"#ff0000",)"
            R"("priority":null,"kind":null,"project":"Sprint 4","assignees":["ann","bob@x.io"],)"
            R"("url":"https://app.clickup.com/t/86a1","updatedMs":1705312200000})");
  Json custom = {{"id", "x"}, {"custom_id", "ABC-12"}, {"date_updated", "soon"}};
  OJson t = clickup_ticket(custom);
  EXPECT_EQ(t["key"], "ABC-12");
  EXPECT_EQ(t["updatedMs"], 0);
  EXPECT_EQ(clickup_ticket(Json{{"date_updated", "99999999999999999999"}})["updatedMs"], 0);
  EXPECT_EQ(clickup_ticket(Json{{"date_updated", "-5"}})["updatedMs"], -5);

  Json issue = Json::parse(R"({"key":"ABC-7","fields":{"summary":"Crash","description":null,
    "status":{"name":"To Do","statusCategory":{"colorName":""}},"priority":{"name":"High"},
    "issuetype":{"name":"Bug"},"project":{"name":"Alpha"},"assignee":null,
    "updated":"2024-01-15T10:30:00.000+0100"}})");
  EXPECT_EQ(
      jira_ticket(issue, "https://acme.atlassian.net").dump(),
      R"({"provider":"jira","id":"ABC-7","key":"ABC-7","title":"Crash","description":"",)"
      R"("status":"To Do","statusColor":null,"priority":"High","kind":"Bug","project":"Alpha",)"
      R"("assignees":[],"url":"https://acme.atlassian.net/browse/ABC-7","updatedMs":1705311000000})");
  Json plain = {{"key", "A-1"}, {"fields", {{"description", "  plain text \n"}}}};
  EXPECT_EQ(jira_ticket(plain, "https://s")["description"], "plain text");
}

using ListTest = TicketsTest;

TEST_F(ListTest, ClickUpTeamsTasksOrderAndFilter) {
  write_creds(R"({"clickup":{"token":"pk_list"}})");
  clickup_.reply("GET /api/v2/team", 200,
                 R"({"teams":[{"id":"t1"},{"name":"no id"},{"id":""},{"id":"t/2?x"}]})");
  auto task = [](const std::string& id, const std::string& name, const std::string& updated,
                 const std::string& custom = "") {
    return Json{{"id", id}, {"name", name}, {"custom_id", custom}, {"date_updated", updated}};
  };
  clickup_.reply("GET /api/v2/team/t1/task", 200,
                 Json{{"tasks",
                       {task("a", "Login page", "300"), task("b", "Same time one", "200"),
                        task("c", "Abc-12 title", "100", "ABC-123")}}}
                     .dump());
  clickup_.reply(
      "GET /api/v2/team/t/2?x/task", 200,
      Json{{"tasks", {task("d", "Same time two", "200"), task("e", "other", "400", "ABC-12")}}}
          .dump());
  clickup_.reply("GET /api/v2/user", 200, R"({"user":{"id":4321}})");
  auto svc = service();

  auto keys = [&](const std::optional<std::string>& query, bool mine) {
    auto r = svc->list("clickup", query, mine);
    EXPECT_TRUE(r) << r.error();
    std::vector<std::string> out;
    if (r)
      for (auto& t : *r) out.push_back(t["key"].get<std::string>());
    return out;
  };
  EXPECT_EQ(keys(std::nullopt, false),
            (std::vector<std::string>{"ABC-12", "a", "b", "d", "ABC-123"}));
  auto seen = clickup_.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/api/v2/team");
  EXPECT_EQ(seen[1].target,
            "/api/v2/team/t1/task?include_closed=false&subtasks=true&order_by=updated&page=0");
  // A team id from the answer stays one path segment.
  EXPECT_EQ(
      seen[2].target,
      "/api/v2/team/t%2F2%3Fx/task?include_closed=false&subtasks=true&order_by=updated&page=0");
  EXPECT_EQ(seen[2].authorization, "pk_list");

  // Filters: title contains, key or id equal, case folded.
  EXPECT_EQ(keys("  LOGIN ", false), (std::vector<std::string>{"a"}));
  EXPECT_EQ(keys("abc-12", false), (std::vector<std::string>{"ABC-12", "ABC-123"}));
  EXPECT_EQ(keys("D", false), (std::vector<std::string>{"d"}));

  std::size_t before = clickup_.seen().size();
  keys(std::nullopt, true);
  seen = clickup_.seen();
  ASSERT_EQ(seen.size(), before + 4);
  EXPECT_EQ(seen[before + 1].target, "/api/v2/user");
  EXPECT_TRUE(seen[before + 2].target.ends_with("&page=0&assignees[]=4321"))
      << seen[before + 2].target;

  // The first failing request fails the whole list.
  clickup_.reply("GET /api/v2/team/t1/task", 500, "down");
  EXPECT_EQ(svc->list("clickup", "", false).error(), "ClickUp HTTP 500: down");
}

TEST_F(ListTest, JiraSearchBodyAndRecords) {
  write_creds(R"({"jira":{"site":")" + jira_host() + R"(","email":"me@x.io","token":"tok_1"}})");
  jira_.reply("POST /rest/api/3/search/jql", 200, R"({"issues":[
    {"key":"A-1","fields":{"summary":"old","updated":"2024-01-15T10:30:00Z"}},
    {"key":"A-2","fields":{"summary":"new","updated":"2024-02-15T10:30:00Z",
     "description":{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"hi"}]}]}}},
    {"key":"A-3","fields":{"summary":"no date"}}]})");
  auto svc = service();
  auto r = svc->list("jira", "login", true);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0]["key"], "A-2");
  EXPECT_EQ((*r)[0]["description"], "hi");
  EXPECT_EQ((*r)[0]["url"], jira_site() + "/browse/A-2");
  EXPECT_EQ((*r)[1]["key"], "A-1");
  EXPECT_EQ((*r)[2]["updatedMs"], 0);
  auto seen = jira_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/rest/api/3/search/jql");
  EXPECT_EQ(seen[0].accept, "application/json");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].authorization, "Basic bWVAeC5pbzp0b2tfMQ==");
  EXPECT_EQ(
      Json::parse(seen[0].body),
      Json::parse(
          R"({"jql":"assignee = currentUser() AND text ~ \"login\" AND statusCategory != Done ORDER BY updated DESC",
              "maxResults":50,"fields":["summary","status","priority","issuetype","description","assignee","project","updated"]})"));

  EXPECT_EQ(svc->list("Jira", "", false).error(), "unknown provider Jira");
  EXPECT_EQ(svc->list("clickup", "", false).error(), "ClickUp is not connected");
  write_creds("{}");
  EXPECT_EQ(svc->list("jira", "", false).error(), "Jira is not connected");
}

}  // namespace
}  // namespace corvessa::tickets::testing
