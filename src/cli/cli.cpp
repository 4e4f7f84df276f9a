/*
 * Reports which agent command-line programs from a fixed table can be found, without running any
 * of them. For each row, detect resolves the command either through the search path or relative to
 * a base folder, and builds one JSON record with the result. bind_commands registers detect with
 * the dispatcher, feeding it the environment's PATH and home folder (or the root).
 */
#include "cli/cli.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "common/process.h"
#include "common/utf8.h"
#include "lib/dispatcher.h"
#include "shellenv/environment.h"

namespace corvessa::cli {
namespace fs = std::filesystem;

// The size 12 is also written in the header's extern declaration, so adding or removing a row
// means changing both.
const std::array<AgentCli, 12> kAgentClis = {{
    {"claude", "Claude Code", "claude"},
    {"codex", "Codex CLI", "codex"},
    {"gemini", "Gemini CLI", "gemini"},
    {"opencode", "OpenCode", "opencode"},
    {"aider", "Aider", "aider"},
    {"amp", "Amp", "amp"},
    {"goose", "Goose", "goose"},
    {"cursor", "Cursor Agent", "cursor-agent"},
    {"copilot", "GitHub Copilot CLI", "copilot"},
    {"qwen", "Qwen Code", "qwen"},
    {"crush", "Crush", "crush"},
    {"droid", "Factory Droid", "droid"},
}};

namespace {

std::optional<std::string> look_up(std::string_view command, std::string_view search_path,
                                   const fs::path& base) {
  // A bare name goes through the search path. A name with a slash is joined to base: "bin/tool"
  // becomes base/bin/tool, while an absolute "/usr/bin/x" replaces base entirely under path's
  // operator/.
  if (command.find('/') == std::string_view::npos)
    return process::find_executable(command, search_path);
  fs::path p = base / fs::path(std::string(command));
  std::error_code ec;
  // The error_code keeps is_regular_file from throwing on a missing or unreadable path.
  // access(X_OK) checks that this process may execute the file.
  if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p.string();
  return std::nullopt;
}

}  // namespace

OJson detect(std::string_view search_path, const fs::path& base) {
  OJson list = OJson::array();
  for (const auto& row : kAgentClis) {
    auto found = look_up(row.command, search_path, base);
    OJson info = OJson::object();
    info["id"] = row.id;
    info["name"] = row.name;
    info["command"] = row.command;
    info["installed"] = found.has_value();
    // lossy keeps a path holding bytes that are not valid UTF-8 from breaking the JSON text.
    if (found) info["path"] = utf8::lossy(*found);
    list.push_back(std::move(info));
  }
  return list;
}

void bind_commands(Dispatcher& d, const Environment& env) {
  // env is captured by reference, so it must outlive every call the dispatcher makes to this
  // handler.
  d.handle<cmd::CliDetect>([&env](cmd::CliDetect&) { return detect(env.path, env.home_or_root()); });
}

}  // namespace corvessa::cli
