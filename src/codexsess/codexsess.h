// Codex session lookup: Codex CLI writes one log file per session below ~/.codex/sessions;
// this finds the session started in a folder since a given time that no other console has
// claimed, so that the console can resume it later. Files are only read, never written.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {
class Dispatcher;
struct Environment;
}

namespace corvessa::codexsess {

// Nanoseconds since the Unix epoch.
using TimeNs = std::int64_t;

inline constexpr int kMaxDepth = 4;           // folder levels entered below the root
inline constexpr std::size_t kMaxLines = 12;  // lines read of each session file
inline constexpr std::int64_t kMarginMs = 2000;

struct Candidate {
  TimeNs time = 0;
  std::filesystem::path path;
};

// The time a session file is sorted and filtered by: its birth time where the file system
// reports one, else its modification time, else the epoch.
TimeNs entry_time(const struct statx& st);

// The earliest time a session may have: `since_ms` less the margin, the epoch at the least.
TimeNs since_from_ms(std::uint64_t since_ms);

// Appends the "*.jsonl" entries (anything but a folder) below `folder`, entering folders
// while depth < kMaxDepth and skipping folders last modified more than a day before `since`.
void collect(const std::filesystem::path& folder, TimeNs since, int depth,
             std::vector<Candidate>& list);

// A folder as text for comparison: "~" expanded against `home`, symbolic links resolved when
// it exists, invalid UTF-8 replaced, trailing "/" removed ("/" itself becomes "").
std::string norm(std::string_view path, const std::optional<std::string>& home);

// A session id that is safe to pass on as a program argument: ASCII letters, digits, "-"
// and "_", not empty and not beginning with "-".
bool safe_session_id(std::string_view id);

// The id of the oldest session below `home`/.codex/sessions whose folder is `cwd` (with "~"
// meaning `home`) and whose id is not in `exclude`; nullopt when there is none.
std::optional<std::string> find_session(const std::filesystem::path& home, std::string_view cwd,
                                        std::uint64_t since_ms,
                                        const std::vector<std::string>& exclude);

// `codex_find_session`.
void bind_commands(Dispatcher& d, const Environment& env);

}  // namespace corvessa::codexsess
