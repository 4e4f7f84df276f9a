// How a command's result becomes the JSON of its reply. There is one rule for every module:
//   - JSON values pass as they are (a sorted Json keeps its structure);
//   - a record converts itself: a member `OJson to_json() const`, or a free
//     `OJson to_json(const T&)` beside it (found by argument-dependent lookup);
//   - an empty optional is null, a full one its value;
//   - a list is an array of its items, each by the same rule;
//   - text, truth values and numbers are the JSON scalars.
// A body that returns a Status answers null when it succeeds.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace corvessa {

template <class T>
OJson result_json(const T& v);

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

}  // namespace detail

template <class T>
OJson result_json(const T& v) {
  if constexpr (std::is_same_v<T, OJson>) {
    return v;
  } else if constexpr (std::is_same_v<T, Json>) {
    return to_ordered(v);
  } else if constexpr (requires { { v.to_json() } -> std::convertible_to<OJson>; }) {
    return v.to_json();
  } else if constexpr (requires { { to_json(v) } -> std::convertible_to<OJson>; }) {
    return to_json(v);
  } else if constexpr (detail::is_optional<T>::value) {
    return v ? result_json(*v) : OJson(nullptr);
  } else if constexpr (detail::is_vector<T>::value) {
    OJson out = OJson::array();
    for (const auto& item : v) out.push_back(result_json(item));
    return out;
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return OJson(nullptr);
  } else {
    static_assert(std::is_constructible_v<OJson, const T&>, "no JSON conversion for this result");
    return OJson(v);
  }
}

// A body's return value as the result of a command: Result<T> and Status carry their error;
// anything else is a success.
template <class R>
Result<OJson> as_command_result(R&& r) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, Status>) {
    if (!r) return r.take_error();
    return OJson(nullptr);
  } else if constexpr (detail::is_result<T>::value) {
    if (!r) return r.take_error();
    return result_json(r.value());
  } else {
    return result_json(r);
  }
}

}  // namespace corvessa
