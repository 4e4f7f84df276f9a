// Where a download the web view starts is saved: the user's Downloads folder,
// under the suggested name made safe, never over a file that already exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace corvessa::downloads {

// The Downloads folder: `xdg_dir` (the desktop's user folder for downloads) when it is an
// absolute path, else {home}/Downloads. Fails with "no Downloads folder" without either.
Result<std::filesystem::path> folder(const std::optional<std::string>& xdg_dir,
                                     const std::optional<std::string>& home);

// The last component of a suggested name, without control characters, leading dots or
// slashes; "download" when nothing is left.
std::string safe_name(std::string_view suggested);

// "name.ext", then "name (1).ext", "name (2).ext" … ; the extension is what follows the
// last dot that is not the first character.
std::string numbered(std::string_view name, int n);

// Creates the folder when missing and claims a new, empty file in it under the first free
// numbered form of the name (created exclusively, so a file that exists is never reused).
Result<std::filesystem::path> reserve(const std::filesystem::path& dir, std::string_view suggested);

}  // namespace corvessa::downloads
