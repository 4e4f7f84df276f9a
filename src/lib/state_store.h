// The keyed state store: one pretty-printed JSON file per key in the "state" folder of the
// application data folder. Documents are opaque here: loaded whole, replaced whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "shellenv/environment.h"

namespace corvessa {
class Dispatcher;
}

namespace corvessa::state {

// The file key: ASCII letters, digits, "_", "-" and "." kept, every other character "_",
// leading and trailing dots removed; empty fails with "invalid state key".
Result<std::string> file_key(std::string_view key);

// {app data}/state/{file key}.json
Result<std::filesystem::path> state_path(const std::filesystem::path& app_data,
                                         std::string_view key);

// Two-space indent, keys in byte order at every level, no trailing newline.
std::string serialize(const Json& value);

struct Store {
  // Resolves the application data folder at each call (fails with "unknown path").
  std::function<Result<std::filesystem::path>()> app_data;
  // Milliseconds since the epoch, for the names of copies of unreadable files.
  std::function<std::int64_t()> now_ms;

  // The stored value, JSON null when nothing is stored. A file that cannot be parsed is
  // first copied aside as "{file key}.json.corrupt-{ms}", so that no later save can destroy
  // the only copy; then the error is answered.
  Result<Json> load(std::string_view key) const;
  // Writes "{file key}.json.tmp", flushes it to disk, renames it over the state file.
  Status save(std::string_view key, const Json& value) const;
};

// The production store over the environment's application data folder and clock.
Store default_store(const Environment& env);

void bind_commands(Dispatcher& d, Store store);

}  // namespace corvessa::state
