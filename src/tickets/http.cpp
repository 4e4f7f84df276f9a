// The tracker HTTP calls: one client setting, the two authorisation forms, the error texts
// and the Jira site normalisation.
#include "common/text.h"
#include "common/utf8.h"
#include "tickets/tickets.h"

namespace corvessa::tickets {

namespace {

const char* status_hint(long status) {
  switch (status) {
    case 401:
      return " — invalid or expired token";
    case 403:
      return " — this token has no access to that resource";
    case 404:
      return " — not found (check the site / id)";
    case 429:
      return " — rate limited, retry in a minute";
    default:
      return "";
  }
}

// Refuses control bytes, space, DEL and '@', '?' and '#' in sites and tokens.
bool is_unsafe_byte(unsigned char c) {
  return c <= 0x20 || c == 0x7F || c == '@' || c == '?' || c == '#';
}

}  // namespace

std::string normalize_site(std::string_view text) {
  std::string_view s = text::trim(text);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.starts_with("https://"))
    s.remove_prefix(8);
  else if (s.starts_with("http://"))
    s.remove_prefix(7);
  std::string_view host = s.substr(0, s.find('/'));
  if (host.find('.') != std::string_view::npos) return "https://" + std::string(host);
  return "https://" + std::string(host) + "." + kJiraCloudDomain;
}

std::string path_segment(std::string_view value) {
  std::string out = text::percent_encode(value);
  // Only an encoded value of exactly "." or ".." is rewritten, each dot becoming %2E, so an id
  // cannot step up a path level.
  if (out == "." || out == "..") {
    std::string dots;
    for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

bool valid_site(std::string_view site) {
  if (!site.starts_with("https://")) return false;
  std::string_view host = site.substr(8);
  // A host starting with '.' or ':' is refused, and '/' and '\' anywhere are refused, so the host
  // ends where the request path begins.
  if (host.empty() || host.front() == '.' || host.front() == ':') return false;
  for (unsigned char c : host)
    if (is_unsafe_byte(c) || c == '\\' || c == '/') return false;
  return utf8::valid(host);
}

bool valid_token(std::string_view token) {
  if (token.empty()) return false;
  for (unsigned char c : token)
    if (is_unsafe_byte(c)) return false;
  return true;
}

Result<Json> read_json(const std::string& label, const http::Response& answer,
                       std::string_view secret) {
  // The body is made valid UTF-8 first, so both the error text and the parser see text.
  std::string body = utf8::lossy(answer.body);
  if (answer.status < 200 || answer.status > 299) {
    // The secret is redacted from the body before at most 400 characters of it go into the error.
    std::string excerpt(utf8::first_chars(text::redact(body, secret), 400));
    return err(label + " HTTP " + std::to_string(answer.status) + status_hint(answer.status) +
               ": " + std::string(text::trim(excerpt)));
  }
  // A blank 2xx body answers a JSON null, not an error.
  if (text::is_blank(body)) return Json(nullptr);
  try {
    return Json::parse(body);
  } catch (const std::exception& e) {
    return err(label + " returned invalid JSON: " + json_error_text(e));
  }
}

Result<Json> Service::send(const std::string& label, http::Request rq, std::string_view secret) {
  rq.timeout = opts_.timeout;
  auto [answer, failure] = http::Client(opts_.http).send(rq);
  if (!answer) {
    // The failure message is also redacted against the secret before it goes into the error.
    std::string why = text::redact(failure.message, secret);
    // The head had arrived: reading the body failed.
    if (failure.status != 0) return err(label + ": " + why);
    return err(label + " request failed: " + why);
  }
  return read_json(label, *answer, secret);
}

Result<Json> Service::clickup_request(const std::string& method, const std::string& token,
                                      const std::string& path, const std::optional<OJson>& body) {
  http::Request rq;
  rq.method = method;
  rq.url = opts_.clickup_base + path;
  // ClickUp takes the raw token as the Authorization value, whereas the Jira requests below use
  // basic auth with the email and token.
  rq.headers = {{"Authorization", token}};
  if (body) {
    rq.headers.emplace_back("Content-Type", "application/json");
    rq.body = to_compact(*body);
  }
  return send("ClickUp", std::move(rq), token);
}

Result<Json> Service::jira_request(const std::string& method, const JiraCreds& creds,
                                   const std::string& path, const std::optional<OJson>& body) {
  // Stored sites are normalised and checked again on every call, so a hand-edited credentials file
  // is held to the same rules.
  std::string site = normalize_site(creds.site);
  if (!valid_site(site)) return err("invalid Jira site");
  if (!valid_token(creds.token)) return err("invalid Jira token");
  http::Request rq;
  rq.method = method;
  rq.url = site + path;
  rq.headers = {{"Accept", "application/json"}};
  rq.basic_auth = std::make_pair(creds.email, creds.token);
  if (body) {
    rq.headers.emplace_back("Content-Type", "application/json");
    rq.body = to_compact(*body);
  }
  return send("Jira", std::move(rq), creds.token);
}

}  // namespace corvessa::tickets
