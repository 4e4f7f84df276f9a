// File reading and replacing writes shared by the state store, the file commands and the
// secret files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace corvessa::fileio {

// The error text for a path holding a NUL byte, which no system call may see (it would cut
// the path short).
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

struct ReadError {
  int errnum = 0;       // errno, 0 for a non-system failure
  std::string message;  // "No such file or directory (os error 2)" or a plain description
  bool not_found() const { return errnum == ENOENT; }
};

template <class T>
struct ReadResult {
  std::optional<T> value;
  ReadError error;
  bool ok() const { return value.has_value(); }
};

// Opens a regular file for reading (close-on-exec) and answers its descriptor, or -1 with the
// error filled in. Anything else is refused without blocking, as read_regular says.
int open_regular(const std::filesystem::path& path, ReadError& error);

// Reads at most max_bytes of a regular file. Anything but a regular file (a FIFO, a device,
// a folder) is refused without blocking: "Not a regular file" style errors with EINVAL, or
// EISDIR for a folder.
ReadResult<std::string> read_regular(const std::filesystem::path& path,
                                     std::size_t max_bytes = SIZE_MAX);

// What a relative path below a folder names, looked at without following a symbolic link
// anywhere on the way (the folder itself may be reached through links).
struct BelowEntry {
  bool is_link = false;     // a symbolic link: `data` holds its target text
  std::string data;         // a regular file: its first max_bytes bytes
  bool over_limit = false;  // the file holds more than max_bytes
};

// Reads the regular file or symbolic link at `relative` below `root`. A link in a folder
// component fails with ELOOP or ENOTDIR; a FIFO, device or socket is refused without being
// opened (EINVAL), a folder with EISDIR; an absolute path or a ".." component with EINVAL.
// Never reads more than max_bytes; with read_over_limit false a file larger than that is not
// read at all (over_limit set, data empty).
ReadResult<BelowEntry> read_below_nofollow(const std::filesystem::path& root,
                                           std::string_view relative, std::size_t max_bytes,
                                           bool read_over_limit = true);

struct WriteOptions {
  // Name of the temporary sibling; empty: a unique name made from the target's.
  std::string temp_name;
  // Mode of a new file (0666 less the umask when unset); an existing target keeps its own
  // mode unless force_mode is set.
  std::optional<mode_t> mode;
  bool force_mode = false;
  bool create_parents = false;
  bool fsync = true;           // flush the data (and the folder) before and after the rename
  bool follow_symlink = true;  // a symbolic link target is written through, not replaced
};

// Replaces the file in one step: writes a temporary sibling, flushes it, renames it over the
// target. The old file stays whole if anything fails. A target that exists and is not a
// regular file (a folder, FIFO or device) is refused. Errors are the system's text.
Status write_atomic(const std::filesystem::path& path, std::string_view data,
                    const WriteOptions& opts = {});

// A new file readable only by its owner (0600, also under a permissive umask), written as above.
Status write_private(const std::filesystem::path& path, std::string_view data);

// The process's umask, read without changing it.
mode_t current_umask();

// Creates a folder and its ancestors; the last one gets the given mode when created.
Status create_dirs(const std::filesystem::path& path, mode_t mode = 0755);

}  // namespace corvessa::fileio
