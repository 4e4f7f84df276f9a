// Loopback HTTP(S) servers standing in for remote services in tests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace corvessa::testing {

// A cpp-httplib server on 127.0.0.1 and a port chosen by the system, stopped on destruction.
// Routes are added to `server` before start().
template <class S = httplib::Server>
class Loopback {
 public:
  template <class... A>
  explicit Loopback(A&&... args) : server(std::forward<A>(args)...) {}
  ~Loopback() {
    server.stop();
    if (thread_.joinable()) thread_.join();
  }
  void start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int port() const { return port_; }
  std::string origin(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }
  // "http://127.0.0.1:{port}{path}".
  std::string url(const std::string& path) const { return origin() + path; }

  S server;

 private:
  int port_ = 0;
  std::thread thread_;
};

// Lets handlers stall until the test is over: wait() blocks until open() (or the limit).
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A self-signed certificate for 127.0.0.1 and localhost (its own trust anchor), written as
// PEM files into a folder.
struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
TestCertificate make_self_signed_certificate(const std::filesystem::path& dir);

// A port on 127.0.0.1 with nobody listening on it.
int unused_loopback_port();
inline int unused_port() { return unused_loopback_port(); }

using LoopbackServer = Loopback<>;

}  // namespace corvessa::testing
