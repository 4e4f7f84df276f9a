/*
 * Tests the installer's folder swap and restart against real temporary folders and the system tar
 * at /bin/tar. Each swap test builds an installed folder with make_install_folder, passes
 * replace_folder a gzip tar from make_archive, and compares snapshot contents before and after.
 * Listing the parent folder shows that nothing is left beside the installation. The restart test
 * runs exec_restart in a gtest death-test child; the child becomes a shell script that writes its
 * arguments and open descriptors to a file, which the parent then reads.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "common/text.h"
#include "support/temp.h"
#include "updater/fixtures.h"

namespace corvessa::updater::install {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::read_file;
using corvessa::testing::TempDir;

// Sorted so that comparisons with an expected list do not depend on the order of directory
// iteration.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(InstallSwap, ReplacesTheWholeFolder) {
  TempDir dir;
  fs::path app = dir / "Corvessa";
  testing::make_install_folder(app, "old", {{"lib/old.so", "x"}});
  std::map<std::string, std::string> next = {
      {"corvessa", "new"}, {".corvessa-app", ""}, {"lib/new.so", "y"}};
  // The third argument is the tar program that replace_folder runs to unpack the archive.
  auto ok = replace_folder(app, testing::make_archive(next), "/bin/tar");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(testing::snapshot(app), next);
  // The archive's "corvessa" entry must come out executable, as make_archive marks it.
  EXPECT_EQ(::access((app / "corvessa").c_str(), X_OK), 0);
  // Only the installed folder remains, with no staging folder or old copy left beside it.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Corvessa"});
}

TEST(InstallSwap, LeavesTheOldFolderIntactWhenUnpackingFails) {
  TempDir dir;
  fs::path app = dir / "Corvessa";
  testing::make_install_folder(app, "old", {{"data/keep.txt", "kept"}});
  const auto before = testing::snapshot(app);
  std::string good = testing::make_archive({{"corvessa", "new"}, {".corvessa-app", ""}});
  // Used only by the "truncated" case below, which cuts this archive at half its size.
  std::string big = testing::make_archive(
      {{"corvessa", "new"}, {".corvessa-app", ""}, {"blob", std::string(1 << 20, 'z')}});

  // The last two cases unpack without error but lack either the executable or the ".corvessa-app"
  // marker, and both report the same message.
  struct Case {
    const char* name;
    std::string archive;
    const char* error;
  } cases[] = {
      {"not gzip", "plain bytes", "unpacking the update failed: "},
      {"truncated", big.substr(0, big.size() / 2), "unpacking the update failed: "},
      {"no executable", testing::make_archive({{".corvessa-app", ""}, {"README", "r"}}),
       "does not hold the executable corvessa"},
      {"no marker", testing::make_archive({{"corvessa", "new"}}),
       "does not hold the executable corvessa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A staging folder left by an earlier attempt does not get in the way.
    fs::create_directories(dir / ".Corvessa.new/stale");
    // The stale staging folder is recreated before every case, so each attempt starts with it
    // present.
    auto r = replace_folder(app, c.archive, "/bin/tar");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    // Equal snapshots show that the old folder is untouched, even after a partial unpack.
    EXPECT_EQ(testing::snapshot(app), before);
    // The stale ".Corvessa.new" is also gone after a failed attempt.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Corvessa"});
  }
  // The same folder then takes a good archive.
  ASSERT_TRUE(replace_folder(app, good, "/bin/tar"));
  // After four failures, each with a stale staging folder, the same folder still accepts an
  // update.
  EXPECT_EQ(read_file(app / "corvessa"), "new");
}

TEST(InstallSwap, OnlyReplacesAnInstalledCopy) {
  TempDir dir;
  fs::create_directories(dir / "build");
  std::ofstream(dir / "build/corvessa") << "dev";
  // This folder holds a "corvessa" file but no ".corvessa-app" marker, so it is not treated as an
  // installed copy.
  auto r = replace_folder(dir / "build", testing::make_archive({{"corvessa", "x"}}), "/bin/tar");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not running from an installed application folder"), std::string::npos);
  EXPECT_EQ(read_file(dir / "build/corvessa"), "dev");
  // A folder that does not exist is refused as well, even with an empty archive.
  EXPECT_FALSE(replace_folder(dir / "missing", "", "/bin/tar"));
}

// The restart replaces the process: run in a death-test child, which execs a script that
// records its arguments and the descriptors it was given.
TEST(Restart, ExecsTheNewExecutableWithTheSameArguments) {
  // The threadsafe style runs the test binary again from the start in the child instead of
  // forking, so the child gets the parent's folder only through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from the start; it finds the parent's folder here.
  const char* kRoot = "CORVESSA_RESTART_TEST_ROOT";
  // Only the parent creates and owns a TempDir; the child reuses the parent's root, so the record
  // lands where the parent reads it.
  std::optional<TempDir> dir;
  fs::path root;
  if (const char* inherited = std::getenv(kRoot)) {
    root = inherited;
  } else {
    dir.emplace();
    root = dir->path();
  }
  // Set for the process so the death-test child inherits it.
  corvessa::testing::ScopedEnv env(kRoot, root.string());
  fs::path record = root / "record";
  fs::path exe = root / "Corvessa/corvessa";
  fs::create_directories(exe.parent_path());
  // The script writes its $0, each argument on its own line, and the numbers of its open
  // descriptors from /proc.
  std::ofstream(exe)
      << "#!/bin/sh\n{ echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; ls /proc/$$/fd; } > '"
      << record.string() << "'\n";
  fs::permissions(exe, fs::perms(0755));
  // In the child, descriptor 57 is a dup of /dev/null and carries no close-on-exec flag; exit code
  // 0 comes from the script that exec put in place of the child.
  EXPECT_EXIT(
      {
        int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec
        (void)::dup2(leaked, 57);
        exec_restart(exe);
      },
      ::testing::ExitedWithCode(0), "");
  std::string got = read_file(record);
  auto lines = text::split(got, '\n');
  ASSERT_FALSE(lines.empty()) << got;
  // The shell sets $0 to the path exec was given, so the first line names the new executable.
  EXPECT_EQ(lines[0], exe.string());
  // The child's own command line carries gtest's death-test flag, so finding it here shows that
  // the arguments were passed on.
  EXPECT_NE(got.find("--gtest_internal_run_death_test"), std::string::npos) << got;
  // Descriptor 57 is missing from the script's list, so the restart did not hand it on.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "57"), 0) << got;
}

}  // namespace
}  // namespace corvessa::updater::install
