/*
 * Finds the user's home folder, from HOME or else the user database, and the per-user data root
 * derived from it.
 */
#include "common/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace corvessa::paths {

std::optional<std::string> home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  return account_home();
}

std::optional<std::string> account_home() {
  // sysconf answers -1 when there is no fixed bound, so 16384 bytes are used instead.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // Any failure, no entry, or an empty pw_dir all give nullopt, without a retry.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::string(found->pw_dir);
  return std::nullopt;
}

Result<std::filesystem::path> data_root() {
  // A relative XDG_DATA_HOME is ignored. With HOME=/home/u and no XDG_DATA_HOME, the result is
  // /home/u/.local/share.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/')
    return std::filesystem::path(x);
  auto home = home_dir();
  if (!home) return err("unknown path");
  return std::filesystem::path(*home) / ".local" / "share";
}

}  // namespace corvessa::paths
