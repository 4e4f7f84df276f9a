// The pieces of a streamed run that do not touch processes: stream ids, effort, exit
// descriptions, the line splitter and the reader of claude's stream-json events.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/process.h"

namespace corvessa::llm {

// The id with every character but ASCII letters, digits, "-" and "_" removed.
std::string sanitize_id(std::string_view id);

// "low" for "low"/"quick", "high" for "high"/"thorough", "medium" otherwise.
std::string map_effort(const std::optional<std::string>& effort);

// "exit status: 2", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
std::string describe_exit(const process::ExitStatus& status);

// Splits output into lines at "\n" (the "\n" removed, a "\r" before it kept). Bytes are kept
// until their line is complete, so a character cut by a read is never split.
class LineSplitter {
 public:
  std::vector<std::string> feed(std::string_view bytes);
  // The last line when the output did not end with "\n".
  std::optional<std::string> finish();

 private:
  std::string pending_;
};

// One piece of output: {text, reset (only when true), tool}, members without value left out.
struct Piece {
  std::optional<std::string> text;
  bool reset = false;
  std::optional<std::string> tool;
  OJson to_json() const;
  bool operator==(const Piece&) const = default;
};

// "Name detail": the tool's name ("tool" without one) and the first string among its input's
// file_path, path, pattern, command and query, cut to 80 characters.
std::string tool_label(const Json& item);

// Turns claude's stream-json lines into pieces, and keeps the final text and the reported
// error of its "result" event.
class StreamJsonParser {
 public:
  std::vector<Piece> line(std::string_view line);
  const std::optional<std::string>& final_text() const { return final_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  bool delta_seen_ = false;  // streamed text arrived for the current message
  std::optional<std::string> final_;
  std::optional<std::string> error_;
};

}  // namespace corvessa::llm
