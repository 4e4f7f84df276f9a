#include "common/http.h"

#include <curl/curl.h>

#include <mutex>

#include "common/text.h"

namespace corvessa::http {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const Request* req;
  Response* resp;
  std::size_t received = 0;
  bool too_large = false;
  bool aborted = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  if (t->received + len > t->req->max_response) {
    t->too_large = true;
    return 0;
  }
  t->received += len;
  if (t->req->on_data) {
    if (!t->req->on_data(std::string_view(data, len))) {
      t->aborted = true;
      return 0;
    }
  } else {
    t->resp->body.append(data, len);
  }
  return len;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = text::to_lower_ascii(text::trim(line.substr(0, colon)));
    t->resp->headers[name] = std::string(text::trim(line.substr(colon + 1)));
  } else if (line.starts_with("HTTP/")) {
    t->resp->headers.clear();  // a new response (after 100-continue) starts over
  }
  return size * n;
}

bool is_loopback_http(std::string_view url) {
  return url.starts_with("http://127.0.0.1:") || url.starts_with("http://127.0.0.1/") ||
         url.starts_with("http://localhost:") || url.starts_with("http://localhost/");
}

}  // namespace

std::pair<std::optional<Response>, Failure> Client::send(const Request& req) const {
  global_init();
  bool https =
      req.url.size() > 8 && text::iequals_ascii(std::string_view(req.url).substr(0, 8), "https://");
  bool plain_ok = cfg_.allow_loopback_http && is_loopback_http(req.url);
  if (!https && !plain_ok)
    return {std::nullopt, {ErrorKind::Refused, "only https URLs are allowed"}};
  for (const auto& [k, v] : req.headers)
    if (k.find_first_of("\r\n:") != std::string::npos ||
        v.find_first_of("\r\n") != std::string::npos)
      return {std::nullopt, {ErrorKind::Refused, "invalid header"}};

  CURL* curl = curl_easy_init();
  if (!curl) return {std::nullopt, {ErrorKind::Other, "could not start a request"}};
  Response resp;
  Transfer t{&req, &resp};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : req.headers)
    headers = curl_slist_append(headers, (k + ": " + v).c_str());
  // Never wait for a server's "100 Continue".
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain_ok ? "http,https" : "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (cfg_.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, cfg_.ca_file->c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  if (req.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (req.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
  }
  if (req.basic_auth) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, req.basic_auth->first.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, req.basic_auth->second.c_str());
  }

  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  if (rc == CURLE_OK) return {std::move(resp), {}};
  Failure f;
  if (t.too_large) {
    f = {ErrorKind::TooLarge, "response too large"};
  } else if (t.aborted) {
    f = {ErrorKind::Aborted, "transfer aborted"};
  } else {
    std::string msg = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    switch (rc) {
      case CURLE_OPERATION_TIMEDOUT:
        f.kind = ErrorKind::Timeout;
        break;
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        f.kind = ErrorKind::Connect;
        break;
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CACERT_BADFILE:
        f.kind = ErrorKind::Tls;
        break;
      default:
        f.kind = ErrorKind::Other;
    }
    f.message = msg;
  }
  f.status = resp.status;
  return {std::nullopt, f};
}

}  // namespace corvessa::http
