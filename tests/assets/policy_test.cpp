/*
 * Tests the content-security policy string from content_security_policy and the headers respond
 * attaches to each answer. parse splits the policy on ';', takes the first word of each piece as
 * the directive name and the remaining words as its set of source expressions. The tests then
 * compare that map with the full expected directive list and require that no script relaxation
 * appears. They also require script-src to be exactly 'self' plus the table's script_hashes().
 * Finally, every respond answer, found or not, must carry the policy once and a Content-Type equal
 * to its content_type field.
 */
#include "assets/policy.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "assets/assets.h"

namespace corvessa::assets {
namespace {

// The policy as directive name -> its source expressions.
std::map<std::string, std::set<std::string>> parse(const std::string& policy) {
  std::map<std::string, std::set<std::string>> out;
  std::stringstream all(policy);
  std::string directive;
  while (std::getline(all, directive, ';')) {
    std::stringstream words(directive);
    std::string name, word;
    // Skips empty pieces, such as the one after a trailing ';'.
    if (!(words >> name)) continue;
    // Fails on a repeated directive, which the map would otherwise merge silently into one set.
    EXPECT_FALSE(out.count(name)) << "twice: " << name;
    auto& values = out[name];
    while (words >> word) values.insert(word);
  }
  return out;
}

using Set = std::set<std::string>;

TEST(Policy, EveryDirectiveAllowsExactlyWhatThePageNeeds) {
  // The two made-up hashes show that script-src lists exactly the hashes it is given, beside
  // 'self'.
  auto d = parse(content_security_policy({"'sha256-AAAA'", "'sha256-BBBB'"}));
  const std::map<std::string, Set> expected = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'", "'sha256-AAAA'", "'sha256-BBBB'"}},
      {"script-src-attr", {"'none'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "blob:", "http:", "https:"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", {"'self'"}},
      {"frame-src", {"http:", "https:"}},
      {"worker-src", {"'self'"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
      {"frame-ancestors", {"'none'"}},
  };
  EXPECT_EQ(d, expected);
}

TEST(Policy, NoScriptRelaxationAppearsAnywhere) {
  auto policy = content_security_policy();
  // 'unsafe-inline' is missing from this list because the loop below checks it in every directive
  // except style-src.
  for (const char* word : {"'unsafe-eval'", "'wasm-unsafe-eval'", "'unsafe-hashes'", "*",
                           "corvessa:", "'strict-dynamic'", "'report-sample'"})
    EXPECT_EQ(parse(policy)["script-src"].count(word), 0u) << word;
  for (const auto& [name, values] : parse(policy)) {
    // style-src is the one directive allowed 'unsafe-inline', which matches the inline style
    // attribute the generator accepts.
    if (name == "style-src") continue;
    EXPECT_EQ(values.count("'unsafe-inline'"), 0u) << name;
    EXPECT_EQ(values.count("'unsafe-eval'"), 0u) << name;
  }
}

TEST(Policy, TheEmbeddedTablesScriptsAreAllowedByTheirHashes) {
  // Called without arguments, the policy is built from the embedded table's own script hashes.
  auto scripts = parse(content_security_policy())["script-src"];
  Set expected{"'self'"};
  for (const auto& h : script_hashes()) expected.insert(h);
  EXPECT_EQ(scripts, expected);
}

TEST(Policy, EverySchemeAnswerCarriesThePolicy) {
  // Every key of the table (the stand-in page when the interface was not built), the page's
  // own address, and paths that are not in it.
  std::vector<std::string> paths = keys();
  // Adds the empty path and "/", which are answered with the index page, plus paths that are not
  // in the table.
  for (const char* extra : {"", "/", "/missing.js", "/assets/", "/index.html?x=1"})
    paths.emplace_back(extra);
  const auto policy = content_security_policy();
  for (const auto& path : paths) {
    auto r = respond(path);
    std::map<std::string, std::string> headers;
    // Collects headers into a map and fails on a repeated name, so a second policy header cannot
    // hide behind the first.
    for (const auto& [name, value] : r.headers) {
      EXPECT_FALSE(headers.count(name)) << path << ": twice " << name;
      headers[name] = value;
    }
    EXPECT_EQ(headers["Content-Security-Policy"], policy) << path;
    EXPECT_EQ(headers["Content-Type"], r.content_type) << path;
    // Only the empty path and "/" are rewritten to the index page; every other path is looked up
    // as given, so "/assets/" and "/index.html?x=1" must come back 404.
    if (auto data = load(path.empty() || path == "/" ? "/index.html" : path)) {
      EXPECT_EQ(r.status, 200) << path;
      EXPECT_EQ(r.content_type, content_type(path.empty() || path == "/" ? "/index.html" : path));
      EXPECT_TRUE(r.bytes() == *data) << path;
    } else {
      EXPECT_EQ(r.status, 404) << path;
      EXPECT_EQ(r.reason, "Not Found");
      EXPECT_EQ(r.content_type, "text/plain");
    }
  }
}

}  // namespace
}  // namespace corvessa::assets
