// Where the running application bundle lies, and copying it into the Applications folder.
//
// The logic is portable: the executable's path, the folders and the programs it runs are
// parameters. A bundle is the folder three levels above the executable whose name ends in
// ".app" (Name.app/Contents/MacOS/exe). On Linux the running program is never in a bundle, so
// the location is unknown and the move is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace corvessa::updater::bundle {

// The bundle holding an executable at `exe`: three levels up, named "*.app" (exactly, case
// sensitive); nothing otherwise.
std::optional<std::filesystem::path> bundle_of_executable(const std::filesystem::path& exe);

// The running bundle; always nothing on Linux.
std::optional<std::filesystem::path> current_bundle();

struct Location {
  std::string path;  // the bundle's path as text (invalid UTF-8 replaced)
  bool in_applications = false;
  OJson to_json() const;  // {path, inApplications}
};

// Whether `bundle` lies (at any depth) in `applications` or in the home folder's
// "Applications", compared component by component.
Location locate(const std::filesystem::path& bundle, const std::optional<std::string>& home,
                const std::filesystem::path& applications = "/Applications");

struct Programs {
  std::string ditto = "/usr/bin/ditto";
  std::string xattr = "/usr/bin/xattr";
  std::string sh = "/bin/sh";
  std::string open = "/usr/bin/open";
};

struct MoveSetup {
  std::filesystem::path applications = "/Applications";
  std::filesystem::path temp_dir;  // where an older copy is set aside
  Programs programs;
  std::function<std::int64_t()> unix_seconds;  // the system clock, whole seconds
  std::function<void()> request_exit;          // asks the application to quit (code 0)
};

// The set-up of a real move: TMPDIR (else the system's temporary folder), the system clock.
MoveSetup default_move_setup(std::function<void()> request_exit);

// The shell line that opens `destination` after this process has gone, the path quoted for
// the shell: "sleep 1; {open} -n '{path}'".
std::string relaunch_line(const std::string& open_program,
                          const std::filesystem::path& destination);

// Copies the bundle to {applications}/{name} through a hidden staging copy, sets an existing
// older copy aside, clears the quarantine attribute, starts the relaunch line and asks the
// application to quit. Errors are the texts the interface shows.
Status move_to_applications(const std::optional<std::filesystem::path>& bundle,
                            const MoveSetup& setup);

}  // namespace corvessa::updater::bundle
