/*
 * Tests file helpers that turn away anything but the file kinds they expect. read_regular reads
 * one regular file up to a byte limit. write_atomic replaces a file through a temporary sibling
 * and keeps its mode. write_private writes owner-only files. read_below_nofollow reads a relative
 * path under a root without following links, returning a link's target text instead.
 */
#include "common/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "support/temp.h"

namespace corvessa::fileio {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::read_file;
using corvessa::testing::TempDir;

// Keeps only the permission and special bits. The stat result is not checked, so callers pass
// paths that exist.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(FileIo, ReadsOnlyRegularFilesWithoutBlocking) {
  TempDir dir;
  auto f = dir.write("a.txt", "hello world");
  EXPECT_EQ(*read_regular(f).value, "hello world");
  // The second argument caps the bytes read, so 5 of the 11 bytes gives hello.
  EXPECT_EQ(*read_regular(f, 5).value, "hello");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto t0 = std::chrono::steady_clock::now();
  // A FIFO is refused without waiting for a writer, and the timing check would catch an open that
  // blocks.
  auto fifo = read_regular(dir / "fifo");
  EXPECT_FALSE(fifo.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  // The endless character device is refused as well.
  EXPECT_FALSE(read_regular("/dev/zero").ok());
  EXPECT_TRUE(read_regular(dir / "missing").error.not_found());
  // Error text is the system message followed by the errno in parentheses.
  EXPECT_EQ(read_regular(dir.path()).error.message, "Is a directory (os error 21)");
}

TEST(FileIo, AtomicWriteKeepsModeAndWritesThroughLinks) {
  TempDir dir;
  auto target = dir.write("real.sh", "old", 0750);
  fs::create_symlink("real.sh", dir / "link.sh");
  // Writing through the link replaces the target, not the link, and the target keeps its 0750
  // mode.
  ASSERT_TRUE(write_atomic(dir / "link.sh", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.sh"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0750u);

  WriteOptions parents;
  parents.create_parents = true;
  ASSERT_TRUE(write_atomic(dir / "x/y/z.txt", "deep", parents));
  EXPECT_EQ(read_file(dir / "x/y/z.txt"), "deep");
  // Nothing but the targets is left in the folders.
  std::size_t entries = 0;
  for (auto& e : fs::directory_iterator(dir.path()))
    entries += e.path().filename().string().starts_with(".") ? 100 : 1;
  EXPECT_EQ(entries, 3u);
}

TEST(FileIo, FailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  auto target = dir.write("keep.txt", "precious");
  ::chmod(dir.path().c_str(), 0555);  // the temporary sibling cannot be created
  // Root ignores folder permissions, so the refusal is checked only for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(write_atomic(target, "replacement"));
    EXPECT_EQ(read_file(target), "precious");
  }
  ::chmod(dir.path().c_str(), 0755);
  // A target that is a folder is refused without touching it.
  fs::create_directories(dir / "folder");
  EXPECT_EQ(write_atomic(dir / "folder", "x").error(), "Is a directory (os error 21)");
  // Nor is a FIFO replaced (or waited on).
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The FIFO target is refused without waiting on it, and lstat shows it is still a FIFO
  // afterwards.
  EXPECT_EQ(write_atomic(dir / "fifo", "x").error(), "not a regular file");
  struct stat st;
  ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FileIo, PrivateFilesAreOwnerOnlyWhateverTheUmask) {
  TempDir dir;
  // Under umask 0 and 077 alike the file ends up 0600, so the result does not depend on the mask.
  for (mode_t mask : {0000, 0077}) {
    mode_t old = ::umask(mask);
    auto p = dir / ("secret-" + std::to_string(mask));
    ASSERT_TRUE(write_private(p, "k"));
    EXPECT_EQ(mode_of(p), 0600u);
    ::umask(old);
  }
}

TEST(FileIo, ReadsBelowAFolderWithoutFollowingLinks) {
  TempDir dir;
  dir.write("repo/sub/a.txt", "hello world");
  dir.write("outside/secret.txt", "secret");
  const fs::path root = dir / "repo";
  fs::create_symlink(dir / "outside/secret.txt", root / "link");
  fs::create_symlink(dir / "outside", root / "linked-dir");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

  // Dot components inside the relative path are accepted.
  auto a = read_below_nofollow(root, "sub/./a.txt", 100);
  ASSERT_TRUE(a.ok());
  EXPECT_FALSE(a.value->is_link);
  EXPECT_EQ(a.value->data, "hello world");
  EXPECT_FALSE(a.value->over_limit);

  // At most the limit is read; a larger file may be left unread altogether.
  auto cut = read_below_nofollow(root, "sub/a.txt", 5);
  EXPECT_EQ(cut.value->data, "hello");
  EXPECT_TRUE(cut.value->over_limit);
  // With the last argument false, a file over the limit is not read at all. A file of exactly 11
  // bytes with a limit of 11 is not over it.
  auto skipped = read_below_nofollow(root, "sub/a.txt", 5, false);
  EXPECT_EQ(skipped.value->data, "");
  EXPECT_TRUE(skipped.value->over_limit);
  EXPECT_FALSE(read_below_nofollow(root, "sub/a.txt", 11).value->over_limit);

  // A link is its target text.
  auto link = read_below_nofollow(root, "link", 100);
  ASSERT_TRUE(link.ok());
  EXPECT_TRUE(link.value->is_link);
  EXPECT_EQ(link.value->data, (dir / "outside/secret.txt").string());

  // A link in a folder component, a FIFO, a folder, escapes: refused without blocking.
  int via_link = read_below_nofollow(root, "linked-dir/secret.txt", 100).error.errnum;
  EXPECT_TRUE(via_link == ELOOP || via_link == ENOTDIR) << via_link;
  EXPECT_EQ(read_below_nofollow(root, "fifo", 100).error.errnum, EINVAL);
  EXPECT_EQ(read_below_nofollow(root, "sub", 100).error.errnum, EISDIR);
  EXPECT_EQ(read_below_nofollow(root, "../outside/secret.txt", 100).error.errnum, EINVAL);
  EXPECT_EQ(read_below_nofollow(root, "/etc/passwd", 100).error.errnum, EINVAL);
  EXPECT_TRUE(read_below_nofollow(root, "missing", 100).error.not_found());
  EXPECT_FALSE(read_below_nofollow(root, "", 100).ok());
}

}  // namespace
}  // namespace corvessa::fileio
