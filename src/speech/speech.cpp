/*
 * Starts the speech program as a child built from the environment record and returns without
 * waiting for it. speak finds the program by searching env.path, so it looks in the record's PATH
 * rather than the process's own. A detached thread owns the child and reaps it when it exits.
 */
#include "speech/speech.h"

#include <thread>

#include "common/process.h"
#include "common/text.h"
#include "lib/dispatcher.h"
#include "shellenv/environment.h"

namespace corvessa::speech {

std::string speech_program(std::string_view search_path) {
  for (const char* name : {"say", "espeak-ng", "spd-say"})
    if (process::find_executable(name, search_path)) return name;
  return "say";
}

Result<std::optional<pid_t>> speak(std::string_view text, const Environment& env) {
  auto words = text::trim(text);
  if (words.empty()) return std::optional<pid_t>();
  process::Command cmd = env.command(speech_program(env.path));
  cmd.arg("--").arg(std::string(words));
  cmd.in = process::Stdio::Null;
  cmd.out = process::Stdio::Null;
  cmd.err = process::Stdio::Null;
  auto child = process::Child::spawn(cmd);
  if (!child) return child.take_error();
  pid_t pid = child->pid();
  // The pid is read before the Child is moved into the thread, which owns it until wait returns.
  std::thread([c = std::move(child).value()]() mutable { c.wait(); }).detach();
  return std::optional<pid_t>(pid);
}

void bind_commands(Dispatcher& d, const Environment& env) {
  // The handler keeps a reference to env, which must outlive the dispatcher's handlers.
  d.handle<cmd::Speak>([&env](cmd::Speak& a) { return speak(a.text, env).status(); });
}

}  // namespace corvessa::speech
