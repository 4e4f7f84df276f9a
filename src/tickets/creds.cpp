// Tracker credentials: the private tickets.json file, the keychain import and the set
// commands.
#include "common/fileio.h"
#include "common/text.h"
#include "common/utf8.h"
#include "tickets/tickets.h"

namespace corvessa::tickets {
namespace fs = std::filesystem;

namespace {

// Read limit for the credentials file: 1 MiB (1 << 20 bytes).
constexpr std::size_t kMaxCredsBytes = 1u << 20;

// A field of a record: present as text, or the record is unreadable.
bool read_field(const Json& obj, const char* name, std::string& out) {
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Missing and blank both become nullopt, so a set command given "  " clears a connection rather
// than storing it.
std::optional<std::string> nonblank_trimmed(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string_view t = text::trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

Options::Options(std::shared_ptr<secrets::LegacySecrets> legacy_secrets)
    : legacy(std::move(legacy_secrets)) {}

// All-or-nothing parse. A missing or null section is simply absent, but a present section that is
// malformed, or that has any field missing or not a string, rejects the whole file. E.g.
// {"jira":{"site":"x"}} gives nullopt, while {"clickup":null} gives empty Creds.
std::optional<Creds> parse_creds(std::string_view text) {
  if (!utf8::valid(text)) return std::nullopt;
  auto parsed = parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Creds c;
  if (auto it = parsed->find("clickup"); it != parsed->end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    ClickUpCreds cu;
    if (!read_field(*it, "token", cu.token)) return std::nullopt;
    c.clickup = cu;
  }
  if (auto it = parsed->find("jira"); it != parsed->end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    JiraCreds j;
    if (!read_field(*it, "site", j.site) || !read_field(*it, "email", j.email) ||
        !read_field(*it, "token", j.token))
      return std::nullopt;
    c.jira = j;
  }
  return c;
}

std::string creds_text(const Creds& c) {
  OJson o = OJson::object();
  if (c.clickup) o["clickup"] = {{"token", c.clickup->token}};
  if (c.jira)
    o["jira"] = {{"site", c.jira->site}, {"email", c.jira->email}, {"token", c.jira->token}};
  return to_compact(o);
}

// A missing app_data callback, or an error from it, means there is no file; save then answers "no
// data dir".
std::optional<fs::path> Service::creds_file() const {
  if (!opts_.app_data) return std::nullopt;
  auto dir = opts_.app_data();
  if (!dir) return std::nullopt;
  return *dir / "secrets" / "tickets.json";
}

Creds Service::load() {
  return load_impl(false);
}

// store_locked tells whether the caller already holds store_mu_. The set commands pass true
// because std::mutex is not recursive.
Creds Service::load_impl(bool store_locked) {
  auto path = creds_file();
  auto read_file = [&]() -> std::optional<Creds> {
    if (!path) return std::nullopt;
    auto read = fileio::read_regular(*path, kMaxCredsBytes);
    if (!read.ok()) return std::nullopt;
    return parse_creds(*read.value);
  };
  // The first read takes no lock, so a readable existing file is answered without contention.
  if (auto c = read_file()) return *c;

  // The import saves, so it runs under the store lock like the set commands; a save that
  // came first is found again instead of being overwritten with the keychain's content.
  std::unique_lock lock(store_mu_, std::defer_lock);
  if (!store_locked) {
    lock.lock();
    // Re-read under the lock, because another thread may have saved since the first read.
    if (auto c = read_file()) return *c;
  }
  // Each failure on the import path answers empty credentials, never an error.
  if (!opts_.legacy) return {};
  auto stored = opts_.legacy->read(kLegacyService, kLegacyAccount);
  if (!stored) return {};
  auto imported = parse_creds(*stored);
  if (!imported) return {};
  (void)save(*imported);
  return *imported;
}

Status Service::save(const Creds& c) {
  auto path = creds_file();
  if (!path) return err("no data dir");
  // ensure_dir is given the folder two levels above tickets.json, i.e. the app data folder.
  auto dir = secrets::ensure_dir(path->parent_path().parent_path());
  if (!dir) return dir.take_error();
  return fileio::write_private(*path, creds_text(c));
}

OJson Service::config() {
  Creds c = load();
  OJson o = OJson::object();
  o["clickup"] = c.clickup.has_value();
  // The site is shown normalised, so a stored bare name appears with the https prefix and the
  // cloud domain.
  o["jiraSite"] = c.jira ? OJson(normalize_site(c.jira->site)) : OJson(nullptr);
  o["jiraEmail"] = c.jira ? OJson(c.jira->email) : OJson(nullptr);
  return o;
}

Status Service::set_clickup(const std::optional<std::string>& token) {
  std::optional<std::string> t = nonblank_trimmed(token);
  // The token is checked against the service before the lock is taken, so a slow request does not
  // hold up other set commands; the load and save that follow form one locked step.
  if (t) {
    if (!valid_token(*t)) return err("invalid ClickUp token");
    auto verified = clickup_request("GET", *t, "/user", std::nullopt);
    if (!verified) return verified.take_error();
  }
  std::lock_guard lock(store_mu_);
  Creds c = load_impl(true);
  if (t)
    c.clickup = ClickUpCreds{*t};
  else
    c.clickup.reset();
  return save(c);
}

Status Service::set_jira(const std::optional<std::string>& site,
                         const std::optional<std::string>& email,
                         const std::optional<std::string>& token) {
  auto s = nonblank_trimmed(site), e = nonblank_trimmed(email), t = nonblank_trimmed(token);
  // Any of the three missing or blank disconnects Jira instead of failing.
  if (!s || !e || !t) {
    std::lock_guard lock(store_mu_);
    Creds c = load_impl(true);
    c.jira.reset();
    return save(c);
  }
  // The site is normalised before it is stored.
  JiraCreds j{normalize_site(*s), *e, *t};
  // The request refuses a site or token that could change where it goes.
  auto verified = jira_request("GET", j, "/rest/api/3/myself", std::nullopt);
  if (!verified) return verified.take_error();

  std::lock_guard lock(store_mu_);
  Creds c = load_impl(true);
  c.jira = j;
  return save(c);
}

}  // namespace corvessa::tickets
