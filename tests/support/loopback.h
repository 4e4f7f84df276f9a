// A cpp-httplib server on a loopback port, standing in for a remote service in tests.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace corvessa::testing {

// Routes are added to `server` before start(); the server is stopped on destruction.
class LoopbackServer {
 public:
  httplib::Server server;
  LoopbackServer() = default;
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds a port chosen by the system on 127.0.0.1 and serves until destruction.
  void start();
  int port() const { return port_; }
  // "http://127.0.0.1:{port}{path}".
  std::string url(const std::string& path) const;

 private:
  int port_ = 0;
  std::thread thread_;
};

// A loopback port with nobody listening on it.
int unused_port();

}  // namespace corvessa::testing
