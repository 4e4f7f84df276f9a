/*
 * Tests list_files and read_dir against temporary folders built afresh in each test. list_files
 * walks a root and keeps files whose extension matches, skipping some names, and it stops at a
 * file cap or a folder limit and marks the result as truncated. read_dir lists the entries of one
 * folder with their kind, path and size. Two helpers reduce results to names: names() makes each
 * listed path relative to the root, and entry_names() takes the entry names as they are. One
 * Environment with no home folder is built once and passed to every call.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fsx/fsx.h"
#include "support/temp.h"

namespace corvessa::fsx {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::TempDir;

// The environment of the tests whose paths name no "~" (no home folder).
const Environment& env() {
  // A function-local static, built on first use and kept for the process, so every test here
  // shares one Environment.
  static const Environment e = corvessa::testing::test_environment(std::nullopt);
  return e;
}

// The listed paths below the root.
std::vector<std::string> names(const FileList& list, const fs::path& root) {
  std::vector<std::string> out;
  // lexically_relative works on the strings alone, so this gives clean names only while list_files
  // returns paths that begin with the root as it was passed.
  for (const auto& f : list.files) out.push_back(fs::path(f).lexically_relative(root).string());
  return out;
}

std::vector<std::string> entry_names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

TEST(FsListFiles, ExtensionsAndSkippedNames) {
  TempDir dir;
  // The set mixes extension case, hidden files and folders, and files under .git, target and
  // node_modules, including a target folder one level down; the expected lists below show which of
  // these are skipped.
  for (const char* f :
       {"README.md", "notes.Markdown", "a.mdx", ".hidden.md", ".git/x.md", "target/y.md",
        "node_modules/z.md", "sub/deep.MD", "sub/.cache/c.md", "Makefile", "sub/target/t.md"})
    dir.write(f, "x");
  struct Case {
    std::vector<std::string> exts;
    std::vector<std::string> expected;
  };
  // Extensions match without regard to case and with leading dots ignored: "MD" takes deep.MD,
  // ".markdown" takes notes.Markdown and "..md" acts as "md". An empty list takes every kept file,
  // Makefile included, and a.mdx never counts as md. Results sort case-insensitively: a, M, n, R,
  // s.
  const std::vector<Case> cases = {
      {{"MD", ".markdown"}, {"notes.Markdown", "README.md", "sub/deep.MD"}},
      {{"..md"}, {"README.md", "sub/deep.MD"}},
      {{}, {"a.mdx", "Makefile", "notes.Markdown", "README.md", "sub/deep.MD"}},
      {{"txt"}, {}},
  };
  for (const auto& c : cases) {
    auto r = list_files(env(), dir.path().string(), c.exts, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(names(*r, dir.path()), c.expected);
    EXPECT_FALSE(r->truncated);
  }
}

TEST(FsListFiles, CapsAndLimits) {
  TempDir dir;
  fs::create_directories(dir / "many");
  // The files are made with open() because there are 20001 of them; that is more than kMaxCap, so
  // the capped cases below still leave some out.
  for (int i = 0; i < 20001; ++i) {
    int fd =
        ::open((dir / ("many/f" + std::to_string(i) + ".txt")).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  dir.write("few/a.md", "");
  dir.write("few/b.md", "");
  dir.write("few/c.md", "");
  struct Case {
    std::string folder;
    std::optional<std::uint64_t> cap;
    std::size_t count;
    bool truncated;
  };
  // A cap above kMaxCap is lowered to it, so 50000 and 20001 both give kMaxCap files. In "few", a
  // cap equal to the 3 matches is not truncated, while 2 and 0 are.
  const std::vector<Case> cases = {
      {"many", std::nullopt, kDefaultCap, true},
      {"many", 50000, kMaxCap, true},
      {"many", 20001, kMaxCap, true},
      {"few", 3, 3, false},
      {"few", 2, 2, true},
      {"few", 0, 0, true},
  };
  for (const auto& c : cases) {
    auto r = list_files(env(), (dir / c.folder).string(), {}, c.cap);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->files.size(), c.count) << c.folder << " " << c.cap.value_or(0);
    EXPECT_EQ(r->truncated, c.truncated) << c.folder << " " << c.cap.value_or(0);
  }
  // Cap 0 with nothing matching is no truncation.
  auto none = list_files(env(), (dir / "few").string(), {"txt"}, 0);
  EXPECT_TRUE(none->files.empty());
  EXPECT_FALSE(none->truncated);
}

TEST(FsListFiles, WalkOrderSortOrderAndTheFolderLimit) {
  TempDir dir;
  for (const char* f : {"B.md", "a.md", "c.md", "z/1.md", "y/2.md", "y/x/3.md", "w/4.md"})
    dir.write(f, "");
  auto r = list_files(env(), dir.path().string(), {"md"}, std::nullopt);
  // Files come back in case-insensitive order, with B.md between a.md and c.md.
  EXPECT_EQ(names(*r, dir.path()), (std::vector<std::string>{"a.md", "B.md", "c.md", "w/4.md",
                                                             "y/2.md", "y/x/3.md", "z/1.md"}));
  // The walk takes a folder's own files, then its subfolders by name, depth first.
  auto capped = list_files(env(), dir.path().string(), {"md"}, 5);
  // A cap of 5 keeps the first five files in walk order, which drops y/x/3.md and z/1.md.
  EXPECT_EQ(names(*capped, dir.path()),
            (std::vector<std::string>{"a.md", "B.md", "c.md", "w/4.md", "y/2.md"}));
  EXPECT_TRUE(capped->truncated);
  // Three folders read: the root, w and y; x and z are not reached.
  auto limited = list_files(env(), dir.path().string(), {"md"}, std::nullopt, 3);
  EXPECT_EQ(names(*limited, dir.path()),
            (std::vector<std::string>{"a.md", "B.md", "c.md", "w/4.md", "y/2.md"}));
  // Reaching the folder limit counts as truncation even though the default file cap is never
  // reached.
  EXPECT_TRUE(limited->truncated);
}

TEST(FsListFiles, LinkedFoldersAreListedNotWalked) {
  TempDir dir;
  dir.write("real/inner.md", "");
  dir.write("proj/own.md", "");
  // The link points at a folder outside proj; list_files reports the link as an entry of its own
  // and does not go into it, so inner.md never appears.
  fs::create_directory_symlink(dir / "real", dir / "proj/linked");
  auto r = list_files(env(), (dir / "proj").string(), {}, std::nullopt);
  EXPECT_EQ(names(*r, dir / "proj"), (std::vector<std::string>{"linked", "own.md"}));

  auto entries = read_dir(env(), (dir / "proj").string());
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "linked");
  // read_dir marks the link as a folder but gives it size 0, and its path is the link's own path,
  // not that of its target.
  EXPECT_TRUE((*entries)[0].is_dir);
  EXPECT_EQ((*entries)[0].size, 0u);
  EXPECT_EQ((*entries)[0].path, (dir / "proj/linked").string());
}

TEST(FsListFiles, RootMustBeAFolder) {
  TempDir dir;
  auto file = dir.write("f.txt", "");
  for (const auto& root :
       {file.string(), (dir / "missing").string(), (dir.path().string() + std::string("\0", 1))})
    EXPECT_EQ(list_files(env(), root, {}, std::nullopt).error(), root + ": not a directory");
}

TEST(FsReadDir, HiddenEntriesOrderAndSizes) {
  TempDir dir;
  dir.write(".env", "KEY=1");
  dir.write(".github/workflows/ci.yml", "");
  dir.write(".git/HEAD", "");
  dir.write(".DS_Store", "");
  dir.write("target/x", "");
  dir.write("node_modules/y", "");
  dir.write("Zeta/z", "");
  dir.write("alpha.txt", "12345");
  dir.write("beta", "");
  dir.write("Gamma", "");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  auto r = read_dir(env(), dir.path().string());
  ASSERT_TRUE(r.ok()) << r.error();
  // Folders come first, then files, each group in case-insensitive order. .github and .env are
  // kept while .git, .DS_Store, target and node_modules are dropped, so the skipping is by
  // particular names and not by every name that begins with a dot.
  EXPECT_EQ(entry_names(*r), (std::vector<std::string>{".github", "Zeta", ".env", "alpha.txt",
                                                       "beta", "dangling", "Gamma"}));
  // Entry 3 is alpha.txt; to_json writes the camel-case isDir key and the size as the file's five
  // bytes.
  EXPECT_EQ(to_compact(to_json(*r)[3]), R"({"name":"alpha.txt","path":")" +
                                            (dir / "alpha.txt").string() +
                                            R"(","isDir":false,"size":5})");
  // A dangling link is reported from its own metadata.
  EXPECT_FALSE((*r)[5].is_dir);

  // System failures carry the path, the system's message and the errno in the "(os error N)" form
  // that text::os_error makes: 2 for a missing folder, 20 for a file given as a folder.
  EXPECT_EQ(read_dir(env(), (dir / "missing").string()).error(),
            (dir / "missing").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(read_dir(env(), (dir / "alpha.txt").string()).error(),
            (dir / "alpha.txt").string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace corvessa::fsx
