// UTF-8 helpers shared by the modules that read text from processes and files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvessa::utf8 {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool valid(std::string_view s);

// The bytes decoded with every invalid sequence replaced by U+FFFD, one replacement per
// maximal invalid subpart (the usual "lossy" decoding rule).
std::string lossy(std::string_view s);

// Length of the longest prefix that does not end inside an incomplete (but so far valid)
// multi-byte sequence. Bytes after it are a partial character that a later read may finish.
std::size_t complete_prefix(std::string_view s);

// The largest index <= max_bytes that lies on a character boundary of valid UTF-8 text.
std::size_t floor_boundary(std::string_view s, std::size_t max_bytes);

// Number of characters (code points) of valid UTF-8 text.
std::size_t count_chars(std::string_view s);

// The last n characters of valid UTF-8 text (the whole text when it is shorter).
std::string_view last_chars(std::string_view s, std::size_t n);

// The first n characters of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n);

// Valid UTF-8 text whose characters are all U+0000–U+00FF as the bytes of those values (text
// that stands for binary data, one character a byte); none when a character is above U+00FF.
std::optional<std::string> low_chars_as_bytes(std::string_view s);

// Appends the UTF-8 encoding of a code point.
void append(std::string& out, char32_t cp);

}  // namespace corvessa::utf8
