// Small log fixtures for the usage tests: log lines, files with a chosen modification time,
// and local calendars of chosen time zones.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/temp.h"
#include "usage/usage.h"

namespace corvessa::usage::testing {

using corvessa::testing::TempDir;
using corvessa::testing::TempHome;

// The local calendar of a zone `standard` seconds east of UTC that moves to `summer` seconds
// at the first instant of `switches` (seconds since the epoch, ascending), back at the next,
// and so on.
inline LocalTime zone(std::int64_t standard, std::int64_t summer = 0,
                      std::vector<std::int64_t> switches = {}) {
  return [=](std::int64_t secs, struct tm& out) {
    std::size_t passed = 0;
    while (passed < switches.size() && switches[passed] <= secs) ++passed;
    time_t t = static_cast<time_t>(secs + (passed % 2 ? summer : standard));
    return gmtime_r(&t, &out) != nullptr;
  };
}

// Milliseconds of an RFC 3339 text (the test's own fixed instants).
inline std::int64_t ms(const char* rfc3339) {
  return *parse_rfc3339_ms(rfc3339);
}

// An RFC 3339 text of an instant, in UTC with milliseconds.
inline std::string iso(std::int64_t t) {
  time_t secs = static_cast<time_t>(t / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return std::string(buf) + "." + std::to_string(1000 + t % 1000).substr(1) + "Z";
}

struct Tokens {
  std::uint64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
};

// One Claude Code assistant line.
struct ClaudeLine {
  std::string timestamp = "2025-07-04T10:00:00.000Z";
  std::optional<std::string> model = "claude-sonnet-4-20250514";
  std::optional<std::string> id = "msg_1";
  std::optional<std::string> request = "req_1";
  std::optional<std::string> session = "sess-1";
  Tokens tokens;

  std::string text() const {
    Json usage = {{"input_tokens", tokens.input},
                  {"output_tokens", tokens.output},
                  {"cache_read_input_tokens", tokens.cache_read},
                  {"cache_creation_input_tokens", tokens.cache_write}};
    Json message = {{"role", "assistant"}, {"usage", usage}, {"content", Json::array()}};
    if (model) message["model"] = *model;
    if (id) message["id"] = *id;
    Json line = {{"type", "assistant"}, {"timestamp", timestamp}, {"message", message}};
    if (request) line["requestId"] = *request;
    if (session) line["sessionId"] = *session;
    return line.dump() + "\n";
  }
};

// One Codex CLI token_count event; `total` none leaves total_token_usage out.
inline std::string codex_tokens(const std::string& timestamp, std::optional<std::uint64_t> total,
                                std::uint64_t input, std::uint64_t cached, std::uint64_t output) {
  Json info = {{"last_token_usage",
                {{"input_tokens", input},
                 {"cached_input_tokens", cached},
                 {"output_tokens", output},
                 {"total_tokens", input + output}}}};
  if (total) info["total_token_usage"] = {{"total_tokens", *total}};
  Json line = {{"timestamp", timestamp},
               {"type", "event_msg"},
               {"payload", {{"type", "token_count"}, {"info", info}}}};
  return line.dump() + "\n";
}

inline std::string codex_turn(const std::string& model) {
  Json line = {{"timestamp", "2025-07-04T10:00:00.000Z"},
               {"type", "turn_context"},
               {"payload", {{"cwd", "/tmp"}, {"model", model}}}};
  return line.dump() + "\n";
}

// Sets a file's modification time.
inline void set_mtime(const std::filesystem::path& p, std::int64_t t_ms) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(t_ms / 1000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(t_ms % 1000) * 1'000'000;
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

inline void append(const std::filesystem::path& p, const std::string& text) {
  FILE* f = std::fopen(p.c_str(), "ab");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace corvessa::usage::testing
