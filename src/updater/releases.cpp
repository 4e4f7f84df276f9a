// The HTTPS release source: manifests from the configured endpoints, the archive, its
// signature, and the install folder swap.
#include <atomic>
#include <mutex>

#include "common/text.h"
#include "updater/install.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/updater.h"
#include "updater_config.h"

namespace corvessa::updater {
namespace {

// Any 2xx status counts as success; check handles 204 separately before this test.
bool success_status(long status) {
  return status >= 200 && status < 300;
}

// Besides its constant settings and client, it keeps an abort flag read by every transfer and a
// lock that serialises installs.
class HttpsReleases final : public ReleaseSource {
 public:
  // client_ is declared after s_, so it is built from the settings already moved into s_.
  explicit HttpsReleases(Settings s) : s_(std::move(s)), client_(s_.http) {}

  Result<std::optional<Release>> check() override {
    // The key is checked before any network use, so a build without a usable key never contacts
    // the endpoints.
    auto key = signing_key();
    if (!key) return key.take_error();
    if (s_.endpoints.empty()) return err("updates are off: this build has no update endpoints");
    auto current = Version::parse(s_.current_version);
    if (!current)
      return err("the running version " + s_.current_version + " is not a semantic version");

    std::vector<std::string> failures;
    for (const std::string& url : s_.endpoints) {
      auto answer = fetch(url, s_.manifest_timeout, s_.max_manifest_bytes, "application/json");
      if (!answer) {
        failures.push_back(url + ": " + answer.error());
        continue;
      }
      // A 204 answer means no update and ends the search without trying later endpoints.
      if (answer->status == 204) return std::optional<Release>();
      if (!success_status(answer->status)) {
        failures.push_back(url + ": HTTP status " + std::to_string(answer->status));
        continue;
      }
      auto manifest = parse_manifest(answer->body);
      if (!manifest) {
        failures.push_back(url + ": " + manifest.error());
        continue;
      }
      auto offered = Version::parse(manifest->version);
      if (!offered) {
        failures.push_back(url + ": the release version " + manifest->version +
                           " is not a semantic version");
        continue;
      }
      // An offered version that is not newer also ends the search: current 1.2.0 with offered
      // 1.2.0 gives no update, and later endpoints are not asked.
      if (!(*current < *offered)) return std::optional<Release>();
      auto entry = entry_for(*manifest, s_.target, s_.bundle_type);
      if (!entry) {
        failures.push_back(url + ": " + entry.error());
        continue;
      }
      Release r;
      r.version = manifest->version;
      r.current_version = s_.current_version;
      r.notes = manifest->notes;
      r.pub_date = manifest->pub_date;
      r.url = entry->url;
      r.signature = entry->signature;
      return std::optional<Release>(std::move(r));
    }
    // This is reached only when every endpoint failed; the message joins each endpoint's failure.
    return err("no update endpoint gave a usable answer (" + text::join(failures, "; ") + ")");
  }

  Result<std::string> download(const Release& release) override {
    auto key = signing_key();
    if (!key) return key.take_error();
    auto answer =
        fetch(release.url, s_.download_timeout, s_.max_archive_bytes, "application/octet-stream");
    if (!answer) return err("downloading the update failed: " + answer.error());
    if (!success_status(answer->status))
      return err("downloading the update failed: HTTP status " + std::to_string(answer->status));
    // Only archives whose signature verifies are returned, so nothing unverified becomes the
    // pending update.
    if (auto ok = minisign::verify(*key, release.signature, answer->body); !ok)
      return ok.take_error();
    return std::move(answer->body);
  }

  Result<std::filesystem::path> install(const Release& release,
                                        const std::string& archive) override {
    // The lock keeps two installs from swapping the folder at the same time. The archive is
    // verified again right before it is unpacked.
    std::lock_guard lock(install_mu_);
    auto key = signing_key();
    if (!key) return key.take_error();
    if (auto ok = minisign::verify(*key, release.signature, archive); !ok) return ok.take_error();
    std::filesystem::path folder;
    if (s_.install_dir) {
      folder = *s_.install_dir;
    } else if (auto exe = install::running_executable()) {
      folder = exe->parent_path();
    } else {
      return err("can't find the running executable");
    }
    std::string tar = s_.tar;
    if (tar.empty()) {
      auto found = install::find_tar();
      if (!found) return found.take_error();
      tar = *found;
    }
    if (auto ok = install::replace_folder(folder, archive, tar); !ok) return ok.take_error();
    // The returned path is the executable inside the replaced folder, which is the one a restart
    // runs.
    return folder / install::kExecutable;
  }

  void abort() override { aborted_ = true; }

 private:
  Result<minisign::PublicKey> signing_key() const {
    if (s_.public_key.empty())
      return err("updates are off: this build has no update signing key (CORVESSA_UPDATE_PUBKEY)");
    auto key = minisign::parse_public_key(s_.public_key);
    if (!key) return err("the update signing key of this build is unusable: " + key.error());
    return key;
  }

  Result<http::Response> fetch(const std::string& url, std::chrono::milliseconds timeout,
                               std::size_t limit, const char* accept) {
    // Once the source is aborted, new transfers fail before sending anything.
    if (aborted_) return err("stopped");
    http::Request rq = http::Request::get(url);
    rq.headers = {{"Accept", accept}, {"User-Agent", "corvessa/" + s_.current_version}};
    rq.timeout = timeout;
    rq.max_response = limit;
    std::string body;
    // Returning false from the data callback stops a transfer in flight as soon as the abort is
    // seen.
    rq.on_data = [&](std::string_view chunk) {
      if (aborted_) return false;
      body.append(chunk);
      return true;
    };
    auto [resp, failure] = client_.send(rq);
    if (!resp) {
      if (failure.kind == http::ErrorKind::TooLarge)
        return err("the answer is larger than the limit of " + std::to_string(limit) + " bytes");
      // A transfer ended by abort reports "stopped" instead of the transport's message.
      if (aborted_) return err("stopped");
      return err(failure.message);
    }
    // The data callback gathered the body, so it is moved into the response here.
    resp->body = std::move(body);
    return std::move(*resp);
  }

  const Settings s_;
  const http::Client client_;
  std::atomic<bool> aborted_{false};
  std::mutex install_mu_;
};

}  // namespace

// The operating system and architecture are chosen at compile time; any architecture not listed
// maps to "unknown".
std::string build_target() {
#if defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__)
  return os + "-x86_64";
#elif defined(__aarch64__)
  return os + "-aarch64";
#elif defined(__i386__)
  return os + "-i686";
#elif defined(__arm__)
  return os + "-armv7";
#else
  return os + "-unknown";
#endif
}

Settings build_settings() {
  Settings s;
  // The build setting holds one endpoint per line, and empty lines are skipped. An empty setting
  // therefore leaves no endpoints, and check reports updates as off.
  for (const std::string& url : text::split(build::kEndpoints, '\n'))
    if (!url.empty()) s.endpoints.push_back(url);
  s.public_key = std::string(build::kPublicKey);
  s.current_version = CORVESSA_VERSION;
  s.target = build_target();
  return s;
}

std::unique_ptr<ReleaseSource> https_releases(Settings settings) {
  return std::make_unique<HttpsReleases>(std::move(settings));
}

}  // namespace corvessa::updater
