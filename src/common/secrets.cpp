/*
 * Fails only when create_dirs fails; the chmod that narrows an existing folder to 0700 has no
 * effect on the result.
 */
#include "common/secrets.h"

#include <sys/stat.h>

#include "common/fileio.h"

namespace corvessa::secrets {

Result<std::filesystem::path> ensure_dir(const std::filesystem::path& app_data) {
  auto dir = app_data / "secrets";
  if (auto s = fileio::create_dirs(dir, 0700); !s) return s.take_error();
  ::chmod(dir.c_str(), 0700);
  return dir;
}

}  // namespace corvessa::secrets
