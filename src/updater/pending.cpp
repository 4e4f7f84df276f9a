/*
 * Holds at most one downloaded, verified release per process and runs checks, installs and a
 * background checker around it. check_and_download is single-flight and throttled: it marks
 * checking_ and last_check_ under mu_, then calls the source outside the lock. install_now and
 * install_pending remove the stored release with take before installing. start_background runs one
 * pool task that loops on check_and_download between background_wait calls. stop wakes those waits
 * and aborts the source, and the destructor blocks until the task has cleared background_.
 */
#include <cstdio>
#include <exception>

#include "updater/install.h"
#include "updater/updater.h"

namespace corvessa::updater {

OJson UpdateInfo::to_json() const {
  OJson j = OJson::object();
  j["version"] = version;
  j["currentVersion"] = current_version;
  j["notes"] = notes ? OJson(*notes) : OJson(nullptr);
  return j;
}

PendingUpdate::PendingUpdate(std::unique_ptr<ReleaseSource> source, EventSink& events,
                             Timing timing)
    : source_(std::move(source)), events_(events), timing_(std::move(timing)) {}

PendingUpdate::~PendingUpdate() {
  stop();
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !background_; });
}

Result<std::optional<UpdateInfo>> PendingUpdate::check_and_download(bool force) {
  using Answer = std::optional<UpdateInfo>;
  {
    std::lock_guard lock(mu_);
    // A stored update answers at once, without network use, even when the call is forced.
    if (pending_) return Answer(pending_->release.info());
    if (checking_) return Answer();
    auto now = timing_.now();
    // A clock reading earlier than the last start counts as within the throttle. Example with a
    // 900 s throttle: after a check started at t=0, an unforced call at t=600 answers nothing,
    // while one at t=900 proceeds.
    if (!force && last_check_ &&
        (now < *last_check_ ||
         std::chrono::duration_cast<std::chrono::seconds>(now - *last_check_) < timing_.throttle))
      return Answer();
    checking_ = true;
    // The time is recorded at the start, so a slow or failed check still throttles the next
    // unforced one.
    last_check_ = now;
  }
  // Whatever way the check ends, another may start afterwards.
  struct Finish {
    PendingUpdate& self;
    ~Finish() {
      std::lock_guard lock(self.mu_);
      self.checking_ = false;
    }
  } finish{*this};

  try {
    auto found = source_->check();
    if (!found) return found.take_error();
    if (!*found) return Answer();
    auto archive = source_->download(**found);
    if (!archive) return archive.take_error();
    UpdateInfo info = (*found)->info();
    {
      std::lock_guard lock(mu_);
      pending_ = Stored{std::move(**found), std::move(*archive)};
    }
    try {
      events_.emit("update-ready", info.to_json());
    } catch (...) {
      // The update stays pending; update_status still reports it.
    }
    return Answer(std::move(info));
  } catch (const std::exception& e) {
    return err(std::string("the update check failed: ") + e.what());
  } catch (...) {
    return err("the update check failed");
  }
}

std::optional<UpdateInfo> PendingUpdate::status() const {
  std::lock_guard lock(mu_);
  if (!pending_) return std::nullopt;
  return pending_->release.info();
}

std::optional<PendingUpdate::Stored> PendingUpdate::take() {
  std::lock_guard lock(mu_);
  return std::exchange(pending_, std::nullopt);
}

Result<std::filesystem::path> PendingUpdate::install_now() {
  auto taken = take();
  if (!taken) {
    // The check is forced, so the throttle is ignored. While another check runs it answers
    // nothing, and this call then reports no update.
    auto checked = check_and_download(true);
    if (!checked) return checked.take_error();
    if (!*checked) return err("No update available.");
    taken = take();
    if (!taken) return err("No update available.");
  }
  try {
    return source_->install(taken->release, taken->archive);
  } catch (const std::exception& e) {
    return err(std::string("installing the update failed: ") + e.what());
  }
}

InstallReport PendingUpdate::install_pending() {
  auto taken = take();
  if (!taken) return {};
  // The result starts as an error so it holds a value before the install runs; the install
  // replaces it.
  Result<std::filesystem::path> done = err("installing the update failed");
  try {
    done = source_->install(taken->release, taken->archive);
  } catch (const std::exception& e) {
    done = err(std::string("installing the update failed: ") + e.what());
  }
  if (!done) return {InstallReport::Kind::Failed, done.error()};
  return {InstallReport::Kind::Installed, taken->release.version};
}

void PendingUpdate::install_at_exit() {
  InstallReport r = install_pending();
  if (r.kind == InstallReport::Kind::Installed)
    std::fprintf(stderr, "corvessa: installed %s on exit\n", r.text.c_str());
  else if (r.kind == InstallReport::Kind::Failed)
    std::fprintf(stderr, "corvessa: install on exit failed: %s\n", r.text.c_str());
}

bool PendingUpdate::background_wait(std::chrono::seconds d) {
  if (timing_.wait) {
    // After the test hook's wait the stop flag is still consulted, so stop() ends the loop either
    // way.
    if (!timing_.wait(d)) return false;
    std::lock_guard lock(mu_);
    return !stopping_;
  }
  std::unique_lock lock(mu_);
  // wait_for with a predicate returns true when stopping_ was set, which ends the checker; a
  // timeout lets it continue.
  return !cv_.wait_for(lock, d, [&] { return stopping_; });
}

void PendingUpdate::start_background(TaskPool& pool) {
  {
    std::lock_guard lock(mu_);
    // At most one checker task runs, and none starts after stop().
    if (background_ || stopping_) return;
    background_ = true;
  }
  pool.submit([this] {
    struct Leave {
      PendingUpdate& self;
      // Clears the flag and wakes the destructor on every way out of the task, including early
      // returns.
      ~Leave() {
        std::lock_guard lock(self.mu_);
        self.background_ = false;
        self.cv_.notify_all();
      }
    } leave{*this};
    if (!background_wait(timing_.first_delay)) return;
    for (;;) {
      auto r = check_and_download(true);
      if (!r) std::fprintf(stderr, "corvessa: update check failed: %s\n", r.error().c_str());
      if (!background_wait(timing_.interval)) return;
    }
  });
}

void PendingUpdate::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    cv_.notify_all();
  }
  // The source is aborted after the lock is released, so mu_ is not held while the source is
  // called.
  source_->abort();
}

void PendingUpdate::schedule_restart(std::filesystem::path executable) {
  std::lock_guard lock(mu_);
  restart_ = std::move(executable);
}

std::optional<std::filesystem::path> PendingUpdate::scheduled_restart() const {
  std::lock_guard lock(mu_);
  return restart_;
}

void PendingUpdate::restart_if_scheduled() {
  if (auto target = scheduled_restart()) install::exec_restart(*target);
}

}  // namespace corvessa::updater
