#include "tickets/fixture.h"

namespace corvessa::tickets::testing {
namespace {

TEST(TicketsComment, ParagraphSplitting) {
  using V = std::vector<std::string>;
  const std::vector<std::pair<std::string, V>> cases = {
      {"one", {"one"}},
      {"First sentence.\n\nSecond sentence.", {"First sentence.", "Second sentence."}},
      {"line one\nline two", {"line one\nline two"}},
      {"a\n\n\n\nb", {"a", "", "b"}},
      {"a\n\n\nb", {"a", "\nb"}},
  };
  for (const auto& [text, parts] : cases) EXPECT_EQ(comment_paragraphs(text), parts) << text;
}

using CommentTest = TicketsTest;

TEST_F(CommentTest, EmptyCommentComesBeforeAnyProviderCheck) {
  auto svc = service();
  for (const char* provider : {"nope", "jira", "clickup"})
    EXPECT_EQ(svc->comment(provider, "x", " \n\n \t").error(), "empty comment") << provider;
  EXPECT_EQ(svc->comment("nope", "x", "hi").error(), "unknown provider nope");
  write_creds(R"({"clickup":{"token":"pk_c"}})");
  EXPECT_EQ(svc->comment("jira", "A-1", "hi").error(), "Jira is not connected");
  write_creds(R"({"jira":{"site":"acme","email":"e","token":"t"}})");
  EXPECT_EQ(svc->comment("clickup", "x", "hi").error(), "ClickUp is not connected");
}

TEST_F(CommentTest, JiraDocumentAndEncodedIssueKey) {
  write_creds(R"({"jira":{"site":")" + jira_host() + R"(","email":"me@x.io","token":"tok_1"}})");
  jira_.reply("POST /rest/api/3/issue/A-1/comment", 201, R"({"id":"10000"})");
  auto svc = service();
  ASSERT_TRUE(svc->comment("jira", "A-1", "\n\nDone:\n- fixed\n\nThanks\n\n"));
  auto seen = jira_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].body,
            R"({"body":{"type":"doc","version":1,"content":[)"
            R"({"type":"paragraph","content":[{"type":"text","text":"Done:\n- fixed"}]},)"
            R"({"type":"paragraph","content":[{"type":"text","text":"Thanks"}]}]}})");

  // An id holding "/" or "?" reaches the server as one encoded segment.
  auto missing = svc->comment("jira", "../A-1/x?y#z", "hi");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            R"(Jira HTTP 404 — not found (check the site / id): {"err":"no route"})");
  EXPECT_EQ(jira_.seen().back().target, "/rest/api/3/issue/..%2FA-1%2Fx%3Fy%23z/comment");
  ASSERT_FALSE(svc->comment("jira", "..", "hi"));
  EXPECT_EQ(jira_.seen().back().target, "/rest/api/3/issue/%2E%2E/comment");
}

TEST_F(CommentTest, ClickUpTextAndEncodedTaskId) {
  write_creds(R"({"clickup":{"token":"pk_c"}})");
  clickup_.reply("POST /api/v2/task/86a1/comment", 200, R"({"id":1})");
  auto svc = service();
  ASSERT_TRUE(svc->comment("clickup", "86a1", "  Summary\n\nDetails \n"));
  auto seen = clickup_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/v2/task/86a1/comment");
  EXPECT_EQ(seen[0].authorization, "pk_c");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].body, R"({"comment_text":"Summary\n\nDetails","notify_all":false})");

  ASSERT_FALSE(svc->comment("clickup", "a/b?c", "hi"));
  EXPECT_EQ(clickup_.seen().back().target, "/api/v2/task/a%2Fb%3Fc/comment");
}

}  // namespace
}  // namespace corvessa::tickets::testing
