// The content-security policy of our own page and the answers of the asset scheme that carry
// it. Kept apart from the window toolkit so that every answer can be checked headless.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvessa::assets {

// The policy for a page served from our own scheme whose scripts are exactly the files of
// the asset table, given by their "'sha256-...'" source expressions:
//   - scripts from our origin and those hashes only: no inline script, no handler
//     attributes, no eval or new Function;
//   - styles from our origin, inline styles allowed (the libraries set style attributes and
//     insert <style> elements);
//   - images from our origin, data:, blob: and the web (cards show remote pictures);
//   - fonts from our origin and data:; workers from our origin only;
//   - frames http and https only (the web preview), never our own scheme, data: or blob:;
//   - connections to our origin only; no plugins, no <base>, no form submission, and our
//     page is never shown inside a frame.
std::string content_security_policy(const std::vector<std::string>& script_hashes);

// The policy above for the scripts of the embedded table.
std::string content_security_policy();

// One answer of the asset scheme.
struct Response {
  int status = 200;
  std::string reason;  // "OK", "Not Found"
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::string body;          // the bytes, unless `stored` holds them
  std::string_view stored;   // the bytes in the executable's own memory (no copy made)
  std::string_view bytes() const { return stored.data() ? stored : std::string_view(body); }
};

// What the scheme answers for a request path ("/", "/index.html", "/assets/x.js"): the asset
// with the content type of its extension, or 404; every answer carries the policy.
Response respond(std::string_view path);

}  // namespace corvessa::assets
