// Ticket trackers: ClickUp and Jira Cloud credentials kept in a private file, the HTTP calls
// and their error texts, ticket lists and ticket comments.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.h"
#include "common/json.h"
#include "common/result.h"
#include "common/secrets.h"

namespace corvessa {
class Dispatcher;
}

namespace corvessa::tickets {

// The ClickUp API version 2 base. Fixed: ClickUp tokens are only ever sent here.
inline constexpr const char* kClickUpBase = "https://api.clickup.com/api/v2";
// The parent domain of Jira Cloud sites, for a site typed as a bare name.
inline constexpr const char* kJiraCloudDomain = "atlassian.net";
inline constexpr const char* kLegacyService = "rill-harbor";
inline constexpr const char* kLegacyAccount = "tickets";

struct ClickUpCreds {
  std::string token;
  bool operator==(const ClickUpCreds&) const = default;
};
struct JiraCreds {
  std::string site, email, token;
  bool operator==(const JiraCreds&) const = default;
};
struct Creds {
  std::optional<ClickUpCreds> clickup;
  std::optional<JiraCreds> jira;
  bool operator==(const Creds&) const = default;
};

// The stored record: a missing or null member is a tracker not connected; a member lacking
// a field, a field that is not text, a duplicate member or a syntax error makes the whole
// text unreadable (nullopt).
std::optional<Creds> parse_creds(std::string_view text);
// Compact JSON, {"clickup":{"token"},"jira":{"site","email","token"}}, unconnected left out.
std::string creds_text(const Creds& c);

// The Jira site origin ("https://host[:port]") for whatever the user typed.
std::string normalize_site(std::string_view text);
// Whether credentials may be sent to a normalised site: a host (and port) without white
// space, control characters, "@", "?", "#" or "\".
bool valid_site(std::string_view site);
// Whether a token can travel as it is: no white space, control characters, "@", "?" or "#".
bool valid_token(std::string_view token);

// The answer as JSON, or "{label} HTTP {status}{hint}: {excerpt}" / "{label} returned
// invalid JSON: {reason}". A given secret is kept out of the error text.
Result<Json> read_json(const std::string& label, const http::Response& answer,
                       std::string_view secret = {});

// The JQL searched for a query typed on the tickets card.
std::string build_jql(std::string_view query, bool mine);

// Milliseconds since the epoch of a Jira timestamp ("2024-01-15T10:30:00.000+0100"), or
// nothing when it does not fit (including values out of the 64-bit range).
std::optional<std::int64_t> chrono_like_ms(std::string_view text);

// Appends the plain text of an Atlassian document (nesting deeper than a bound is ignored).
void adf_text(const Json& value, std::string& out);

// One ticket record each (members in the interface's order).
OJson clickup_ticket(const Json& task);
OJson jira_ticket(const Json& issue, const std::string& site);

// A value as one URL path segment: percent-encoded, so that "/", "?", "#" and dot segments
// cannot change the path.
std::string path_segment(std::string_view value);

// The paragraphs of a Jira comment: the trimmed text split at every "\n\n".
std::vector<std::string> comment_paragraphs(std::string_view trimmed);

struct Options {
  explicit Options(std::shared_ptr<secrets::LegacySecrets> legacy_secrets =
                       std::make_shared<secrets::NoLegacySecrets>());

  // The application data folder (its "secrets" folder holds tickets.json), from the
  // environment record; unset, nothing is stored.
  std::function<Result<std::filesystem::path>()> app_data;
  std::shared_ptr<secrets::LegacySecrets> legacy;
  // Tests only point these at loopback servers.
  std::string clickup_base = kClickUpBase;
  http::Config http;
  std::chrono::milliseconds timeout{30'000};  // per request
};

class Service {
 public:
  explicit Service(Options opts) : opts_(std::move(opts)) {}

  std::optional<std::filesystem::path> creds_file() const;
  // Never fails: an unreadable or missing file (and no keychain item) is nothing connected.
  Creds load();
  Status save(const Creds& c);

  OJson config();
  Status set_clickup(const std::optional<std::string>& token);
  Status set_jira(const std::optional<std::string>& site, const std::optional<std::string>& email,
                  const std::optional<std::string>& token);
  Result<OJson> list(const std::string& provider, const std::optional<std::string>& query,
                     bool mine);
  Status comment(const std::string& provider, const std::string& id, const std::string& text);

 private:
  Creds load_impl(bool store_locked);
  Result<Json> send(const std::string& label, http::Request rq, std::string_view secret);
  Result<Json> clickup_request(const std::string& method, const std::string& token,
                               const std::string& path, const std::optional<OJson>& body);
  Result<Json> jira_request(const std::string& method, const JiraCreds& creds,
                            const std::string& path, const std::optional<OJson>& body);
  Result<std::vector<OJson>> clickup_list(const std::string& token, const std::string& query,
                                          bool mine);
  Result<std::vector<OJson>> jira_list(const JiraCreds& creds, const std::string& query, bool mine);

  Options opts_;
  // One load-to-save sequence of the credentials at a time (set commands, keychain import).
  std::mutex store_mu_;
};

void bind_commands(Dispatcher& d, Options opts);

}  // namespace corvessa::tickets
