/*
 * Builds the content-security policy from a fixed directive list, filling script-src from the
 * given hashes. It also answers asset-scheme requests from the table with that policy attached.
 * The no-argument form computes the policy once per process from the embedded hashes. `respond`
 * first tries the uncompressed view, then `load`, and answers 404 otherwise.
 */
#include "assets/policy.h"

#include "assets/assets.h"

namespace corvessa::assets {

std::string content_security_policy(const std::vector<std::string>& script_hashes) {
  std::string scripts = "'self'";
  // With hashes {"'sha256-A'"}, scripts becomes "'self' 'sha256-A'"; an empty list leaves just
  // "'self'".
  for (const auto& h : script_hashes) scripts += " " + h;
  const std::pair<const char*, std::string> kDirectives[] = {
      {"default-src", "'self'"},
      {"script-src", scripts},
      // Already implied by script-src; spelled out so that a later change to it cannot
      // let handler attributes through.
      {"script-src-attr", "'none'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob: http: https:"},
      {"font-src", "'self' data:"},
      {"connect-src", "'self'"},
      {"frame-src", "http: https:"},
      {"worker-src", "'self'"},
      {"object-src", "'none'"},
      {"base-uri", "'none'"},
      {"form-action", "'none'"},
      {"frame-ancestors", "'none'"},
  };
  std::string out;
  for (const auto& [name, value] : kDirectives) {
    // Directives are joined by "; " with no trailing separator, giving "default-src 'self';
    // script-src ...".
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += value;
  }
  return out;
}

std::string content_security_policy() {
  // A function-local static: it is built on the first call, and every later call returns a copy of
  // that same text.
  static const std::string policy = content_security_policy(script_hashes());
  return policy;
}

Response respond(std::string_view path) {
  // Both the empty path and "/" map to the index page; any other path is looked up exactly as
  // given, so "/x/" stays "/x/".
  std::string key = path.empty() || path == "/" ? std::string("/index.html") : std::string(path);
  Response r;
  // Uncompressed assets come first, so they are answered from the executable's memory without a
  // copy; `Response::bytes` then picks `stored`.
  if (auto fixed = stored(key)) {
    r.status = 200;
    r.reason = "OK";
    r.content_type = std::string(content_type(key));
    r.stored = *fixed;
  } else if (auto data = load(key)) {
    r.status = 200;
    r.reason = "OK";
    r.content_type = std::string(content_type(key));
    r.body = std::move(*data);
  } else {
    r.status = 404;
    r.reason = "Not Found";
    r.content_type = "text/plain";
    r.body = "not found";
  }
  // Every answer, the 404 included, carries the same three headers.
  r.headers = {{"Content-Type", r.content_type},
               {"Cache-Control", "no-cache"},
               {"Content-Security-Policy", content_security_policy()}};
  return r;
}

}  // namespace corvessa::assets
