// The update policy over the real HTTPS release source, against a loopback release server.
#include <gtest/gtest.h>

#include <future>

#include "support/invoke.h"
#include "support/loopback.h"
#include "support/recording_sink.h"
#include "support/temp.h"
#include "updater/fixtures.h"
#include "updater/updater.h"

namespace corvessa::updater {
namespace {
using namespace std::chrono_literals;
using testing::base64;
using testing::SignOptions;
using testing::TestKey;
namespace fs = std::filesystem;

// The 0.2.0 release; ".corvessa-app" is the marker replace_folder requires, and install tests
// compare the folder to exactly this map.
const std::map<std::string, std::string> kNewFiles = {
    {"corvessa", "#!/bin/sh\necho 0.2.0\n"}, {".corvessa-app", ""}, {"VERSION", "0.2.0"}};

// A release server with two manifest endpoints and one archive.
struct ReleaseServer {
  corvessa::testing::LoopbackServer http;
  // Guards every field below; the handlers run on the server's threads while the test reads and
  // changes these fields.
  std::mutex mu;
  std::condition_variable cv;
  // Keyed by manifest path, or by "archive" for downloads.
  std::map<std::string, int> hits;
  std::map<std::string, std::pair<int, std::string>> manifests;  // path -> status, body
  std::string archive;
  // While true, manifest handlers block, which lets a test hold a check in the middle of its
  // request.
  bool gate_closed = false;
  // The number of manifest handlers now inside the gate, blocked ones included.
  int waiting = 0;

  ReleaseServer() {
    // Both endpoints answer 404 until serve gives them a status and body.
    for (const char* path : {"/a/latest.json", "/b/latest.json"}) {
      manifests[path] = {404, ""};
      http.server.Get(path, [this, path](const httplib::Request&, httplib::Response& rs) {
        std::unique_lock lock(mu);
        // The hit is counted before the gate, so a held request already counts.
        ++hits[path];
        // Wakes wait_for_request.
        ++waiting;
        cv.notify_all();
        cv.wait(lock, [&] { return !gate_closed; });
        --waiting;
        // Read after the gate opens, so a serve call made while a request is held changes its
        // answer.
        auto [status, body] = manifests[path];
        rs.status = status;
        // An empty body sends no content, as for the 204 and 500 answers.
        if (!body.empty()) rs.set_content(body, "application/json");
      });
    }
    http.server.Get("/dl/corvessa.tar.gz", [this](const httplib::Request&, httplib::Response& rs) {
      std::lock_guard lock(mu);
      ++hits["archive"];
      rs.set_content(archive, "application/octet-stream");
    });
    http.start();
  }
  // Opens the gate so that no manifest handler stays blocked while the server shuts down.
  ~ReleaseServer() { open_gate(); }

  void serve(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mu);
    manifests[path] = {status, std::move(body)};
  }
  // An unseen key reads as zero.
  int count(const std::string& what) {
    std::lock_guard lock(mu);
    return hits[what];
  }
  void close_gate() {
    std::lock_guard lock(mu);
    gate_closed = true;
  }
  void open_gate() {
    std::lock_guard lock(mu);
    gate_closed = false;
    cv.notify_all();
  }
  // Returns once a manifest request has reached its handler.
  void wait_for_request() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return waiting > 0; });
  }
};

class UpdatePolicy : public ::testing::Test {
 protected:
  UpdatePolicy() {
    // Built once; offer signs these bytes and the server serves them, unless a test swaps
    // server.archive.
    archive = testing::make_archive(kNewFiles);
    server.archive = archive;
    // The "old" executable and the OLD file let snapshots show whether the folder was replaced.
    testing::make_install_folder(install_dir(), "old", {{"OLD", "0.1.10"}});
  }

  fs::path install_dir() const { return dir / "Corvessa"; }

  // The signature goes in as base64 of the signature file, as release manifests carry it; notes
  // are left out when none are given.
  std::string manifest(const std::string& version, const std::string& signature,
                       std::optional<std::string> notes = "Faster canvas") const {
    OJson entry = {{"url", server.http.url("/dl/corvessa.tar.gz")},
                   {"signature", base64(signature)}};
    OJson m = {{"version", version}, {"pub_date", "2024-05-01T10:00:00Z"}};
    if (notes) m["notes"] = *notes;
    m["platforms"] = {{"linux-x86_64-tar", entry}};
    return m.dump();
  }
  // Offers version 0.2.0 from the first endpoint, signed with the test key.
  void offer(const SignOptions& opts = {}, std::optional<std::string> notes = "Faster canvas") {
    // The signature covers the fixture archive, so after server.archive changes it no longer
    // matches the bytes served.
    server.serve("/a/latest.json", 200, manifest("0.2.0", key.sign(archive, opts), notes));
  }

  Settings settings() const {
    Settings s;
    // Tried in order; the second is asked only when the first gives no usable answer.
    s.endpoints = {server.http.url("/a/latest.json"), server.http.url("/b/latest.json")};
    s.public_key = key.public_key_setting();
    // With 0.1.10 current, an offer of 0.2.0 is an update and an offer of 0.1.10 is not.
    s.current_version = "0.1.10";
    s.target = "linux-x86_64";
    s.http = http::Config{std::nullopt, true};
    s.install_dir = install_dir();
    return s;
  }

  std::unique_ptr<PendingUpdate> updater(Settings s) {
    Timing t;
    // The updater's clock reads `seconds` as whole seconds; tests move time by storing into it,
    // and the value is atomic because the updater may read it from another thread.
    t.now = [this] { return std::chrono::steady_clock::time_point(seconds.load() * 1s); };
    return std::make_unique<PendingUpdate>(https_releases(std::move(s)), sink, t);
  }
  std::unique_ptr<PendingUpdate> updater() { return updater(settings()); }

  // Fields are the offered version, the current version and the notes.
  UpdateInfo expected(std::optional<std::string> notes = "Faster canvas") const {
    return {"0.2.0", "0.1.10", std::move(notes)};
  }

  TestKey key;
  corvessa::testing::TempDir dir;
  ReleaseServer server;
  corvessa::testing::RecordingSink sink;
  std::string archive;
  std::atomic<long long> seconds{100000};
};

TEST_F(UpdatePolicy, DownloadsVerifiesStoresAndAnnounces) {
  offer();
  auto u = updater();
  // Nothing is pending before the first check.
  EXPECT_EQ(u->status(), std::nullopt);
  // An unforced first check is not throttled.
  auto r = u->check_and_download(false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, expected());
  EXPECT_EQ(u->status(), expected());
  auto events = sink.named("update-ready");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), expected().to_json().dump());
  // The event payload uses camelCase keys and carries notes as text.
  EXPECT_EQ(events[0].payload.dump(),
            R"({"version":"0.2.0","currentVersion":"0.1.10","notes":"Faster canvas"})");

  // Pending: every further check answers at once without a request, forced or not.
  int manifests = server.count("/a/latest.json");
  EXPECT_EQ(*u->check_and_download(true), expected());
  EXPECT_EQ(*u->check_and_download(false), expected());
  EXPECT_EQ(server.count("/a/latest.json"), manifests);
  // The archive is downloaded only once.
  EXPECT_EQ(server.count("archive"), 1);
  EXPECT_EQ(sink.named("update-ready").size(), 1u);
}

TEST_F(UpdatePolicy, AbsentNotesAreNull) {
  offer({}, std::nullopt);
  auto u = updater();
  auto r = u->check_and_download(true);
  // Checks both success and that an update was found.
  ASSERT_TRUE(r && *r) << (r ? "" : r.error());
  EXPECT_TRUE((*r)->to_json()["notes"].is_null());
  // With no notes in the manifest, both the answer and the event carry null.
  EXPECT_TRUE(sink.named("update-ready").at(0).payload["notes"].is_null());
  EXPECT_EQ(u->status(), expected(std::nullopt));
}

TEST_F(UpdatePolicy, ACheckDuringACheckAnswersNull) {
  offer();
  auto u = updater();
  // With the gate closed, the first check blocks inside its manifest request.
  server.close_gate();
  auto first = std::async(std::launch::async, [&] { return u->check_and_download(true); });
  // Makes sure the first check is under way before the second starts.
  server.wait_for_request();
  // A check during another one answers at once with no update instead of waiting or starting a
  // second request.
  auto second = u->check_and_download(true);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, std::nullopt);
  server.open_gate();
  auto r = first.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, expected());
  // The two overlapping checks made only one request.
  EXPECT_EQ(server.count("/a/latest.json"), 1);
}

TEST_F(UpdatePolicy, UnforcedChecksAreThrottledFromTheLastStart) {
  // Offers the current version, so no check finds an update and no archive is downloaded.
  server.serve("/a/latest.json", 200, manifest("0.1.10", key.sign(archive)));
  auto u = updater();
  struct Step {
    long long at;  // seconds after the first check
    bool force;
    int requests;  // manifest requests made so far
  } steps[] = {
      {0, false, 1},     // the first check runs
      {899, false, 1},   // throttled
      {900, false, 2},   // 900 whole seconds after the last start
      {1799, false, 2},  // throttled again, counted from the new start
      {1000, true, 3},   // forced checks ignore the throttle
      {999, false, 3},   // a clock earlier than the last start never checks
  };
  // Each step sets an absolute time from this start.
  const long long start = seconds;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    seconds = start + s.at;
    auto r = u->check_and_download(s.force);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, std::nullopt);  // the same version is no update
    EXPECT_EQ(server.count("/a/latest.json"), s.requests);
  }
  EXPECT_TRUE(sink.named("update-ready").empty());
  EXPECT_EQ(u->status(), std::nullopt);
  EXPECT_EQ(server.count("archive"), 0);
}

TEST_F(UpdatePolicy, AFailedCheckStillThrottles) {
  // Both endpoints fail, one with a status and one with a body that is not JSON.
  server.serve("/a/latest.json", 500, "");
  server.serve("/b/latest.json", 200, "not json");
  auto u = updater();
  auto r = u->check_and_download(false);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no update endpoint gave a usable answer"), std::string::npos);
  // The error names each endpoint with its own reason.
  EXPECT_NE(r.error().find("/a/latest.json: HTTP status 500"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("/b/latest.json: the release manifest is not a JSON object"),
            std::string::npos)
      << r.error();
  // The failed check still counts as a start, so an unforced check right after it is throttled and
  // answers null without a request.
  auto again = u->check_and_download(false);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, std::nullopt);
  EXPECT_EQ(server.count("/a/latest.json"), 1);
  // Not stuck in "checking": a forced check runs again.
  EXPECT_FALSE(u->check_and_download(true));
  EXPECT_EQ(server.count("/a/latest.json"), 2);
}

TEST_F(UpdatePolicy, FallsBackToTheSecondEndpoint) {
  server.serve("/b/latest.json", 200, manifest("0.2.0", key.sign(archive)));
  struct Case {
    const char* name;
    std::string first;
  } cases[] = {
      {"nobody listening",
       "http://127.0.0.1:" + std::to_string(corvessa::testing::unused_port()) + "/latest.json"},
      {"not found", server.http.url("/a/latest.json")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = settings();
    // Only the first endpoint is replaced; the second still serves 0.2.0.
    s.endpoints[0] = c.first;
    auto u = updater(s);
    auto r = u->check_and_download(true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, expected());
  }
  // A first endpoint that says "no update" (204) is believed.
  server.serve("/a/latest.json", 204, "");
  auto u = updater();
  int before = server.count("/b/latest.json");
  EXPECT_EQ(*u->check_and_download(true), std::nullopt);
  // Because the first endpoint answered with 204, the second endpoint was not asked.
  EXPECT_EQ(server.count("/b/latest.json"), before);
}

TEST_F(UpdatePolicy, RefusesBadSignaturesWithNothingPendingAndNoEvent) {
  std::string tampered = archive;
  // Flips one bit in the middle of the archive while the signature stays that of the original.
  tampered[tampered.size() / 2] ^= 0x20;
  minisign::KeyId wrong_id = key.id();
  wrong_id[7] ^= 1;
  SignOptions other_id;
  other_id.key_id = wrong_id;
  std::string good = key.sign(archive);
  std::string wrong_comment = good;
  // Altering the trusted comment's text makes its signature fail while the archive's signature
  // still matches.
  wrong_comment.replace(wrong_comment.find("file:"), 5, "FILE:");

  struct Case {
    const char* name;
    std::string served_archive;
    std::string signature;
    const char* error;
  } cases[] = {
      {"tampered byte", tampered, good, "the signature does not match the data"},
      {"wrong key id", archive, key.sign(archive, other_id), "not with the configured key"},
      {"wrong trusted comment", archive, wrong_comment, "the trusted comment is not signed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.archive = c.served_archive;
    server.serve("/a/latest.json", 200, manifest("0.2.0", c.signature));
    auto u = updater();
    // Each attempt downloads the archive again, so a refused archive is not kept.
    for (int attempt = 1; attempt <= 2; ++attempt) {  // "checking" is clear after a refusal
      int downloads = server.count("archive");
      auto r = u->check_and_download(true);
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
      EXPECT_EQ(server.count("archive"), downloads + 1);
    }
    EXPECT_EQ(u->status(), std::nullopt);
    EXPECT_TRUE(sink.named("update-ready").empty());
  }
}

TEST_F(UpdatePolicy, TheDownloadIsBounded) {
  offer();
  Settings s = settings();
  // One byte below the archive's size, so the download is refused.
  s.max_archive_bytes = archive.size() - 1;
  auto u = updater(s);
  auto r = u->check_and_download(true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("larger than the limit of"), std::string::npos) << r.error();
  EXPECT_EQ(u->status(), std::nullopt);
  EXPECT_TRUE(sink.named("update-ready").empty());
}

TEST_F(UpdatePolicy, WithoutAKeyTheUpdaterIsOff) {
  offer();
  Settings s = settings();
  // An empty key turns the updater off.
  s.public_key.clear();
  auto u = updater(s);
  auto r = u->check_and_download(true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("updates are off"), std::string::npos) << r.error();
  // It is off before any request is made.
  EXPECT_EQ(server.count("/a/latest.json"), 0);
  // Installing is refused for the same reason.
  auto install = u->install_now();
  ASSERT_FALSE(install);
  EXPECT_NE(install.error().find("updates are off"), std::string::npos);
}

TEST_F(UpdatePolicy, InstallsThePendingUpdate) {
  offer();
  auto u = updater();
  ASSERT_TRUE(u->check_and_download(true));
  auto installed = u->install_now();
  ASSERT_TRUE(installed) << installed.error();
  // On success, install_now gives the path of the new executable.
  EXPECT_EQ(*installed, install_dir() / "corvessa");
  EXPECT_EQ(testing::snapshot(install_dir()), kNewFiles);
  // After the install, nothing is pending.
  EXPECT_EQ(u->status(), std::nullopt);
  // Nothing left beside the installation.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir.path())) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"Corvessa"});
}

TEST_F(UpdatePolicy, TheInstallCommandRestartsAfterTheExitPath) {
  offer();
  auto u = updater();
  const Environment env = corvessa::testing::test_environment(std::nullopt);
  TaskPool pool;
  Dispatcher d(pool);
  int exits = 0;
  // Registers the update commands on the dispatcher; the last argument is the exit callback,
  // counted here.
  bind_commands(d, *u, env, [&] { ++exits; });
  auto status = d.call(corvessa::testing::request("update_status"));
  EXPECT_TRUE(status.value.is_null());
  // A forced check through the command answers with the same JSON as UpdateInfo::to_json.
  auto check = d.call(corvessa::testing::request("update_check", Json{{"force", true}}));
  ASSERT_TRUE(check.ok) << check.error();
  EXPECT_EQ(check.value.dump(), expected().to_json().dump());
  EXPECT_EQ(d.call(corvessa::testing::request("update_status")).value.dump(), check.value.dump());

  // No restart is scheduled before the install.
  EXPECT_FALSE(u->scheduled_restart());
  auto install = d.call(corvessa::testing::request("update_install"));
  ASSERT_TRUE(install.ok) << install.error();
  EXPECT_TRUE(install.value.is_null());
  // The install asks to exit once, records the new executable for the restart, and has already
  // replaced the folder.
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(u->scheduled_restart(), install_dir() / "corvessa");
  EXPECT_EQ(testing::snapshot(install_dir()), kNewFiles);

  // Nothing newer is left: a second install answers so and does not ask to exit again.
  server.serve("/a/latest.json", 200, manifest("0.1.10", key.sign(archive)));
  // With nothing pending, the install checks again; 0.1.10 is not newer, so it fails with this
  // text.
  EXPECT_EQ(d.call(corvessa::testing::request("update_install")).error(), "No update available.");
  EXPECT_EQ(exits, 1);
}

TEST_F(UpdatePolicy, InstallWithNothingNewAnswersNoUpdate) {
  // 0.1.9 is older than the current 0.1.10, so installing finds nothing to install.
  server.serve("/a/latest.json", 200, manifest("0.1.9", key.sign(archive)));
  auto u = updater();
  auto r = u->install_now();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No update available.");
}

TEST_F(UpdatePolicy, AFailedInstallDiscardsTheUpdateAndKeepsTheOldFolder) {
  // Correctly signed, but not an archive: unpacking fails.
  server.archive = "this is not a gzip stream";
  // The signature is made over the non-gzip bytes, so the check succeeds and only unpacking fails.
  server.serve("/a/latest.json", 200, manifest("0.2.0", key.sign(server.archive)));
  auto before = testing::snapshot(install_dir());
  auto u = updater();
  ASSERT_TRUE(u->check_and_download(true));
  auto r = u->install_now();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("unpacking the update failed"), std::string::npos) << r.error();
  EXPECT_EQ(u->status(), std::nullopt);
  EXPECT_EQ(testing::snapshot(install_dir()), before);
  // No staging folder is left after the failure.
  EXPECT_FALSE(fs::exists(dir / ".Corvessa.new"));
  // The next install checks and downloads again.
  EXPECT_EQ(server.count("archive"), 1);
  // The failed install discarded the update, so this one downloads again before failing.
  EXPECT_FALSE(u->install_now());
  EXPECT_EQ(server.count("archive"), 2);
}

TEST_F(UpdatePolicy, InstallAtExitRunsOnce) {
  auto u = updater();
  // Before any check, nothing is pending.
  EXPECT_EQ(u->install_pending().kind, InstallReport::Kind::NothingPending);
  offer();
  ASSERT_TRUE(u->check_and_download(true));
  auto report = u->install_pending();
  EXPECT_EQ(report.kind, InstallReport::Kind::Installed);
  EXPECT_EQ(report.text, "0.2.0");
  EXPECT_EQ(testing::snapshot(install_dir()), kNewFiles);
  // Mark the installed folder: a second install would replace it again.
  testing::make_install_folder(install_dir(), "touched");
  // The first install cleared the pending update.
  EXPECT_EQ(u->install_pending().kind, InstallReport::Kind::NothingPending);
  EXPECT_EQ(corvessa::testing::read_file(install_dir() / "corvessa"), "touched");
  EXPECT_EQ(server.count("archive"), 1);
}

TEST_F(UpdatePolicy, AFailedInstallAtExitIsReported) {
  offer();
  // Without the marker, replace_folder refuses the folder.
  fs::remove(install_dir() / ".corvessa-app");  // not an installed copy
  auto u = updater();
  ASSERT_TRUE(u->check_and_download(true));
  ::testing::internal::CaptureStderr();
  u->install_at_exit();
  std::string err = ::testing::internal::GetCapturedStderr();
  // An rfind from position 0 checks that the text is a prefix.
  EXPECT_EQ(err.rfind("corvessa: install on exit failed: Corvessa is not running from an installed "
                      "application folder",
                      0),
            0u)
      << err;
  // Even though the install failed, the pending update is discarded.
  EXPECT_EQ(u->status(), std::nullopt);
}

}  // namespace
}  // namespace corvessa::updater
