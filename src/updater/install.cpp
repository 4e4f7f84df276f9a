/*
 * Replaces an installed application folder with the contents of a gzip tar archive and restarts
 * the program. replace_folder checks the marker file and unpacks into a hidden sibling folder,
 * with tar reading the archive on standard input. It then verifies the executable and marker, and
 * swap_in exchanges the two folders, leaving the old content under the staging name for deletion.
 * exec_restart replaces the process image with the new executable and the same arguments.
 * running_executable reads /proc/self/exe, which makes these steps Linux-specific.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/fileio.h"
#include "common/process.h"
#include "common/text.h"

namespace corvessa::updater::install {
namespace fs = std::filesystem;

namespace {

// The last non-empty line of a program's error output.
std::string last_line(std::string_view out) {
  // Trimming first drops trailing line breaks, so "a\nb\n\n" gives "b".
  auto lines = text::split(text::trim(out), '\n');
  return lines.empty() ? std::string() : std::string(text::trim(lines.back()));
}

bool is_executable_file(const fs::path& p) {
  std::error_code ec;
  // symlink_status makes a symbolic link fail the regular-file test even when its target is
  // executable.
  return fs::is_regular_file(fs::symlink_status(p, ec)) && ::access(p.c_str(), X_OK) == 0;
}

// Swaps two folders in one step; falls back to two renames where the file system cannot.
Status swap_in(const fs::path& staging, const fs::path& folder) {
  // RENAME_EXCHANGE swaps both names at once, so the folder path never stops existing; afterwards,
  // staging holds the old content.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0)
    return {};
  int e = errno;
  // Any other error is a real failure. Only the codes for an unsupported exchange lead to the
  // two-rename fallback, during which the folder is briefly absent.
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return err(text::os_error(e));
  fs::path old = folder.parent_path() / ("." + folder.filename().native() + ".old");
  std::error_code ec;
  fs::remove_all(old, ec);
  if (::rename(folder.c_str(), old.c_str()) != 0) return err(text::os_error(errno));
  // If moving staging into place fails, the old folder is put back under its own name before the
  // error is returned.
  if (::rename(staging.c_str(), folder.c_str()) != 0) {
    int again = errno;
    (void)::rename(old.c_str(), folder.c_str());
    return err(text::os_error(again));
  }
  // The old content now lies at `old`; hand it back where the caller removes it.
  if (::rename(old.c_str(), staging.c_str()) != 0) fs::remove_all(old, ec);
  return {};
}

}  // namespace

std::optional<fs::path> running_executable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

Result<std::string> find_tar() {
  if (auto tar = process::find_executable("tar", "/usr/bin:/bin")) return *tar;
  return err("tar was not found in /usr/bin or /bin");
}

Status replace_folder(const fs::path& folder, std::string_view archive, const std::string& tar) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || !fs::exists(folder / kMarker, ec))
    return err("Corvessa is not running from an installed application folder (" + folder.string() +
               "), so it cannot update itself");
  // Placing staging beside the folder keeps both on one file system, which rename and the exchange
  // require.
  const fs::path staging = folder.parent_path() / ("." + folder.filename().native() + ".new");
  fs::remove_all(staging, ec);
  if (auto made = fileio::create_dirs(staging, 0755); !made)
    return err("can't unpack the update beside " + folder.string() + ": " + made.error());
  auto discard = [&](std::string why) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return err(std::move(why));
  };
  // Staging takes the folder's permission bits, which the swapped-in folder then keeps.
  fs::permissions(staging, fs::status(folder, ec).permissions(), ec);

  process::Command cmd(tar);
  // "-f -" reads the archive from standard input, fed from opts.input; --no-same-owner gives the
  // files to the running user instead of the owners recorded in the archive.
  cmd.args = {"-x", "-z", "-f", "-", "-C", staging.native(), "--no-same-owner"};
  cmd.set_env("PATH", "/usr/bin:/bin");  // tar starts gzip from here
  cmd.in = process::Stdio::Pipe;
  cmd.out = process::Stdio::Null;
  cmd.err = process::Stdio::Pipe;
  process::RunOptions opts;
  opts.input = std::string(archive);
  opts.timeout = std::chrono::minutes(10);
  // Error output is capped at 64 KiB with its tail kept, so last_line still sees the final message
  // of a long output.
  opts.max_output = 64 << 10;
  opts.keep_tail = true;
  opts.drain_grace = std::chrono::milliseconds(200);  // gzip may outlive a failed tar briefly
  auto unpacked = process::run(cmd, opts);
  if (!unpacked) return discard("unpacking the update failed: " + unpacked.error());
  if (!unpacked->status.success()) {
    std::string why = last_line(unpacked->err);
    if (why.empty()) why = "tar ended with a failure";
    return discard("unpacking the update failed: " + why);
  }
  // Both checks run before the swap, so an archive lacking either file never replaces the working
  // installation.
  if (!is_executable_file(staging / kExecutable) || !fs::exists(staging / kMarker, ec))
    return discard(std::string("the update archive does not hold the executable ") + kExecutable +
                   " and the marker " + kMarker);

  if (auto swapped = swap_in(staging, folder); !swapped)
    return discard("replacing " + folder.string() + " failed: " + swapped.error());
  fs::remove_all(staging, ec);  // the previous content; a failure only leaves it behind
  return {};
}

void exec_restart(const fs::path& executable) {
  std::vector<std::string> args;
  // /proc/self/cmdline separates arguments with NULs and ends with one. "a\0b\0" gives "a" and
  // "b", and the loop stops once the rest is empty. If the file cannot be read, args stays empty
  // and only the executable is passed.
  if (auto cmdline = fileio::read_regular("/proc/self/cmdline", 1 << 20); cmdline.ok()) {
    std::string_view rest = *cmdline.value;
    while (!rest.empty()) {
      auto nul = rest.find('\0');
      args.emplace_back(rest.substr(0, nul));
      if (nul == std::string_view::npos) break;
      rest.remove_prefix(nul + 1);
    }
  }
  // argv[0] becomes the new executable's path; all other arguments are kept as they were.
  if (args.empty())
    args.push_back(executable.native());
  else
    args[0] = executable.native();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The new image starts clean: no blocked signals, none of our descriptors but 0, 1, 2.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  std::error_code ec;
  std::vector<int> fds;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    int fd = std::atoi(it->path().filename().c_str());
    if (fd > 2) fds.push_back(fd);
  }
  // Marking descriptors close-on-exec, rather than closing them, keeps them working if execv
  // fails, so the process can go on running.
  for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  ::execv(executable.c_str(), argv.data());
  // execv returns only on failure. The message goes to standard error, and the caller continues.
  std::fprintf(stderr, "corvessa: restart failed: %s\n", text::os_error(errno).c_str());
}

}  // namespace corvessa::updater::install
