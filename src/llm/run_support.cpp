/*
 * Resolves the folder a CLI runs in and turns raw process output into trimmed UTF-8 text, for both
 * kinds of run.
 */
#include "llm/run_support.h"

#include <system_error>

#include "common/text.h"
#include "common/utf8.h"

namespace corvessa::llm {
namespace fs = std::filesystem;

fs::path run_folder(const Environment& env, const std::optional<std::string>& cwd) {
  if (cwd && !text::is_blank(*cwd)) {
    fs::path p = env.expand(*cwd);
    std::error_code ec;
    // An error from the check counts as "not a folder", so a missing or unreadable path falls back
    // to the home folder.
    if (fs::is_directory(p, ec)) return p;
  }
  return env.home_or_root();
}

std::string trimmed_text(std::string_view bytes) {
  std::string decoded = utf8::lossy(bytes);
  return std::string(text::trim(decoded));
}

}  // namespace corvessa::llm
