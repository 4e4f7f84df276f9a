#include "core/core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lib/manifest.h"
#include "support/temp.h"

namespace corvessa {
namespace {

// Every command of the table has its body bound once the core stands: none answers that it
// is not available. Arguments are left out, so most stop at decoding and the rest only read.
TEST(Core, BindsEveryCommand) {
  testing::TempHome home;
  NullSink sink;
  Host host;
  Core core(sink, host, home.env());
  auto names = core.dispatcher().names();
  ASSERT_EQ(names.size(), command_manifest()["commands"].size());
  for (const auto& name : names) {
    Invocation inv;
    inv.name = name;
    Reply r = core.dispatcher().call(inv);
    if (!r.ok) {
      EXPECT_EQ(r.error().find("is not available yet"), std::string::npos)
          << name << ": " << r.error();
    }
  }
}

// The page may send its first command before the login shell has said its PATH: the core is
// made then, waiting for the capture, and the command's children get the captured PATH.
TEST(Core, ACommandBeforeTheLoginShellHasAnsweredWaitsForItsPath) {
  testing::TempHome home;
  testing::TempDir dir;
  auto shell = dir.script("shell",
                          "while [ ! -e \"$CORVESSA_GATE\" ]; do sleep 0.02; done\n"
                          "printf '__RH_PATH__/from-login-shell__RH_END__'");
  testing::ScopedEnv gate("CORVESSA_GATE", (dir / "gate").string());
  shellenv::InitOptions o;
  o.shell = shell.string();
  o.fallback = shell.string();
  o.limit = std::chrono::seconds(20);
  auto capture = shellenv::start_environment(o);

  EnvironmentInputs inputs;
  inputs.vars = {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}};
  inputs.shell = "/bin/sh";
  NullSink sink;
  Host host;
  int made = 0;
  LateCore late(sink, host, std::move(inputs), capture, [&](Core&) { ++made; });
  EXPECT_EQ(late.made(), nullptr);
  ASSERT_TRUE(late.app_data_dir());
  EXPECT_EQ(*late.app_data_dir(), home.path() / ".local" / "share" / "dev.corvessa.app");

  std::thread answer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dir.write("gate", "");
  });
  Invocation inv;
  inv.name = "run_check";
  inv.body = Json{{"cwd", home.path().string()}, {"cmd", "printf %s \"$PATH\""}};
  Reply r = late.get().dispatcher().call(inv);
  answer.join();
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_TRUE(r.value["output"].get<std::string>().starts_with("/from-login-shell:"))
      << r.value.dump();
  EXPECT_EQ(r.value["output"], capture->wait());
  EXPECT_EQ(late.get().env().var("PATH"), late.get().env().path);
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace corvessa
