/*
 * Strict UTF-8 checking and byte-level slicing. seq_len applies the well-formedness ranges of each
 * lead byte and reports how far an invalid stretch reaches; lossy and complete_prefix build on it,
 * and valid applies the same rules through simdjson. The counting and slicing helpers only tell
 * lead from continuation bytes, so they expect valid text.
 */
#include "common/utf8.h"

#include <simdjson.h>

namespace corvessa::utf8 {
namespace {

// Length of the valid sequence starting at s[i], or 0 when s[i..] begins an invalid
// sequence. `partial` is set when the sequence is a valid but truncated prefix.
std::size_t seq_len(std::string_view s, std::size_t i, std::size_t* bad_len, bool* partial) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  *partial = false;
  *bad_len = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  // Second-byte range per lead: E0 needs A0–BF (no overlongs), ED 80–9F (no surrogates), F0 90–BF
  // (no overlongs), F4 80–8F (nothing above U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5–FF and lone continuation bytes never start a character and count as one bad byte.
    return 0;
  }
  std::size_t k = 1;
  for (; k < need; ++k) {
    if (i + k >= s.size()) {
      *partial = true;
      *bad_len = k;
      return 0;
    }
    unsigned char d = b(i + k);
    unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (d < l || d > h) {
      *bad_len = k;
      return 0;
    }
  }
  return need;
}

}  // namespace

// Console output passes here a megabyte at a time on the window's main thread: the check
// runs many bytes a step (the same rules as seq_len: no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid(std::string_view s) {
  return simdjson::validate_utf8(s.data(), s.size());
}

std::string lossy(std::string_view s) {
  if (valid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0, bad;
  bool partial;
  while (i < s.size()) {
    std::size_t n = seq_len(s, i, &bad, &partial);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

std::size_t complete_prefix(std::string_view s) {
  // Only the last three bytes can begin an unfinished character.
  std::size_t start = s.size() > 3 ? s.size() - 3 : 0;
  for (std::size_t i = start; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || (c & 0xC0) == 0x80) continue;
    std::size_t bad;
    bool partial;
    // Only a valid but truncated sequence stops the scan; an invalid lead is passed over. Example:
    // 61 62 E2 82 scans from index 1 and returns 2, leaving E2 82 for a later read.
    if (seq_len(s, i, &bad, &partial) == 0 && partial) return i;
  }
  return s.size();
}

std::size_t floor_boundary(std::string_view s, std::size_t max_bytes) {
  if (max_bytes >= s.size()) return s.size();
  std::size_t i = max_bytes;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view last_chars(std::string_view s, std::size_t n) {
  if (n == 0) return s.substr(s.size());
  std::size_t seen = 0, i = s.size();
  while (i > 0) {
    --i;
    // Counts lead bytes from the end; for 61 C3 A9 and n = 1 the view starts at index 1.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++seen == n) return s.substr(i);
  }
  return s;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // The view ends where character n + 1 begins, so n = 0 gives an empty view.
      if (seen == n) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

// Example: U+00E9 takes the two-byte branch, 0xC0 | 3 and 0x80 | 0x29, giving C3 A9.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::optional<std::string> low_chars_as_bytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < s.size()) {
      auto c = static_cast<unsigned char>(s[++i]);
      out.push_back(static_cast<char>(((b & 0x1F) << 6) | (c & 0x3F)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace corvessa::utf8
