// JSON types: command results keep their fields in declared order (OJson);
// stored documents are written with sorted keys (Json).
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace corvessa {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string to_compact(const OJson& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
inline std::string to_compact(const Json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Conversions between the two flavours keep the structure (ordered -> sorted loses the order).
inline Json to_sorted(const OJson& v) {
  return Json(v);
}
inline OJson to_ordered(const Json& v) {
  return OJson(v);
}

// The reader's message of a JSON exception without its "[json.exception.x.y] " tag, e.g.
// "parse error at line 1, column 1: syntax error while parsing value - ...".
std::string json_error_text(const std::exception& e);

// Parses JSON text like Json::parse, but also fails when an object holds a member name
// twice ("duplicate field `name`"), as strict record readers do. The error is the reader's
// message.
Result<Json> parse_strict(std::string_view text);

// The value at a JSON pointer ("/a/0/b": object members by name, array elements by index,
// "~1" for "/" and "~0" for "~"), or nullptr when there is none. Never throws.
const Json* find_pointer(const Json& value, std::string_view pointer);

// The string at a pointer, or nullptr when it is missing or not a string.
const std::string* string_at(const Json& value, std::string_view pointer);

}  // namespace corvessa
