/*
 * Tests the assistant service's ask path against two engines: Groq chat completions served by a
 * loopback HTTP server, and the claude CLI played by the fixture's recording script. AskTest
 * registers the completions handler in SetUp; the handler stores each request body and its
 * Authorization and Content-Type headers under mu_, then replies with status_ and reply_. Tests
 * set those fields before each call. The cases cover engine choice, the exact request JSON, error
 * texts and redaction, stalls and timeouts, TLS trust, and how the CLI is run and its exit mapped.
 */
#include <mutex>

#include "llm/fixture.h"
#include "support/loopback.h"

namespace corvessa::llm::testing {
namespace {

// A loopback stand-in for Groq that records each request and answers with the reply set.
class AskTest : public LlmTest {
 protected:
  // The handler runs on server threads, so the fields that bodies() reads are written under mu_.
  void SetUp() override {
    groq_.server.Post("/openai/v1/chat/completions",
                      [this](const httplib::Request& rq, httplib::Response& rs) {
                        {
                          std::lock_guard lock(mu_);
                          bodies_.push_back(rq.body);
                          auth_ = rq.get_header_value("Authorization");
                          type_ = rq.get_header_value("Content-Type");
                        }
                        rs.status = status_;
                        rs.set_content(reply_, "application/json");
                      });
    groq_.start();
  }

  // Same origin as the loopback server, with the completions path the handler is registered on.
  Options groq_options() {
    Options o = options();
    o.groq_url = groq_.origin() + "/openai/v1/chat/completions";
    return o;
  }
  void answer(const std::string& content) {
    // Wraps content in the {"choices":[{"message":{"content":...}}]} shape that the service reads
    // its answer from.
    reply_ = Json{{"choices", {{{"message", {{"content", content}}}}}}}.dump();
  }
  // Returns a copy taken under the lock, so callers never share the handler's vector.
  std::vector<std::string> bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }
  // Starts from the default engine with JSON mode off; tests override single fields.
  cmd::LlmAsk ask(const std::string& prompt) {
    cmd::LlmAsk a;
    a.prompt = prompt;
    a.engine = "default";
    a.json = false;
    return a;
  }

  Loopback<> groq_;
  std::mutex mu_;
  std::vector<std::string> bodies_;
  std::string auth_, type_;
  int status_ = 200;
  std::string reply_;
};

TEST_F(AskTest, EngineSelection) {
  groq_env_key_ = "gsk_test_key_123";
  answer("from groq");
  fake("claude", "from claude\n");
  struct Case {
    std::optional<std::string> engine;
    std::string stored;
    std::string expect;
  };
  // From the cases: "default" or no engine uses the stored engine; " groq " is trimmed first;
  // matching is case-sensitive, and an unknown name such as "GROQ" or "gpt" falls back to the
  // stored engine.
  const std::vector<Case> cases = {
      {"default", "claude", "from claude"},
      {"default", "groq", "from groq"},
      {std::nullopt, "claude", "from claude"},
      {" groq ", "claude", "from groq"},
      {"claude", "groq", "from claude"},
      {"GROQ", "claude", "from claude"},
      {"gpt", "groq", "from groq"},
  };
  auto svc = service(groq_options());
  for (const auto& c : cases) {
    // The pair is engine then model; storing the engine anew for each case keeps the cases
    // independent.
    ASSERT_TRUE(svc->set_settings({c.stored, std::nullopt}));
    cmd::LlmAsk a = ask("hi");
    a.engine = c.engine;
    auto r = svc->ask(a);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.expect) << c.engine.value_or("(none)") << " over " << c.stored;
  }
}

TEST_F(AskTest, GroqRequestBody) {
  // The blanks around the key are trimmed before it goes into the Authorization header checked
  // below.
  groq_env_key_ = " gsk_test_key_123 ";
  // The answer comes back trimmed to "ok".
  answer("  ok \n");
  auto svc = service(groq_options());
  ASSERT_TRUE(svc->set_settings({std::nullopt, std::string("stored-model")}));
  struct Case {
    std::optional<std::string> system, model;
    bool json;
    std::string body;
  };
  // From the cases: a system text is sent as given unless it is blank, in which case it is left
  // out; the prompt is never trimmed; a non-blank model is sent with its blanks (" m1 "), and a
  // blank or missing one falls back to the stored model; JSON mode adds response_format;
  // temperature is always 0.2; keys come out sorted.
  const std::vector<Case> cases = {
      {" be brief ", std::nullopt, false,
       R"({"messages":[{"content":" be brief ","role":"system"},{"content":" hi\n","role":"user"}],"model":"stored-model","temperature":0.2})"},
      {"   ", " m1 ", true,
       R"({"messages":[{"content":" hi\n","role":"user"}],"model":" m1 ","response_format":{"type":"json_object"},"temperature":0.2})"},
      {std::nullopt, "  ", false,
       R"({"messages":[{"content":" hi\n","role":"user"}],"model":"stored-model","temperature":0.2})"},
  };
  for (const auto& c : cases) {
    cmd::LlmAsk a = ask(" hi\n");
    a.engine = "groq";
    a.system = c.system;
    a.model = c.model;
    a.json = c.json;
    // The folder plays no part in a Groq request, so a missing one does not fail it.
    a.cwd = "/nonexistent";
    auto r = svc->ask(a);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "ok");
    EXPECT_EQ(bodies().back(), c.body);
  }
  EXPECT_EQ(auth_, "Bearer gsk_test_key_123");
  EXPECT_EQ(type_, "application/json");

  // The connection test sends the fixed prompt "Reply with: ok" with the stored model.
  auto t = svc->test_groq();
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(
      bodies().back(),
      R"({"messages":[{"content":"Reply with: ok","role":"user"}],"model":"stored-model","temperature":0.2})");
}

TEST_F(AskTest, GroqErrors) {
  groq_env_key_ = "gsk_test_key_123";
  auto svc = service(groq_options());
  // A direct request with no system text, prompt "hi", model "m" and JSON mode off.
  auto groq = [&] { return svc->groq_request(std::nullopt, "hi", "m", false); };

  std::string long_body;
  // 700 two-byte characters, so a byte-based cut would split one and differ from a cut by
  // characters.
  for (int i = 0; i < 700; ++i) long_body += "é";
  // The first 600 characters (not bytes) are kept, then trimmed: 3 blanks and 597 letters.
  std::string cut;
  for (int i = 0; i < 597; ++i) cut += "é";
  struct Case {
    int status;
    std::string body;
    std::string error;  // exact, or a prefix when it ends with "*"
  };
  const std::string null_content = R"({"choices":[{"message":{"content":null}}]})";
  // From the cases: a non-2xx status gives the status and the trimmed body; a 200 without string
  // content quotes the body; a non-JSON body gives the parse error.
  const std::vector<Case> cases = {
      {401, "  \n" + long_body, "Groq HTTP 401: " + cut},
      {500, " oops \n", "Groq HTTP 500: oops"},
      {200, null_content, "Groq response has no content: " + null_content},
      {200, "{\"choices\":[]}", "Groq response has no content: {\"choices\":[]}"},
      {200, "ok", "Groq returned invalid JSON: parse error at line 1, column 1: *"},
      // The key never reaches an error text, even when the service quotes it back.
      {401, "bad key gsk_test_key_123", "Groq HTTP 401: bad key [redacted]"},
  };
  for (const auto& c : cases) {
    status_ = c.status;
    reply_ = c.body;
    auto r = groq();
    ASSERT_FALSE(r) << c.body;
    if (c.error.ends_with("*"))
      EXPECT_TRUE(r.error().starts_with(c.error.substr(0, c.error.size() - 1))) << r.error();
    else
      EXPECT_TRUE(r.error() == c.error) << r.error().size() << " bytes: " << r.error();
  }
  // A 300-character cut of a long answer without content.
  status_ = 200;
  // A 408-character body whose error quotes only the first 300 characters.
  reply_ = "{\"x\":\"" + std::string(400, 'a') + "\"}";
  EXPECT_EQ(groq().error(), "Groq response has no content: " + reply_.substr(0, 300));

  // No key anywhere.
  {
    Options none = groq_options();
    // With the environment key gone and the keychain fake holding no item, no key is found at all.
    none.env.vars.erase("GROQ_API_KEY");
    auto fresh = service(none);
    EXPECT_EQ(fresh->groq_request(std::nullopt, "hi", "m", false).error(), "GROQ_KEY_MISSING");
  }
  // Nobody listening.
  Options refused = options();
  refused.groq_url =
      "http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/openai/v1/chat/completions";
  auto r = service(refused)->groq_request(std::nullopt, "hi", "m", false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Groq request failed: ")) << r.error();
  // A connection failure must not leak the key either.
  EXPECT_EQ(r.error().find("gsk_test_key_123"), std::string::npos);
}

TEST_F(AskTest, GroqStallsBeforeAndAfterTheHead) {
  groq_env_key_ = "gsk_test_key_123";
  // The gate holds both handlers until it is opened at the end.
  Gate gate;
  Loopback<> slow;
  slow.server.Post("/before", [&](const httplib::Request&, httplib::Response& rs) {
    gate.wait();
    rs.set_content("{}", "application/json");
  });
  slow.server.Post("/after", [&](const httplib::Request&, httplib::Response& rs) {
    // /after sends the head and part of the body, then stalls, so the limit hits while reading and
    // the error is a read failure rather than a timeout.
    rs.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
      sink.write("{\"choices\":", 11);
      gate.wait();
      sink.done();
      return true;
    });
  });
  slow.start();
  for (const std::string path : {"/before", "/after"}) {
    Options o = options();
    o.groq_url = slow.origin() + path;
    o.groq_timeout = 400ms;
    auto started = std::chrono::steady_clock::now();
    auto r = service(o)->groq_request(std::nullopt, "hi", "m", false);
    ASSERT_FALSE(r);
    if (path == "/before")
      EXPECT_EQ(r.error(), "Groq request timed out after 400ms");
    else
      EXPECT_TRUE(r.error().starts_with("Groq response read failed: ")) << r.error();
    // Ten seconds leaves slack while still showing the 400ms limit cut the wait short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
  // Opening the gate releases the blocked server threads so the server can shut down.
  gate.open();
}

TEST_F(AskTest, SelfSignedServerIsRefusedUnderTheDefaultTrust) {
  groq_env_key_ = "gsk_test_key_123";
  TempDir dir;
  auto cert = make_self_signed_certificate(dir.path());
  Loopback<httplib::SSLServer> tls(cert.cert.c_str(), cert.key.c_str());
  ASSERT_TRUE(tls.server.is_valid());
  tls.server.Post(
      "/openai/v1/chat/completions", [](const httplib::Request&, httplib::Response& rs) {
        rs.set_content(R"({"choices":[{"message":{"content":"ok"}}]})", "application/json");
      });
  tls.start();

  Options o = options();
  // The default Config accepts https only and trusts no extra certificate, so the self-signed
  // server is refused with an error that mentions the certificate.
  o.http = http::Config{};  // production trust, https only
  o.groq_url = tls.origin("https") + "/openai/v1/chat/completions";
  auto refused = service(o)->groq_request(std::nullopt, "hi", "m", false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Groq request failed: ")) << refused.error();
  EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();

  // The same server is reached once its certificate is trusted.
  o.http = http::Config{cert.cert.string(), false};
  auto trusted = service(o)->groq_request(std::nullopt, "hi", "m", false);
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(*trusted, "ok");

  // Plain http is refused outright without the test switch.
  o.http = http::Config{};
  // The plain-http loopback server is refused before any request is sent.
  o.groq_url = groq_.origin() + "/openai/v1/chat/completions";
  auto plain = service(o)->groq_request(std::nullopt, "hi", "m", false);
  EXPECT_EQ(plain.error(), "Groq request failed: only https URLs are allowed");
}

TEST_F(AskTest, ClaudeRunsInPrintModeWithACleanEnvironment) {
  // The blanks around the output are trimmed from the answer.
  fake("claude", "  the answer \n");
  auto svc = service();
  ASSERT_TRUE(svc->set_settings({std::string("claude"), {}}));
  TempDir project;
  cmd::LlmAsk a = ask("Do it\n");
  a.system = "You plan. ";
  a.model = "  sonnet ";
  a.cwd = project.path().string();
  a.json = true;
  auto r = svc->ask(a);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "the answer");
  // Print mode with text output and the trimmed model; JSON mode adds no flag for this engine.
  EXPECT_EQ(argv("claude"),
            (std::vector<std::string>{"-p", "--output-format", "text", "--model", "sonnet"}));
  // stdin carries the system text as given, a blank line, then the prompt.
  EXPECT_EQ(recorded("claude.stdin"), "You plan. \n\nDo it\n");
  EXPECT_EQ(recorded("claude.cwd"), project.path().string() + "\n");
  // Both variables set in the options environment are removed before the CLI runs, while others
  // such as FAKE_DIR pass through.
  EXPECT_FALSE(env_has("claude", "CLAUDECODE"));
  EXPECT_FALSE(env_has("claude", "CLAUDE_CODE_ENTRYPOINT"));
  EXPECT_TRUE(env_has("claude", "FAKE_DIR"));

  // A blank system text and model add nothing; a missing folder falls back to the home folder.
  a = ask("plain");
  a.system = "  ";
  a.model = "   ";
  a.cwd = (project.path() / "missing").string();
  ASSERT_TRUE(svc->ask(a));
  EXPECT_EQ(argv("claude"), (std::vector<std::string>{"-p", "--output-format", "text"}));
  EXPECT_EQ(recorded("claude.stdin"), "plain");
  EXPECT_EQ(recorded("claude.cwd"), home_.path().string() + "\n");
}

TEST_F(AskTest, ClaudeExitMapping) {
  auto svc = service();
  struct Case {
    std::string out, err;
    int code;
    std::string script;
    bool ok;
    std::string result;
  };
  // From the cases: exit 0 returns trimmed stdout even when stderr has text; a non-zero exit
  // returns trimmed stderr, or else trimmed stdout, or else the exit status; death by a signal
  // names the signal.
  const std::vector<Case> cases = {
      {"fine\n", "noise", 0, "", true, "fine"},
      {"out text", " bad thing \n", 2, "", false, "bad thing"},
      {" only out \n", "", 3, "", false, "only out"},
      {"", "", 2, "", false, "claude exited with exit status: 2"},
      {"", "", 0, "kill -9 $$", false, "claude exited with signal: 9 (SIGKILL)"},
  };
  for (const auto& c : cases) {
    // fake() writes a script only when it is non-empty, so ":" is passed to overwrite the previous
    // case's script.
    fake("claude", c.out, c.err, c.code, c.script.empty() ? ":" : c.script);
    cmd::LlmAsk a = ask("q");
    a.engine = "claude";
    auto r = svc->ask(a);
    ASSERT_EQ(r.ok(), c.ok) << c.result;
    EXPECT_EQ(c.ok ? *r : r.error(), c.result);
  }
}

TEST_F(AskTest, ClaudeMissingAndTimeLimit) {
  Options o = options();
  o.claude_timeout = 300ms;
  auto svc = service(o);
  cmd::LlmAsk a = ask("q");
  a.engine = "claude";
  // The fake leaves a grandchild behind that holds its output; the limit ends both.
  fake("claude", "", "", 0, "sleep 30 &\nsleep 30");
  auto started = std::chrono::steady_clock::now();
  // The error names the configured limit, 300ms.
  EXPECT_EQ(svc->ask(a).error(), "claude -p timed out after 300ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  std::filesystem::remove(bin_ / "claude");
  // With the fake removed from the test PATH, the lookup fails with this exact text.
  EXPECT_EQ(svc->ask(a).error(), "`claude` CLI not found in PATH");
}

}  // namespace
}  // namespace corvessa::llm::testing
