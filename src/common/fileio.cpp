/*
 * Reads and writes files through raw descriptors. open_regular and read_regular refuse anything
 * but a regular file, opening non-blocking so a FIFO cannot hang them. read_below_nofollow walks a
 * relative path one openat at a time so no link below the root is followed. write_atomic writes a
 * temporary sibling, sets its mode, flushes and renames it over the target, then flushes the
 * folder; write_private is write_atomic with fixed options. Failures carry the errno and
 * text::os_error's text.
 */
#include "common/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/text.h"

namespace corvessa::fileio {
namespace fs = std::filesystem;

namespace {

Status sys_error(int e) {
  return err(text::os_error(e));
}

std::string random_suffix() {
  // Each thread has its own engine, seeded once, so threads never share generator state. Each
  // suffix is 10 characters from the 36-symbol alphabet.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 10; ++i) s.push_back(alphabet[rng() % 36]);
  return s;
}

// write may accept fewer bytes than asked, so this loops until everything is written. On false,
// errno still holds the cause, which write_atomic reads right after.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t w = ::write(fd, data.data(), data.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

void fsync_dir(const fs::path& dir) {
  // A bare file name has an empty parent, which means the current folder. Failures are ignored,
  // because this only makes a finished rename durable.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Resolves a chain of symbolic links to the file they finally name (which may not exist yet).
fs::path resolve_links(const fs::path& path) {
  fs::path p = path;
  // Follows at most 40 links. A relative target is taken against the link's folder: "/a/b"
  // pointing to "c" gives "/a/c". A missing path ends the loop, so a dangling link yields the file
  // to create.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
    if (n < 0) return p;
    // readlink does not NUL-terminate, so the text is built from the returned length.
    fs::path target(std::string(buf, static_cast<std::size_t>(n)));
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return p;
}

}  // namespace

int open_regular(const fs::path& path, ReadError& error) {
  if (text::contains_nul(path.native())) {
    error = {EINVAL, std::string(kNulInPath)};
    return -1;
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int e = errno;
    error = {e, text::os_error(e)};
    return -1;
  }
  struct stat st {};
  // fstat looks at what was actually opened. If fstat fails, st stays zeroed, so the error is
  // EINVAL rather than EISDIR.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    error = {e, e == EISDIR ? text::os_error(EISDIR) : "not a regular file"};
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

ReadResult<std::string> read_regular(const fs::path& path, std::size_t max_bytes) {
  ReadResult<std::string> r;
  int fd = open_regular(path, r.error);
  if (fd < 0) return r;
  struct stat st {};
  ::fstat(fd, &st);
  std::string out;
  // The size is only a reservation hint capped at max_bytes. Reading goes on to end-of-file, so a
  // file that grew is still read up to the limit.
  if (st.st_size > 0)
    out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes));
  char buf[65536];
  while (out.size() < max_bytes) {
    // Each read asks for at most the room left. With max_bytes 100000 and a 65536 buffer, the
    // second read asks for 34464.
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      r.error = {e, text::os_error(e)};
      return r;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  r.value = std::move(out);
  return r;
}

namespace {

ReadError os_read_error(int e) {
  return {e, text::os_error(e)};
}

// Reads up to max_bytes from an open descriptor; sets *more when data remains after that.
bool read_up_to(int fd, std::size_t max_bytes, std::string& out, bool* more, int* error) {
  char buf[65536];
  for (;;) {
    std::size_t want = out.size() < max_bytes ? std::min(sizeof buf, max_bytes - out.size()) : 1;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) return true;
    if (out.size() >= max_bytes) {
      *more = true;
      return true;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

ReadResult<BelowEntry> read_below_nofollow(const fs::path& root, std::string_view relative,
                                           std::size_t max_bytes, bool read_over_limit) {
  ReadResult<BelowEntry> r;
  if (text::contains_nul(root.native()) || text::contains_nul(relative)) {
    r.error = {EINVAL, "file name contained an unexpected NUL byte"};
    return r;
  }
  std::vector<std::string> parts;
  // Empty and "." parts are dropped, so "a//./b" gives ["a","b"]. A ".." anywhere is refused
  // before any file is touched.
  for (auto& part : text::split(relative, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      r.error = {EINVAL, "path leaves its folder"};
      return r;
    }
    parts.push_back(std::move(part));
  }
  // "", "." or "/" leave no parts, and a leading "/" is refused even when parts remain.
  if (relative.starts_with("/") || parts.empty()) {
    r.error = {EINVAL, "not a relative file path"};
    return r;
  }

  // Only the root is opened normally, so links in the root path itself are followed.
  int dir = ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    r.error = os_read_error(errno);
    return r;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Each folder component is opened with O_DIRECTORY|O_NOFOLLOW relative to the one before.
    // errno is saved because close may change it, and the previous folder is closed either way.
    int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    ::close(dir);
    if (next < 0) {
      r.error = os_read_error(e);
      return r;
    }
    dir = next;
  }

  const char* name = parts.back().c_str();
  BelowEntry entry;
  struct stat st;
  // AT_SYMLINK_NOFOLLOW makes this describe the last entry itself, not what a link names.
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    r.error = os_read_error(errno);
    ::close(dir);
    return r;
  }
  if (S_ISLNK(st.st_mode)) {
    // The buffer is the reported size plus one (256 when the size reads 0). A result that fills
    // the buffer may be cut off, so the buffer is doubled and the read retried; a shorter result
    // is complete.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
      if (n < 0) {
        r.error = os_read_error(errno);
        ::close(dir);
        return r;
      }
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    ::close(dir);
    entry.is_link = true;
    // Link text is bounded by max_bytes like file data: it is cut to the limit or emptied.
    entry.over_limit = target.size() > max_bytes;
    if (entry.over_limit) target.resize(read_over_limit ? max_bytes : 0);
    entry.data = std::move(target);
    r.value = std::move(entry);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(dir);
    if (S_ISDIR(st.st_mode))
      r.error = os_read_error(EISDIR);
    else
      r.error = {EINVAL, "not a regular file"};
    return r;
  }
  // The size check comes before the open, so an oversized file is never opened when
  // read_over_limit is false.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes && !read_over_limit) {
    ::close(dir);
    entry.over_limit = true;
    r.value = std::move(entry);
    return r;
  }
  // O_NONBLOCK keeps the open from waiting if the entry became a FIFO after fstatat.
  int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int open_errno = errno;
  ::close(dir);
  if (fd < 0) {
    r.error = os_read_error(open_errno);
    return r;
  }
  // The entry may have been replaced since it was looked at.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    r.error = {EINVAL, "not a regular file"};
    return r;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (st.st_size > 0)
    entry.data.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes));
  int e = 0;
  bool ok = read_up_to(fd, max_bytes, entry.data, &entry.over_limit, &e);
  ::close(fd);
  if (!ok) {
    r.error = os_read_error(e);
    return r;
  }
  // The file may have grown past the limit since fstatat; data is still withheld in that case.
  if (entry.over_limit && !read_over_limit) entry.data.clear();
  r.value = std::move(entry);
  return r;
}

mode_t current_umask() {
  // The umask system call can only read the value by setting a new one, so the value is parsed as
  // octal from the kernel's status text. 022 is used when the file or its "Umask:" line is
  // missing.
  auto status = read_regular("/proc/self/status", 1 << 16);
  if (status.ok()) {
    auto pos = status.value->find("Umask:");
    if (pos != std::string::npos)
      return static_cast<mode_t>(std::strtoul(status.value->c_str() + pos + 6, nullptr, 8));
  }
  return 022;
}

Status create_dirs(const fs::path& path, mode_t mode) {
  if (path.empty()) return {};
  struct stat st;
  // stat follows links, so a link to a folder counts as present. Any other existing entry gives
  // ENOTDIR.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Status{} : sys_error(ENOTDIR);
  // Ancestors are created first, with 0755. The parent != path test stops at "/", whose parent is
  // itself.
  if (auto parent = path.parent_path(); !parent.empty() && parent != path) {
    if (auto s = create_dirs(parent, 0755); !s) return s;
  }
  // EEXIST is accepted so a folder created meanwhile by someone else does not fail the call.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return sys_error(errno);
  // mkdir's mode is reduced by the umask, so a non-default mode is applied exactly afterwards. For
  // example, 0770 under umask 027 would otherwise be 0750.
  if (mode != 0755) ::chmod(path.c_str(), mode);
  return {};
}

Status write_atomic(const fs::path& path, std::string_view data, const WriteOptions& opts) {
  if (text::contains_nul(path.native())) return err(std::string(kNulInPath));
  // Resolving first means the rename replaces the final file and the link stays. Without it, the
  // link itself is replaced by a plain file.
  fs::path target = opts.follow_symlink ? resolve_links(path) : path;
  fs::path dir = target.parent_path();
  if (opts.create_parents && !dir.empty()) {
    if (auto s = create_dirs(dir); !s) return s;
  }

  // For a new file under umask 022, 0666 becomes 0644.
  mode_t mode = opts.mode ? *opts.mode : (0666 & ~current_umask());
  struct stat st;
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return sys_error(EISDIR);
  // A FIFO, socket or device is never replaced by a file.
  if (exists && !S_ISREG(st.st_mode)) return err("not a regular file");
  // An existing file keeps all its permission bits, set-id and sticky included, unless force_mode
  // is set.
  if (exists && !opts.force_mode) mode = st.st_mode & 07777;

  int fd = -1;
  fs::path tmp;
  // A caller-chosen name is truncated and reused if left over from before. Random names use O_EXCL
  // and retry up to 16 times on collision, stopping at any other error. Both live in the target's
  // folder, so the rename stays within one file system.
  if (!opts.temp_name.empty()) {
    tmp = dir / opts.temp_name;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  } else {
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      tmp = dir / ("." + target.filename().string() + ".tmp-" + random_suffix());
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) return sys_error(errno);

  // The final mode is set on the open descriptor, so the umask never widens or narrows it.
  int e = 0;
  // Steps run in order, mode, data, flush, close, and the first error is kept. A failing close
  // still counts, since it can report a lost write.
  if (::fchmod(fd, mode) != 0) e = errno;
  if (!e && !write_all(fd, data)) e = errno;
  if (!e && opts.fsync && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && !e) e = errno;
  if (e) {
    // Only a self-named temporary is removed; one named by the caller is left in place.
    if (opts.temp_name.empty()) ::unlink(tmp.c_str());
    return sys_error(e);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    e = errno;
    if (opts.temp_name.empty()) ::unlink(tmp.c_str());
    return sys_error(e);
  }
  // The rename changed the folder, so the folder is flushed too for the new entry to survive a
  // crash.
  if (opts.fsync) fsync_dir(dir);
  return {};
}

// Forces 0600 even over an existing file's mode. A link at path is replaced by a plain file rather
// than written through.
Status write_private(const fs::path& path, std::string_view data) {
  WriteOptions o;
  o.mode = 0600;
  o.force_mode = true;
  o.follow_symlink = false;
  return write_atomic(path, data, o);
}

}  // namespace corvessa::fileio
