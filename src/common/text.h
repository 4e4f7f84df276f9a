// Small text helpers (g++ 12 has no std::format; messages are built by concatenation).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvessa::text {

// Trims Unicode white space (the White_Space property) at both ends of UTF-8 text.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline bool is_blank(std::string_view s) {
  return trim(s).empty();
}

// Splits at every occurrence of the separator; "a::b" gives "a", "", "b"; "" gives one "".
std::vector<std::string> split(std::string_view s, char sep);

std::string join(const std::vector<std::string>& parts, std::string_view sep);

std::string to_lower_ascii(std::string_view s);
// Lower case of UTF-8 text by Unicode's simple one-to-one case mapping; bytes that are not
// UTF-8 are kept as they are.
std::string to_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

bool contains_nul(std::string_view s);

// The system's description of an errno value, as "Permission denied (os error 13)".
std::string os_error(int errnum);
// Only the description ("Permission denied").
std::string os_error_text(int errnum);

// Percent-decoding of a URI component ("%20" -> " "); malformed escapes stay as they are.
std::string percent_decode(std::string_view s);
// Percent-encoding of everything but ASCII letters, digits and the given unreserved set.
std::string percent_encode(std::string_view s, std::string_view keep = "-_.~");

// The text with every occurrence of a secret (of 8 bytes or more; shorter ones are left
// alone) replaced by "[redacted]", for answers of remote services that quote a credential.
std::string redact(std::string text, std::string_view secret);

}  // namespace corvessa::text
