/*
 * Tests version ordering and release-manifest parsing. Version::parse reads three numeric parts
 * with an optional "v", pre-release and build suffix, and compare ranks versions as semantic
 * versions. parse_manifest reads the JSON manifest, and entry_for picks the signed download for a
 * target and package kind.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace corvessa::updater {
namespace {

TEST(Version, OrdersLikeSemanticVersions) {
  // Strictly ascending: numeric identifiers compare as numbers (beta.2 < beta.11, 0.1.9 < 0.1.10),
  // a numeric identifier ranks below an alphanumeric one (alpha.1 < alpha.beta), and a pre-release
  // ranks below its release.
  const char* ascending[] = {
      "0.1.9",        "0.1.10",        "0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.beta",
      "0.2.0-beta.2", "0.2.0-beta.11", "0.2.0-rc.1",  "0.2.0",         "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = Version::parse(ascending[i]);
    auto b = Version::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(a->compare(*b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(b->compare(*a), 0);
  }
  // A leading "v" and "+build" metadata do not affect ordering.
  EXPECT_EQ(Version::parse("v1.2.3+build.5")->compare(*Version::parse("1.2.3")), 0);
  // Rejected: fewer or more than three parts, a leading zero, a non-numeric part, an empty
  // pre-release and an empty pre-release identifier.
  for (const char* bad :
       {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "latest"})
    EXPECT_FALSE(Version::parse(bad)) << bad;
}

TEST(Manifest, FindsThePlatformEntry) {
  auto m = parse_manifest(R"({"version":"0.2.0","notes":"Fixes","platforms":{
    "linux-x86_64-tar":{"url":"https://a/1.tar.gz","signature":"s1"},
    "linux-x86_64":{"url":"https://a/2.tar.gz","signature":"s2"},
    "linux-aarch64":{"url":"https://a/3.tar.gz"}}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->notes, "Fixes");
  // The "<target>-<kind>" key wins over the bare target; "deb" has no such key, so the bare
  // "linux-x86_64" entry is used.
  EXPECT_EQ(entry_for(*m, "linux-x86_64", "tar")->url, "https://a/1.tar.gz");
  EXPECT_EQ(entry_for(*m, "linux-x86_64", "deb")->url, "https://a/2.tar.gz");
  EXPECT_FALSE(entry_for(*m, "linux-aarch64", "tar"));  // no signature
  EXPECT_FALSE(entry_for(*m, "darwin-x86_64", "app"));

  // With no platforms map, the top-level url and signature form the entry.
  auto top = parse_manifest(R"({"version":"0.2.0","url":"https://a/t","signature":"s"})");
  ASSERT_TRUE(top);
  EXPECT_FALSE(top->notes);
  EXPECT_EQ(entry_for(*top, "linux-x86_64", "tar")->signature, "s");

  // Rejected: a non-object, a missing version, a non-string version and non-string notes.
  for (const char* bad :
       {"[]", "{}", "{\"version\":2}", "{\"version\":\"1.0.0\",\"notes\":5}", "not json"})
    EXPECT_FALSE(parse_manifest(bad)) << bad;
}

}  // namespace
}  // namespace corvessa::updater
