#include "updater/bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/temp.h"

namespace corvessa::updater::bundle {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using corvessa::testing::read_file;
using corvessa::testing::TempDir;

TEST(Bundle, FoundThreeLevelsAboveTheExecutable) {
  struct Case {
    const char* exe;
    std::optional<std::string> bundle;
  } cases[] = {
      {"/Applications/Corvessa.app/Contents/MacOS/corvessa", "/Applications/Corvessa.app"},
      {"/Users/me/Downloads/Corvessa.app/Contents/MacOS/corvessa",
       "/Users/me/Downloads/Corvessa.app"},
      {"/tmp/Tool.app/Other/Names/exe", "/tmp/Tool.app"},  // the levels' names are not checked
      {"/Applications/Corvessa.APP/Contents/MacOS/corvessa", std::nullopt},
      {"/Applications/Corvessa.app.old/Contents/MacOS/corvessa", std::nullopt},
      {"/Applications/.app/Contents/MacOS/corvessa", std::nullopt},
      {"/Applications/Corvessa.app/Contents/corvessa", std::nullopt},
      {"/opt/corvessa/bin/corvessa", std::nullopt},
      {"/Contents/MacOS/corvessa", std::nullopt},  // the third level is the root
      {"/MacOS/corvessa", std::nullopt},           // no third level
      {"Corvessa.app/Contents/MacOS/corvessa", "Corvessa.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    auto got = bundle_of_executable(c.exe);
    if (c.bundle) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->string(), *c.bundle);
    } else {
      EXPECT_FALSE(got) << got->string();
    }
  }
  EXPECT_FALSE(current_bundle());  // a Linux installation is never a bundle
}

TEST(Bundle, InApplicationsComponentByComponent) {
  const std::optional<std::string> home = "/Users/me";
  struct Case {
    const char* bundle;
    std::optional<std::string> home;
    bool in_applications;
  } cases[] = {
      {"/Applications/Corvessa.app", home, true},
      {"/Applications/Tools/Corvessa.app", home, true},
      {"//Applications/./Corvessa.app", home, true},
      {"/ApplicationsOld/Corvessa.app", home, false},
      {"/Users/me/Applications/Corvessa.app", home, true},
      {"/Users/me/Applications/Dev/Corvessa.app", std::string("/Users/me/"), true},
      {"/Users/me/ApplicationsX/Corvessa.app", home, false},
      {"/Users/me/Downloads/Corvessa.app", home, false},
      {"/Users/me/Applications/Corvessa.app", std::nullopt, false},
      {"/Volumes/Corvessa/Corvessa.app", home, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    Location loc = locate(c.bundle, c.home);
    EXPECT_EQ(loc.in_applications, c.in_applications);
    EXPECT_EQ(loc.path, c.bundle);
  }
  EXPECT_EQ(locate("/Applications/Corvessa.app", home).to_json().dump(),
            R"({"path":"/Applications/Corvessa.app","inApplications":true})");
  EXPECT_EQ(locate("/x/Bad\xff.app", home).path, "/x/Bad\xEF\xBF\xBD.app");
}

TEST(Bundle, RelaunchLineQuotesThePath) {
  EXPECT_EQ(relaunch_line("/usr/bin/open", "/Applications/Corvessa.app"),
            "sleep 1; /usr/bin/open -n '/Applications/Corvessa.app'");
  EXPECT_EQ(relaunch_line("/usr/bin/open", "/Applications/It's Corvessa.app"),
            "sleep 1; /usr/bin/open -n '/Applications/It'\\''s Corvessa.app'");
}

// A temporary root with an Applications folder, a bundle to move and fake programs that log
// what they were asked to do.
class MoveToApplications : public ::testing::Test {
 protected:
  MoveToApplications() {
    fs::create_directories(root / "Applications");
    fs::create_directories(root / "tmp");
    root.write("Downloads/Cor'vessa.app/Contents/MacOS/corvessa", "new build", 0755);
    root.write("Downloads/Cor'vessa.app/Contents/Info.plist", "plist");
    setup.applications = root / "Applications";
    setup.temp_dir = root / "tmp";
    setup.unix_seconds = [] { return std::int64_t{1700000000}; };
    setup.request_exit = [this] { ++exits; };
    setup.programs.ditto =
        root.script("bin/ditto", "echo \"$@\" >> '" + log() + "'\ncp -R \"$1\" \"$2\"").string();
    setup.programs.xattr =
        root.script("bin/xattr", "echo xattr \"$@\" >> '" + log() + "'\nexit 1").string();
    setup.programs.open =
        root.script("bin/open", "printf '%s\\n' \"$@\" > '" + (root / "opened").string() + "'")
            .string();
  }
  std::string log() const { return (root / "log").string(); }
  fs::path bundle() const { return root / "Downloads/Cor'vessa.app"; }
  fs::path destination() const { return root / "Applications/Cor'vessa.app"; }

  TempDir root;
  MoveSetup setup;
  int exits = 0;
};

TEST_F(MoveToApplications, CopiesSetsTheOldCopyAsideAndRelaunches) {
  root.write("Applications/Cor'vessa.app/Contents/MacOS/corvessa", "old build", 0755);
  root.write("Applications/.Cor'vessa.app.new/leftover", "from a failed move");

  auto r = move_to_applications(bundle(), setup);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(read_file(destination() / "Contents/MacOS/corvessa"), "new build");
  EXPECT_FALSE(fs::exists(destination() / "leftover"));
  EXPECT_FALSE(fs::exists(root / "Applications/.Cor'vessa.app.new"));
  EXPECT_EQ(read_file(root / "tmp/Cor'vessa.app.old-1700000000/Contents/MacOS/corvessa"),
            "old build");
  EXPECT_EQ(read_file(bundle() / "Contents/MacOS/corvessa"), "new build");  // copied, not moved
  EXPECT_EQ(read_file(root / "log"),
            bundle().string() + " " + (root / "Applications/.Cor'vessa.app.new").string() +
                "\nxattr -dr com.apple.quarantine " + destination().string() + "\n");

  // The real /bin/sh runs the relaunch line a second later.
  fs::path opened = root / "opened";
  const std::string expected = "-n\n" + destination().string() + "\n";
  // The file appears before the fake program has written into it.
  for (int i = 0; i < 400 && (!fs::exists(opened) || read_file(opened) != expected); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(read_file(opened), expected);
}

TEST_F(MoveToApplications, AFailedCopyLeavesNoStagingCopy) {
  setup.programs.ditto =
      root.script("bin/ditto", "mkdir -p \"$2\" && echo part > \"$2/part\"; exit 1").string();
  auto r = move_to_applications(bundle(), setup);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Couldn't copy to /Applications (permission denied?). Drag Corvessa into "
            "Applications instead.");
  EXPECT_TRUE(fs::is_empty(root / "Applications"));
  EXPECT_EQ(exits, 0);

  setup.programs.ditto = (root / "bin/missing").string();
  r = move_to_applications(bundle(), setup);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST_F(MoveToApplications, AnOldCopyThatCannotBeReplacedStopsTheMove) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  root.write("Applications/Cor'vessa.app/Contents/locked/file", "x");
  setup.temp_dir = root / "no-such-folder";                    // setting aside fails
  ::chmod((destination() / "Contents/locked").c_str(), 0555);  // and so does removing
  auto r = move_to_applications(bundle(), setup);
  ::chmod((destination() / "Contents/locked").c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Couldn't replace the old copy: Permission denied (os error 13)");
  EXPECT_TRUE(fs::exists(root / "Applications/.Cor'vessa.app.new"));
  EXPECT_EQ(exits, 0);
}

TEST_F(MoveToApplications, NoBundleNoMove) {
  auto r = move_to_applications(std::nullopt, setup);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Can't find the running app bundle.");
  r = move_to_applications(fs::path("/"), setup);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "bad bundle path");
  EXPECT_FALSE(fs::exists(root / "log"));
}

}  // namespace
}  // namespace corvessa::updater::bundle
