// Helpers shared by the one-shot and the streamed CLI runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shellenv/environment.h"

namespace corvessa::llm {

// The folder a CLI runs in: the expanded cwd when it is not blank and names a folder, else
// the home folder ("/" when there is none).
std::filesystem::path run_folder(const Environment& env, const std::optional<std::string>& cwd);

// Output bytes decoded as UTF-8 (invalid sequences replaced) and trimmed.
std::string trimmed_text(std::string_view bytes);

}  // namespace corvessa::llm
