/*
 * Drives the file-system commands through the core's dispatcher, as the page would, and checks the
 * JSON shape of each answer and the text of each error. A Fixture builds a temporary home, a sink
 * that drops output and a host whose folder chooser returns a preset answer, then builds the Core
 * from them. call() wraps a name and its arguments into a request and runs it at once. The
 * byte-writing test builds its Invocation by hand to carry a raw body and a percent-encoded
 * header. The picker test goes through dispatch() with a callback, so it can see which thread asks
 * the host.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/text.h"
#include "core/core.h"
#include "support/invoke.h"
#include "support/temp.h"

namespace corvessa {
namespace {
using namespace std::chrono_literals;
using corvessa::testing::read_file;
using corvessa::testing::request;
using corvessa::testing::TempHome;

// Host whose chooser records the thread it was asked on and returns answer as it stands, so each
// pick gives whatever the test set just before.
class ChooserHost : public Host {
 public:
  std::optional<std::string> answer;
  std::thread::id asked_on;
  std::optional<std::string> pick_folder() override {
    asked_on = std::this_thread::get_id();
    return answer;
  }
};

struct Fixture {
  TempHome home;
  NullSink sink;
  ChooserHost host;
  // core is declared after sink and host, so it is built from members that already exist; declared
  // above them, it would get references to unbuilt objects.
  Core core{sink, host, home.env()};
  Reply call(std::string name, Json args = Json::object()) {
    return core.dispatcher().call(request(std::move(name), std::move(args)));
  }
};

TEST(FsCommands, AnswerShapes) {
  Fixture f;
  f.home.dir().write("proj/b.md", "bee");
  f.home.dir().write("proj/A.md", "");
  auto proj = (f.home / "proj").string();

  EXPECT_EQ(f.call("fs_home_dir").value, f.home.path().string());
  auto r = f.call("fs_write_text", {{"path", "~/proj/c.md"}, {"content", "sea"}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(f.call("fs_read_text", {{"path", "~/proj/c.md"}}).value, "sea");
  EXPECT_EQ(f.call("fs_exists", {{"path", "~/proj/c.md"}}).value, true);
  EXPECT_EQ(f.call("fs_exists", {{"path", "~/proj/none"}}).value, false);
  // Index 1 is b.md whether or not the listing folds case, since A.md, b.md and c.md sort the same
  // either way.
  EXPECT_EQ(to_compact(f.call("fs_read_dir", {{"path", "~/proj"}}).value[1]),
            R"({"name":"b.md","path":")" + proj + R"(/b.md","isDir":false,"size":3})");

  const std::string all =
      R"({"files":[")" + proj + R"(/A.md",")" + proj + R"(/b.md",")" + proj + R"(/c.md"],)";
  EXPECT_EQ(to_compact(f.call("fs_list_files", {{"root", "~/proj"}, {"exts", {"md"}}}).value),
            all + R"("truncated":false})");
  // An empty extension list takes every file and a null cap falls back to the default, so the
  // answer matches the "md" call above.
  EXPECT_EQ(to_compact(f.call("fs_list_files",
                              {{"root", "~/proj"}, {"exts", Json::array()}, {"cap", nullptr}})
                           .value),
            all + R"("truncated":false})");
  // With files present, a cap of 0 gives an empty list marked as truncated.
  EXPECT_EQ(
      to_compact(f.call("fs_list_files", {{"root", "~/proj"}, {"exts", {"md"}}, {"cap", 0}}).value),
      R"({"files":[],"truncated":true})");
  // The "~" is expanded before the message is built, so the error names the full path.
  EXPECT_EQ(f.call("fs_list_files", {{"root", "~/nope"}, {"exts", {"md"}}}).error(),
            (f.home / "nope").string() + ": not a directory");
}

TEST(FsCommands, WriteBytesTakesTheRawBodyAndTheHeader) {
  Fixture f;
  auto target = f.home / "out dir/doc.pdf";
  Invocation inv;
  inv.name = "fs_write_bytes";
  inv.body = std::string("%PDF-1.7\0bin", 12);
  // The path travels percent-encoded in x-path, so the space in "out dir" goes as %20 and is
  // decoded before the write.
  inv.headers["x-path"] = text::percent_encode(target.string());
  auto r = f.core.dispatcher().call(inv);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(read_file(target), std::string("%PDF-1.7\0bin", 12));

  inv.body = Json{{"bytes", "x"}};
  EXPECT_EQ(f.core.dispatcher().call(inv).error(), "expected a raw byte body");
  // With a JSON body and no header, the header error is the one reported, so the header is checked
  // before the body.
  inv.headers.clear();
  EXPECT_EQ(f.core.dispatcher().call(inv).error(), "missing x-path header");
}

TEST(FsCommands, PickFolderWaitsForTheChooserOnAPoolThread) {
  Fixture f;
  // The command runs on a pool thread, so its answer comes through the callback and not from the
  // call.
  EXPECT_EQ(f.core.dispatcher().mode_of("fs_pick_folder"), Mode::AsyncPool);
  auto pick = [&] {
    std::promise<Reply> answered;
    // dispatch says whether it took the request; the promise carries the Reply out of the
    // callback, and the 10-second wait stops a stuck chooser from hanging the test.
    bool taken = f.core.dispatcher().dispatch(request("fs_pick_folder"),
                                              [&](Reply r) { answered.set_value(std::move(r)); });
    EXPECT_TRUE(taken);
    auto fut = answered.get_future();
    EXPECT_EQ(fut.wait_for(10s), std::future_status::ready);
    return fut.get();
  };
  f.host.answer = "/home/someone/proj";
  auto r = pick();
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value, "/home/someone/proj");
  EXPECT_NE(f.host.asked_on, std::this_thread::get_id());
  // No answer and a file URL from the chooser both come back as a null value, not as an error.
  for (std::optional<std::string> none :
       {std::optional<std::string>(), std::optional<std::string>("file:///remote")}) {
    f.host.answer = none;
    r = pick();
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_TRUE(r.value.is_null());
  }
}

}  // namespace
}  // namespace corvessa
