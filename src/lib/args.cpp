/*
 * Converts JSON values into typed command arguments, with error texts in one fixed reader format.
 * Scalar and container overloads of decode::value fail with "invalid type" or "invalid value"
 * messages built by describe. Fields applies those decoders to the members of a record object and
 * keeps the first error. ArgReader::lookup pulls keys from an invocation's JSON object, and
 * fail_invalid wraps a detail in the "invalid args" text.
 */
#include "lib/args.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace corvessa {
namespace decode {
namespace {

// NaN and infinities get names. Other values use to_chars' shortest form, with ".0" appended when
// it looks integral: 80.0 prints "80", so "80.0"; 1e20 prints "1e+20" and stays.
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// The JSON value may hold a non-negative integer in either its unsigned or its signed form, so
// both are range-checked. 70000 for u16 gives "invalid value: integer `70000`, expected u16", -1
// fails the same way, and 80.5 gives an invalid-type message.
template <class U>
Result<U> unsigned_value(const Json& v, std::string_view type_name) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<U>::max())
      return err("invalid value: integer `" + std::to_string(n) + "`, expected " +
                 std::string(type_name));
    return static_cast<U>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0)
      return err("invalid value: integer `" + std::to_string(n) + "`, expected " +
                 std::string(type_name));
    if (static_cast<std::uint64_t>(n) > std::numeric_limits<U>::max())
      return err("invalid value: integer `" + std::to_string(n) + "`, expected " +
                 std::string(type_name));
    return static_cast<U>(n);
  }
  return err(invalid_type(v, type_name));
}

}  // namespace

// A string is re-serialised as JSON, with invalid UTF-8 replaced, so quotes and escapes show:
// "string \"x\"". Arrays and objects are named without their contents.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string:
      return "string " +
             Json(v.get<std::string>()).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

Result<std::string> value(const Json& v, std::string*) {
  if (!v.is_string()) return err(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> value(const Json& v, bool*) {
  if (!v.is_boolean()) return err(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::uint16_t> value(const Json& v, std::uint16_t*) {
  return unsigned_value<std::uint16_t>(v, "u16");
}
Result<std::uint32_t> value(const Json& v, std::uint32_t*) {
  return unsigned_value<std::uint32_t>(v, "u32");
}
Result<std::uint64_t> value(const Json& v, std::uint64_t*) {
  return unsigned_value<std::uint64_t>(v, "u64");
}

// Range-checked against 64 bits, with "usize" in any message.
Result<Usize> value(const Json& v, Usize*) {
  auto r = unsigned_value<std::uint64_t>(v, "usize");
  if (!r) return r.take_error();
  return Usize{*r};
}

// Any JSON value, null included, is accepted as it is.
Result<Json> value(const Json& v, Json*) {
  return v;
}

// The first element that isn't a string fails the whole list with that element's message, which
// carries no index.
Result<std::vector<std::string>> value(const Json& v, std::vector<std::string>*) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = as<std::string>(item);
    if (!s) return s.take_error();
    out.push_back(std::move(s).value());
  }
  return out;
}

// The first member whose value isn't a string fails the whole map.
Result<std::map<std::string, std::string>> value(const Json& v,
                                                 std::map<std::string, std::string>*) {
  if (!v.is_object()) return err(invalid_type(v, "a map"));
  std::map<std::string, std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto s = as<std::string>(it.value());
    if (!s) return s.take_error();
    out[it.key()] = std::move(s).value();
  }
  return out;
}

// A non-object records its error here, so every later req, dflt or opt returns at once and find is
// never reached on a non-object.
Fields::Fields(const Json& obj, std::string_view record_name) : obj_(&obj) {
  if (!obj.is_object()) error_ = invalid_type(obj, "struct " + std::string(record_name));
}

const Json* Fields::find(const char* name) const {
  auto it = obj_->find(name);
  return it == obj_->end() ? nullptr : &*it;
}

}  // namespace decode

// After the first failure every lookup returns null, so no later error replaces it. A raw payload
// fails any keyed read. A JSON payload that isn't an object counts as missing every key.
const Json* ArgReader::lookup(const char* key, bool required) {
  if (failed_) return nullptr;
  if (inv_.is_raw()) {
    failed_ = true;
    error_ = "command " + inv_.name + " expected a value for key " + key +
             " but the IPC call used a bytes payload";
    return nullptr;
  }
  const Json& obj = *inv_.json();
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end()) return &*it;
  }
  if (required) fail_invalid(key, "command " + inv_.name + " missing required key " + key);
  return nullptr;
}

void ArgReader::fail_invalid(const char* key, const std::string& detail) {
  failed_ = true;
  error_ = std::string("invalid args `") + key + "` for command `" + inv_.name + "`: " + detail;
}

}  // namespace corvessa
