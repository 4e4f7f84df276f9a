/*
 * Exercises the one-time copy of app data from the former folder into the new one under a given
 * root. The copy is built in a hidden work sibling and keeps file contents, modes and link texts,
 * skips FIFOs, and leaves the former folder in place. Each call reports Migrated, Nothing or
 * Failed together with a log line. Roots names the three paths inside a temporary directory, so
 * each test builds a former tree, calls migrate_app_data and then inspects the result on disk.
 */
#include "lib/migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "support/temp.h"

namespace corvessa::migration {
namespace {
namespace fs = std::filesystem;

// Uses lstat so a link's own mode is read rather than its target's, and masks off the file-type
// bits, leaving the permission, setuid, setgid and sticky bits.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// former is the source, target the final folder, and work the hidden sibling the copy is assembled
// in.
struct Roots {
  testing::TempDir dir;
  fs::path former() const { return dir / "com.ulmar.rill-harbor"; }
  fs::path target() const { return dir / "dev.corvessa.app"; }
  fs::path work() const { return dir / ".dev.corvessa.app.migrating"; }
};

TEST(Migration, CopiesOnceThroughTheHiddenSiblingAndKeepsTheFormerFolder) {
  Roots r;
  r.dir.write("com.ulmar.rill-harbor/state/board.json", "{\"workspaces\":[]}");
  r.dir.write("com.ulmar.rill-harbor/secrets/groq.key", "gsk_secret", 0600);
  // A relative link into the tree and, on the next line, an absolute dangling one; the copy must
  // reproduce both as link text without following them.
  ASSERT_EQ(::symlink("state/board.json", (r.former() / "latest").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent/elsewhere", (r.former() / "dangling").c_str()), 0);

  auto first = migrate_app_data(r.dir.path());
  EXPECT_EQ(first.kind, Outcome::Kind::Migrated);
  EXPECT_EQ(first.line, "corvessa: migrated app data " + r.former().string() + " -> " +
                            r.target().string() + " (old dir kept as a backup)");
  EXPECT_EQ(testing::read_file(r.target() / "state/board.json"), "{\"workspaces\":[]}");
  EXPECT_EQ(testing::read_file(r.target() / "secrets/groq.key"), "gsk_secret");
  EXPECT_EQ(mode_of(r.target() / "secrets/groq.key"), 0600u);
  // Links stay links with the same target text, dangling or not.
  EXPECT_TRUE(fs::is_symlink(r.target() / "latest"));
  EXPECT_EQ(fs::read_symlink(r.target() / "latest"), "state/board.json");
  EXPECT_EQ(fs::read_symlink(r.target() / "dangling"), "/nonexistent/elsewhere");
  // No work sibling remains after a successful run.
  EXPECT_FALSE(fs::exists(r.work()));
  EXPECT_TRUE(fs::exists(r.former() / "state/board.json"));

  // A second start finds the folder and does nothing, even when the former one changed.
  r.dir.write("com.ulmar.rill-harbor/state/new.json", "{}");
  // The target now exists, so this run returns Nothing with an empty line and does not copy
  // new.json.
  auto second = migrate_app_data(r.dir.path());
  EXPECT_EQ(second.kind, Outcome::Kind::Nothing);
  EXPECT_TRUE(second.line.empty());
  EXPECT_FALSE(fs::exists(r.target() / "state/new.json"));
}

TEST(Migration, DoesNothingWithoutFormerFolderOrWithAnExistingTarget) {
  Roots r;
  EXPECT_EQ(migrate_app_data(r.dir.path()).kind, Outcome::Kind::Nothing);
  // Without a root there is nothing to look in, and the result is Nothing rather than Failed.
  EXPECT_EQ(migrate_app_data(std::nullopt).kind, Outcome::Kind::Nothing);
  r.dir.write("com.ulmar.rill-harbor/state/board.json", "{}");
  fs::create_directories(r.target());  // present, even empty
  // An existing target, even an empty one, blocks the copy; nothing from the former folder is
  // merged into it.
  EXPECT_EQ(migrate_app_data(r.dir.path()).kind, Outcome::Kind::Nothing);
  EXPECT_FALSE(fs::exists(r.target() / "state"));
  // A former "folder" that is a plain file is not migrated either.
  Roots f;
  f.dir.write("com.ulmar.rill-harbor", "not a folder");
  EXPECT_EQ(migrate_app_data(f.dir.path()).kind, Outcome::Kind::Nothing);
}

TEST(Migration, RemovesAStaleSiblingFirst) {
  Roots r;
  r.dir.write("com.ulmar.rill-harbor/state/board.json", "{}");
  // A leftover half copy from an interrupted run; none of its content may reach the target.
  r.dir.write(".dev.corvessa.app.migrating/state/half-copied.json", "{");
  EXPECT_EQ(migrate_app_data(r.dir.path()).kind, Outcome::Kind::Migrated);
  EXPECT_FALSE(fs::exists(r.target() / "state/half-copied.json"));
  EXPECT_TRUE(fs::exists(r.target() / "state/board.json"));
  EXPECT_FALSE(fs::exists(r.work()));
}

TEST(Migration, SkipsAFifoWithoutBlockingOnIt) {
  Roots r;
  r.dir.write("com.ulmar.rill-harbor/state/board.json", "{}");
  ASSERT_EQ(::mkfifo((r.former() / "state/pipe").c_str(), 0600), 0);
  // Nobody ever opens the other end: a copy that opened the FIFO would hang here.
  auto done = std::async(std::launch::async, [&] { return migrate_app_data(r.dir.path()); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(done.get().kind, Outcome::Kind::Migrated);
  EXPECT_TRUE(fs::exists(r.target() / "state/board.json"));
  // symlink_status checks the entry itself, so the FIFO must be absent rather than copied as some
  // other kind of file.
  EXPECT_FALSE(fs::exists(fs::symlink_status(r.target() / "state/pipe")));
}

TEST(Migration, CopiedFilesGetExactlyTheirSourceModeWhateverTheUmask) {
  Roots r;
  r.dir.write("com.ulmar.rill-harbor/secrets/tickets.json", "{}", 0600);
  r.dir.write("com.ulmar.rill-harbor/state/board.json", "{}", 0640);
  r.dir.write("com.ulmar.rill-harbor/bin/tool", "#!/bin/sh\n", 0755);
  // Directory modes are carried over too, so the secrets folder must arrive as 0700.
  fs::permissions(r.former() / "secrets", fs::perms(0700));
  // With a zero umask nothing narrows newly created modes, so any copy made wider than its source
  // would show; the old umask is restored right after.
  mode_t old = ::umask(0);  // the most permissive umask must not widen anything
  auto outcome = migrate_app_data(r.dir.path());
  ::umask(old);
  ASSERT_EQ(outcome.kind, Outcome::Kind::Migrated);
  EXPECT_EQ(mode_of(r.target() / "secrets/tickets.json"), 0600u);
  EXPECT_EQ(mode_of(r.target() / "state/board.json"), 0640u);
  EXPECT_EQ(mode_of(r.target() / "bin/tool"), 0755u);
  EXPECT_EQ(mode_of(r.target() / "secrets"), 0700u);
}

TEST(Migration, AFailedCopyRemovesTheSiblingAndNamesTheFormerIdentifier) {
  // Root ignores permission bits, so the 0000 file would be read and the copy would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads unreadable files";
  Roots r;
  r.dir.write("com.ulmar.rill-harbor/state/board.json", "{}");
  // Mode 0000 makes reading this one file fail partway through the copy.
  r.dir.write("com.ulmar.rill-harbor/state/locked.json", "{}", 0000);
  auto outcome = migrate_app_data(r.dir.path());
  EXPECT_EQ(outcome.kind, Outcome::Kind::Failed);
  EXPECT_TRUE(
      outcome.line.starts_with("corvessa: app data migration from com.ulmar.rill-harbor failed: "))
      << outcome.line;
  EXPECT_FALSE(fs::exists(r.work()));
  // Neither the sibling nor the target is left behind, so a later start finds no target and can
  // try again.
  EXPECT_FALSE(fs::exists(r.target()));
}

}  // namespace
}  // namespace corvessa::migration
