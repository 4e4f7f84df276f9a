// The home folder and the application data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace corvessa::paths {

inline constexpr const char* kAppId = "dev.corvessa.app";
inline constexpr const char* kLegacyAppId = "com.ulmar.rill-harbor";

// The home folder of the real user from the user database, when that is not empty.
std::optional<std::string> account_home();

// HOME when set and not empty, else account_home(); looked up afresh at every call. Start-up
// only: command bodies take the home folder from the environment record.
std::optional<std::string> home_dir();

// The per-user data root: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
// Fails with "unknown path" when there is no home folder.
Result<std::filesystem::path> data_root();

}  // namespace corvessa::paths
