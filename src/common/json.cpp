/*
 * Helpers over nlohmann::json: a strict parse that rejects repeated member names, error text
 * without the library's tag, and JSON pointer lookups that answer nullptr instead of throwing.
 */
#include "common/json.h"

#include <optional>
#include <set>
#include <vector>

namespace corvessa {

// Only messages tagged "[json.exception." are cut, at the first "] ". A tagged message with no "]
// " and any other exception's text come back unchanged.
std::string json_error_text(const std::exception& e) {
  std::string msg = e.what();
  if (msg.starts_with("[json.exception.")) {
    auto close = msg.find("] ");
    if (close != std::string::npos) msg = msg.substr(close + 2);
  }
  return msg;
}

// Each open object gets a set of the names seen so far, kept on a stack, so the same name in
// sibling or nested objects is not a duplicate. The callback always answers true, so nothing is
// dropped from the parsed value. Only the first duplicate is remembered. A syntax error throws
// before the duplicate check runs, so the syntax error is the one reported.
Result<Json> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto check = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && parsed.is_string() &&
            !open_objects.back().insert(parsed.get<std::string>()).second && !duplicate)
          duplicate = parsed.get<std::string>();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), check);
    if (duplicate) return err("duplicate field `" + *duplicate + "`");
    return value;
  } catch (const std::exception& e) {
    return err(json_error_text(e));
  }
}

const Json* find_pointer(const Json& value, std::string_view pointer) {
  if (pointer.empty()) return &value;
  if (pointer.front() != '/') return nullptr;
  const Json* cur = &value;
  std::size_t pos = 1;
  for (;;) {
    std::size_t end = pointer.find('/', pos);
    std::string_view raw =
        pointer.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A '~' not followed by '0' or '1' is kept as a literal character rather than rejected, so
      // "/a~2" looks up the member "a~2". "/a~1b/0" gives the token "a/b" and then the index 0.
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token.push_back(raw[i + 1] == '0' ? '~' : '/');
        ++i;
      } else {
        token.push_back(raw[i]);
      }
    }
    // A trailing slash yields an empty token. In an object that looks up the member named ""; in
    // an array it answers nullptr.
    if (cur->is_object()) {
      auto it = cur->find(token);
      if (it == cur->end()) return nullptr;
      cur = &*it;
    } else if (cur->is_array()) {
      // An index is digits without a leading zero (except "0" itself).
      if (token.empty() || token.size() > 18 || (token.size() > 1 && token[0] == '0'))
        return nullptr;
      std::size_t index = 0;
      for (char c : token) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      if (index >= cur->size()) return nullptr;
      cur = &(*cur)[index];
    } else {
      return nullptr;
    }
    if (end == std::string_view::npos) return cur;
    pos = end + 1;
  }
}

const std::string* string_at(const Json& value, std::string_view pointer) {
  const Json* v = find_pointer(value, pointer);
  // The pointer refers to the string stored inside value. It is only usable while value lives and
  // that member is not changed.
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

}  // namespace corvessa
