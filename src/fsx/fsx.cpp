/*
 * File system commands for the page: listing and reading folders, reading and writing text,
 * existence checks and a folder chooser. Path arguments are expanded through the environment
 * record and refused when they hold a NUL byte; paths and names sent back go through utf8::lossy,
 * so invalid bytes become U+FFFD. bind_commands captures env and host by reference, so both must
 * outlive the dispatcher's handlers.
 */
#include "fsx/fsx.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "common/fileio.h"
#include "common/text.h"
#include "common/utf8.h"
#include "lib/dispatcher.h"
#include "lib/host.h"
#include "shellenv/environment.h"

namespace corvessa::fsx {
namespace fs = std::filesystem;

namespace {

std::string display(const fs::path& p) {
  return utf8::lossy(p.native());
}

Error path_error(const fs::path& p, const std::string& detail) {
  return err(display(p) + ": " + detail);
}

// The expanded path of a path argument. A NUL byte would cut the path short for every
// system call, so such a path is refused.
Result<fs::path> arg_path(const Environment& env, std::string_view arg) {
  fs::path p = env.expand(arg);
  if (text::contains_nul(p.native())) return path_error(p, std::string(fileio::kNulInPath));
  return p;
}

// The text after the last "." of a name, or nullopt when it has none.
std::optional<std::string_view> extension(std::string_view name) {
  // rfind takes the last dot: "a.tar.gz" yields "gz", "Makefile" yields none.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

bool printable_header(std::string_view v) {
  // Only tab and printable ASCII pass, so a non-ASCII path must arrive percent-encoded.
  return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

}  // namespace

Result<FileList> list_files(const Environment& env, std::string_view root_arg, const std::vector<std::string>& exts,
                            std::optional<std::uint64_t> cap, std::size_t max_folders) {
  fs::path root = env.expand(root_arg);
  struct stat st;
  // A NUL byte, a missing root and a non-folder all give "not a directory"; stat follows links, so
  // a link to a folder works as root.
  if (text::contains_nul(root.native()) || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return path_error(root, "not a directory");

  std::vector<std::string> wanted;
  for (const auto& e : exts) {
    std::string_view v = e;
    while (v.starts_with('.')) v.remove_prefix(1);
    wanted.push_back(text::to_lower(v));
  }
  const std::size_t limit =
      cap ? static_cast<std::size_t>(std::min<std::uint64_t>(*cap, kMaxCap)) : kDefaultCap;

  FileList out;
  std::vector<fs::path> stack{root};
  std::size_t folders_read = 0;
  bool stop = false;
  while (!stack.empty() && !stop) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    // Checked when a folder is popped, so a tree beyond max_folders ends truncated; unreadable
    // folders still count.
    if (folders_read >= max_folders) {
      out.truncated = true;
      break;
    }
    ++folders_read;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    std::vector<fs::path> subfolders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().native();
      // Dot names, target and node_modules are skipped at every depth, files and folders alike.
      if (name.starts_with('.') || name == "target" || name == "node_modules") continue;
      std::error_code type_ec;
      // Links are not followed: a link to a folder is never descended into and is listed as a file
      // when its extension matches.
      auto type = it->symlink_status(type_ec);
      if (type_ec) continue;
      if (fs::is_directory(type)) {
        subfolders.push_back(it->path());
        continue;
      }
      if (!wanted.empty()) {
        auto ext = extension(name);
        if (!ext) continue;
        std::string lower = text::to_lower(utf8::lossy(*ext));
        if (std::find(wanted.begin(), wanted.end(), lower) == wanted.end()) continue;
      }
      // The cap ends the whole walk; truncated is set only when one more match exists, so exactly
      // limit matches leave it false.
      if (out.files.size() >= limit) {
        out.truncated = true;
        stop = true;
        break;
      }
      out.files.push_back(display(it->path()));
    }
    // The smallest name is taken next: depth first, subfolders in ascending name order.
    std::sort(subfolders.begin(), subfolders.end(), [](const fs::path& a, const fs::path& b) {
      // Descending order puts the smallest name on top: siblings a, b, c are pushed c, b, a, so a
      // is read next.
      return a.filename().native() > b.filename().native();
    });
    for (auto& f : subfolders) stack.push_back(std::move(f));
  }

  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(out.files.size());
  // Final order is by lower-cased full path; stable_sort keeps walk order for paths that lower to
  // the same text.
  for (auto& f : out.files) keyed.emplace_back(text::to_lower(f), std::move(f));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) out.files[i] = std::move(keyed[i].second);
  return out;
}

Result<std::vector<DirEntry>> read_dir(const Environment& env, std::string_view path_arg) {
  auto dir = arg_path(env, path_arg);
  if (!dir) return dir.take_error();
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return path_error(*dir, text::os_error(ec.value()));
  std::vector<DirEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string raw = it->path().filename().native();
    // Unlike list_files, other dot names such as .env are listed here.
    if (raw == ".git" || raw == "target" || raw == ".DS_Store" || raw == "node_modules") continue;
    DirEntry e;
    e.name = utf8::lossy(raw);
    fs::path full = *dir / raw;
    e.path = display(full);
    struct stat st;
    // stat gives the target's type and size; for a dangling link lstat describes the link itself,
    // and if both fail the entry keeps DirEntry's defaults.
    if (::stat(full.c_str(), &st) == 0 || ::lstat(full.c_str(), &st) == 0) {
      e.is_dir = S_ISDIR(st.st_mode);
      e.size = e.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    }
    entries.push_back(std::move(e));
  }
  std::vector<std::pair<std::string, DirEntry>> keyed;
  keyed.reserve(entries.size());
  for (auto& e : entries) keyed.emplace_back(text::to_lower(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Folders come first, then names compared in lower case.
    if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
    return a.first < b.first;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
  return entries;
}

Result<std::string> read_text(const Environment& env, std::string_view path_arg) {
  auto path = arg_path(env, path_arg);
  if (!path) return path.take_error();
  auto read = fileio::read_regular(*path, kReadLimit);
  if (!read.ok()) return path_error(*path, read.error.message);
  // Invalid UTF-8 in the file becomes U+FFFD instead of an error.
  return utf8::lossy(*read.value);
}

Status write_file(const Environment& env, std::string_view path_arg, std::string_view data) {
  auto path = arg_path(env, path_arg);
  if (!path) return path.take_error();
  // An empty path is refused as ENOENT before any folder is made.
  if (path->empty()) return path_error(*path, text::os_error(ENOENT));
  fs::path parent = path->parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    // 0777 less the umask, as for any folder made by hand.
    fs::create_directories(parent, ec);
    if (ec) return path_error(parent, text::os_error(ec.value()));
  }
  // Parent folders made above remain if this write fails.
  if (auto s = fileio::write_atomic(*path, data); !s) return path_error(*path, s.error());
  return {};
}

Status write_bytes(const Environment& env, const std::optional<std::string>& body,
                   const std::optional<std::string>& x_path) {
  // The header is checked before the body, so with both absent the header is reported; the decoded
  // bytes become the path with invalid UTF-8 replaced by U+FFFD.
  if (!x_path || !printable_header(*x_path)) return err("missing x-path header");
  std::string path = utf8::lossy(text::percent_decode(*x_path));
  if (!body) return err("expected a raw byte body");
  return write_file(env, path, *body);
}

bool exists(const Environment& env, std::string_view path_arg) {
  auto path = arg_path(env, path_arg);
  struct stat st;
  // Any failure reads as absent: a refused path, a dangling link (stat follows links) or a
  // permission error.
  return path && ::stat(path->c_str(), &st) == 0;
}

std::string home_dir(const Environment& env) {
  // Without a home folder in the record the answer is "/".
  return env.home ? utf8::lossy(*env.home) : "/";
}

OJson to_json(const FileList& list) {
  OJson j = OJson::object();
  j["files"] = list.files;
  j["truncated"] = list.truncated;
  return j;
}

OJson to_json(const std::vector<DirEntry>& entries) {
  OJson list = OJson::array();
  for (const auto& e : entries) {
    OJson j = OJson::object();
    j["name"] = e.name;
    j["path"] = e.path;
    j["isDir"] = e.is_dir;
    j["size"] = e.size;
    list.push_back(std::move(j));
  }
  return list;
}

void bind_commands(Dispatcher& d, Host& host, const Environment& env) {
  d.handle<cmd::FsListFiles>([&env](cmd::FsListFiles& a) {
    std::optional<std::uint64_t> cap;
    // Only the cap's value is passed; no folder limit is given here.
    if (a.cap) cap = a.cap->value;
    return list_files(env, a.root, a.exts, cap);
  });
  d.handle<cmd::FsReadDir>([&env](cmd::FsReadDir& a) { return read_dir(env, a.path); });
  d.handle<cmd::FsReadText>([&env](cmd::FsReadText& a) { return read_text(env, a.path); });
  d.handle<cmd::FsWriteText>(
      [&env](cmd::FsWriteText& a) { return write_file(env, a.path, a.content); });
  d.handle<cmd::FsWriteBytes>(
      [&env](cmd::FsWriteBytes& a) { return write_bytes(env, a.bytes, a.x_path); });
  d.handle<cmd::FsExists>([&env](cmd::FsExists& a) { return exists(env, a.path); });
  d.handle<cmd::FsHomeDir>([&env](cmd::FsHomeDir&) { return home_dir(env); });
  // On a pool thread: the window layer shows the chooser on its own thread meanwhile.
  d.handle<cmd::FsPickFolder>([&host](cmd::FsPickFolder&) -> std::optional<std::string> {
    auto chosen = host.pick_folder();
    // A cancelled chooser or a path that is not absolute gives null.
    if (!chosen || !chosen->starts_with('/')) return std::nullopt;
    return utf8::lossy(*chosen);
  });
}

}  // namespace corvessa::fsx
