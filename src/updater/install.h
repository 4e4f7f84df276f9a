// Installing a release on Linux: the installation is one folder holding the executable
// "corvessa" and the marker file ".corvessa-app"; a release archive is a gzip-compressed tar
// of that folder's content. The archive is unpacked into a hidden sibling, which is then
// swapped with the installation in one rename.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace corvessa::updater::install {

inline constexpr const char* kExecutable = "corvessa";
inline constexpr const char* kMarker = ".corvessa-app";

// The path of the running executable.
std::optional<std::filesystem::path> running_executable();

// The system's tar (from /usr/bin or /bin).
Result<std::string> find_tar();

// Unpacks `archive` next to `folder` and swaps it in; the old content is removed afterwards.
// Any failure before the swap leaves `folder` as it was and removes the unpacked sibling.
Status replace_folder(const std::filesystem::path& folder, std::string_view archive,
                      const std::string& tar);

// Replaces the process image with `executable`, given this process's own arguments; returns
// only when that fails (the error is written to stderr).
void exec_restart(const std::filesystem::path& executable);

}  // namespace corvessa::updater::install
