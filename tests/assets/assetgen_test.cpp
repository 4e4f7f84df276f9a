// The table generator refuses a built page that the content-security policy would break.
#include <gtest/gtest.h>

#include "common/process.h"
#include "support/temp.h"

namespace corvessa {
namespace {

// One row of the table: a label printed on failure, the markup placed between the head and the
// closing html tag, and whether the generator must accept the page.
struct Case {
  const char* what;
  const char* body;
  bool accepted;
};

TEST(AssetGen, RefusesAPageWithAnInlineScriptOrAHandlerAttribute) {
  // The accepted rows show the check targets real inline scripts and handler attributes, not text
  // that only resembles them. A script inside an HTML comment passes, as do an inline style and a
  // data-onclick attribute. Among the refused rows are an uppercase SCRIPT tag and an unquoted
  // onerror, so matching can depend neither on case nor on quotes.
  const Case cases[] = {
      {"module script from a file",
       R"(<script type="module" crossorigin src="./assets/i.js"></script>)", true},
      {"script in a comment", "<!-- <script>alert(1)</script> -->", true},
      {"inline style", R"(<body style="margin:0"><div data-onclick="x"></div></body>)", true},
      {"inline script", "<script>window.x = 1</script>", false},
      {"inline module script", "<SCRIPT type=\"module\">import './a.js'</SCRIPT>", false},
      {"handler on body", R"html(<body onload="start()"></body>)html", false},
      {"handler on img", "<img src=x.png onerror=run()>", false},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so a table left by an earlier accepted case cannot satisfy the
    // existence check at the end of the loop.
    testing::TempDir dir;
    dir.write("dist/index.html",
              std::string("<!doctype html><html><head></head>") + c.body + "</html>");
    process::Command cmd(CORVESSA_BINARY_DIR "/corvessa_assetgen");
    cmd.arg((dir / "dist").string()).arg((dir / "table.cpp").string());
    auto out = process::run(cmd);
    ASSERT_TRUE(out) << c.what;
    // The generator's error output is printed with the label, so a wrong verdict shows the
    // generator's own reason.
    EXPECT_EQ(out->status.success(), c.accepted) << c.what << ": " << out->err;
    if (!c.accepted) {
      // A refusal has to name the content-security policy in its message.
      EXPECT_NE(out->err.find("content-security policy"), std::string::npos) << c.what;
    }
    // A refused page must leave no table file behind, and an accepted one must produce it.
    EXPECT_EQ(std::filesystem::exists(dir / "table.cpp"), c.accepted) << c.what;
  }
}

TEST(AssetGen, TheStandInPagePassesThePageCheck) {
  // Without a built interface the table holds the stand-in page, checked like a built one.
  testing::TempDir dir;
  process::Command cmd(CORVESSA_BINARY_DIR "/corvessa_assetgen");
  // "no-dist" is never created in the fresh folder, which sends the generator down the path where
  // no interface was built.
  cmd.arg((dir / "no-dist").string()).arg((dir / "table.cpp").string());
  auto out = process::run(cmd);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->err;
  EXPECT_NE(testing::read_file(dir / "table.cpp").find("(stand-in page)"), std::string::npos);
}

TEST(AssetGen, TheFilesThePageNamesAreStoredUncompressed) {
  // What the page asks for while it starts is answered without decompressing; the rest is
  // stored compressed.
  testing::TempDir dir;
  // The page names first.js with a module script and first.css with a preload link; later.js is
  // written below but never named.
  dir.write("dist/index.html",
            "<!doctype html><html><head><script type=\"module\" src=\"./assets/first.js\">"
            "</script><link rel='preload' as='style' href='./assets/first.css'></head></html>");
  for (const char* name : {"first.js", "first.css", "later.js"})
    dir.write(std::string("dist/assets/") + name, std::string(4096, 'x'));
  process::Command cmd(CORVESSA_BINARY_DIR "/corvessa_assetgen");
  cmd.arg((dir / "dist").string()).arg((dir / "table.cpp").string());
  auto out = process::run(cmd);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->status.success()) << out->err;
  auto table = testing::read_file(dir / "table.cpp");
  // Finds the row that starts with {"key", and returns its text up to the first closing brace, or
  // an empty string when the key is absent. For example, "/assets/later.js" yields a row that must
  // end in ", true".
  auto entry = [&](const std::string& key) {
    auto at = table.find("{\"" + key + "\",");
    return at == std::string::npos ? std::string() : table.substr(at, table.find('}', at) - at);
  };
  // Each key is paired with the expected last field of its row. The page and the two files it
  // names must be stored uncompressed ("false"); later.js must be compressed ("true").
  const std::pair<const char*, const char*> kCases[] = {
      {"/index.html", "false"},
      {"/assets/first.js", "false"},
      {"/assets/first.css", "false"},
      {"/assets/later.js", "true"},
  };
  for (const auto& [key, compressed] : kCases) {
    auto e = entry(key);
    ASSERT_FALSE(e.empty()) << key;
    EXPECT_TRUE(e.ends_with(std::string(", ") + compressed)) << key << ": " << e;
  }
}

}  // namespace
}  // namespace corvessa
