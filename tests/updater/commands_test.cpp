// The commands as the core binds them, on this Linux build.
#include <gtest/gtest.h>

#include "core/core.h"
#include "support/invoke.h"
#include "support/recording_sink.h"
#include "support/temp.h"
#include "updater_config.h"

namespace corvessa {
namespace {

struct CountingHost final : Host {
  int exits = 0;
  void request_exit() override { ++exits; }
};

TEST(UpdaterCommands, LinuxHasNoBundleToLocateOrMove) {
  testing::RecordingSink sink;
  CountingHost host;
  Core core(sink, host, corvessa::testing::test_environment(std::nullopt));
  auto where = core.dispatcher().call(testing::request("app_location"));
  ASSERT_TRUE(where.ok);
  EXPECT_TRUE(where.value.is_null());
  auto move = core.dispatcher().call(testing::request("move_to_applications"));
  EXPECT_EQ(move.error(), "Can't find the running app bundle.");
  EXPECT_EQ(host.exits, 0);
  auto status = core.dispatcher().call(testing::request("update_status"));
  ASSERT_TRUE(status.ok);
  EXPECT_TRUE(status.value.is_null());
}

TEST(UpdaterCommands, ABuildWithoutAKeyHasUpdatesOff) {
  if (!updater::build::kPublicKey.empty())
    GTEST_SKIP() << "this build has a signing key; its endpoints are not for tests";
  testing::RecordingSink sink;
  CountingHost host;
  Core core(sink, host, corvessa::testing::test_environment(std::nullopt));
  for (int i = 0; i < 2; ++i) {
    auto check = core.dispatcher().call(testing::request("update_check", Json{{"force", true}}));
    EXPECT_NE(check.error().find("updates are off"), std::string::npos) << check.error();
  }
  // The failed check started the throttle period of unforced checks.
  for (Json args : {Json::object(), Json{{"force", nullptr}}, Json{{"force", false}}}) {
    auto check = core.dispatcher().call(testing::request("update_check", args));
    ASSERT_TRUE(check.ok) << check.error();
    EXPECT_TRUE(check.value.is_null());
  }
  auto install = core.dispatcher().call(testing::request("update_install"));
  EXPECT_NE(install.error().find("updates are off"), std::string::npos) << install.error();
  EXPECT_EQ(host.exits, 0);
  EXPECT_TRUE(sink.events().empty());
}

TEST(UpdaterCommands, TheBackgroundCheckerEndsWithTheCore) {
  using namespace std::chrono_literals;
  testing::RecordingSink sink;
  CountingHost host;
  auto started = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  {
    Core core(sink, host, corvessa::testing::test_environment(std::nullopt));
    core.setup();    // the first check would come in 10 s
    core.on_exit();  // nothing pending, no restart: returns
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  {
    Core core(sink, host, corvessa::testing::test_environment(std::nullopt));
    core.setup();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace corvessa
