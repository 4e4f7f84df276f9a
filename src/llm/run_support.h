// Helpers shared by the one-shot and the streamed CLI runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvessa::llm {

// The user's home folder, "/" when it cannot be determined.
std::filesystem::path home_or_root();

// The folder a CLI runs in: the expanded cwd when it is not blank and names a folder, else
// the home folder.
std::filesystem::path run_folder(const std::optional<std::string>& cwd);

// Output bytes decoded as UTF-8 (invalid sequences replaced) and trimmed.
std::string trimmed_text(std::string_view bytes);

}  // namespace corvessa::llm
