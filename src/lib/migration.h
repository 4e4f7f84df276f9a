// One-time move of the application data from the former identifier's folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvessa::migration {

struct Outcome {
  enum class Kind { Nothing, Migrated, Failed };
  Kind kind = Kind::Nothing;
  std::string line;  // the diagnostic line (without "\n"), empty when nothing happened
};

// In the data root: when "dev.corvessa.app" does not exist and "com.ulmar.rill-harbor" is a
// folder, copies the former folder into the hidden sibling ".dev.corvessa.app.migrating"
// (removing a stale one first) and renames it into place. The former folder is never changed.
Outcome migrate_app_data(const std::optional<std::filesystem::path>& data_root);

// Start-up: the same over the user's data root, printing the line on standard error.
void migrate_app_data();

}  // namespace corvessa::migration
