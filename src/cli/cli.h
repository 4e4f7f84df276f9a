// Which of the known agent CLIs are installed: each is looked up on the search PATH. Nothing
// is run.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "common/json.h"

namespace corvessa {
class Dispatcher;
struct Environment;
}

namespace corvessa::cli {

struct AgentCli {
  std::string_view id;
  std::string_view name;
  std::string_view command;  // the program looked up
};

// The known CLIs, in the order they are reported.
extern const std::array<AgentCli, 12> kAgentClis;

// One {id, name, command, installed, path} record per known CLI, in table order; `path` is
// left out when the program was not found. A command of one path component is looked up in
// the folders of `search_path` in order (the first executable regular file wins); one of
// several components is taken relative to `base`.
OJson detect(std::string_view search_path, const std::filesystem::path& base);

// `cli_detect`.
void bind_commands(Dispatcher& d, const Environment& env);

}  // namespace corvessa::cli
