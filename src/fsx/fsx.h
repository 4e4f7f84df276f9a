// Project files: the interface's only access to the user's files. Listing a project's files,
// one folder, reading and writing text, writing raw bytes, testing for a path, the home
// folder and the folder chooser. Every path argument is expanded ("~" is the home folder);
// a path holding a NUL byte is refused. Nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace corvessa {
class Dispatcher;
struct Environment;
class Host;
}  // namespace corvessa

namespace corvessa::fsx {

inline constexpr std::size_t kDefaultCap = 2000;
inline constexpr std::size_t kMaxCap = 20000;
inline constexpr std::size_t kMaxFolders = 50000;
inline constexpr std::size_t kReadLimit = 2u << 20;  // bytes of one text read

struct FileList {
  std::vector<std::string> files;
  bool truncated = false;  // a limit ended the walk before it had seen everything
};

struct DirEntry {
  std::string name;
  std::string path;
  bool is_dir = false;  // following symbolic links
  std::uint64_t size = 0;
};

// Every file below `root` whose extension (case aside) is one of `exts` ("md", ".MD"; none:
// every file), skipping hidden names, "target" and "node_modules", never entering a linked
// folder; at most `cap` files (default kDefaultCap, at most kMaxCap) and `max_folders`
// folders read. Sorted by lower-cased path.
Result<FileList> list_files(const Environment& env, std::string_view root, const std::vector<std::string>& exts,
                            std::optional<std::uint64_t> cap,
                            std::size_t max_folders = kMaxFolders);

// One folder's entries but ".git", "target", ".DS_Store" and "node_modules"; folders first,
// then by lower-cased name.
Result<std::vector<DirEntry>> read_dir(const Environment& env, std::string_view path);

// The first kReadLimit bytes of a regular file as text (invalid UTF-8 replaced). FIFOs and
// devices are refused without blocking.
Result<std::string> read_text(const Environment& env, std::string_view path);

// Creates the missing parent folders, then replaces the file in one step (a temporary
// sibling renamed over it), so a failed write leaves the old file whole; an existing file
// keeps its mode, and a symbolic link is written through.
Status write_file(const Environment& env, std::string_view path, std::string_view data);

// `fs_write_bytes`: the path comes percent-encoded in the "x-path" header.
Status write_bytes(const Environment& env, const std::optional<std::string>& body,
                   const std::optional<std::string>& x_path);

// Whether the path's metadata can be read, following symbolic links.
bool exists(const Environment& env, std::string_view path);

// The home folder as text, "/" when there is none.
std::string home_dir(const Environment& env);

OJson to_json(const FileList& list);
OJson to_json(const std::vector<DirEntry>& entries);

// The eight file commands; the folder chooser asks `host`.
void bind_commands(Dispatcher& d, Host& host, const Environment& env);

}  // namespace corvessa::fsx
