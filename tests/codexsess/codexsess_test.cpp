/*
 * Tests the lookup that finds which session file under home/.codex/sessions belongs to a given
 * folder. find_session walks files ending in .jsonl up to four folders below that root and reads
 * at most the first twelve lines of each for an id and a cwd. It compares the cwd with the
 * requested folder after both are expanded and resolved. It answers the safe id of the
 * earliest-born match that is not excluded and not born before the start time. since_from_ms turns
 * the caller's start in milliseconds into that time, entry_time picks a file's time, and norm is
 * the folder normaliser.
 */
#include "codexsess/codexsess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "core/core.h"
#include "support/invoke.h"
#include "support/temp.h"

namespace corvessa::codexsess {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvessa::testing::TempDir;

// Puts files three folders below the session root, inside the four-folder depth the lookup walks.
constexpr const char* kDay = ".codex/sessions/2025/01/02/";

// Builds one session_meta line that carries the id and cwd in its payload, ending in a newline.
std::string meta(std::string_view id, const fs::path& cwd) {
  return R"({"timestamp":"2025-01-02T10:00:00Z","type":"session_meta","payload":{"id":")" +
         std::string(id) + R"(","cwd":")" + cwd.string() + R"("}})" + "\n";
}

// Reads the same statx fields and passes them through entry_time as the lookup does, so
// comparisons use its notion of file time.
TimeNs time_of(const fs::path& p) {
  struct statx st;
  EXPECT_EQ(::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &st), 0);
  return entry_time(st);
}

// Truncates nanoseconds to whole milliseconds, for example 1'500'999'999 to 1500.
std::uint64_t ms(TimeNs t) {
  return static_cast<std::uint64_t>(t / 1'000'000);
}

// Writes a session file that is strictly younger than `older`.
fs::path write_after(const TempDir& home, const fs::path& older, std::string_view rel,
                     std::string_view content) {
  fs::path p = home.write(rel, content);
  // Birth time is fixed when a file is created, so the file is removed and written anew rather
  // than rewritten. Up to 200 tries 5 ms apart allow for file systems with coarse timestamps.
  for (int i = 0; i < 200 && time_of(p) <= time_of(older); ++i) {
    std::this_thread::sleep_for(5ms);
    fs::remove(p);
    p = home.write(rel, content);
  }
  EXPECT_GT(time_of(p), time_of(older));
  return p;
}

// The default start of 1000 ms maps to zero under since_from_ms, so no file is too old.
std::optional<std::string> find(const fs::path& home, std::string_view cwd,
                                std::uint64_t since_ms = 1000,
                                const std::vector<std::string>& exclude = {}) {
  return find_session(home, cwd, since_ms, exclude);
}

TEST(CodexSession, TheEarliestTimeAllowsTwoSecondsOfMargin) {
  // The margin is 2000 ms, clamped at zero. 3500 gives 1500 ms, which is 1'500'000'000 ns, and the
  // largest input saturates instead of overflowing.
  EXPECT_EQ(since_from_ms(0), 0);
  EXPECT_EQ(since_from_ms(1000), 0);
  EXPECT_EQ(since_from_ms(2000), 0);
  EXPECT_EQ(since_from_ms(3500), 1'500'000'000);
  EXPECT_EQ(since_from_ms(std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<TimeNs>::max());

  TempDir home;
  fs::create_directories(home / "proj");
  auto f = home.write(std::string(kDay) + "rollout-a.jsonl", meta("sess-a", home / "proj"));
  std::uint64_t born = ms(time_of(f));
  EXPECT_EQ(find(home.path(), "~/proj", 1000), "sess-a");  // since = the epoch
  // born + 1500 gives a start 500 ms before birth, so the file counts. born + 2501 gives a start
  // 501 ms after the truncated birth, which is also after the true birth.
  EXPECT_EQ(find(home.path(), "~/proj", born + 1500), "sess-a");
  EXPECT_EQ(find(home.path(), "~/proj", born + 2501), std::nullopt);
}

TEST(CodexSession, BirthTimeElseModificationTimeElseTheEpoch) {
  // The value is seconds times 10^9 plus nanoseconds, so {100, 5} gives 100'000'000'005. The mask,
  // not the field values, decides which time is used.
  struct statx st {};
  st.stx_btime = {100, 5, 0};
  st.stx_mtime = {200, 7, 0};
  st.stx_mask = STATX_BTIME | STATX_MTIME;
  EXPECT_EQ(entry_time(st), 100'000'000'005);
  st.stx_mask = STATX_MTIME;  // a file system without birth times
  EXPECT_EQ(entry_time(st), 200'000'000'007);
  st.stx_mask = 0;
  EXPECT_EQ(entry_time(st), 0);
}

TEST(CodexSession, TheOlderSessionWinsUnlessExcluded) {
  TempDir home;
  fs::create_directories(home / "proj");
  fs::create_directories(home / "other");
  // Another folder's session first, then two of this folder's.
  auto o = home.write(std::string(kDay) + "rollout-o.jsonl", meta("sess-o", home / "other"));
  // The z-named file is older than the b-named one, so sess-a winning shows that age decides, not
  // name order.
  auto a =
      write_after(home, o, std::string(kDay) + "rollout-z.jsonl", meta("sess-a", home / "proj"));
  write_after(home, a, std::string(kDay) + "rollout-b.jsonl", meta("sess-b", home / "proj"));
  EXPECT_EQ(find(home.path(), "~/proj"), "sess-a");
  // Each exclusion moves the answer to the next-oldest match until none is left.
  EXPECT_EQ(find(home.path(), "~/proj", 1000, {"sess-a"}), "sess-b");
  EXPECT_EQ(find(home.path(), "~/proj", 1000, {"sess-a", "sess-b"}), std::nullopt);
  // sess-o is the oldest file of all, yet it answers only for its own folder.
  EXPECT_EQ(find(home.path(), "~/other"), "sess-o");
}

TEST(CodexSession, OnlyTheFirstTwelveLinesAreRead) {
  auto proj_line = [](const fs::path& cwd) {
    return R"({"type":"turn_context","payload":{"cwd":")" + cwd.string() + "\"}}\n";
  };
  for (int cwd_line : {1, 12, 13}) {
    TempDir home;
    fs::create_directories(home / "proj");
    std::string text;
    for (int line = 1; line <= 14; ++line) {
      if (line == cwd_line)
        text += proj_line(home / "proj");
      else if (line == 1)
        text += R"({"payload":{"id":"sess-12"}})"
                "\n";
      else
        text += line % 2 ? "not json\r\n" : "{\"type\":\"event\",\"cwd\":7}\n";
    }
    home.write(std::string(kDay) + "rollout.jsonl", text);
    auto found = find(home.path(), "~/proj");
    if (cwd_line == 1) {
      EXPECT_EQ(found, std::nullopt) << "no id on the first line, and the stem is short";
    } else if (cwd_line == 12) {
      EXPECT_EQ(found, "sess-12");
    } else {
      EXPECT_EQ(found, std::nullopt) << "folder only on line 13";
    }
  }
}

TEST(CodexSession, MembersComeFromPayloadThenTheLineAndTheIdElseFromTheName) {
  TempDir home;
  fs::create_directories(home / "p");
  std::string p = (home / "p").string();
  const std::string uuid = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  struct Case {
    std::string name, text;
    std::optional<std::string> id;
  };
  // In the top, mixed and prefer cases, each member can sit at the top of the line or in its
  // payload, and a payload id beats the line's id. In the typed case a non-string payload id is
  // passed over for the line's string id. The rollout case gets its id from the file name's
  // trailing identifier when no line has one, and a short stem yields none. A file with no cwd, or
  // one with a line that is not valid UTF-8 before the cwd line, gives no answer.
  const std::vector<Case> cases = {
      {"top.jsonl", R"({"id":"top-id","cwd":")" + p + "\"}\n", "top-id"},
      {"mixed.jsonl", R"({"id":"line-id","payload":{"cwd":")" + p + "\"}}\n", "line-id"},
      {"prefer.jsonl", R"({"id":"line-id","payload":{"id":"payload-id","cwd":")" + p + "\"}}\n",
       "payload-id"},
      {"rollout-2025-01-02T10-00-00-" + uuid + ".jsonl", R"({"payload":{"cwd":")" + p + "\"}}\n",
       uuid},
      {"short-stem.jsonl", R"({"payload":{"cwd":")" + p + "\"}}\n", std::nullopt},
      {"typed.jsonl",
       R"({"payload":{"id":5,"cwd":")" + p +
           R"("},"id":"str-id"})"
           "\n",
       "str-id"},
      {"no-cwd.jsonl",
       R"({"payload":{"id":"lost"}})"
       "\n",
       std::nullopt},
      {"bad-utf8.jsonl", "{\"id\":\"u8\"}\n\xFF\n{\"cwd\":\"" + p + "\"}\n", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case gets its own home, so no other file can compete with it.
    TempDir one;
    one.write(std::string(kDay) + c.name, c.text);
    EXPECT_EQ(find(one.path(), p), c.id) << c.name;
  }
}

TEST(CodexSession, OnlySafeIdsAreAnswered) {
  // The one accepted id mixes letters, a digit, an underscore and a dash. The refused ones start
  // with a dash, hold a space, shell characters, a slash or non-ASCII bytes, or are empty.
  const std::vector<std::pair<std::string, bool>> ids = {
      {"Ok_id-9", true}, {"-rf", false},      {"a b", false}, {"x;rm -rf ~", false},
      {"", false},       {"\xC3\xBC", false}, {"a/b", false}, {"--resume", false}};
  for (const auto& [id, safe] : ids) {
    EXPECT_EQ(safe_session_id(id), safe) << id;
    TempDir home;
    fs::create_directories(home / "p");
    home.write(std::string(kDay) + "s.jsonl", meta(id, home / "p"));
    // An unsafe id is never answered, even though its file matches the folder.
    EXPECT_EQ(find(home.path(), "~/p"), safe ? std::optional<std::string>(id) : std::nullopt) << id;
  }
}

TEST(CodexSession, WhichFilesAreCandidates) {
  TempDir home;
  fs::create_directories(home / "p");
  auto line = meta("sess-x", home / "p");
  // The .jsonl suffix is matched case-sensitively and a name that is only the suffix does not
  // count. The file five folders deep is beyond the walk, while four folders deep is reached.
  home.write(".codex/sessions/upper.JSONL", line);
  home.write(".codex/sessions/.jsonl", line);
  home.write(".codex/sessions/1/2/3/4/5/deep.jsonl", line);
  EXPECT_EQ(find(home.path(), "~/p"), std::nullopt);
  home.write(".codex/sessions/1/2/3/4/four.jsonl", line);
  EXPECT_EQ(find(home.path(), "~/p"), "sess-x");
  // A home with no session root gives no answer rather than an error.
  EXPECT_EQ(find(TempDir().path(), "~/p"), std::nullopt);  // no session root at all
}

TEST(CodexSession, FoldersUntouchedForADayBeforeTheStartAreSkipped) {
  TempDir home;
  fs::create_directories(home / "p");
  auto f = home.write(".codex/sessions/old/s.jsonl", meta("sess-old", home / "p"));
  TimeNs born = time_of(f);
  auto set_folder_age = [&](std::chrono::seconds age) {
    // Sets the folder's access and modification times to the file's birth minus the age, split
    // into whole seconds and nanoseconds.
    TimeNs t = born - std::chrono::nanoseconds(age).count();
    struct timespec times[2] = {{t / 1'000'000'000, t % 1'000'000'000},
                                {t / 1'000'000'000, t % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home / ".codex/sessions/old").c_str(), times, 0), 0);
  };
  set_folder_age(std::chrono::hours(12));
  // A folder set twelve hours before the start is searched. At seventy-two hours it is skipped
  // with everything inside it, even though its file is new enough.
  EXPECT_EQ(find(home.path(), "~/p", ms(born)), "sess-old");
  set_folder_age(std::chrono::hours(72));
  EXPECT_EQ(find(home.path(), "~/p", ms(born)), std::nullopt);
  EXPECT_EQ(find(home.path(), "~/p", 1000), "sess-old");  // since the epoch nothing is old
}

TEST(CodexSession, FoldersAreComparedExpandedAndResolved) {
  TempDir base;
  fs::create_directories(base / "real/proj");
  fs::create_directory_symlink(base / "real", base / "link");
  fs::path root = base / "link";
  // Codex logs the resolved folder; the console names it through the linked home.
  base.write("real/.codex/sessions/a.jsonl", meta("sess-real", base / "real/proj"));
  // The query goes through the linked home and keeps a trailing slash, yet it matches the resolved
  // path stored in the file.
  EXPECT_EQ(find(root, "~/proj/"), "sess-real");
  EXPECT_EQ(find(root, (base / "link/proj").string()), "sess-real");
  // A folder that no longer exists is compared in its expanded form.
  base.write("real/.codex/sessions/b.jsonl", meta("sess-gone", "~/gone"));
  // The folder does not exist, so neither side can be resolved. Both expand to the linked home's
  // gone folder and match.
  EXPECT_EQ(find(root, "~/gone/"), "sess-gone");

  // norm trims surrounding spaces and a trailing slash, expands ~ against the given home and
  // resolves an existing folder through links. A lone slash becomes an empty string.
  EXPECT_EQ(norm("~/gone/", root.string()), (base / "link/gone").string());
  EXPECT_EQ(norm("/", root.string()), "");
  EXPECT_EQ(norm("  ~/proj  ", root.string()), (base / "real/proj").string());
  // A folder name holding a NUL byte matches nothing.
  EXPECT_EQ(find(root, std::string("~/proj\0x", 8)), std::nullopt);
}

TEST(CodexSession, AFifoNamedLikeASessionDoesNotBlock) {
  TempDir home;
  fs::create_directories(home / "p");
  fs::create_directories(home / ".codex/sessions");
  auto fifo = home / ".codex/sessions/pipe.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO is made the older candidate, so the older-wins rule would choose it if it were taken
  // as a session.
  write_after(home, fifo, ".codex/sessions/real.jsonl", meta("sess-real", home / "p"));
  auto pending = std::async(std::launch::async, [&] { return find(home.path(), "~/p"); });
  if (pending.wait_for(5s) != std::future_status::ready) {
    // If the lookup is stuck opening the FIFO to read, opening and closing the write end releases
    // it before the test fails.
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // let it go
    ::close(fd);
    FAIL() << "the lookup blocked on a FIFO";
  }
  EXPECT_EQ(pending.get(), "sess-real");
}

TEST(CodexSession, CommandRunsOnThePoolAndAnswersNullWhenNothingMatches) {
  TempDir home;
  fs::create_directories(home / "p");
  home.write(std::string(kDay) + "s.jsonl", meta("sess-cmd", home / "p"));
  NullSink sink;
  Host host;
  Core core(sink, host, corvessa::testing::test_environment(home.path()));
  EXPECT_EQ(core.dispatcher().mode_of("codex_find_session"), Mode::AsyncPool);
  // sinceMs 1000 puts the start at the epoch, and exclude is a JSON array of ids.
  auto ask = [&](Json exclude) {
    return core.dispatcher().call(corvessa::testing::request(
        "codex_find_session", {{"cwd", "~/p"}, {"sinceMs", 1000}, {"exclude", exclude}}));
  };
  auto reply = ask(Json::array());
  ASSERT_TRUE(reply.ok) << reply.error();
  EXPECT_EQ(reply.value, "sess-cmd");
  reply = ask(Json::array({"sess-cmd"}));
  ASSERT_TRUE(reply.ok) << reply.error();
  // With the only match excluded, the reply is still ok and its value is JSON null.
  EXPECT_TRUE(reply.value.is_null());
}

}  // namespace
}  // namespace corvessa::codexsess
