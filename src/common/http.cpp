/*
 * Sends one HTTP request through libcurl, loaded at run time. Client::send checks the URL's scheme
 * and the header text, takes the process-wide function table from curl_library, and configures a
 * fresh easy handle. Its callbacks, on_body and on_header, write through a Transfer that points at
 * the request and the response. After the transfer, curl's result code and the Transfer flags are
 * turned into a Failure kind. The library is loaded once per process, while each call creates and
 * cleans up its own handle and header list.
 */
#include "common/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>

#include "common/text.h"

namespace corvessa::http {
namespace {

// libcurl is opened at the first request instead of being linked: with the libraries it brings
// (TLS, SSH, LDAP, RTMP and theirs) it was a good part of the dynamic loader's work at every
// start, and the symbol lookups of every other library passed them, while the first request
// comes long after start-up (the update check, a command of the page).
struct Curl {
  // decltype gives each pointer the exact type of the libcurl function it stands for, so calls
  // through it are type-checked as if linked.
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  std::string error;  // why the library could not be opened; empty when it was
};

template <typename Fn>
bool resolve(void* lib, const char* name, Fn& fn, std::string& error) {
  // Only the first missing name is recorded, because later failures find error already set.
  fn = reinterpret_cast<Fn>(::dlsym(lib, name));
  if (!fn && error.empty()) error = std::string("libcurl lacks ") + name;
  return fn != nullptr;
}

// The library, opened and initialised once (any thread); never closed.
const Curl& curl_library() {
  // call_once makes concurrent first callers wait for a single load. A failed load is kept in
  // error and never retried.
  static Curl c;
  static std::once_flag once;
  std::call_once(once, [] {
    // The ABI's name since 2006; the one the development package links.
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = ::dlerror();
      c.error = std::string("libcurl could not be loaded: ") + (why ? why : "unknown error");
      return;
    }
    // && stops at the first missing symbol, and global_init runs only when every symbol was found.
    bool ok = resolve(lib, "curl_global_init", c.global_init, c.error) &&
              resolve(lib, "curl_easy_init", c.easy_init, c.error) &&
              resolve(lib, "curl_easy_setopt", c.easy_setopt, c.error) &&
              resolve(lib, "curl_easy_perform", c.easy_perform, c.error) &&
              resolve(lib, "curl_easy_getinfo", c.easy_getinfo, c.error) &&
              resolve(lib, "curl_easy_cleanup", c.easy_cleanup, c.error) &&
              resolve(lib, "curl_easy_strerror", c.easy_strerror, c.error) &&
              resolve(lib, "curl_slist_append", c.slist_append, c.error) &&
              resolve(lib, "curl_slist_free_all", c.slist_free_all, c.error);
    if (ok) c.global_init(CURL_GLOBAL_DEFAULT);
  });
  return c;
}

// Holds pointers to send's request and local response. It is only used during easy_perform.
struct Transfer {
  const Request* req;
  Response* resp;
  std::size_t received = 0;
  bool too_large = false;
  bool aborted = false;
};

// Returning fewer bytes than were delivered makes libcurl end the transfer with a write error.
// With max_response 1000 and 900 received, a 200-byte chunk stops it. When on_data is set, the
// body is streamed to it and not kept, and a false answer aborts the transfer.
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

// Called once per header line, status line included. Names are lowercased and trimmed, so a
// repeated header keeps only its last value.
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
  bool https =
      req.url.size() > 8 && text::iequals_ascii(std::string_view(req.url).substr(0, 8), "https://");
  bool plain_ok = cfg_.allow_loopback_http && is_loopback_http(req.url);
  if (!https && !plain_ok)
    return {std::nullopt, {ErrorKind::Refused, "only https URLs are allowed"}};
  // CR or LF in a name or value, or a colon in a name, would let one entry become several header
  // lines, so such requests are refused before any network work.
  for (const auto& [k, v] : req.headers)
    if (k.find_first_of("\r\n:") != std::string::npos ||
        v.find_first_of("\r\n") != std::string::npos)
      return {std::nullopt, {ErrorKind::Refused, "invalid header"}};

  const Curl& lib = curl_library();
  // A failed load is reported again, as Other with its stored text, on every call.
  if (!lib.error.empty()) return {std::nullopt, {ErrorKind::Other, lib.error}};
  CURL* curl = lib.easy_init();
  if (!curl) return {std::nullopt, {ErrorKind::Other, "could not start a request"}};
  Response resp;
  Transfer t{&req, &resp};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : req.headers)
    headers = lib.slist_append(headers, (k + ": " + v).c_str());
  // Never wait for a server's "100 Continue".
  headers = lib.slist_append(headers, "Expect:");

  lib.easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  // Plain http is allowed only when loopback http was accepted above.
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain_ok ? "http,https" : "https");
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Redirects are not followed; the redirect protocol limit applies should that change.
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, as needed when requests run on several
  // threads.
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The same limit bounds both the whole transfer and the connect phase.
  lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.timeout.count()));
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (cfg_.ca_file) lib.easy_setopt(curl, CURLOPT_CAINFO, cfg_.ca_file->c_str());
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  // An empty string accepts every encoding libcurl supports and decodes it, so max_response counts
  // decoded bytes.
  lib.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  lib.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  // HEAD needs NOBODY too; otherwise libcurl would wait for a body that never comes.
  if (req.method == "HEAD") lib.easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (req.body) {
    // libcurl does not copy this data, so req.body must stay alive through easy_perform. The size
    // is given explicitly so a body may hold NUL bytes.
    lib.easy_setopt(curl, CURLOPT_POSTFIELDS, req.body->data());
    lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
  }
  if (req.basic_auth) {
    lib.easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    lib.easy_setopt(curl, CURLOPT_USERNAME, req.basic_auth->first.c_str());
    lib.easy_setopt(curl, CURLOPT_PASSWORD, req.basic_auth->second.c_str());
  }

  CURLcode rc = lib.easy_perform(curl);
  // The status is read even when the transfer failed, so a Failure still carries it (0 when no
  // response came).
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
  lib.slist_free_all(headers);
  lib.easy_cleanup(curl);

  if (rc == CURLE_OK) return {std::move(resp), {}};
  Failure f;
  // A callback stop shows up as a write error, so the Transfer flags are checked before the result
  // code.
  if (t.too_large) {
    f = {ErrorKind::TooLarge, "response too large"};
  } else if (t.aborted) {
    f = {ErrorKind::Aborted, "transfer aborted"};
  } else {
    // libcurl's detailed error buffer is preferred over its generic text for the code.
    std::string msg = errbuf[0] ? std::string(errbuf) : std::string(lib.easy_strerror(rc));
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
