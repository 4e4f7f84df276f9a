// Self-update: the pending update, when checks may run, the background checker, and
// installation on request and at exit.
//
// Releases are described by a manifest ("latest.json") fetched from the configured endpoints
// in order; a newer release's archive is downloaded, its detached minisign signature checked
// against the configured key, and only then held in memory as the pending update and
// announced with the event "update-ready". The endpoints and the key are build settings
// (config/updater.cmake); without a key the updater is off. Release and install formats are
// described in src/updater/README.md.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/http.h"
#include "common/json.h"
#include "common/pool.h"
#include "common/result.h"
#include "lib/dispatcher.h"
#include "lib/events.h"
#include "shellenv/environment.h"

namespace corvessa::updater {

// What the interface sees of an update.
struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  OJson to_json() const;  // {version, currentVersion, notes}
  bool operator==(const UpdateInfo&) const = default;
};

// One release offered by the manifest that is newer than the running version.
struct Release {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // the archive
  std::string signature;  // its detached minisign signature (the file, or base64 of it)
  UpdateInfo info() const { return {version, current_version, notes}; }
};

// Where releases come from and how one is installed.
class ReleaseSource {
 public:
  virtual ~ReleaseSource() = default;
  // A newer release; nothing when there is none; an error when no endpoint answered usably.
  virtual Result<std::optional<Release>> check() = 0;
  // The archive, complete and verified.
  virtual Result<std::string> download(const Release& release) = 0;
  // Verifies the archive again and replaces the installation with its content; answers the
  // executable to start for a restart.
  virtual Result<std::filesystem::path> install(const Release& release,
                                                const std::string& archive) = 0;
  // Ends transfers in flight as soon as possible; later ones fail at once (exit).
  virtual void abort() {}
};

// The settings of the HTTPS release source.
struct Settings {
  std::vector<std::string> endpoints;  // release manifests, tried in this order
  std::string public_key;              // base64 of a minisign public-key file; empty: off
  std::string current_version;
  std::string target;               // "{os}-{arch}", e.g. "linux-x86_64"
  std::string bundle_type = "tar";  // the manifest entry "{target}-{bundle_type}" comes first
  http::Config http;                // tests: a loopback server
  std::chrono::milliseconds manifest_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds download_timeout{std::chrono::minutes(15)};
  std::size_t max_manifest_bytes = 1u << 20;
  std::size_t max_archive_bytes = 512u << 20;
  // The installation folder; unset: the folder of the running executable.
  std::optional<std::filesystem::path> install_dir;
  std::string tar;  // the tar program; empty: tar from /usr/bin or /bin
};

// The target of this build ("linux-x86_64", "linux-aarch64", ...).
std::string build_target();
// The settings compiled into this build (endpoints, key, version).
Settings build_settings();
std::unique_ptr<ReleaseSource> https_releases(Settings settings);

struct Timing {
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::chrono::seconds throttle{900};    // between the starts of unforced checks
  std::chrono::seconds first_delay{10};  // from start_background to the first check
  std::chrono::seconds interval{3600};   // from the end of a check to the next
  // Tests: replaces the background waits; answering false ends the checker.
  std::function<bool(std::chrono::seconds)> wait;
};

struct InstallReport {
  enum class Kind { NothingPending, Installed, Failed } kind = Kind::NothingPending;
  std::string text;  // the version installed, or the error
};

// The process's pending-update holder and the operations on it. One lock guards the pending
// release, the start of the last check and whether a check runs; it is never held across a
// network transfer, a wait or an install.
class PendingUpdate {
 public:
  PendingUpdate(std::unique_ptr<ReleaseSource> source, EventSink& events, Timing timing = {});
  // Stops the background checker and waits until it has left.
  ~PendingUpdate();
  PendingUpdate(const PendingUpdate&) = delete;
  PendingUpdate& operator=(const PendingUpdate&) = delete;

  // The pending update's info at once; nothing while another check runs or, unless forced,
  // within the throttle of the last check's start; else checks, downloads, verifies, stores
  // and announces a newer release.
  Result<std::optional<UpdateInfo>> check_and_download(bool force);
  std::optional<UpdateInfo> status() const;
  // Takes the pending update out (checking and downloading first when there is none) and
  // installs it; answers the executable to restart into. A failure discards the update.
  Result<std::filesystem::path> install_now();
  // At exit: installs whatever is pending, without a restart.
  InstallReport install_pending();
  // install_pending with its report written to stderr.
  void install_at_exit();

  // One task on the pool: the first check after first_delay, then one interval after the end
  // of each check, until stop().
  void start_background(TaskPool& pool);
  // Ends the background waits and aborts transfers in flight.
  void stop();

  // The restart asked for by a successful install_now, run after the exit path.
  void schedule_restart(std::filesystem::path executable);
  std::optional<std::filesystem::path> scheduled_restart() const;
  // Replaces the process with the scheduled executable (same arguments); returns only when
  // nothing is scheduled or the start failed (reported on stderr).
  void restart_if_scheduled();

 private:
  struct Stored {
    Release release;
    std::string archive;
  };
  std::optional<Stored> take();
  bool background_wait(std::chrono::seconds d);

  std::unique_ptr<ReleaseSource> source_;
  EventSink& events_;
  Timing timing_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Stored> pending_;
  std::optional<std::chrono::steady_clock::time_point> last_check_;
  bool checking_ = false;
  bool stopping_ = false;
  bool background_ = false;
  std::optional<std::filesystem::path> restart_;
};

// Binds update_check, update_status, update_install, app_location and move_to_applications.
// `request_exit` asks the application to quit (the exit path then runs).
void bind_commands(Dispatcher& dispatcher, PendingUpdate& updates, const Environment& env,
                   std::function<void()> request_exit);

}  // namespace corvessa::updater
