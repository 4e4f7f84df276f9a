// HTTPS requests through libcurl: JSON bodies, a total time limit, certificate checks against
// the system trust store, no redirects, a bound on the response size. Production code fixes
// its service base URLs; only tests point a client at a loopback server (Config below).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvessa::http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{30000};  // the whole exchange
  std::size_t max_response = 16u << 20;      // larger answers fail with ErrorKind::TooLarge
  // Basic authentication, sent in a header built by curl (never in the URL).
  std::optional<std::pair<std::string, std::string>> basic_auth;
  // Receives the body as it arrives instead of collecting it (max_response still applies);
  // answering false aborts the transfer.
  std::function<bool(std::string_view)> on_data;

  static Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
  }
};

struct Response {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case; the last value wins
};

enum class ErrorKind { Timeout, Connect, Tls, TooLarge, Refused, Aborted, Other };

struct Failure {
  ErrorKind kind = ErrorKind::Other;
  std::string message;  // curl's description with its detail, no URL or header in it
  // The status of an answer whose head had arrived when the exchange failed (the body was
  // being read), 0 when the failure came before any answer.
  long status = 0;
};

struct Config {
  // Tests only: a CA bundle to trust instead of the system's, and plain http to 127.0.0.1.
  std::optional<std::string> ca_file;
  bool allow_loopback_http = false;
};

class Client {
 public:
  explicit Client(Config cfg = {}) : cfg_(std::move(cfg)) {}

  // Answers the response (any status) or why the exchange failed. URLs that are not https
  // (or loopback http when allowed) are refused before anything is sent.
  std::pair<std::optional<Response>, Failure> send(const Request& req) const;

  const Config& config() const { return cfg_; }

 private:
  Config cfg_;
};

}  // namespace corvessa::http
