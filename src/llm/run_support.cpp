#include "llm/run_support.h"

#include <system_error>

#include "common/paths.h"
#include "common/text.h"
#include "common/utf8.h"
#include "shellenv/shellenv.h"

namespace corvessa::llm {
namespace fs = std::filesystem;

fs::path home_or_root() {
  return fs::path(paths::home_dir().value_or("/"));
}

fs::path run_folder(const std::optional<std::string>& cwd) {
  if (cwd && !text::is_blank(*cwd)) {
    fs::path p = shellenv::expand(*cwd);
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
  }
  return home_or_root();
}

std::string trimmed_text(std::string_view bytes) {
  std::string decoded = utf8::lossy(bytes);
  return std::string(text::trim(decoded));
}

}  // namespace corvessa::llm
