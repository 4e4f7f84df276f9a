#include "platform/painting.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp.h"

namespace corvessa::platform {
namespace {

using corvessa::testing::ScopedEnv;
using corvessa::testing::TempDir;

// GL counts as software unless a render node is there to open, or Mesa is told to use software.
TEST(Painting, GlIsSoftwareWithoutARenderNodeOrWhenMesaIsToldSo) {
  TempDir none;  // the primary node alone
  none.write("card0", "");
  TempDir gpu;
  gpu.write("card0", "");
  gpu.write("renderD128", "");
  struct Case {
    std::filesystem::path dri;
    const char* always_software;
    bool software;
  } cases[] = {
      {none.path() / "missing", nullptr, true},
      {none.path(), nullptr, true},
      {gpu.path(), nullptr, false},
      {gpu.path(), "0", false},
      {gpu.path(), "false", false},
      {gpu.path(), "1", true},
      {gpu.path(), "TRUE", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gl_is_software(c.dri, c.always_software), c.software)
        << c.dri << " " << (c.always_software ? c.always_software : "(unset)");
}

// The application's choice is made only where GL is software and the user has not chosen.
TEST(Painting, CpuPaintingIsAskedForOnlyWhereGlIsSoftwareAndNobodyChose) {
  TempDir none;
  TempDir gpu;
  gpu.write("renderD128", "");
  ScopedEnv mesa("LIBGL_ALWAYS_SOFTWARE", std::nullopt);
  {
    ScopedEnv unset(kCpuPaintingVariable, std::nullopt);
    EXPECT_FALSE(choose_painting(gpu.path()));
    EXPECT_EQ(std::getenv(kCpuPaintingVariable), nullptr);
    EXPECT_TRUE(choose_painting(none.path()));
    ASSERT_NE(std::getenv(kCpuPaintingVariable), nullptr);
    EXPECT_STREQ(std::getenv(kCpuPaintingVariable), "1");
  }
  {
    ScopedEnv users(kCpuPaintingVariable, "0");
    EXPECT_FALSE(choose_painting(none.path()));
    EXPECT_STREQ(std::getenv(kCpuPaintingVariable), "0");
  }
}

}  // namespace
}  // namespace corvessa::platform
