/*
 * Copies the former app-data folder into a hidden work folder beside the target, then renames it
 * into place, so the target appears whole or not at all. The no-argument form resolves the user's
 * data root and prints the outcome line.
 */
#include "lib/migration.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include <cstdio>
#include <system_error>

#include "common/paths.h"
#include "common/text.h"
#include "shellenv/shellenv.h"

namespace corvessa::migration {
namespace fs = std::filesystem;

Outcome migrate_app_data(const std::optional<fs::path>& data_root) {
  if (!data_root) return {};
  const fs::path target = *data_root / paths::kAppId;
  const fs::path former = *data_root / paths::kLegacyAppId;
  std::error_code ec;
  // Any failure to read the target's metadata counts as "not there".
  if (fs::exists(target, ec) && !ec) return {};
  ec.clear();
  // An unreadable former path, or one that is not a folder, also means there is nothing to
  // migrate.
  if (!fs::is_directory(former, ec) || ec) return {};

  auto failed = [](const std::string& why) {
    return Outcome{Outcome::Kind::Failed, std::string("corvessa: app data migration from ") +
                                              paths::kLegacyAppId + " failed: " + why};
  };
  const fs::path work = *data_root / (std::string(".") + paths::kAppId + ".migrating");
  ec.clear();
  // symlink_status also sees a leftover work path that is a dangling link, so any remains of an
  // earlier attempt are cleared before copying.
  if (fs::symlink_status(work, ec).type() != fs::file_type::not_found) {
    fs::remove_all(work, ec);
    if (ec) return failed(work.string() + ": " + text::os_error(ec.value()));
  }
  if (auto s = shellenv::copy_dir_all(former, work); !s) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return failed(s.error());
  }
  // Never over a folder that appeared meanwhile.
  if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return failed(text::os_error(errno));
  return Outcome{Outcome::Kind::Migrated, "corvessa: migrated app data " + former.string() +
                                              " -> " + target.string() +
                                              " (old dir kept as a backup)"};
}

void migrate_app_data() {
  auto root = paths::data_root();
  auto outcome = migrate_app_data(root ? std::optional<fs::path>(*root) : std::nullopt);
  if (!outcome.line.empty()) std::fprintf(stderr, "%s\n", outcome.line.c_str());
}

}  // namespace corvessa::migration
