/*
 * Checks walk_logs, which lists the .jsonl files under a root folder together with each file's
 * size and modification time. Each test builds real trees, links, a named pipe or a closed folder
 * in a temporary directory. The result's order follows the system's folder listing, so the
 * expected order is built with listed_before.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fixtures.h"

namespace corvessa::usage {
namespace {

using namespace usage::testing;
namespace fs = std::filesystem;

std::vector<std::string> paths_of(const std::vector<LogFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

// The order in which the system lists two names of a folder.
bool listed_before(const fs::path& folder, const std::string& a, const std::string& b) {
  DIR* d = ::opendir(folder.c_str());
  // A name that is never listed keeps index -1, so it compares as listed before every listed name.
  int ia = -1, ib = -1, i = 0;
  while (auto* e = ::readdir(d)) {
    if (a == e->d_name) ia = i;
    if (b == e->d_name) ib = i;
    ++i;
  }
  ::closedir(d);
  return ia < ib;
}

TEST(LogWalk, MissingRootOrFileRootGiveNothing) {
  TempDir dir;
  EXPECT_TRUE(walk_logs((dir / "missing").string()).empty());
  dir.write("root.jsonl", "{}\n");
  // A root that is a regular file, or a link to one, is not walked at all.
  EXPECT_TRUE(walk_logs((dir / "root.jsonl").string()).empty());
  fs::create_symlink(dir / "root.jsonl", dir / "link-to-file");
  EXPECT_TRUE(walk_logs((dir / "link-to-file").string()).empty());
}

TEST(LogWalk, FindsLogFilesByExtensionAndNeverFollowsLinksBelowTheRoot) {
  TempDir dir;
  const fs::path root = dir / "projects";
  dir.write("projects/a.jsonl", "a\n");
  dir.write("projects/x.y.jsonl", "xy\n");
  dir.write("projects/A.JSONL", "");
  dir.write("projects/b.jsonl.bak", "");
  dir.write("projects/.jsonl", "");
  dir.write("projects/jsonl", "");
  dir.write("projects/notes.txt", "");
  dir.write("projects/s1/one.jsonl", "");
  dir.write("projects/s1/deep/two.jsonl", "");
  dir.write("projects/s2/three.jsonl", "");
  dir.write("outside/inside.jsonl", "");
  fs::create_symlink(root / "a.jsonl", root / "link.jsonl");
  fs::create_symlink(dir / "outside", root / "linkdir");
  fs::create_symlink(root, root / "s1" / "loop");
  ASSERT_EQ(::mkfifo((root / "pipe.jsonl").c_str(), 0600), 0);

  // The named pipe, the links to a file, to an outside folder and back to the root, the upper-case
  // extension, and names that merely contain jsonl are all absent from the expected paths.
  const std::string r = root.string();
  std::vector<std::string> first = {r + "/a.jsonl", r + "/x.y.jsonl"};
  // Files within one folder keep the system's listing order, so the expected order follows it.
  if (!listed_before(root, "a.jsonl", "x.y.jsonl")) std::swap(first[0], first[1]);
  const std::vector<std::string> s1 = {r + "/s1/one.jsonl", r + "/s1/deep/two.jsonl"};
  const std::vector<std::string> s2 = {r + "/s2/three.jsonl"};
  // The subfolder met last is visited first; a folder's files come before its subfolders'.
  std::vector<std::string> expected = first;
  const bool s1_first_listed = listed_before(root, "s1", "s2");
  // Subfolders are taken like a stack: when s1 is listed before s2, s2's files come first.
  for (const auto* part : s1_first_listed ? std::vector{&s2, &s1} : std::vector{&s1, &s2})
    expected.insert(expected.end(), part->begin(), part->end());

  const auto files = walk_logs(r);
  EXPECT_EQ(paths_of(files), expected);

  struct stat st {};
  ASSERT_EQ(::stat((root / "a.jsonl").c_str(), &st), 0);
  auto a = std::find_if(files.begin(), files.end(),
                        [&](const LogFile& f) { return f.path == r + "/a.jsonl"; });
  ASSERT_NE(a, files.end());
  // The size is the 2 bytes of "a\n", and the mtime matches the seconds and nanoseconds from stat.
  EXPECT_EQ(a->stamp.size, 2u);
  EXPECT_EQ(a->stamp.mtime_sec, st.st_mtim.tv_sec);
  EXPECT_EQ(a->stamp.mtime_nsec, st.st_mtim.tv_nsec);
}

TEST(LogWalk, RootThatIsALinkToAFolderIsWalkedUnderTheLinkPath) {
  TempDir dir;
  dir.write("real/p/one.jsonl", "");
  fs::create_symlink(dir / "real", dir / "projects");
  EXPECT_EQ(paths_of(walk_logs((dir / "projects").string())),
            std::vector<std::string>{(dir / "projects/p/one.jsonl").string()});
}

TEST(LogWalk, UnreadableFolderIsLeftOut) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  dir.write("projects/ok.jsonl", "");
  dir.write("projects/closed/hidden.jsonl", "");
  ::chmod((dir / "projects/closed").c_str(), 0);
  // The folder with mode 0 cannot be opened, so its file is left out while the rest of the walk
  // still returns ok.jsonl.
  EXPECT_EQ(paths_of(walk_logs((dir / "projects").string())),
            std::vector<std::string>{(dir / "projects/ok.jsonl").string()});
}

}  // namespace
}  // namespace corvessa::usage
