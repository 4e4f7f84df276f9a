/*
 * Runs one check command through the user's shell with `process::run` and shapes what it answers.
 * `run_check` validates the command and folder, then builds a command with CI=1, no input, and its
 * own process group. It passes the limits from `CheckOptions` into `RunOptions`, and
 * `combine_output` reduces both streams to the answered text. `bind_commands` registers the check
 * for `RunCheck` with default options.
 */
#include "check/check.h"

#include <sys/stat.h>

#include "common/fileio.h"
#include "common/process.h"
#include "common/text.h"
#include "common/utf8.h"
#include "lib/dispatcher.h"
#include "shellenv/environment.h"

namespace corvessa::check {

namespace {

bool is_folder(const std::string& p) {
  struct stat st;
  // An empty path fails without calling `stat`; since `stat` follows links, a link to a folder
  // counts as a folder.
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string combine_output(std::string_view out, std::string_view err) {
  std::string all = utf8::lossy(out);
  std::string err_text = utf8::lossy(err);
  if (!text::is_blank(err_text)) {
    all.push_back('\n');
    all.append(err_text);
  }
  // The text is trimmed before the tail is taken: a trimmed output of 5000 characters keeps its
  // last 4000.
  return std::string(utf8::last_chars(text::trim(all), kOutputChars));
}

Result<CheckResult> run_check(const Environment& env, std::string_view cwd,
                              const std::string& cmd, const CheckOptions& opts) {
  if (text::is_blank(cmd)) return err("empty command");
  std::string folder = env.expand(cwd).string();
  // A NUL is rejected before `stat`, since `c_str` would cut the path at it.
  if (text::contains_nul(folder)) return err(folder + ": " + std::string(fileio::kNulInPath));
  if (!is_folder(folder)) folder = env.home_or_root();

  process::Command c = env.command(opts.shell ? *opts.shell : env.shell);
  // The command line is passed as one argument, untrimmed, for the shell to parse.
  c.arg("-c").arg(cmd);
  c.cwd = folder;
  c.set_env("CI", "1");
  c.in = process::Stdio::Null;
  // Its own group, so the limit's kill reaches whatever the command started.
  c.new_group = true;
  c.kill_at_exit = true;

  process::RunOptions ro;
  ro.timeout = opts.limit;
  ro.drain_grace = opts.drain_grace;
  ro.max_output = opts.max_output;
  // Keeping the tail matches `combine_output`, which answers only the end of the output.
  ro.keep_tail = true;
  auto ran = process::run(c, ro);
  if (!ran) return err("failed to run check: " + ran.error());

  CheckResult r;
  // When there is no exit code (the shell ended by a signal), the code is -1.
  r.code = ran->status.code ? *ran->status.code : -1;
  r.timed_out = ran->timed_out;
  r.output = combine_output(ran->out, ran->err);
  return r;
}

OJson to_json(const CheckResult& r) {
  OJson j = OJson::object();
  j["code"] = r.code;
  j["output"] = r.output;
  j["timedOut"] = r.timed_out;
  return j;
}

void bind_commands(Dispatcher& d, const Environment& env) {
  // `env` is captured by reference, so it must outlive the dispatcher's handler.
  d.handle<cmd::RunCheck>([&env](cmd::RunCheck& a) { return run_check(env, a.cwd, a.cmd); });
}

}  // namespace corvessa::check
