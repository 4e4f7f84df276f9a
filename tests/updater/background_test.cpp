// The background checker and the ways out of a check, over a scripted release source.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/recording_sink.h"
#include "updater/updater.h"

namespace corvessa::updater {
namespace {
using namespace std::chrono_literals;

// Answers each check from a script: an error text, nothing, or a throw.
class ScriptedSource final : public ReleaseSource {
 public:
  enum class Step { Fail, Nothing, Throw };
  explicit ScriptedSource(std::vector<Step> script) : script_(std::move(script)) {}

  Result<std::optional<Release>> check() override {
    std::lock_guard lock(mu_);
    Step s = checks_ < script_.size() ? script_[checks_] : Step::Nothing;
    ++checks_;
    if (s == Step::Throw) throw std::runtime_error("manifest reader broke");
    if (s == Step::Fail) return err("endpoint down");
    return std::optional<Release>();
  }
  Result<std::string> download(const Release&) override { return err("unused"); }
  Result<std::filesystem::path> install(const Release&, const std::string&) override {
    return err("unused");
  }
  void abort() override { aborted_ = true; }

  std::size_t checks() const {
    std::lock_guard lock(mu_);
    return checks_;
  }
  std::atomic<bool> aborted_{false};

 private:
  mutable std::mutex mu_;
  std::vector<Step> script_;
  std::size_t checks_ = 0;
};

TEST(UpdateChecks, AThrowingCheckStillClearsChecking) {
  using Step = ScriptedSource::Step;
  auto owned = std::make_unique<ScriptedSource>(std::vector<Step>{Step::Throw, Step::Nothing});
  ScriptedSource& source = *owned;
  testing::RecordingSink sink;
  PendingUpdate u(std::move(owned), sink);
  auto r = u.check_and_download(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the update check failed: manifest reader broke");
  auto next = u.check_and_download(true);
  ASSERT_TRUE(next);
  EXPECT_EQ(source.checks(), 2u);
}

TEST(BackgroundChecker, WaitsTenSecondsThenAnHourAfterEachCheck) {
  using Step = ScriptedSource::Step;
  auto owned =
      std::make_unique<ScriptedSource>(std::vector<Step>{Step::Fail, Step::Nothing, Step::Fail});
  ScriptedSource& source = *owned;
  testing::RecordingSink sink;

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::chrono::seconds, std::size_t>> waits;  // duration, checks so far
  // The scripted waits return at once, so a checker left alone would finish before the second
  // start below and let that one begin a checker of its own: the checker waits for the go.
  bool go = false;
  Timing t;
  t.now = [] { return std::chrono::steady_clock::time_point(1h); };  // frozen: forced checks
  t.wait = [&](std::chrono::seconds d) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return go; });
    waits.emplace_back(d, source.checks());
    cv.notify_all();
    return waits.size() < 4;
  };
  TaskPool pool;
  ::testing::internal::CaptureStderr();
  {
    PendingUpdate u(std::move(owned), sink, t);
    u.start_background(pool);
    u.start_background(pool);  // one checker only
    std::unique_lock lock(mu);
    go = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return waits.size() >= 4; }));
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  using P = std::pair<std::chrono::seconds, std::size_t>;
  EXPECT_EQ(waits, (std::vector<P>{{10s, 0}, {3600s, 1}, {3600s, 2}, {3600s, 3}}));
  EXPECT_EQ(err,
            "corvessa: update check failed: endpoint down\n"
            "corvessa: update check failed: endpoint down\n");
}

TEST(BackgroundChecker, StopEndsTheWaitAtOnce) {
  testing::RecordingSink sink;
  auto owned = std::make_unique<ScriptedSource>(std::vector<ScriptedSource::Step>{});
  ScriptedSource& source = *owned;
  TaskPool pool;
  auto started = std::chrono::steady_clock::now();
  {
    PendingUpdate u(std::move(owned), sink);  // real waits: 10 s before the first check
    u.start_background(pool);
    std::this_thread::sleep_for(50ms);
    u.stop();
    EXPECT_TRUE(source.aborted_);
  }  // the destructor waits for the checker to leave
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(source.checks(), 0u);
}

}  // namespace
}  // namespace corvessa::updater
