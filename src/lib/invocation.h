// A command request as the window layer hands it to the dispatcher, and its answer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <variant>

#include "common/json.h"

namespace corvessa {

struct Invocation {
  std::string name;
  // Named arguments (a JSON object) or, for the one command that takes it, a raw byte body.
  std::variant<Json, std::string> body = Json::object();
  // Request headers, names in lower case.
  std::map<std::string, std::string> headers;

  bool is_raw() const { return body.index() == 1; }
  const Json* json() const { return std::get_if<Json>(&body); }
  const std::string* raw() const { return std::get_if<std::string>(&body); }
};

// The answer to one request: a JSON value, or an error text (sent to the page as a plain
// string rejection).
struct Reply {
  bool ok = true;
  OJson value;  // the result, or the error text as a JSON string

  static Reply success(OJson v) { return Reply{true, std::move(v)}; }
  static Reply failure(std::string message) { return Reply{false, OJson(std::move(message))}; }
  std::string error() const { return ok ? std::string() : value.get<std::string>(); }
};

using Responder = std::function<void(Reply)>;

}  // namespace corvessa
