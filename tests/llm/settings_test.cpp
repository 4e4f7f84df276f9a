/*
 * Tests for the LLM settings store. They cover how the stored JSON is parsed leniently, the exact
 * bytes that set_settings writes, the private Groq key file and the order in which a key is looked
 * up. They also cover behaviour when there is no data folder and the dispatcher commands bound to
 * the service. Each TEST_F builds a fresh service from the LlmTest fixture, so nothing carries
 * over between tests.
 */
#include <sys/stat.h>

#include <thread>

#include "common/pool.h"
#include "lib/dispatcher.h"
#include "llm/fixture.h"

namespace corvessa::llm::testing {
namespace {

using SettingsTest = LlmTest;

// Each row gives a raw file text and the engine and model that parse_settings must return. Broken
// syntax, a duplicate key, a wrong type, a non-object, invalid UTF-8 or an empty text all give
// groq with the default model. The engine must be exactly "claude", so case or padding differences
// give groq. A stored model is not trimmed on read, but an all-blank one becomes the default.
TEST(LlmSettingsParse, ReadsLenientlyAndRepairs) {
  struct Case {
    std::string text;
    std::string engine, model;
  };
  // d is the expected model wherever the stored one is missing or blank, or the whole text is
  // rejected.
  const std::string d = kDefaultGroqModel;
  const std::vector<Case> cases = {
      {R"({"engine":"claude","groqModel":"m"})", "claude", "m"},
      {R"({"engine":"claude","other":[1,2]})", "claude", d},
      {R"({"groqModel":"  spaced  "})", "groq", "  spaced  "},
      {R"({"engine":"Claude"})", "groq", d},
      {R"({"engine":" claude"})", "groq", d},
      {R"({"engine":"claude","groqModel":"   "})", "claude", d},
      {"not json", "groq", d},
      {R"({"engine":"claude","groqModel":"m")", "groq", d},
      {R"({"engine":"claude","engine":"claude"})", "groq", d},
      {R"({"engine":"claude","groqModel":5})", "groq", d},
      {R"({"engine":null,"groqModel":"m"})", "groq", d},
      {R"(["claude","m"])", "groq", d},
      {"{\"engine\":\"claude\",\"groqModel\":\"\xff\"}", "groq", d},
      {"", "groq", d},
  };
  // c.text is streamed into each failure message so that the failing row can be identified.
  for (const auto& c : cases) {
    StoredSettings s = parse_settings(c.text);
    EXPECT_EQ(s.engine, c.engine) << c.text;
    EXPECT_EQ(s.groq_model, c.model) << c.text;
  }
}

// set_settings trims its input and merges a patch field by field with what is stored. It then
// writes JSON indented by two spaces with no trailing newline.
TEST_F(SettingsTest, DefaultsWithoutAFileAndExactBytesAfterASet) {
  auto svc = service();
  OJson got = svc->get_settings();
  // The whole dump is compared, so the key order engine, groqModel, hasGroqKey is part of what
  // get_settings must produce.
  EXPECT_EQ(got.dump(),
            R"({"engine":"groq","groqModel":"openai/gpt-oss-120b","hasGroqKey":false})");

  // "  claude " is accepted after trimming. Because the model is nullopt, the default model is
  // written out explicitly rather than left out.
  ASSERT_TRUE(svc->set_settings({std::string("  claude "), std::nullopt}));
  auto file = app_data() / "state/llm-settings.json";
  EXPECT_EQ(read_file(file),
            "{\n  \"engine\": \"claude\",\n  \"groqModel\": \"openai/gpt-oss-120b\"\n}");

  ASSERT_TRUE(svc->set_settings({std::nullopt, std::string("  llama  ")}));
  EXPECT_EQ(read_file(file), "{\n  \"engine\": \"claude\",\n  \"groqModel\": \"llama\"\n}");
  // Only the engine given: the model stays.
  ASSERT_TRUE(svc->set_settings({std::string("groq"), std::nullopt}));
  EXPECT_EQ(svc->load_settings(), (StoredSettings{"groq", "llama"}));
  // A blank model goes back to the default; an empty patch rewrites the same values.
  ASSERT_TRUE(svc->set_settings({std::nullopt, std::string("   ")}));
  EXPECT_EQ(svc->load_settings().groq_model, kDefaultGroqModel);
  // After the blank model reset, the stored values are already groq and the default model, so an
  // empty patch must rewrite exactly what StoredSettings{} holds.
  ASSERT_TRUE(svc->set_settings({}));
  EXPECT_EQ(svc->load_settings(), StoredSettings{});
  // No sibling with a .tmp suffix may be left beside the settings file after the writes.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

// " gpt " appears trimmed in the error text. The model "other" in the same patch is not applied
// either, so the whole patch is rejected before anything is written.
TEST_F(SettingsTest, UnknownEngineLeavesTheFileUntouched) {
  auto svc = service();
  // Writing at this path under home_ reaches the same file that app_data() points to; the key test
  // relies on this too.
  auto file = home_.dir().write(".local/share/dev.corvessa.app/state/llm-settings.json",
                                "{\"groqModel\":\"x\"}");
  auto s = svc->set_settings({std::string(" gpt "), std::string("other")});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "unknown engine: gpt");
  EXPECT_EQ(read_file(file), "{\"groqModel\":\"x\"}");
}

// Each thread patches only its own field. If one thread's write could revert the other's field,
// the final state would lack either claude or the last model.
TEST_F(SettingsTest, ConcurrentSetsDoNotLoseEachOthersChange) {
  auto svc = service();
  constexpr int kRounds = 25;
  std::thread engines([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(svc->set_settings({std::string("claude"), {}}));
  });
  std::thread models([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(svc->set_settings({{}, "m" + std::to_string(i)}));
  });
  engines.join();
  models.join();
  // kRounds - 1 is 24, so the model left at the end must be "m24".
  EXPECT_EQ(svc->load_settings(), (StoredSettings{"claude", "m" + std::to_string(kRounds - 1)}));
}

// Under umask 0 a default-created file would be open to others. The expected modes 0600 for the
// file and 0700 for its folder therefore hold whatever the process umask is.
TEST_F(SettingsTest, KeyFileIsPrivateUnderAnyUmask) {
  for (mode_t mask : {mode_t(0), mode_t(077)}) {
    mode_t old = ::umask(mask);
    auto svc = service();
    // The trailing spaces and the newline are trimmed before the key is stored.
    auto s = svc->set_groq_key(std::string("  gsk_secret_value \n"));
    ::umask(old);
    // The umask was restored before this point, so a failing assertion does not leave it changed
    // for later cases.
    ASSERT_TRUE(s) << s.error();
    auto file = app_data() / "secrets/groq.key";
    EXPECT_EQ(read_file(file), "gsk_secret_value");
    EXPECT_EQ(mode_of(file), 0600) << "umask " << mask;
    EXPECT_EQ(mode_of(file.parent_path()), 0700);
    EXPECT_TRUE(svc->get_settings()["hasGroqKey"].get<bool>());
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(file.parent_path()))
      ++entries;
    // Exactly one entry means only groq.key is in the secrets folder.
    EXPECT_EQ(entries, 1);
  }
}

// The key is looked up in the file, the keychain item (legacy_) and the environment variable. A
// found key is cached; a miss is not.
TEST_F(SettingsTest, KeyLookupOrderRemovalAndReimport) {
  auto file = app_data() / "secrets/groq.key";
  {
    // Nothing anywhere: every look-up tries again, so a key file made later is found.
    auto svc = service();
    EXPECT_FALSE(svc->groq_key());
    EXPECT_FALSE(svc->groq_key());
    // Two reads show that each miss asked the keychain again.
    EXPECT_EQ(legacy_->reads, 2);
    home_.dir().write(".local/share/dev.corvessa.app/secrets/groq.key", " from-file \n", 0600);
    EXPECT_EQ(svc->groq_key(), "from-file");
    // Cached: the keychain is not asked again, a hand edit is not noticed.
    std::filesystem::remove(file);
    // The file was deleted, yet the cached value still comes back and the keychain read count
    // stays at 2.
    EXPECT_EQ(svc->groq_key(), "from-file");
    EXPECT_EQ(legacy_->reads, 2);
  }
  {
    // The keychain item is imported into the file; after a removal it is imported again.
    legacy_->items["rill-harbor/groq-api-key"] = "  from-keychain ";
    auto svc = service();
    EXPECT_EQ(svc->groq_key(), "from-keychain");
    EXPECT_EQ(read_file(file), "from-keychain");
    EXPECT_EQ(mode_of(file), 0600);
    // A blank key deletes the file and empties the cache, so the next look-up imports the keychain
    // item again.
    ASSERT_TRUE(svc->set_groq_key(std::string("   ")));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(svc->groq_key(), "from-keychain");
    EXPECT_EQ(read_file(file), "from-keychain");
  }
  {
    // Removed with no keychain item: the environment variable is still found.
    legacy_->items.clear();
    groq_env_key_ = "  from-env  ";
    auto svc = service();
    ASSERT_TRUE(svc->set_groq_key(std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(svc->groq_key(), "from-env");
    // A key taken from the environment variable is not written to the file, unlike the keychain
    // import.
    EXPECT_FALSE(std::filesystem::exists(file));
    // A removal of a missing file is fine; the cache is emptied and the variable found again.
    ASSERT_TRUE(svc->set_groq_key(std::string("")));
    EXPECT_EQ(svc->groq_key(), "from-env");
  }
}

// When app_data fails, load_settings falls back to defaults and set_settings passes on the
// failure's text. set_groq_key reports its own "no data dir" message instead.
TEST_F(SettingsTest, WithoutAHomeFolder) {
  Options o = options();
  o.app_data = [] { return Result<std::filesystem::path>(err("unknown path")); };
  auto svc = service(std::move(o));
  EXPECT_EQ(svc->load_settings(), StoredSettings{});
  auto s = svc->set_settings({std::string("claude"), {}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "unknown path");
  auto k = svc->set_groq_key(std::string("k"));
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error(), "no data dir");
}

// Errors travel back as a Reply with ok false and the same text that the service method returns.
TEST_F(SettingsTest, CommandsAreBound) {
  TaskPool pool;
  Dispatcher d(pool);
  auto svc = bind_commands(d, sink_, options());
  auto call = [&](std::string name, Json args) {
    Invocation inv;
    inv.name = std::move(name);
    inv.body = std::move(args);
    return d.call(std::move(inv));
  };
  Reply bad = call("llm_set_settings", {{"settings", {{"engine", "gpt"}}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error(), "unknown engine: gpt");
  EXPECT_TRUE(
      call("llm_set_settings", {{"settings", {{"engine", "claude"}, {"groqModel", nullptr}}}}).ok);
  EXPECT_TRUE(call("llm_set_groq_key", {{"key", "sk-abcdefgh"}}).ok);
  Reply got = call("llm_get_settings", Json::object());
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.value.dump(),
            R"({"engine":"claude","groqModel":"openai/gpt-oss-120b","hasGroqKey":true})");
  // The stored key must never appear in what llm_get_settings returns.
  EXPECT_EQ(got.value.dump().find("sk-abcdefgh"), std::string::npos);
  Reply cancel = call("llm_cancel", {{"id", "none"}});
  ASSERT_TRUE(cancel.ok);
  // Cancelling an id with no run succeeds as a call but returns false.
  EXPECT_EQ(cancel.value, OJson(false));
  // "+++" has no character that sanitize_id keeps, so the id becomes empty and is rejected.
  Reply stream = call("llm_stream", {{"id", "+++"}, {"prompt", "p"}});
  EXPECT_EQ(stream.error(), "invalid stream id");
}

}  // namespace
}  // namespace corvessa::llm::testing
