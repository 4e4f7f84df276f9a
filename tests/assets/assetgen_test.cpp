// The table generator refuses a built page that the content-security policy would break.
#include <gtest/gtest.h>

#include "common/process.h"
#include "support/temp.h"

namespace corvessa {
namespace {

struct Case {
  const char* what;
  const char* body;
  bool accepted;
};

TEST(AssetGen, RefusesAPageWithAnInlineScriptOrAHandlerAttribute) {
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
    testing::TempDir dir;
    dir.write("dist/index.html",
              std::string("<!doctype html><html><head></head>") + c.body + "</html>");
    process::Command cmd(CORVESSA_BINARY_DIR "/corvessa_assetgen");
    cmd.arg((dir / "dist").string()).arg((dir / "table.cpp").string());
    auto out = process::run(cmd);
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(out->status.success(), c.accepted) << c.what << ": " << out->err;
    if (!c.accepted) {
      EXPECT_NE(out->err.find("content-security policy"), std::string::npos) << c.what;
    }
    EXPECT_EQ(std::filesystem::exists(dir / "table.cpp"), c.accepted) << c.what;
  }
}

TEST(AssetGen, TheStandInPagePassesThePageCheck) {
  // Without a built interface the table holds the stand-in page, checked like a built one.
  testing::TempDir dir;
  process::Command cmd(CORVESSA_BINARY_DIR "/corvessa_assetgen");
  cmd.arg((dir / "no-dist").string()).arg((dir / "table.cpp").string());
  auto out = process::run(cmd);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->err;
  EXPECT_NE(testing::read_file(dir / "table.cpp").find("(stand-in page)"), std::string::npos);
}

}  // namespace
}  // namespace corvessa
