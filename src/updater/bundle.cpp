/*
 * Locates the application bundle from an executable's path and copies it into an Applications
 * folder. bundle_of_executable climbs three parents and accepts only an "app" extension, and
 * locate compares paths component by component. move_to_applications keeps a fixed order: empty
 * and refill a hidden staging copy with ditto, set any existing copy aside in the temporary
 * folder, rename the staging copy into place, clear the quarantine attribute, start a detached
 * shell that reopens the app, then ask the application to exit. The copy comes first, so a failed
 * copy leaves the installed one untouched.
 */
#include "updater/bundle.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/process.h"
#include "common/text.h"
#include "common/utf8.h"

namespace corvessa::updater::bundle {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCopyFailed =
    "Couldn't copy to /Applications (permission denied?). Drag Corvessa into Applications "
    "instead.";

// The folder above `p`; nothing for a root or an empty path.
std::optional<fs::path> parent_of(const fs::path& p) {
  // The root "/" ends the climb here, and so does the empty path that a single relative name such
  // as "x" leaves after one step.
  if (!p.has_relative_path()) return std::nullopt;
  return p.parent_path();
}

// The path's components, without empty ones (a trailing separator) and ".".
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  // Iterating an absolute path yields the root "/" as its first element, so "/a/b/" becomes "/",
  // "a", "b"; ".." stays as text and is not resolved.
  for (const auto& c : p) {
    const std::string& s = c.native();
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

// Comparing whole components keeps "/Applications2/X.app" from counting as inside "/Applications",
// which a plain text prefix would allow.
bool starts_with(const fs::path& p, const fs::path& prefix) {
  auto a = components(p);
  auto b = components(prefix);
  if (b.size() > a.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The last component's extension: the text after its last dot, where a name whose only dot
// leads it (".app") or the name ".." has none.
std::optional<std::string> extension_of(const fs::path& p) {
  auto parts = components(p);
  if (parts.empty()) return std::nullopt;
  const std::string& name = parts.back();
  // A root path leaves "/" as its last component. "x.tar.app" gives "app", while ".app" and "x"
  // give nothing.
  if (name == ".." || name == "/") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string lossy_text(const fs::path& p) {
  return utf8::lossy(p.native());
}

process::Command inheriting(const std::string& program) {
  process::Command cmd(program);
  cmd.in = process::Stdio::Inherit;
  cmd.out = process::Stdio::Inherit;
  cmd.err = process::Stdio::Inherit;
  return cmd;
}

// The relaunch shell must outlive this process: it is kept here, never waited for or killed.
void keep_running(process::Child child) {
  static std::mutex mu;
  // The list is allocated with new and never freed, so no destructor for the kept children runs at
  // exit. The mutex serialises callers from different threads.
  static auto* kept = new std::vector<process::Child>();
  std::lock_guard lock(mu);
  kept->push_back(std::move(child));
}

}  // namespace

std::optional<fs::path> bundle_of_executable(const fs::path& exe) {
  std::optional<fs::path> level = exe;
  // For "/Applications/Name.app/Contents/MacOS/exe", three parents give "/Applications/Name.app",
  // whose extension is "app". A path with fewer levels runs out and yields nothing.
  for (int i = 0; i < 3 && level; ++i) level = parent_of(*level);
  if (!level) return std::nullopt;
  auto ext = extension_of(*level);
  if (!ext || *ext != "app") return std::nullopt;
  return level;
}

std::optional<fs::path> current_bundle() {
  // Only a macOS build runs from a bundle (its window layer would pass the executable's path
  // to bundle_of_executable); a Linux installation is a plain folder.
  return std::nullopt;
}

OJson Location::to_json() const {
  OJson j = OJson::object();
  j["path"] = path;
  j["inApplications"] = in_applications;
  return j;
}

Location locate(const fs::path& bundle, const std::optional<std::string>& home,
                const fs::path& applications) {
  Location loc;
  loc.path = lossy_text(bundle);
  loc.in_applications = starts_with(bundle, applications) ||
                        (home && starts_with(bundle, fs::path(*home) / "Applications"));
  return loc;
}

MoveSetup default_move_setup(std::function<void()> request_exit) {
  MoveSetup s;
  std::error_code ec;
  s.temp_dir = fs::temp_directory_path(ec);
  // When no temporary folder can be found, "/tmp" is used.
  if (ec) s.temp_dir = "/tmp";
  s.unix_seconds = [] {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    // A clock set before the epoch gives 0 rather than a negative name suffix.
    return secs < 0 ? std::int64_t{0} : static_cast<std::int64_t>(secs);
  };
  s.request_exit = std::move(request_exit);
  return s;
}

std::string relaunch_line(const std::string& open_program, const fs::path& destination) {
  std::string quoted;
  // Inside single quotes the shell takes every character literally except the quote itself, so
  // each ' becomes '\'' (close, escaped quote, reopen): It's.app turns into 'It'\''s.app'.
  // open_program goes in unquoted, as it stands.
  for (char c : lossy_text(destination)) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return "sleep 1; " + open_program + " -n '" + quoted + "'";
}

Status move_to_applications(const std::optional<fs::path>& bundle, const MoveSetup& setup) {
  if (!bundle) return err("Can't find the running app bundle.");
  auto parts = components(*bundle);
  if (parts.empty() || parts.back() == ".." || parts.back() == "/") return err("bad bundle path");
  const fs::path name = parts.back();
  const std::string name_text = lossy_text(name);
  const fs::path destination = setup.applications / name;
  // The staging copy sits in the same Applications folder, so the final rename stays on one file
  // system. A leftover from an earlier attempt is removed first, so old files cannot mix with the
  // new copy.
  const fs::path staging = setup.applications / ("." + name_text + ".new");

  std::error_code ec;
  fs::remove_all(staging, ec);

  auto copy =
      process::run(inheriting(setup.programs.ditto).arg(bundle->native()).arg(staging.native()));
  if (!copy) return copy.take_error();
  if (!copy->status.success()) {
    fs::remove_all(staging, ec);
    return err(kCopyFailed);
  }

  // An existing copy is renamed into temp_dir with an ".old-{seconds}" suffix. If that rename
  // fails, for instance across file systems, the copy is deleted instead, and only a failed
  // deletion stops the move.
  if (fs::exists(fs::status(destination, ec))) {
    std::int64_t secs = setup.unix_seconds ? setup.unix_seconds() : 0;
    fs::path aside = setup.temp_dir / (name_text + ".old-" + std::to_string(secs));
    std::error_code moved;
    fs::rename(destination, aside, moved);
    if (moved) {
      std::error_code removed;
      fs::remove_all(destination, removed);
      if (removed) return err("Couldn't replace the old copy: " + text::os_error(removed.value()));
    }
  }

  std::error_code renamed;
  fs::rename(staging, destination, renamed);
  if (renamed) return err(text::os_error(renamed.value()));

  (void)process::run(inheriting(setup.programs.xattr)
                         .arg("-dr")
                         .arg("com.apple.quarantine")
                         .arg(destination.native()));

  // The quarantine removal above is best effort, and its result is ignored. The shell waits one
  // second, so this process can quit before the new copy opens.
  auto shell = process::Child::spawn(
      inheriting(setup.programs.sh).arg("-c").arg(relaunch_line(setup.programs.open, destination)));
  if (!shell) return shell.take_error();
  keep_running(std::move(*shell));

  // Without request_exit the move still succeeds, but the application keeps running.
  if (setup.request_exit) setup.request_exit();
  return {};
}

}  // namespace corvessa::updater::bundle
