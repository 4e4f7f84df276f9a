// JSON types: command results keep their fields in declared order (OJson);
// stored documents are written with sorted keys (Json).
#pragma once

#include <nlohmann/json.hpp>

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

}  // namespace corvessa
