/*
 * UTF-8 text helpers: trimming, splitting, case folding, errno messages, percent escapes and
 * redaction. Trimming and lower-casing walk the text with decode_at, a lenient decoder that checks
 * only lead and continuation bit patterns and turns any byte it cannot use into U+FFFD of length
 * one, so every loop advances. The other helpers work on raw bytes.
 */
#include "common/text.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>

#include "common/utf8.h"

namespace corvessa::text {
namespace {

// Decodes the code point at s[i] (valid or not) and its byte length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t* len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    return (d & 0xC0) == 0x80 ? (d & 0x3F) : -1;
  };
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  if ((c & 0xE0) == 0xC0) {
    int a = cont(1);
    if (a >= 0) {
      *len = 2;
      return ((c & 0x1F) << 6) | a;
    }
  } else if ((c & 0xF0) == 0xE0) {
    int a = cont(1), b = a >= 0 ? cont(2) : -1;
    if (b >= 0) {
      *len = 3;
      // Example: E2 82 AC gives (0x2 << 12) | (0x02 << 6) | 0x2C = U+20AC.
      return ((c & 0x0F) << 12) | (a << 6) | b;
    }
  } else if ((c & 0xF8) == 0xF0) {
    int a = cont(1), b = a >= 0 ? cont(2) : -1, d = b >= 0 ? cont(3) : -1;
    if (d >= 0) {
      *len = 4;
      return ((c & 0x07) << 18) | (a << 12) | (b << 6) | d;
    }
  }
  *len = 1;
  // A lead byte without enough continuation bytes, or a lone continuation byte, yields U+FFFD and
  // a length of one.
  return 0xFFFD;
}

bool is_white(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    if (!is_white(decode_at(s, i, &len))) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    std::size_t len;
    char32_t c = decode_at(s, start, &len);
    // Stray continuation bytes or an invalid lead end the trim. Example: 61 E3 80 80 steps back to
    // index 1 (at most three steps), decodes U+3000 of length 3, 1 + 3 = 4, so end becomes 1 and
    // "a" remains.
    if (start + len != end || !is_white(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      // The piece after the last separator is always added, so "a," gives "a" and an empty piece.
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_lower(std::string_view s) {
  // A locale of our own, so the process's locale settings play no part.
  static const locale_t utf8_ctype = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    char32_t c = decode_at(s, i, &len);
    // ASCII, undecodable bytes and multi-byte forms the strict check refuses, such as overlong
    // ones, are copied byte by byte with only A to Z lowered.
    if (c < 0x80 || !utf8::valid(s.substr(i, len))) {
      for (std::size_t k = 0; k < len; ++k) {
        char b = s[i + k];
        out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
      }
    } else {
      // towlower_l maps one character to one, so U+00C9 becomes U+00E9 and the length in
      // characters never changes.
      auto lower = utf8_ctype ? ::towlower_l(static_cast<wint_t>(c), utf8_ctype) : c;
      utf8::append(out, static_cast<char32_t>(lower));
    }
    i += len;
  }
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

bool contains_nul(std::string_view s) {
  return s.find('\0') != std::string_view::npos;
}

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return msg ? std::string(msg) : std::string("Unknown error");
}

std::string os_error(int errnum) {
  return os_error_text(errnum) + " (os error " + std::to_string(errnum) + ")";
}

std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two characters after the percent sign, so a trailing "%4" or "%zz" is copied
    // as it stands; "%41" gives 4 * 16 + 1 = 65, "A", and "%00" gives a NUL byte.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string percent_encode(std::string_view s, std::string_view keep) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 (c && keep.find(static_cast<char>(c)) != std::string_view::npos);
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // Upper-case hex per byte: a space (0x20) becomes "%20".
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string redact(std::string text, std::string_view secret) {
  static constexpr std::string_view kMark = "[redacted]";
  // Secrets under 8 bytes, the empty one included, leave the text as it is.
  if (secret.size() < 8) return text;
  // The search resumes after the inserted mark, so matches never overlap and the mark is not
  // searched again.
  for (std::size_t pos = text.find(secret); pos != std::string::npos;
       pos = text.find(secret, pos + kMark.size()))
    text.replace(pos, secret.size(), kMark);
  return text;
}

}  // namespace corvessa::text
