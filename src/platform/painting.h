// How WebKit paints the page. Its Skia backend paints layers either on the GPU, through GL, or
// on the CPU. Where GL can only be Mesa's software rasteriser (no GPU render node: a virtual
// machine, a remote desktop, a server), the GPU path is GL emulated on the CPU, and painting a
// board of cards that way costs about twice what Skia's own CPU painting does; there the
// application asks WebKit for CPU painting, unless the user has chosen either way.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace corvessa::platform {

inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether GL can only be software here: no render node in `dri` that the process may open, or
// Mesa told to render in software (`always_software`, LIBGL_ALWAYS_SOFTWARE's value or null).
inline bool gl_is_software(const std::filesystem::path& dri, const char* always_software) {
  if (always_software) {
    std::string v(always_software);
    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == "1" || v == "true" || v == "yes" || v == "y") return true;
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD") &&
        ::access(it->path().c_str(), R_OK | W_OK) == 0)
      return false;
  }
  return true;
}

// Sets the variable that asks WebKit for CPU painting when GL is software and the variable is
// not set already. Call before any thread starts (it changes the environment). True when it
// set the variable: the choice is the application's own, and its children should not inherit it.
inline bool choose_painting(const std::filesystem::path& dri = "/dev/dri") {
  if (std::getenv(kCpuPaintingVariable)) return false;
  if (!gl_is_software(dri, std::getenv("LIBGL_ALWAYS_SOFTWARE"))) return false;
  return ::setenv(kCpuPaintingVariable, "1", 0) == 0;
}

}  // namespace corvessa::platform
