#pragma once

#include <string>

namespace varnelo {

// How a request leaves the machine: straight out, or through an HTTP, HTTPS or
// SOCKS5 proxy. kSocks5 resolves the platform's name here and hands the proxy
// an address; kSocks5Hostname hands it the name to resolve.
enum class ProxyScheme { kDirect, kHttp, kHttps, kSocks5, kSocks5Hostname };

// One proxy, as ParseProxyEndpoint (web/proxy_endpoint.h) reads it from
// "scheme://[user[:password]@]host[:port]" or the word "direct".
struct ProxyEndpoint {
  ProxyScheme scheme = ProxyScheme::kDirect;
  std::string host{};  // a name, an IPv4 address or an IPv6 address (without brackets)
  int port = 0;
  std::string user{};      // percent-decoded; empty: no credentials
  std::string password{};  // percent-decoded

  // "socks5://user@host:port", "http://host:port", "http://[::1]:8080",
  // "direct": for the terminal and the logs, so never the password.
  std::string Shown() const;
  // "socks5h://host:port", without credentials: the proxy as libcurl is told
  // it (the credentials go separately, so they never sit in a URL).
  std::string Address() const;
};

// How a TLS peer's certificate is checked. The defaults check it against the
// system's certificate store.
struct TlsSettings {
  bool verifyPeer = true;  // false: any certificate is taken, its name unchecked
  std::string caFile{};    // PEM bundle that replaces the system's store; empty: the system's
};

// Everything about how one request reaches the platform: the proxy (direct by
// default), how the platform's certificate is checked and how an https://
// proxy's certificate is checked.
struct ConnectionSettings {
  ProxyEndpoint proxy{};
  TlsSettings platformTls{};
  TlsSettings proxyTls{};
};

}  // namespace varnelo
