#include "assets/assets.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>

#include "support/temp.h"

namespace corvessa::assets {
namespace {
namespace fs = std::filesystem;

TEST(Assets, EveryBuiltFileDecompressesToExactlyItsBytes) {
  auto folder = source_folder();
  auto table = keys();
  ASSERT_FALSE(table.empty());
  if (folder.empty()) {
    // The interface was not built: only the stand-in page is there.
    EXPECT_EQ(table, std::vector<std::string>{"/index.html"});
    auto page = load("/index.html");
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("<div id=\"root\"></div>"), std::string::npos);
    return;
  }
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    // The key is the relative path with forward slashes and a leading "/". For example,
    // folder/assets/i.js becomes "/assets/i.js".
    auto key = "/" + fs::relative(e.path(), folder).generic_string();
    files.push_back(key);
    auto data = load(key);
    ASSERT_TRUE(data) << key;
    EXPECT_TRUE(*data == testing::read_file(e.path())) << key;
  }
  // The directory walk's order is sorted before comparing, so keys() itself must return its keys
  // sorted.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(table, files);
  EXPECT_TRUE(load("/index.html"));
}

TEST(Assets, AbsentKeysGiveNothing) {
  // Lookups are exact: no trailing-slash trimming, case folding, ".." resolution or query
  // stripping, and "/" is not mapped to the index page by load.
  for (const char* key : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML",
                          "/assets/", "/assets/missing.js", "/../index.html", "/index.html?x=1"})
    EXPECT_FALSE(load(key)) << key;
}

TEST(Assets, EveryScriptHasItsHashExpression) {
  auto hashes = script_hashes();
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  std::size_t scripts = 0;
  ASSERT_GE(sodium_init(), 0);
  for (const auto& key : keys()) {
    if (!key.ends_with(".js") && !key.ends_with(".mjs")) continue;
    ++scripts;
    auto data = load(key);
    // Builds the expression the policy must contain: 'sha256-' plus the standard-alphabet base64
    // of the SHA-256 digest of the script bytes, wrapped in single quotes.
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data->data()), data->size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    auto expr = std::string("'sha256-") + b64 + "'";
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), expr), hashes.end()) << key;
  }
  // Every script was found and the counts are equal, so script_hashes() holds no extra entries.
  EXPECT_EQ(hashes.size(), scripts);
}

TEST(Assets, ContentTypeComesFromTheExtension) {
  EXPECT_EQ(content_type("/index.html"), "text/html");
  EXPECT_EQ(content_type("/assets/index-Ab12.js"), "text/javascript");
  // ".CSS" maps to text/css, so the extension is matched without case. "/assets.d/README" falls
  // back to octet-stream: a dot in a folder name is not an extension.
  EXPECT_EQ(content_type("/assets/index-Ab12.CSS"), "text/css");
  EXPECT_EQ(content_type("/icon.svg"), "image/svg+xml");
  EXPECT_EQ(content_type("/assets/caveat-latin-400.woff2"), "font/woff2");
  EXPECT_EQ(content_type("/assets.d/README"), "application/octet-stream");
}

}  // namespace
}  // namespace corvessa::assets
