// Shared set-up of the tracker tests: a temporary HOME, a plain loopback server standing in
// for ClickUp and an HTTPS one (with a certificate made for the test) standing in for a Jira
// site. Both answer from a table of replies and record every request.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback.h"
#include "support/temp.h"
#include "tickets/tickets.h"

namespace corvessa::tickets::testing {
using namespace corvessa::testing;

struct Seen {
  std::string method, target, body, authorization, accept, content_type;
};

// Answers "{METHOD} {decoded path}" from its table (404 otherwise) and records requests.
template <class S>
class FakeService {
 public:
  template <class... A>
  explicit FakeService(A&&... args) : http_(std::forward<A>(args)...) {
    auto handler = [this](const httplib::Request& rq, httplib::Response& rs) {
      std::lock_guard lock(mu_);
      seen_.push_back({rq.method, rq.target, rq.body, rq.get_header_value("Authorization"),
                       rq.get_header_value("Accept"), rq.get_header_value("Content-Type")});
      auto it = replies_.find(rq.method + " " + rq.path);
      if (it == replies_.end()) {
        rs.status = 404;
        rs.set_content("{\"err\":\"no route\"}", "application/json");
        return;
      }
      rs.status = it->second.first;
      rs.set_content(it->second.second, "application/json");
    };
    http_.server.Get(".*", handler);
    http_.server.Post(".*", handler);
    http_.start();
  }
  void reply(const std::string& route, int status, const std::string& body) {
    std::lock_guard lock(mu_);
    replies_[route] = {status, body};
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  std::string origin(const char* scheme) const { return http_.origin(scheme); }
  int port() const { return http_.port(); }

 private:
  Loopback<S> http_;
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> replies_;
  std::vector<Seen> seen_;
};

class FakeLegacy : public secrets::LegacySecrets {
 public:
  std::optional<std::string> read(const std::string& service, const std::string& account) override {
    ++reads;
    if (service == kLegacyService && account == kLegacyAccount) return item;
    return std::nullopt;
  }
  std::optional<std::string> item;
  std::atomic<int> reads{0};
};

class TicketsTest : public ::testing::Test {
 protected:
  TicketsTest()
      : cert_(make_self_signed_certificate(certs_.path())),
        jira_(cert_.cert.c_str(), cert_.key.c_str()) {}

  Options options() {
    Options o(legacy_);
    o.app_data = [env = home_.env()] { return env.app_data_dir(); };
    o.clickup_base = clickup_.origin("http") + "/api/v2";
    o.http = http::Config{cert_.cert.string(), true};
    return o;
  }
  std::unique_ptr<Service> service() { return std::make_unique<Service>(options()); }

  // The Jira site as a user would type it, and as it is stored.
  std::string jira_host() const { return "127.0.0.1:" + std::to_string(jira_.port()); }
  std::string jira_site() const { return "https://" + jira_host(); }

  std::filesystem::path creds_path() const {
    return home_.path() / ".local/share/dev.corvessa.app/secrets/tickets.json";
  }
  void write_creds(const std::string& text) {
    home_.dir().write(".local/share/dev.corvessa.app/secrets/tickets.json", text, 0600);
  }
  static int mode_of(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }

  TempHome home_;
  TempDir certs_;
  TestCertificate cert_;
  FakeService<httplib::Server> clickup_;
  FakeService<httplib::SSLServer> jira_;
  std::shared_ptr<FakeLegacy> legacy_ = std::make_shared<FakeLegacy>();
};

}  // namespace corvessa::tickets::testing
