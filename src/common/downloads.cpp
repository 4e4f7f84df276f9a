/*
 * Chooses where a download is saved and claims a file name there. folder picks the folder. reserve
 * creates that folder, cleans the suggested name with safe_name, then tries the numbered forms
 * from numbered until an exclusive create succeeds. The claimed file is left empty on disk, and
 * only its path is returned for the caller to write to.
 */
#include "common/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace corvessa::downloads {

Result<std::filesystem::path> folder(const std::optional<std::string>& xdg_dir,
                                     const std::optional<std::string>& home) {
  // A relative value such as "Downloads" is ignored, and home is used instead.
  if (xdg_dir && !xdg_dir->empty() && xdg_dir->front() == '/') return std::filesystem::path(*xdg_dir);
  if (home && !home->empty()) return std::filesystem::path(*home) / "Downloads";
  return err("no Downloads folder");
}

std::string safe_name(std::string_view suggested) {
  // Both "/" and "\\" count as separators: "a\\b/c.txt" keeps only "c.txt".
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested = suggested.substr(slash + 1);
  std::string out;
  for (unsigned char c : suggested)
    if (c >= 0x20 && c != 0x7f) out.push_back(static_cast<char>(c));
  // "..x. " becomes "x", and ".." becomes empty and so "download". Bytes of 0x80 and above are
  // kept, so UTF-8 names survive.
  auto start = out.find_first_not_of(". ");
  out = start == std::string::npos ? "" : out.substr(start);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  return out.empty() ? "download" : out;
}

std::string numbered(std::string_view name, int n) {
  if (n <= 0) return std::string(name);
  auto dot = name.rfind('.');
  // A leading dot is not an extension: (".bashrc", 2) gives ".bashrc (2)", and ("a.tar.gz", 1)
  // gives "a.tar (1).gz".
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(dot));
}

Result<std::filesystem::path> reserve(const std::filesystem::path& dir, std::string_view suggested) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err("cannot create " + dir.string() + ": " + ec.message());
  std::string name = safe_name(suggested);
  for (int n = 0; n < 10000; ++n) {
    auto path = dir / numbered(name, n);
    // O_EXCL makes the existence check and the create one step. EEXIST moves on to the next
    // number, and any other error ends the search.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return err("cannot create " + path.string() + ": " + std::strerror(errno));
  }
  return err("no free name for " + name + " in " + dir.string());
}

}  // namespace corvessa::downloads
