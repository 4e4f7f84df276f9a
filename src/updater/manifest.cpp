/*
 * Parses semantic version strings, orders them by semantic-version precedence, and turns a release
 * manifest's JSON into a Manifest. Version::parse splits off build metadata after '+', then
 * pre-release identifiers after the first '-', and requires exactly three dot-separated numbers.
 * compare relies on parse having rejected leading zeros in numeric identifiers. parse_manifest
 * only checks field types; choosing between a platform entry and the top-level url and signature
 * is left to entry_for.
 */
#include "updater/manifest.h"

namespace corvessa::updater {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Leading zeros are rejected, except a lone "0". At most 18 digits are accepted, so the value
// stays below 10^18 and the accumulation cannot overflow 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || s.size() > 18 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  return n;
}

bool identifier_ok(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
      return false;
  return true;
}

// Every piece is kept, including empty ones: "1..2" gives "1", "" and "2", and an empty input
// gives one empty piece, which the callers' checks reject.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    auto dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

std::optional<ManifestEntry> entry_of(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto url = j.find("url");
  auto sig = j.find("signature");
  if (url == j.end() || sig == j.end() || !url->is_string() || !sig->is_string())
    return std::nullopt;
  return ManifestEntry{url->get<std::string>(), sig->get<std::string>()};
}

}  // namespace

// Example: "v1.2.3-beta.2+build.7" loses its "v". Its build identifiers are only validated. It
// parses to 1, 2, 3 with pre-release identifiers "beta" and "2".
std::optional<Version> Version::parse(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split_dots(text.substr(plus + 1)))
      if (!identifier_ok(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  Version v;
  auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  if (!pre.empty()) {
    for (auto id : split_dots(pre)) {
      if (!identifier_ok(id) || (all_digits(id) && id.size() > 1 && id[0] == '0'))
        return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

int Version::compare(const Version& o) const {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (int c = cmp(major, o.major)) return c;
  if (int c = cmp(minor, o.minor)) return c;
  if (int c = cmp(patch, o.patch)) return c;
  // A version without pre-release identifiers ranks above any with them.
  if (pre.empty() != o.pre.empty()) return pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
    const std::string& x = pre[i];
    const std::string& y = o.pre[i];
    // Numeric identifiers compare by length first and then as text. This matches numeric order
    // because parse rejects leading zeros, so "9" ranks below "10".
    bool xn = all_digits(x), yn = all_digits(y);
    int c;
    if (xn && yn)
      c = x.size() != y.size() ? cmp(x.size(), y.size()) : cmp(x, y);
    else if (xn != yn)
      c = xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    else
      c = cmp(x, y);
    if (c) return c;
  }
  // When all shared identifiers are equal, the shorter list ranks lower, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return cmp(pre.size(), o.pre.size());
}

Result<Manifest> parse_manifest(std::string_view body) {
  // The parse runs without a callback or exceptions, so malformed input yields a discarded value
  // instead of throwing.
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return err("the release manifest is not a JSON object");
  Manifest m;
  auto version = j.find("version");
  if (version == j.end() || !version->is_string())
    return err("the release manifest has no version");
  m.version = version->get<std::string>();
  // A null notes member counts as absent, whereas a non-string pub_date is silently ignored.
  if (auto notes = j.find("notes"); notes != j.end() && !notes->is_null()) {
    if (!notes->is_string()) return err("the release notes are not text");
    m.notes = notes->get<std::string>();
  }
  if (auto date = j.find("pub_date"); date != j.end() && date->is_string())
    m.pub_date = date->get<std::string>();
  if (auto platforms = j.find("platforms"); platforms != j.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return err("the release manifest's platforms are not an object");
    m.platforms = *platforms;
  }
  m.top = entry_of(j);
  return m;
}

Result<ManifestEntry> entry_for(const Manifest& m, const std::string& target,
                                const std::string& bundle_type) {
  if (m.platforms.is_object()) {
    // Example: target "linux-x86_64" with bundle type "tar" tries "linux-x86_64-tar", then
    // "linux-x86_64". A key that is present but malformed ends the search with an error rather
    // than falling back to the next key or to the top-level entry.
    for (const std::string& key : {target + "-" + bundle_type, target}) {
      auto it = m.platforms.find(key);
      if (it == m.platforms.end()) continue;
      if (auto entry = entry_of(*it)) return *entry;
      return err("the release manifest's entry " + key + " lacks its url or signature");
    }
    return err("the release manifest has no entry for " + target + "-" + bundle_type + " or " +
               target);
  }
  if (m.top) return *m.top;
  return err("the release manifest has no url and signature");
}

}  // namespace corvessa::updater
