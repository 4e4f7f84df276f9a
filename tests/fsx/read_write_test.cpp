/*
 * Tests read_text, write_file, write_bytes and exists from fsx against temporary folders, with
 * FIFOs, devices, links, NUL bytes and a write cut short by a file-size limit. read_text keeps at
 * most kReadLimit bytes and decodes them lossily. write_file replaces its target in one step,
 * follows links and keeps the file's mode. write_bytes takes its target path from a
 * percent-encoded header. Helpers read a folder's sorted names and a path's permission bits, so
 * tests can check that no stray file is left behind and that modes survive.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "common/text.h"
#include "fsx/fsx.h"
#include "support/temp.h"

namespace corvessa::fsx {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvessa::testing::read_file;
using corvessa::testing::TempDir;

// The environment of the tests whose paths name no "~" (no home folder).
const Environment& env() {
  // A function-local static, built once and shared by every test here whose paths use no "~".
  static const Environment e = corvessa::testing::test_environment(std::nullopt);
  return e;
}

// Built with an explicit length of 1, because a "\0" literal alone would make an empty string.
const std::string kNul("\0", 1);

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Sorted so that comparisons do not depend on the order directory_iterator returns.
  std::sort(out.begin(), out.end());
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st;
  ::stat(p.c_str(), &st);
  // Keeps the permission, setuid, setgid and sticky bits. The stat result is not checked, so the
  // path must exist.
  return st.st_mode & 07777;
}

TEST(FsReadText, ReadsTheFirstTwoMebibytesAsText) {
  TempDir dir;
  // A 3 MiB file: only kReadLimit bytes come back, and the 'z' at index kReadLimit - 1 shows that
  // the last byte kept is the file's own.
  std::string big(3u << 20, 'a');
  big[kReadLimit - 1] = 'z';
  auto f = dir.write("big.txt", big);
  auto r = read_text(env(), f.string());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), kReadLimit);
  EXPECT_EQ(r->back(), 'z');

  // The invalid byte becomes the three bytes of U+FFFD, as utf8::lossy gives.
  EXPECT_EQ(*read_text(env(), dir.write("ff.txt",
                                 "a\xFF"
                                 "b")
                           .string()),
            "a\xEF\xBF\xBD"
            "b");
  // A character cut by the limit becomes one replacement character.
  std::string cut(kReadLimit - 1, 'a');
  cut += "\xC3\xA9";
  // kReadLimit - 1 'a's come before a two-byte é, so the limit keeps only the é's first byte,
  // which decodes to one replacement character.
  EXPECT_EQ(read_text(env(), dir.write("cut.txt", cut).string())->substr(kReadLimit - 1), "\xEF\xBF\xBD");

  EXPECT_EQ(read_text(env(), (dir / "missing").string()).error(),
            (dir / "missing").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(read_text(env(), dir.path().string()).error(),
            dir.path().string() + ": Is a directory (os error 21)");
}

TEST(FsReadText, AFifoIsRefusedWithoutBlocking) {
  TempDir dir;
  auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read runs on another thread so that a blocking open shows up as a timeout. If it does
  // block, opening the write end without waiting lets the blocked open return, so the thread and
  // the test can finish.
  auto pending = std::async(std::launch::async, [&] { return read_text(env(), fifo.string()); });
  if (pending.wait_for(5s) != std::future_status::ready) {
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "reading a FIFO blocked";
  }
  EXPECT_EQ(pending.get().error(), fifo.string() + ": not a regular file");
  // A character device is refused in the same way, so read_text wants a regular file and not just
  // anything readable.
  EXPECT_EQ(read_text(env(), "/dev/zero").error(), "/dev/zero: not a regular file");
  // Writing does not replace it either.
  EXPECT_EQ(write_file(env(), fifo.string(), "x").error(), fifo.string() + ": not a regular file");
  struct stat st;
  // lstat shows the FIFO still in place, so the refused write did not replace it with a file.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FsWrite, CreatesFoldersUnderTheHomeFolder) {
  TempDir home;
  const Environment in = corvessa::testing::test_environment(home.path());
  // "~" expands to the home given to test_environment, and the missing folders on the way are
  // created.
  ASSERT_TRUE(write_file(in, "~/new/deep/file.txt", "hello"));
  EXPECT_EQ(read_file(home / "new/deep/file.txt"), "hello");
  // The umask can only be read by setting it, so it is set to 022 and then put back at once.
  mode_t mask = ::umask(022);
  ::umask(mask);
  // New folders get 0777 and new files 0666, less the umask: with a umask of 022 that is 0755 and
  // 0644.
  EXPECT_EQ(mode_of(home / "new/deep"), 0777u & ~mask);
  EXPECT_EQ(mode_of(home / "new/deep/file.txt"), 0666u & ~mask);

  home.write("blocker", "a file");
  // With a file where a folder is needed, the error names the first part of the path that cannot
  // be made as a folder.
  EXPECT_EQ(write_file(in, "~/blocker/sub/x.txt", "x").error(),
            (home / "blocker/sub").string() + ": Not a directory (os error 20)");
  // An empty path fails with ENOENT, and the name before the colon is empty.
  EXPECT_EQ(write_file(env(), "", "x").error(), ": No such file or directory (os error 2)");
}

TEST(FsWrite, ReplacesInOneStepKeepingModeAndLinks) {
  TempDir dir;
  // The original is made with mode 0750, so the check after the write shows that replacing the
  // file kept its mode.
  auto target = dir.write("real.sh", "old", 0750);
  fs::create_symlink("real.sh", dir / "link.sh");
  ASSERT_TRUE(write_file(env(), (dir / "link.sh").string(), "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.sh"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0750u);
  // A dangling link is written through too: its target comes into being.
  fs::create_symlink("later.txt", dir / "dangling");
  ASSERT_TRUE(write_file(env(), (dir / "dangling").string(), "born"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(read_file(dir / "later.txt"), "born");
  // Only the links and their two targets remain, so no temporary file is left beside them.
  EXPECT_EQ(folder_names(dir.path()),
            (std::vector<std::string>{"dangling", "later.txt", "link.sh", "real.sh"}));
}

TEST(FsWrite, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  TempDir dir;
  auto target = dir.write("keep.txt", "precious old content");
  // The file size limit stops the write part-way with EFBIG; root is not exempt from it.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // 1 MiB against a 4096-byte limit, so the write has to stop part-way.
    auto s = write_file(env(), target.string(), std::string(1u << 20, 'n'));
    bool ok = !s.ok() && s.error() == target.string() + ": File too large (os error 27)";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG";
  // The parent finds the old content whole and no partial file beside it.
  EXPECT_EQ(read_file(target), "precious old content");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"keep.txt"}));
}

TEST(FsWriteBytes, HeaderAndBody) {
  TempDir dir;
  const std::string d = dir.path().string();
  const std::string enc = text::percent_encode(d);
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> body;
    std::string written;  // the file expected below the folder, or the error
    bool ok;
  };
  // Headers are percent-decoded, lower-case hex included. Bad escapes such as "%zz" and a trailing
  // "%4" stay as they are, and a decoded %FF that is not UTF-8 becomes a replacement character in
  // the name. A header holding raw non-ASCII bytes or a line break counts as missing, and a
  // missing header is reported before a missing body.
  const std::vector<Case> cases = {
      {enc + "%2Fa%20b.pdf", "%PDF", "a b.pdf", true},
      {enc + "%2f%c3%a9.bin", "e", "\xC3\xA9.bin", true},
      {enc + "%2F100%zz.txt", "z", "100%zz.txt", true},
      {enc + "%2Fend%4", "4", "end%4", true},
      {enc + "%2Fbad%FF.bin", "f", "bad\xEF\xBF\xBD.bin", true},
      {enc + "%2Fx.bin", std::nullopt, "expected a raw byte body", false},
      {std::nullopt, "bytes", "missing x-path header", false},
      {std::nullopt, std::nullopt, "missing x-path header", false},
      {d + "/\xC3\xA9.bin", "raw", "missing x-path header", false},
      {d + "/line\nbreak", "raw", "missing x-path header", false},
  };
  for (const auto& c : cases) {
    auto s = write_bytes(env(), c.body, c.header);
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_EQ(read_file(dir / c.written), *c.body) << c.written;
    } else {
      EXPECT_EQ(s.error(), c.written) << c.header.value_or("(none)");
    }
  }
  // A tab is printable for a header; the path then holds it.
  ASSERT_TRUE(write_bytes(env(), std::string("t"), d + "/tab\there"));
  EXPECT_EQ(read_file(dir / "tab\there"), "t");
}

TEST(FsExists, FollowsLinks) {
  TempDir dir;
  auto f = dir.write("f", "");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_symlink(f, dir / "good");
  // exists follows links, so the good link is true and the dangling one false. A NUL gives false
  // rather than an error.
  EXPECT_TRUE(exists(env(), f.string()));
  EXPECT_TRUE(exists(env(), (dir / "good").string()));
  EXPECT_FALSE(exists(env(), (dir / "dangling").string()));
  EXPECT_FALSE(exists(env(), (dir / "missing").string()));
  EXPECT_FALSE(exists(env(), f.string() + kNul));
}

TEST(FsPaths, ANulByteIsRefusedEverywhere) {
  TempDir dir;
  auto f = dir.write("f", "secret");
  // The part before the NUL names a real file; nothing may reach it.
  const std::string p = f.string() + kNul + ".md";
  const std::string refused = p + ": file name contained an unexpected NUL byte";
  // Each operation refuses with the same message, and the bytes before the NUL are not used as a
  // path.
  EXPECT_EQ(read_text(env(), p).error(), refused);
  EXPECT_EQ(read_dir(env(), dir.path().string() + kNul).error(),
            dir.path().string() + kNul + ": file name contained an unexpected NUL byte");
  EXPECT_EQ(write_file(env(), p, "x").error(), refused);
  // %00 decodes to a NUL inside write_bytes, which gives the same path p and the same refusal.
  EXPECT_EQ(write_bytes(env(), std::string("x"), text::percent_encode(f.string()) + "%00.md").error(),
            refused);
  EXPECT_FALSE(exists(env(), p));
  // The file keeps its content and no new file appears, so nothing was written through the
  // shortened name.
  EXPECT_EQ(read_file(f), "secret");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"f"}));
}

}  // namespace
}  // namespace corvessa::fsx
