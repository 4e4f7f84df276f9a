/*
 * Builds the Environment record from plain inputs and answers questions about it. process_inputs
 * reads the live process (environ, the account home, the resolved PATH so far, the login shell)
 * into EnvironmentInputs. make_environment turns those inputs into the record, choosing home, data
 * root and PATH. The two-argument process_environment first overwrites PATH in the variables, so
 * the record's variables and its path agree. Once the record is built, its methods read only its
 * own fields, so command() gives a child the record's vars plus path and nothing of the live
 * process.
 */
#include "shellenv/environment.h"

#include <chrono>

#include "common/paths.h"
#include "common/utf8.h"
#include "shellenv/shellenv.h"

extern char** environ;

namespace corvessa {

Result<std::filesystem::path> Environment::app_data_dir() const {
  if (!data_root) return err("unknown path");
  return *data_root / paths::kAppId;
}

std::optional<std::string> Environment::var(std::string_view name) const {
  auto it = vars.find(std::string(name));
  if (it == vars.end() || !utf8::valid(it->second)) return std::nullopt;
  return it->second;
}

process::Command Environment::command(const std::string& program) const {
  process::Command cmd(program);
  cmd.clear_env = true;
  cmd.env.reserve(vars.size() + 1);
  // Empty names are skipped, and any PATH in vars is dropped here, so the single set_env below is
  // the only PATH the child gets, even when vars holds a different one.
  for (const auto& [name, value] : vars)
    if (!name.empty() && name != "PATH") cmd.set_env(name, value);
  cmd.set_env("PATH", path);
  return cmd;
}

std::filesystem::path Environment::expand(std::string_view text) const {
  return shellenv::expand_with_home(text, home);
}

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Environment make_environment(EnvironmentInputs in) {
  Environment env;
  // A HOME that is set but empty falls through to the account home; e.g. HOME="" with account home
  // /home/u gives /home/u.
  if (auto it = in.vars.find("HOME"); it != in.vars.end() && !it->second.empty())
    env.home = it->second;
  else if (in.account_home && !in.account_home->empty())
    env.home = in.account_home;
  // Only an absolute XDG_DATA_HOME counts. A relative one such as "data" falls back to
  // {home}/.local/share, and with no home data_root stays empty, so app_data_dir answers "unknown
  // path".
  if (auto it = in.vars.find("XDG_DATA_HOME"); it != in.vars.end() && it->second.starts_with('/'))
    env.data_root = std::filesystem::path(it->second);
  else if (env.home)
    env.data_root = std::filesystem::path(*env.home) / ".local" / "share";
  // The resolved PATH beats the process's own. When neither is usable (none resolved, and PATH
  // unset or not valid UTF-8), path stays the empty string.
  if (in.resolved_path) {
    env.path = *in.resolved_path;
  } else if (auto it = in.vars.find("PATH"); it != in.vars.end() && utf8::valid(it->second)) {
    env.path = it->second;
  }
  env.shell = std::move(in.shell);
  env.vars = std::move(in.vars);
  // An empty clock function is replaced by the system clock, so now_ms can always be called;
  // local_time is moved as given and may stay empty.
  env.now_ms = in.now_ms ? std::move(in.now_ms) : std::function<std::int64_t()>(system_now_ms);
  env.local_time = std::move(in.local_time);
  return env;
}

EnvironmentInputs process_inputs() {
  EnvironmentInputs in;
  // Entries without '=' are skipped. A name may be empty here, and command() later drops it.
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    in.vars.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  in.account_home = paths::account_home();
  in.resolved_path = shellenv::resolved_path();
  in.shell = shellenv::user_shell();
  return in;
}

Environment process_environment(EnvironmentInputs in, std::string resolved_path) {
  // Writing PATH into vars before building keeps var("PATH") equal to the path children are given.
  in.vars["PATH"] = resolved_path;
  in.resolved_path = std::move(resolved_path);
  return make_environment(std::move(in));
}

Environment process_environment() {
  return make_environment(process_inputs());
}

}  // namespace corvessa
