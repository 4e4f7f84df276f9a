// Recursive folder copy used by the one-time data migration.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/text.h"
#include "shellenv/shellenv.h"

namespace corvessa::shellenv {
namespace fs = std::filesystem;

namespace {

Error os_failure(const fs::path& path, int errnum) {
  return err(path.string() + ": " + text::os_error(errnum));
}

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

Status write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return err(text::os_error(errno));
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// Copies one regular file. The source is opened without following a link and without
// blocking, and checked again on the open descriptor, so a FIFO or device swapped in meanwhile
// is never read. The copy is created with the source's permission bits from the start (never
// wider), so a secret is at no moment readable by others.
Status copy_regular_file(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (in.fd < 0) return os_failure(from, errno);
  struct stat st;
  if (::fstat(in.fd, &st) != 0) return os_failure(from, errno);
  if (!S_ISREG(st.st_mode)) return err(from.string() + ": not a regular file");
  mode_t mode = st.st_mode & 0777;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (out.fd < 0) return os_failure(to, errno);
  // The umask may have narrowed the bits; give the copy exactly the source's.
  if (::fchmod(out.fd, mode) != 0) return os_failure(to, errno);
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t r = ::read(in.fd, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return os_failure(from, errno);
    }
    if (r == 0) break;
    if (auto s = write_all(out.fd, buf.data(), static_cast<std::size_t>(r)); !s)
      return err(to.string() + ": " + s.error());
  }
  if (::fsync(out.fd) != 0) return os_failure(to, errno);
  return {};
}

}  // namespace

Status copy_dir_all(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return os_failure(to, ec.value());
  struct stat st;
  if (::stat(from.c_str(), &st) == 0) (void)::chmod(to.c_str(), st.st_mode & 07777);

  DIR* dir = ::opendir(from.c_str());
  if (!dir) return os_failure(from, errno);
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  for (;;) {
    errno = 0;
    struct dirent* ent = ::readdir(dir);
    if (!ent) {
      if (errno != 0) return os_failure(from, errno);
      break;
    }
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    fs::path src = from / name, dst = to / name;
    struct stat est;
    if (::lstat(src.c_str(), &est) != 0) return os_failure(src, errno);
    if (S_ISLNK(est.st_mode)) {
      std::string target(static_cast<std::size_t>(est.st_size > 0 ? est.st_size : 256) + 1, '\0');
      ssize_t n;
      for (;;) {
        n = ::readlink(src.c_str(), target.data(), target.size());
        if (n < 0) return os_failure(src, errno);
        if (static_cast<std::size_t>(n) < target.size()) break;
        target.resize(target.size() * 2);
      }
      target.resize(static_cast<std::size_t>(n));
      if (::symlink(target.c_str(), dst.c_str()) != 0) return os_failure(dst, errno);
    } else if (S_ISDIR(est.st_mode)) {
      if (auto s = copy_dir_all(src, dst); !s) return s;
    } else if (S_ISREG(est.st_mode)) {
      if (auto s = copy_regular_file(src, dst); !s) return s;
    }
    // FIFOs, sockets and devices hold no data of ours and are left behind: opening one could
    // block the start of the application for good.
  }
  return {};
}

}  // namespace corvessa::shellenv
