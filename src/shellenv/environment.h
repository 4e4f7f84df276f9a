// The environment record: what the process found around it at start-up (home folder,
// application data folder, resolved PATH, login shell, the variables it reads, the clock),
// made once at start-up and handed to the core, which hands it to every module.
// Command bodies read these values from the record, never from the process, so tests build
// a record instead of changing the process's environment.
#pragma once

#include <time.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/process.h"
#include "common/result.h"

namespace corvessa {

struct Environment {
  // The home folder; none when neither HOME nor the user database names one.
  std::optional<std::string> home;
  // The per-user data root ($XDG_DATA_HOME when absolute, else ~/.local/share).
  std::optional<std::filesystem::path> data_root;
  // The PATH programs are looked up on and that children get.
  std::string path;
  // The user's login shell.
  std::string shell;
  // The process's variables as start-up left them (after the agent scrub).
  std::map<std::string, std::string> vars;
  // Milliseconds since the epoch.
  std::function<std::int64_t()> now_ms;
  // The local calendar: seconds since the epoch broken into local time; the system's time
  // zone when empty.
  std::function<bool(std::int64_t, struct tm&)> local_time;

  // The home folder, "/" when there is none.
  std::string home_or_root() const { return home.value_or("/"); }
  // {data root}/dev.corvessa.app; "unknown path" when there is no data root.
  Result<std::filesystem::path> app_data_dir() const;
  // A variable of the process, when set and valid UTF-8.
  std::optional<std::string> var(std::string_view name) const;
  // A process command for the program whose environment is `vars` with PATH set to `path`
  // (nothing of the process's own environment as it is now).
  process::Command command(const std::string& program) const;
  // A user-typed path, trimmed, with "~" expanded against the home folder.
  std::filesystem::path expand(std::string_view text) const;
};

// What start-up reads from the process, as plain values.
struct EnvironmentInputs {
  std::map<std::string, std::string> vars;
  std::optional<std::string> account_home;  // the user database's home folder
  std::optional<std::string> resolved_path;
  std::string shell;
  std::function<std::int64_t()> now_ms;  // default: the system clock
  std::function<bool(std::int64_t, struct tm&)> local_time;  // default: the system's zone
};

// The record from its inputs (a pure function): HOME when set and not empty, else the
// account's home; the data root from XDG_DATA_HOME or the home; the resolved PATH, else the
// process's PATH when it is valid UTF-8.
Environment make_environment(EnvironmentInputs in);

// What the record of this process reads of it (its variables, the account's home, the login
// shell), the resolved PATH as far as it is known (shellenv::resolved_path).
EnvironmentInputs process_inputs();
// The record of this process from its inputs once the resolved PATH is known: the PATH
// children get, also standing as the PATH among the record's variables.
Environment process_environment(EnvironmentInputs in, std::string resolved_path);
// The record of this process as it is now (tools and benches; start-up takes the two steps).
Environment process_environment();

// Milliseconds since the epoch by the system clock.
std::int64_t system_now_ms();

}  // namespace corvessa
