// Line counts, and the commit and diff of chosen paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include "git/git.h"
#include "git/runner.h"
#include "repo.h"

namespace corvessa::git {
namespace {
namespace fs = std::filesystem;
using corvessa::testing::git_test_env;
using corvessa::testing::read_file;
using corvessa::testing::real_git;
using corvessa::testing::Repo;
using corvessa::testing::TempDir;

// Turns each count into "path added removed", so lists compare as plain strings and failures print
// in a readable form.
std::vector<std::string> rows(const std::vector<NumStat>& list) {
  std::vector<std::string> out;
  for (const auto& e : list)
    out.push_back(e.path + " " + std::to_string(e.added) + " " + std::to_string(e.removed));
  return out;
}

using Rows = std::vector<std::string>;

// Bytes this process has read so far (files and pipes).
std::uint64_t bytes_read() {
  // rchar counts the bytes returned by this process's read calls, from files and pipes alike; the
  // function returns 0 if the field is not found.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

void make_sparse(const fs::path& p, off_t size) {
  // ftruncate sets the size without writing data, so a large sparse file costs almost nothing to
  // make and reads back as zeros.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// A repository whose untracked entries are links to a secret file, a FIFO and a device
// outside it.
struct LinkedRepo {
  Repo repo;
  TempDir outside;
  // A three-line file outside the repository: counting it through the link would give 3, not the 1
  // line a link counts as.
  fs::path secret = outside.write("secret.txt", "TOKEN=hunter2\n2\n3\n");
  fs::path fifo = outside / "fifo";
  LinkedRepo() {
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link targets are absolute, and to-zero points at a character device.
    fs::create_symlink(secret, repo.root() / "to-secret");
    fs::create_symlink(fifo, repo.root() / "to-fifo");
    fs::create_symlink("/dev/zero", repo.root() / "to-zero");
  }
};

TEST(GitNumstat, DiffAndUntrackedCounts) {
  Repo repo;
  repo.write("code.txt", "keep\nold\n");
  repo.write("kept-in-tree.txt", "x\ny\nz\n");
  repo.write("sub/tracked.txt", "t\n");
  repo.commit_all("first");
  // "keep\nold\n" becomes "keep\nn1\nn2\nn3\n", which is 3 lines added and 1 removed.
  repo.write("code.txt", "keep\nn1\nn2\nn3\n");
  // The file leaves the index but stays on disk, so it shows as 0 3 in the diff and is not counted
  // again as untracked.
  repo.git({"rm", "-q", "--cached", "kept-in-tree.txt"});
  // two.txt has no final line break yet counts 2 lines, like two-nl.txt. empty.txt counts 0, and
  // nul.bin holds a NUL so it counts 0 0.
  repo.write("two.txt", "a\nb");
  repo.write("two-nl.txt", "a\nb\n");
  repo.write("empty.txt", "");
  repo.write("nul.bin", std::string("a\nb\0c\n", 6));
  repo.write("sub/x", "1\n2\n3\n");
  // big.txt is 6 MiB of line breaks and still counts 0 0, as the expected rows show.
  repo.write("big.txt", std::string(6 << 20, '\n'));

  auto counts = numstat(git_test_env(), repo.str());
  ASSERT_TRUE(counts) << counts.error();
  auto got = rows(*counts);
  // Diff entries first (a staged removal whose file is still there is listed once), then the
  // untracked files in git's order.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "code.txt 3 1");
  EXPECT_EQ(got[1], "kept-in-tree.txt 0 3");
  // The untracked rows follow git's order, so only the part after the two diff rows is sorted
  // before the comparison.
  std::sort(got.begin() + 2, got.end());
  EXPECT_EQ(got, (Rows{"code.txt 3 1", "kept-in-tree.txt 0 3", "big.txt 0 0", "empty.txt 0 0",
                       "nul.bin 0 0", "sub/x 3 0", "two-nl.txt 2 0", "two.txt 2 0"}));

  // From a subfolder, untracked files there are named from the top.
  auto sub = numstat(git_test_env(), (repo.root() / "sub").string());
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_EQ(rows(*sub), (Rows{"code.txt 3 1", "kept-in-tree.txt 0 3", "sub/x 3 0"}));

  // to_json writes the path and both counts under the keys path, added and removed.
  EXPECT_EQ(to_compact(counts->front().to_json()), R"({"path":"code.txt","added":3,"removed":1})");
}

// Untracked files below folders with awkward names are named from the top and counted, from
// the folder itself, through a link to it, and with a git that does not report its setup.
TEST(GitNumstat, UntrackedFilesBelowAwkwardFolders) {
  Repo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  // A leading space, a backslash, a line break and parentheses: git quotes such a name in its
  // plain output.
  const std::string odd = " lead\\back\nline (null)";
  repo.write(odd + "/in.txt", "1\n2\n");
  repo.write(odd + "/deeper/x.txt", "1\n");
  repo.write("top.txt", "t\n");
  const Rows below = {odd + "/deeper/x.txt 1 0", odd + "/in.txt 2 0"};
  auto sorted = [](std::vector<NumStat> list) {
    auto got = rows(list);
    std::sort(got.begin(), got.end());
    return got;
  };

  // Called from inside the odd folder, so only the two files below it are counted and top.txt is
  // left out; the names still start from the top.
  auto counts = numstat(git_test_env(), (repo.root() / odd).string());
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(sorted(*counts), below);

  TempDir links;
  // Reached through a link outside the repository, the folder gives the same names.
  fs::create_directory_symlink(repo.root() / odd, links / "to-odd");
  auto linked = numstat(git_test_env(), (links / "to-odd").string());
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(sorted(*linked), below);

  // A git whose listing comes without the setup report: the prefix is asked for on its own.
  corvessa::testing::FakeGit quiet("unset GIT_TRACE_SETUP; exec '" + real_git() + "' \"$@\"");
  auto asked = numstat(quiet.env(), (repo.root() / odd).string());
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ(sorted(*asked), below);
}

TEST(GitNumstat, WithoutCommitsAndOutsideRepositories) {
  Repo repo;
  repo.write("a.txt", "1\n2\n");
  // With no commits, a.txt is staged with 2 lines and then grows to 3, so the staged diff's 2 0
  // and the unstaged 1 0 sum to 3 0; new.txt is untracked and counts 1 0.
  repo.git({"add", "a.txt"});
  repo.write("a.txt", "1\n2\n3\n");
  repo.write("new.txt", "n\n");
  auto counts = numstat(git_test_env(), repo.str());
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(rows(*counts), (Rows{"a.txt 3 0", "new.txt 1 0"}));

  TempDir plain;
  plain.write("f.txt", "x\n");
  // A folder outside any repository gives an empty list, not an error.
  auto none = numstat(git_test_env(), plain.path().string());
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

// The counts are git's own diff of HEAD against the work tree (in a repository without
// commits: its staged and unstaged diffs summed), then the lines of the untracked files below
// the folder (none for a binary one), whatever mix of staged and unstaged changes, renames and
// names the work tree holds.
std::vector<NumStat> expected_counts(const Repo& repo, const fs::path& folder, bool committed) {
  // quotePath=false keeps non-ASCII names unescaped. The trailing "--" makes git read HEAD as a
  // revision even when the work tree holds a file named HEAD.
  auto diff = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "core.quotePath=false", "diff", "--numstat"});
    args.push_back("--");
    return repo.git(args);
  };
  std::vector<NumStat> list;
  if (committed) {
    // parse_numstat appends to list, so in the case without commits both diffs feed the same list.
    parse_numstat(diff({"HEAD"}), list);
  } else {
    parse_numstat(diff({"--cached"}), list);
    parse_numstat(diff({}), list);
  }
  std::vector<std::string> named;
  for (const auto& e : list) named.push_back(e.path);
  // Run from the folder, so only untracked files below it are listed; --full-name names them from
  // the top and -z ends each name with a NUL, so odd names need no unquoting.
  std::string others = corvessa::testing::run_real_git(
      folder, {"ls-files", "--others", "--exclude-standard", "--full-name", "-z"});
  // Walks the NUL-ended records; taking the min keeps remove_prefix in range if the last record
  // has no NUL after it.
  for (std::string_view rest = others; !rest.empty();) {
    std::string path(rest.substr(0, rest.find('\0')));
    rest.remove_prefix(std::min(rest.size(), path.size() + 1));
    // A path that the diff already names is not counted again.
    if (std::find(named.begin(), named.end(), path) != named.end()) continue;
    std::string data = read_file(repo.root() / path);
    // Lines are the line breaks plus one for an unfinished last line, so "a\nb" gives 1 + 1 = 2;
    // any NUL makes the file binary, with 0.
    auto lines = static_cast<std::uint64_t>(std::count(data.begin(), data.end(), '\n'));
    if (!data.empty() && data.back() != '\n') ++lines;
    if (data.find('\0') != std::string::npos) lines = 0;
    list.push_back(NumStat{path, lines, 0});
  }
  return list;
}

TEST(GitNumstat, MatchesTheDiffOfHeadAgainstTheWorkTree) {
  struct Case {
    const char* name;
    std::function<void(const Repo&)> change;
    // cwd is a folder below the top, and commit false leaves the repository without a first
    // commit.
    const char* cwd = "";  // below the top
    bool commit = true;
  };
  const std::string lines50 = [] {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  }();
  const std::vector<Case> cases = {
      {"unstaged edit", [&](const Repo& r) { r.write("a.txt", "1\nX\n3\n4\n"); }},
      {"staged edit beside an unstaged one",
       [&](const Repo& r) {
         r.write("a.txt", "1\nX\n3\n4\n");
         r.git({"add", "a.txt"});
         r.write("sub/c.txt", "c\nd\n");
       }},
      {"staged and then edited further",
       [&](const Repo& r) {
         r.write("a.txt", "1\nX\n3\n4\n");
         r.git({"add", "a.txt"});
         r.write("a.txt", "0\n1\nX\n");
         r.write("b.txt", "b2\n");
       }},
      {"staged and reverted in the work tree",
       [&](const Repo& r) {
         r.write("a.txt", "1\nX\n3\n4\n");
         r.git({"add", "a.txt"});
         r.write("a.txt", "1\n2\n3\n");
         r.write("b.txt", "b2\n");
       }},
      {"added then edited",
       [&](const Repo& r) {
         r.write("n.txt", "n\n");
         r.git({"add", "n.txt"});
         r.write("n.txt", "n\nm\no\n");
         r.write("b.txt", "b2\n");
       }},
      {"added then deleted",
       [&](const Repo& r) {
         r.write("n.txt", "n\n");
         r.git({"add", "n.txt"});
         fs::remove(r.root() / "n.txt");
         r.write("b.txt", "b2\n");
       }},
      {"staged delete",
       [&](const Repo& r) {
         r.git({"rm", "-q", "b.txt"});
         r.write("a.txt", "1\n");
       }},
      {"removed from the index only",
       [&](const Repo& r) {
         r.git({"rm", "-q", "--cached", "b.txt"});
         r.write("a.txt", "1\n");
       }},
      {"deleted in the work tree, a copy staged",
       [&](const Repo& r) {
         fs::remove(r.root() / "big.txt");
         r.write("copy.txt", lines50);
         r.git({"add", "copy.txt"});
       }},
      {"intent to add beside a staged edit",
       [&](const Repo& r) {
         r.write("i.txt", "i\nj\n");
         r.git({"add", "-N", "i.txt"});
         r.write("a.txt", "1\nX\n3\n4\n");
         r.git({"add", "a.txt"});
       }},
      {"git mv",
       [&](const Repo& r) {
         r.git({"mv", "big.txt", "moved.txt"});
       }},
      {"git mv then edited",
       [&](const Repo& r) {
         r.git({"mv", "big.txt", "moved.txt"});
         r.write("moved.txt", lines50 + "more\n");
         r.write("a.txt", "1\n");
       }},
      {"binary files",
       [&](const Repo& r) {
         r.write("bin.dat", std::string("x\0y\n", 4));
         r.write("a.bin", std::string("\0\0", 2));
         r.git({"add", "a.bin"});
         r.write("a.txt", "1\n");
         r.git({"add", "a.txt"});
       }},
      {"without commits",
       [&](const Repo& r) {
         r.git({"add", "a.txt", "b.txt"});
         r.write("a.txt", "1\n");
       },
       "", false},
      {"touched and rewritten unchanged, beside an edit",
       [&](const Repo& r) {
         r.write("b.txt", "b\n");
         fs::last_write_time(r.root() / "big.txt",
                             fs::last_write_time(r.root() / "big.txt") + std::chrono::seconds(5));
         r.write("a.txt", "1\n");
       }},
      {"mode changed only",
       [&](const Repo& r) {
         fs::permissions(r.root() / "b.txt", fs::perms::owner_exec, fs::perm_options::add);
         r.write("a.txt", "1\n");
       }},
      {"a file named HEAD beside an edit",
       [&](const Repo& r) {
         r.write("HEAD", "h\n");
         r.write("a.txt", "1\n");
       }},
      {"from a subfolder",
       [&](const Repo& r) {
         r.write("sub/c.txt", "c\nd\n");
         r.git({"add", "sub/c.txt"});
         r.write("a.txt", "1\n");
         r.write("sub/new.txt", "1\n2\n");
       },
       "sub"},
      {"names with spaces and beyond ASCII",
       [&](const Repo& r) {
         r.write("dir one/\xc3\xa9 \xc3\xbc.txt", "e\nu\n");
         r.git({"add", "-A", "dir one"});
         r.write("na\xc3\xafve file.txt", "n\n");
         r.write("dir one/fresh \xe2\x9c\x93.txt", "f\n");
       },
       "dir one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Repo repo;
    repo.write("a.txt", "1\n2\n3\n");
    repo.write("b.txt", "b\n");
    repo.write("sub/c.txt", "c\n");
    repo.write("big.txt", lines50);
    repo.write("bin.dat", std::string("\0\1", 2));
    repo.write("dir one/\xc3\xa9 \xc3\xbc.txt", "e\n");
    repo.write("na\xc3\xafve file.txt", "m\n");
    // fresh.txt is written after the optional commit, so every case also has an untracked file to
    // count.
    if (c.commit) repo.commit_all("first");
    repo.write("fresh.txt", "f\ng\n");
    c.change(repo);
    const fs::path folder = repo.root() / c.cwd;
    auto counts = numstat(git_test_env(), folder.string());
    ASSERT_TRUE(counts) << counts.error();
    // Rows are compared in order, so the diff rows must come before the untracked ones, as in the
    // expected list.
    EXPECT_EQ(rows(*counts), rows(expected_counts(repo, folder, c.commit)));
  }
}

// Untracked links count as git shows them (their target text), whatever they point at: a FIFO
// must not hang the command and a file outside the repository is never read.
TEST(GitNumstat, UntrackedLinksAreNeverFollowed) {
  LinkedRepo linked;
  const Repo& repo = linked.repo;
  auto t0 = std::chrono::steady_clock::now();
  auto counts = numstat(git_test_env(), repo.str());
  // Opening a FIFO for reading would block with no writer, so the 20-second bound catches a link
  // that was followed.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  ASSERT_TRUE(counts) << counts.error();
  auto got = rows(*counts);
  std::sort(got.begin(), got.end());
  // Each link counts as 1 line, its target path, as git stores a link; following to-secret would
  // give 3.
  EXPECT_EQ(got, (Rows{"to-fifo 1 0", "to-secret 1 0", "to-zero 1 0"}));
  // The same counts as git's own for those links once they are staged.
  repo.git({"add", "-A"});
  // git's own staged numstat of the same links gives 1 0 for each, matching the counts above.
  EXPECT_EQ(repo.git({"diff", "--cached", "--numstat"}),
            "1\t0\tto-fifo\n1\t0\tto-secret\n1\t0\tto-zero\n");
}

TEST(GitCommitPaths, CommitsOnlyTheChosenPaths) {
  Repo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.write("doomed.txt", "d\n");
  repo.commit_all("first");
  repo.write("a.txt", "a2\n");
  repo.write("b.txt", "b2\n");
  repo.git({"add", "b.txt"});
  fs::remove(repo.root() / "doomed.txt");
  repo.write("fresh.txt", "f\n");

  auto done =
      commit_paths(git_test_env(), repo.str(), {"a.txt", "doomed.txt", "fresh.txt"}, "  pick  ");
  ASSERT_TRUE(done) << done.error();
  EXPECT_NE(done->find("3 files changed"), std::string::npos) << *done;
  // The subject keeps its leading spaces and loses its trailing ones.
  EXPECT_EQ(repo.git({"show", "--name-status", "--format=%s", "HEAD"}),
            "  pick\n\nM\ta.txt\nD\tdoomed.txt\nA\tfresh.txt\n");
  // b.txt is still staged and uncommitted, so the commit took only the chosen paths and not the
  // rest of the index.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  b.txt\n");
}

TEST(GitCommitPaths, ChecksComeBeforeAnyChange) {
  TempDir plain;
  // The repository check comes first, even with an empty path list.
  EXPECT_NE(commit_paths(git_test_env(), plain.path().string(), {}, "m")
                .error()
                .find("not a git repository"),
            std::string::npos);
  Repo repo;
  repo.write("a.txt", "a\n");
  EXPECT_EQ(commit_paths(git_test_env(), repo.str(), {}, "m").error(), "no files selected");
  // A path of white space alone is invalid, even next to a good one.
  EXPECT_EQ(commit_paths(git_test_env(), repo.str(), {"a.txt", " "}, "m").error(), "invalid path");
  EXPECT_EQ(commit_paths(git_test_env(), repo.str(), {"a.txt"}, "  ").error(),
            "empty commit message");
  // After these refusals a.txt is still untracked, so nothing was staged before the checks failed.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? a.txt\n");
  // A path that matches nothing fails with git's own message.
  EXPECT_NE(commit_paths(git_test_env(), repo.str(), {"nope.txt"}, "m")
                .error()
                .find("did not match any files"),
            std::string::npos);
}

// The top folder's name is taken as it stands: white space at either end of it, or a line
// break at its end, is part of the name and not git's.
TEST(GitCommitPaths, TopFolderNamesWithWhiteSpaceAtTheEnds) {
  for (const char* name : {" lead", "trail ", "tab\t", "break\n", " both\t\n"}) {
    Repo repo(name);
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.write("a.txt", "a2\n");
    repo.write("sub/fresh.txt", "f\n");
    const std::string sub = (repo.root() / "sub").string();

    // top_level has to return the root byte for byte, so only git's single line break at the end
    // of its answer may be removed.
    auto top = top_level(git_test_env(), repo.root() / "sub");
    ASSERT_TRUE(top) << top.error();
    EXPECT_EQ(*top, repo.root()) << "[" << name << "]";
    // Run from sub with paths named from the top, covering a tracked edit and an untracked file.
    auto diffed = diff_paths(git_test_env(), sub, {"a.txt", "sub/fresh.txt"});
    ASSERT_TRUE(diffed) << diffed.error();
    EXPECT_NE(diffed->find("+a2\n"), std::string::npos) << *diffed;
    EXPECT_NE(diffed->find("+++ b/sub/fresh.txt\n+f\n"), std::string::npos) << *diffed;
    auto done = commit_paths(git_test_env(), sub, {"a.txt", "sub/fresh.txt"}, "pick");
    ASSERT_TRUE(done) << "[" << name << "] " << done.error();
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "") << "[" << name << "]";
  }
}

// A chosen path is matched literally: a file named "*.txt" is not a pattern for the others.
TEST(GitCommitPaths, PathsAreLiteral) {
  Repo repo;
  for (const char* name : {"*.txt", "a.txt", "b.txt"}) repo.write(name, "1\n");
  repo.commit_all("first");
  for (const char* name : {"*.txt", "a.txt", "b.txt"}) repo.write(name, "2\n");
  repo.write("c.txt", "new\n");

  // The literal "*.txt" matches only the file of that name, so a.txt appears nowhere in the diff.
  auto diffed = diff_paths(git_test_env(), repo.str(), {"*.txt"});
  ASSERT_TRUE(diffed) << diffed.error();
  EXPECT_NE(diffed->find("diff --git a/*.txt b/*.txt"), std::string::npos) << *diffed;
  EXPECT_EQ(diffed->find("a.txt"), std::string::npos) << *diffed;

  ASSERT_TRUE(commit_paths(git_test_env(), repo.str(), {"*.txt"}, "star"));
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "*.txt\n");
  // a.txt and b.txt are still modified and c.txt still untracked, so the commit took the star file
  // alone.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n M b.txt\n?? c.txt\n");
}

TEST(GitDiffPaths, TrackedUntrackedAndBinary) {
  Repo repo;
  repo.write("a.txt", "one\n");
  repo.write("same.txt", "s\n");
  repo.commit_all("first");
  repo.write("a.txt", "two\n");
  // For an untracked file, "x\r\ny" shows as +x and +y: the carriage return is not kept and the
  // last line gets a line break.
  repo.write("b.txt", "x\r\ny");
  repo.write("empty.txt", "");
  // The bytes include NULs, so the file is shown as a new binary file.
  repo.write("img.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

  const std::string tracked = repo.git({"diff", "HEAD", "--", "a.txt"});
  // a.txt gets git's own diff and b.txt with ./b.txt gives one section. The unchanged same.txt and
  // missing.txt add nothing, and empty.txt gives a header with no lines.
  auto text =
      diff_paths(git_test_env(), repo.str(),
                 {"a.txt", "b.txt", "./b.txt", "same.txt", "img.png", "empty.txt", "missing.txt"});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, tracked +
                       "\ndiff --git a/b.txt b/b.txt\nnew file\n+++ b/b.txt\n+x\n+y\n"
                       "\nnew binary file img.png\n"
                       "\ndiff --git a/empty.txt b/empty.txt\nnew file\n+++ b/empty.txt\n");

  // From a subfolder the paths still name files from the top.
  fs::create_directories(repo.root() / "sub");
  // From sub, "b.txt" still names the file at the top.
  EXPECT_EQ(*diff_paths(git_test_env(), (repo.root() / "sub").string(), {"b.txt"}),
            "\ndiff --git a/b.txt b/b.txt\nnew file\n+++ b/b.txt\n+x\n+y\n");

  EXPECT_EQ(diff_paths(git_test_env(), repo.str(), {}).error(), "no files selected");
  // A path of a tab alone is invalid.
  EXPECT_EQ(diff_paths(git_test_env(), repo.str(), {"a.txt", "\t"}).error(), "invalid path");
  TempDir plain;
  EXPECT_NE(
      diff_paths(git_test_env(), plain.path().string(), {}).error().find("not a git repository"),
      std::string::npos);
}

TEST(GitDiffPaths, WithoutCommits) {
  Repo repo;
  repo.write("staged.txt", "s\n");
  repo.git({"add", "staged.txt"});
  repo.write("loose.txt", "l\n");
  auto text = diff_paths(git_test_env(), repo.str(), {"staged.txt", "loose.txt"});
  ASSERT_TRUE(text) << text.error();
  // The staged file gets git's cached diff, since there is no HEAD to diff against; the loose file
  // gets a new-file section.
  EXPECT_EQ(*text, repo.git({"diff", "--cached", "--", "staged.txt"}) +
                       "\ndiff --git a/loose.txt b/loose.txt\nnew file\n+++ b/loose.txt\n+l\n");
}

TEST(GitDiffPaths, CutAtTheCap) {
  Repo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  std::string many;
  // 100000 lines make far more than the cap, so the text stops at 20480 bytes and after.txt never
  // appears.
  for (int i = 0; i < 100000; ++i) many += "l\n";
  repo.write("long.txt", many);
  repo.write("after.txt", "after\n");
  const std::string marker = "\n... (diff truncated)\n";
  auto text = diff_paths(git_test_env(), repo.str(), {"long.txt", "after.txt"});
  ASSERT_TRUE(text) << text.error();
  std::string lines;
  for (int i = 0; i < 7000; ++i) lines += "+l\n";
  const std::string long_header = "\ndiff --git a/long.txt b/long.txt\nnew file\n+++ b/long.txt\n";
  // The 7000 built lines are 21000 bytes, enough to cover the 20480-byte cut.
  EXPECT_EQ(*text, (long_header + lines).substr(0, 20480) + marker);

  // A cut inside a multi-byte character moves back to its start: the euro sign takes bytes
  // 20,479 to 20,481.
  const std::string header = "\ndiff --git a/u.txt b/u.txt\nnew file\n+++ b/u.txt\n";
  // Sized so that the header and content together take 20479 bytes; the file drops the "+", which
  // the diff adds back.
  std::string content = "+" + std::string(20479 - header.size() - 1, 'x');
  ASSERT_EQ((header + content).size(), 20479u);
  repo.write("u.txt", content.substr(1) + "\xe2\x82\xac\n");
  auto moved = diff_paths(git_test_env(), repo.str(), {"u.txt"});
  ASSERT_TRUE(moved);
  // Keeping 20480 bytes would end on the euro sign's first byte, so the cut falls back to 20479,
  // just before it.
  EXPECT_EQ(*moved, header + content + marker);
}

// Untracked links are shown as links; a FIFO, a device or a file outside the repository is
// never opened through them.
TEST(GitDiffPaths, UntrackedLinksAreNeverFollowed) {
  LinkedRepo linked;
  const Repo& repo = linked.repo;
  auto t0 = std::chrono::steady_clock::now();
  auto text = diff_paths(git_test_env(), repo.str(), {"to-secret", "to-fifo", "to-zero"});
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  ASSERT_TRUE(text) << text.error();
  // The outside file's content never appears in the text.
  EXPECT_EQ(text->find("hunter2"), std::string::npos) << *text;
  // Each link becomes a new-file section whose one line is its target path.
  EXPECT_EQ(*text, "\ndiff --git a/to-secret b/to-secret\nnew file\n+++ b/to-secret\n+" +
                       linked.secret.string() + "\n" +
                       "\ndiff --git a/to-fifo b/to-fifo\nnew file\n+++ b/to-fifo\n+" +
                       linked.fifo.string() + "\n" +
                       "\ndiff --git a/to-zero b/to-zero\nnew file\n+++ b/to-zero\n+/dev/zero\n");
}

// A huge untracked file is read no further than the limit, by either command.
TEST(GitDiffPaths, UntrackedFilesAreReadOnlyUpToTheLimit) {
  Repo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  // 256 MiB, which is far beyond what either command may read.
  make_sparse(repo.root() / "huge.bin", off_t{256} << 20);
  std::uint64_t before = bytes_read();
  auto text = diff_paths(git_test_env(), repo.str(), {"huge.bin"});
  auto counts = numstat(git_test_env(), repo.str());
  std::uint64_t read = bytes_read() - before;
  ASSERT_TRUE(text) << text.error();
  // The huge file is shown as binary and counts 0 0.
  EXPECT_EQ(*text, "\nnew binary file huge.bin\n");
  ASSERT_TRUE(counts);
  EXPECT_EQ(rows(*counts), (Rows{"huge.bin 0 0"}));
  // Both commands together, pipes included, read under 16 MiB of the 256 MiB file.
  EXPECT_LT(read, std::uint64_t{16} << 20);
}

}  // namespace
}  // namespace corvessa::git
