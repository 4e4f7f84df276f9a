/*
 * Turns the line-delimited JSON events of a streamed run into display pieces, with small helpers
 * for ids, effort levels and exit descriptions. Raw bytes go to LineSplitter::feed, which returns
 * the complete lines and holds a partial one until a later feed or finish. Each line then goes to
 * StreamJsonParser::line, which yields Pieces (text, reset, tool label) and records the final text
 * or error of "result" events. The parser's delta_seen_ flag links calls: after streamed text
 * deltas, the whole text blocks of the assistant event for that message are skipped, so the text
 * is not shown twice.
 */
#include "llm/stream_parse.h"

#include <string.h>

#include "common/text.h"
#include "common/utf8.h"

namespace corvessa::llm {

// Filters byte by byte, so every byte of a multibyte character is dropped: "ab c/é-1" gives
// "abc-1", and an id made only of such characters gives an empty string.
std::string sanitize_id(std::string_view id) {
  std::string out;
  for (char c : id)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_')
      out.push_back(c);
  return out;
}

// The match is exact and case-sensitive, so "LOW", an absent value or any other word gives
// "medium".
std::string map_effort(const std::optional<std::string>& effort) {
  if (effort && (*effort == "low" || *effort == "quick")) return "low";
  if (effort && (*effort == "high" || *effort == "thorough")) return "high";
  return "medium";
}

std::string describe_exit(const process::ExitStatus& status) {
  // An exit code wins when both a code and a signal are set.
  if (status.code) return "exit status: " + std::to_string(*status.code);
  if (status.signal) {
    std::string out = "signal: " + std::to_string(*status.signal);
    // When the number has no known name, the result is null and the "(SIG...)" part is left off.
    if (const char* abbrev = ::sigabbrev_np(*status.signal))
      out += " (SIG" + std::string(abbrev) + ")";
    if (status.core_dumped) out += " (core dumped)";
    return out;
  }
  return "unknown status";
}

// Example: feed("ab\ncd") returns {"ab"} and keeps "cd"; a following feed("e\n") returns {"cde"}.
std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) break;
    pending_.append(bytes.substr(start, nl - start));
    lines.push_back(std::move(pending_));
    // A moved-from string has an unspecified value, so clearing it keeps pending_ empty before the
    // next append.
    pending_.clear();
    start = nl + 1;
  }
  pending_.append(bytes.substr(start));
  return lines;
}

std::optional<std::string> LineSplitter::finish() {
  // Output that ends with "\n" leaves nothing pending, so no empty last line is reported; a second
  // call also returns nullopt.
  if (pending_.empty()) return std::nullopt;
  std::string last = std::move(pending_);
  pending_.clear();
  return last;
}

OJson Piece::to_json() const {
  OJson o = OJson::object();
  if (text) o["text"] = *text;
  if (reset) o["reset"] = true;
  if (tool) o["tool"] = *tool;
  return o;
}

// Example: {"name":"Read","input":{"file_path":"/a/b"}} gives "Read /a/b".
std::string tool_label(const Json& item) {
  const std::string* name = string_at(item, "/name");
  std::string label = name ? *name : "tool";
  for (const char* key :
       {"/input/file_path", "/input/path", "/input/pattern", "/input/command", "/input/query"}) {
    if (const std::string* detail = string_at(item, key)) {
      std::string_view cut = utf8::first_chars(*detail, 80);
      if (!cut.empty()) label += " " + std::string(cut);
      // The first key holding a string ends the search even when its text is empty, so later keys
      // are not tried and the label is the name alone.
      break;
    }
  }
  return label;
}

std::vector<Piece> StreamJsonParser::line(std::string_view raw) {
  std::vector<Piece> pieces;
  // Blank, partial or non-JSON lines yield no pieces instead of an error.
  std::string_view trimmed = text::trim(raw);
  Json ev;
  try {
    ev = Json::parse(trimmed);
  } catch (const std::exception&) {
    return pieces;
  }
  if (!ev.is_object() || ev.empty()) return pieces;
  const Json* parent = find_pointer(ev, "/parent_tool_use_id");
  // Text and tool pieces of sub-agent events are dropped, but a "result" event is recorded
  // whatever its parent id.
  bool sub_agent = parent && !parent->is_null();
  const std::string* type = string_at(ev, "/type");
  if (!type) return pieces;

  if (*type == "stream_event") {
    if (sub_agent) return pieces;
    const std::string* event_type = string_at(ev, "/event/type");
    if (!event_type) return pieces;
    if (*event_type == "message_start") {
      pieces.push_back(Piece{std::nullopt, true, std::nullopt});
      // A new message starts without streamed text, so its assistant text blocks are shown unless
      // deltas arrive first.
      delta_seen_ = false;
    } else if (*event_type == "content_block_delta") {
      const std::string* delta_type = string_at(ev, "/event/delta/type");
      const std::string* delta_text = string_at(ev, "/event/delta/text");
      // Only "text_delta" deltas carrying text make pieces; other delta types are ignored.
      if (delta_type && *delta_type == "text_delta" && delta_text) {
        pieces.push_back(Piece{*delta_text, false, std::nullopt});
        delta_seen_ = true;
      }
    }
  } else if (*type == "assistant") {
    if (sub_agent) return pieces;
    const Json* content = find_pointer(ev, "/message/content");
    if (!content || !content->is_array()) return pieces;
    for (const Json& item : *content) {
      if (!item.is_object()) continue;
      const std::string* item_type = string_at(item, "/type");
      if (!item_type) continue;
      if (*item_type == "text") {
        const std::string* t = string_at(item, "/text");
        if (t && !delta_seen_) pieces.push_back(Piece{*t, false, std::nullopt});
      } else if (*item_type == "tool_use") {
        pieces.push_back(Piece{std::nullopt, false, tool_label(item)});
      }
    }
  } else if (*type == "result") {
    const Json* flag = find_pointer(ev, "/is_error");
    // Only a literal boolean true counts as an error.
    bool is_error = flag && flag->is_boolean() && flag->get<bool>();
    const std::string* result = string_at(ev, "/result");
    // A later "result" event overwrites what an earlier one stored; with neither a string nor an
    // error, final_ is emptied.
    if (result) {
      if (is_error)
        error_ = *result;
      else
        final_ = *result;
    } else if (is_error) {
      error_ = "claude reported an error";
    } else {
      final_.reset();
    }
  }
  return pieces;
}

}  // namespace corvessa::llm
