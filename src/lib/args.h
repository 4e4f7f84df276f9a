// Decoding of command arguments from the request, with the error texts the interface sees:
//   "invalid args `{key}` for command `{name}`: {detail}"
// where the detail is "command {name} missing required key {key}" for a missing key or the
// JSON reader's message ("invalid type: floating point `80.5`, expected u16",
// "invalid value: integer `70000`, expected u16", "missing field `id`").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "lib/invocation.h"

namespace corvessa {

// An unsigned integer of the platform's size (reported as "usize").
struct Usize {
  std::uint64_t value = 0;
};

namespace decode {

// Text for a JSON value in a reader message: "integer `5`", "string \"x\"", "map", ...
std::string describe(const Json& v);
std::string invalid_type(const Json& v, std::string_view expected);

Result<std::string> value(const Json& v, std::string*);
Result<bool> value(const Json& v, bool*);
Result<std::uint16_t> value(const Json& v, std::uint16_t*);
Result<std::uint32_t> value(const Json& v, std::uint32_t*);
Result<std::uint64_t> value(const Json& v, std::uint64_t*);
Result<Usize> value(const Json& v, Usize*);
Result<Json> value(const Json& v, Json*);
Result<std::vector<std::string>> value(const Json& v, std::vector<std::string>*);
Result<std::map<std::string, std::string>> value(const Json& v,
                                                 std::map<std::string, std::string>*);

template <class T>
Result<T> as(const Json& v) {
  return value(v, static_cast<T*>(nullptr));
}

// Fields of a record argument, with the reader's "missing field `x`" text.
class Fields {
 public:
  Fields(const Json& obj, std::string_view record_name);
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  template <class T>
  void req(const char* name, T& out) {
    if (!ok()) return;
    const Json* v = find(name);
    if (!v) {
      error_ = std::string("missing field `") + name + "`";
      return;
    }
    take(as<T>(*v), out);
  }
  // A field that takes its default when missing (null is still a type error).
  template <class T>
  void dflt(const char* name, T& out) {
    if (!ok()) return;
    if (const Json* v = find(name)) take(as<T>(*v), out);
  }
  // A field that is absent when missing or null.
  template <class T>
  void opt(const char* name, std::optional<T>& out) {
    if (!ok()) return;
    const Json* v = find(name);
    if (!v || v->is_null()) return;
    T tmp{};
    take(as<T>(*v), tmp);
    if (ok()) out = std::move(tmp);
  }

 private:
  const Json* find(const char* name) const;
  template <class T>
  void take(Result<T> r, T& out) {
    if (r)
      out = std::move(r).value();
    else
      error_ = r.error();
  }
  const Json* obj_;
  std::string error_;
};

}  // namespace decode

// Reads a command's arguments in order; the first failure is kept and later reads are skipped.
class ArgReader {
 public:
  explicit ArgReader(const Invocation& inv) : inv_(inv) {}

  bool ok() const { return !failed_; }
  const std::string& error() const { return error_; }

  // A required argument: a missing key fails.
  template <class T>
  void req(const char* key, T& out) {
    const Json* v = lookup(key, /*required=*/true);
    if (!v) return;
    assign(key, decode::as<T>(*v), out);
  }
  // The raw byte body as it came, for the command that takes one.
  void raw_body(std::optional<std::string>& out) {
    if (const auto* raw = inv_.raw()) out = *raw;
  }
  // A request header as it came (names in lower case).
  void header(const char* name, std::optional<std::string>& out) {
    if (auto it = inv_.headers.find(name); it != inv_.headers.end()) out = it->second;
  }
  // An optional argument: missing or null leaves it unset.
  template <class T>
  void opt(const char* key, std::optional<T>& out) {
    const Json* v = lookup(key, /*required=*/false);
    if (!v || v->is_null()) return;
    T tmp{};
    assign(key, decode::as<T>(*v), tmp);
    if (ok()) out = std::move(tmp);
  }

 private:
  const Json* lookup(const char* key, bool required);
  template <class T>
  void assign(const char* key, Result<T> r, T& out) {
    if (r)
      out = std::move(r).value();
    else
      fail_invalid(key, r.error());
  }
  void fail_invalid(const char* key, const std::string& detail);

  const Invocation& inv_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace corvessa
