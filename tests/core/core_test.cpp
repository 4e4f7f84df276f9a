#include "core/core.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvessa
