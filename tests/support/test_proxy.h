#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/connection_settings.h"

namespace varnelo::test {

// A proxy on 127.0.0.1 with a free port, for tests and benchmarks: HTTP CONNECT
// (plain, or over TLS with the test CA's leaf) and SOCKS5 (RFC 1928 CONNECT
// with IPv4, domain and IPv6 addresses; no authentication or RFC 1929
// user/password). Only tunnels: it relays bytes and never reads the requests
// inside. One thread per connection.
class TestProxy {
 public:
  enum class Kind { kHttp, kHttps, kSocks5 };

  // What goes wrong on purpose.
  enum class Fault {
    kNone,
    kDown,          // every connection closed as soon as it is accepted
    kRefuseTunnel,  // CONNECT answered 502, SOCKS answered "general failure"
    kStall,         // connections accepted and read, never answered
  };

  struct Options {
    Kind kind = Kind::kHttp;
    // When user is not empty the proxy wants these credentials: Basic
    // Proxy-Authorization (407 when wrong or missing) or RFC 1929.
    std::string user{};
    std::string password{};
    // The local address the proxy's own connections leave from, so that a
    // server sees one client address per proxy (127.0.0.2, 127.0.0.3, ...).
    std::string outgoingAddress = "127.0.0.1";
    Fault fault = Fault::kNone;
    // Each tunnel closed once it relayed this many bytes (both ways); 0: never.
    size_t closeTunnelsAfterBytes = 0;
  };

  explicit TestProxy(Options options);
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  int port() const { return port_; }
  // The endpoint that reaches this proxy with its own credentials; scheme
  // picks socks5 or socks5h for a SOCKS proxy (http and https follow the kind).
  ProxyEndpoint Endpoint(ProxyScheme socksScheme = ProxyScheme::kSocks5Hostname) const;

  void SetFault(Fault fault);
  // Dies mid-run: every open tunnel is closed now.
  void CloseTunnels();

  int tunnelsMade() const { return tunnels_; }
  // The targets of the tunnels asked for, as the client named them
  // ("127.0.0.1:8443", "localhost:8443"), in order.
  std::vector<std::string> targets() const;

 private:
  void AcceptLoop();
  void Serve(int socket);

  Options options_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<Fault> fault_{Fault::kNone};
  std::atomic<int> tunnels_{0};
  std::atomic<int> closeGeneration_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> sockets_;
  std::vector<std::string> targets_;
};

}  // namespace varnelo::test
