/*
 * Runs a loopback proxy for tests: one acceptor thread polls the listening socket and starts a
 * Serve thread per accepted connection, which handles the HTTP CONNECT or SOCKS5 handshake, dials
 * the target and then copies bytes both ways. The destructor stops everything through the shared
 * stopping_ flag. CloseTunnels ends open tunnels through the closeGeneration_ counter. Accepted
 * sockets, worker threads and the recorded targets are shared under mutex_. Sockets are only shut
 * down while workers run and are closed after all workers are joined.
 */
#include "tests/support/test_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "tests/support/test_certificate.h"

namespace varnelo::test {
namespace {

// Every wait is this short so each loop rechecks stopping_ (and the tunnel generation) at least
// every 20 ms.
constexpr int kPollMilliseconds = 20;

// The client's side of a connection: the socket itself, or TLS over it.
class ClientStream {
 public:
  ClientStream(int socket, SSL* tls) : socket_(socket), tls_(tls) {}
  // Only the TLS object is freed here; the socket stays open until ~TestProxy closes it, after its
  // worker is joined.
  ~ClientStream() {
    if (tls_ != nullptr) SSL_free(tls_);
  }
  ClientStream(const ClientStream&) = delete;
  ClientStream& operator=(const ClientStream&) = delete;

  int socket() const { return socket_; }
  // TLS can hold decrypted bytes already taken off the socket, which poll cannot see; callers read
  // these before polling.
  bool Pending() const { return tls_ != nullptr && SSL_pending(tls_) > 0; }
  long Read(char* data, size_t size) {
    if (tls_ != nullptr) return SSL_read(tls_, data, static_cast<int>(size));
    return ::recv(socket_, data, size, 0);
  }
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const long sent = tls_ != nullptr
                            ? SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size()))
                            : ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // A zero or negative return from either call ends the write as failed, with part of the
      // bytes possibly sent.
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

 private:
  int socket_;
  SSL* tls_;
};

// Reads exactly size bytes; false when the peer closed or the proxy stops.
bool ReadExactly(ClientStream& stream, const std::atomic<bool>& stopping, std::string& into,
                 size_t size) {
  into.clear();
  while (into.size() < size) {
    if (!stream.Pending()) {
      pollfd waiting{stream.socket(), POLLIN, 0};
      // A timeout only ends the read once the proxy is stopping; otherwise the wait repeats
      // indefinitely.
      if (::poll(&waiting, 1, kPollMilliseconds) <= 0) {
        if (stopping) return false;
        continue;
      }
    }
    char chunk[512];
    // Never asks for more than is still missing, so bytes after the wanted ones stay unread for
    // the next step.
    const long got = stream.Read(chunk, std::min(sizeof chunk, size - into.size()));
    if (got <= 0) return false;
    into.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

// The request head up to its empty line, read a byte at a time so that
// nothing of the tunnel's first bytes is taken.
bool ReadHead(ClientStream& stream, const std::atomic<bool>& stopping, std::string& head) {
  head.clear();
  std::string byte;
  while (!head.ends_with("\r\n\r\n")) {
    // A head beyond 16384 bytes without its empty line is dropped.
    if (head.size() > 16384 || !ReadExactly(stream, stopping, byte, 1)) return false;
    head += byte;
  }
  return true;
}

std::string Base64(std::string_view text) {
  // EVP_EncodeBlock writes four characters per three input bytes plus a NUL, hence the extra byte;
  // "u:p" needs 4 + 1, trimmed back to 4.
  std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  encoded.resize(static_cast<size_t>(size));
  return encoded;
}

// A connection to host:port that leaves from the given local address; -1
// when it cannot be made.
int ConnectFrom(const std::string& local, const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, local.c_str(), &from.sin_addr);
  // Binding to the chosen local address with port 0 makes the outgoing connection leave from it;
  // each step runs only if the one before succeeded.
  const bool connected = socket >= 0 &&
                         ::bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                         ::connect(socket, found->ai_addr, found->ai_addrlen) == 0;
  ::freeaddrinfo(found);
  if (!connected) {
    if (socket >= 0) ::close(socket);
    return -1;
  }
  return socket;
}

// ASCII letters only; bytes of other text pass unchanged.
std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct Target {
  std::string host;
  int port = 0;
};

SSL_CTX* ProxyTlsContext() {
  // Built once on first use and shared by every HTTPS connection of every proxy in the process.
  static SSL_CTX* context = [] {
    SSL_CTX* made = SSL_CTX_new(TLS_server_method());
    const TestCertificate& leaf = TestServerCertificate();
    SSL_CTX_use_certificate(made, leaf.certificate);
    SSL_CTX_use_PrivateKey(made, leaf.key);
    return made;
  }();
  return context;
}

}  // namespace

TestProxy::TestProxy(Options options) : options_(std::move(options)), fault_(options_.fault) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the system pick a free port; getsockname below reads which one.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener_, 64)) {
    throw std::runtime_error("cannot listen on a loopback port");
  }
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // Started last, so the acceptor only runs once port_ and the listener are ready.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestProxy::~TestProxy() {
  stopping_ = true;
  // Joining the acceptor first means no worker or socket is added while the lists below are
  // walked.
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Shutting the sockets down wakes workers blocked on them, so the joins below return.
    for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  }
  for (std::thread& worker : workers_) worker.join();
  // Closed only after every worker is joined, so no worker can touch a descriptor number that was
  // reused.
  for (int socket : sockets_) ::close(socket);
  ::close(listener_);
}

ProxyEndpoint TestProxy::Endpoint(ProxyScheme socksScheme) const {
  ProxyEndpoint endpoint;
  // socksScheme is used only for a SOCKS5 proxy.
  endpoint.scheme = options_.kind == Kind::kHttp    ? ProxyScheme::kHttp
                    : options_.kind == Kind::kHttps ? ProxyScheme::kHttps
                                                    : socksScheme;
  endpoint.host = "127.0.0.1";
  endpoint.port = port_;
  endpoint.user = options_.user;
  endpoint.password = options_.password;
  return endpoint;
}

void TestProxy::SetFault(Fault fault) { fault_ = fault; }

// Each tunnel remembers the generation it started in and ends when the counter moves; tunnels
// opened afterwards are not affected.
void TestProxy::CloseTunnels() { ++closeGeneration_; }

std::vector<std::string> TestProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void TestProxy::AcceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, kPollMilliseconds) <= 0) continue;
    const int socket = ::accept(listener_, nullptr, nullptr);
    if (socket < 0) continue;
    // fault_ is read per connection, so SetFault(kDown) affects only connections accepted after
    // it.
    if (fault_ == Fault::kDown) {
      ::close(socket);
      continue;
    }
    std::lock_guard lock(mutex_);
    sockets_.push_back(socket);
    workers_.emplace_back([this, socket] { Serve(socket); });
  }
}

void TestProxy::Serve(int socket) {
  SSL* tls = nullptr;
  if (options_.kind == Kind::kHttps) {
    tls = SSL_new(ProxyTlsContext());
    SSL_set_fd(tls, socket);
    // A failed handshake leaves the socket in sockets_; the destructor closes it.
    if (SSL_accept(tls) != 1) {
      SSL_free(tls);
      ::shutdown(socket, SHUT_RDWR);
      return;
    }
  }
  ClientStream client(socket, tls);
  const bool wantsCredentials = !options_.user.empty();
  std::optional<Target> target;
  std::string bytes;

  // The handshake: which target, and whether the client may ask.
  if (options_.kind == Kind::kSocks5) {
    // Greeting: version 5 and a count of methods, followed by that many method bytes.
    if (!ReadExactly(client, stopping_, bytes, 2) || bytes[0] != 5) return;
    std::string methods;
    if (!ReadExactly(client, stopping_, methods, static_cast<unsigned char>(bytes[1]))) return;
    if (fault_ == Fault::kStall) {
      while (!stopping_) ReadExactly(client, stopping_, bytes, 1);
      return;
    }
    // Method 2 is user/password, 0 is no authentication; the proxy offers only the one its options
    // call for and answers 0xFF when the client lacks it.
    const char wanted = wantsCredentials ? '\x02' : '\x00';
    if (methods.find(wanted) == std::string::npos) {
      client.Write(std::string_view("\x05\xFF", 2));
      return;
    }
    client.Write(std::string{'\x05', wanted});
    if (wantsCredentials) {
      std::string user;
      std::string password;
      // User/password request: a version byte, the user's length and bytes, then the password's
      // length and bytes.
      if (!ReadExactly(client, stopping_, bytes, 2) ||
          !ReadExactly(client, stopping_, user, static_cast<unsigned char>(bytes[1])) ||
          !ReadExactly(client, stopping_, bytes, 1) ||
          !ReadExactly(client, stopping_, password, static_cast<unsigned char>(bytes[0]))) {
        return;
      }
      const bool accepted = user == options_.user && password == options_.password;
      client.Write(std::string_view(accepted ? "\x01\x00" : "\x01\x01", 2));
      if (!accepted) return;
    }
    // Request header: version, command (1 is CONNECT, anything else ends the connection), a
    // reserved byte and the address type.
    if (!ReadExactly(client, stopping_, bytes, 4) || bytes[1] != 1) return;
    std::string address;
    const char type = bytes[3];
    // Address type 1 is four IPv4 bytes, 3 a length-prefixed name, 4 sixteen IPv6 bytes; any other
    // type leaves target empty and ends the connection.
    if (type == 1 && ReadExactly(client, stopping_, address, 4)) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, address.data(), text, sizeof text);
      target = Target{text};
    } else if (type == 3 && ReadExactly(client, stopping_, bytes, 1) &&
               ReadExactly(client, stopping_, address, static_cast<unsigned char>(bytes[0]))) {
      target = Target{address};
    } else if (type == 4 && ReadExactly(client, stopping_, address, 16)) {
      char text[INET6_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET6, address.data(), text, sizeof text);
      target = Target{text};
    }
    if (!target || !ReadExactly(client, stopping_, bytes, 2)) return;
    // Big-endian port: bytes 0x20 0xFB give 32 * 256 + 251 = 8443.
    target->port =
        static_cast<unsigned char>(bytes[0]) * 256 + static_cast<unsigned char>(bytes[1]);
  } else {
    std::string head;
    if (!ReadHead(client, stopping_, head)) return;
    if (fault_ == Fault::kStall) {
      while (!stopping_) ReadExactly(client, stopping_, bytes, 1);
      return;
    }
    // The authority sits between the first two spaces of "CONNECT host:port HTTP/1.1".
    const size_t space = head.find(' ');
    const size_t end = head.find(' ', space + 1);
    const std::string authority = head.substr(space + 1, end - space - 1);
    // The last colon splits host from port, so "[::1]:8443" gives "[::1]" and 8443; the brackets
    // are removed below.
    const size_t colon = authority.rfind(':');
    if (!head.starts_with("CONNECT ") || colon == std::string::npos) {
      client.Write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    if (wantsCredentials) {
      // Both the head and the expected line are lowered, so the header name and value compare
      // without regard to case; the line must come after another line and end right after the
      // value.
      const std::string expected = "\r\nproxy-authorization: basic " +
                                   Lowered(Base64(options_.user + ":" + options_.password)) +
                                   "\r\n";
      if (Lowered(head).find(expected) == std::string::npos) {
        client.Write(
            "HTTP/1.1 407 Proxy Authentication Required\r\n"
            "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
        return;
      }
    }
    target = Target{authority.substr(0, colon), std::atoi(authority.c_str() + colon + 1)};
    if (target->host.starts_with('['))
      target->host = target->host.substr(1, target->host.size() - 2);
  }

  {
    std::lock_guard lock(mutex_);
    // Recorded before dialling, so refused and failed tunnels are listed too.
    targets_.push_back(target->host + ":" + std::to_string(target->port));
  }
  const int upstream = fault_ == Fault::kRefuseTunnel
                           ? -1
                           : ConnectFrom(options_.outgoingAddress, target->host, target->port);
  if (options_.kind == Kind::kSocks5) {
    // Reply codes: 0 success, 1 general failure for kRefuseTunnel, 5 connection refused when
    // dialling failed; the bound address is sent as zeros.
    const std::string_view reply =
        upstream >= 0                    ? std::string_view("\x05\x00\x00\x01\0\0\0\0\0\0", 10)
        : fault_ == Fault::kRefuseTunnel ? std::string_view("\x05\x01\x00\x01\0\0\0\0\0\0", 10)
                                         : std::string_view("\x05\x05\x00\x01\0\0\0\0\0\0", 10);
    client.Write(reply);
  } else {
    client.Write(upstream >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n"
                               : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
  }
  if (upstream < 0) return;
  // Counted only for tunnels whose target was reached.
  ++tunnels_;

  // The tunnel: bytes both ways until either side closes, the proxy stops,
  // CloseTunnels is called or the byte budget is spent.
  const int generation = closeGeneration_;
  size_t relayed = 0;
  char chunk[16384];
  bool open = true;
  while (open && !stopping_ && generation == closeGeneration_) {
    pollfd waiting[2] = {{socket, POLLIN, 0}, {upstream, POLLIN, 0}};
    // Buffered TLS bytes skip the poll; a timeout goes back to the loop test so stopping and
    // CloseTunnels are noticed.
    if (!client.Pending() && ::poll(waiting, 2, kPollMilliseconds) <= 0) continue;
    if (client.Pending() || (waiting[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const long got = client.Read(chunk, sizeof chunk);
      // POLLHUP or POLLERR also leads to a read, whose zero or negative result closes the tunnel.
      open = got > 0 && ::send(upstream, chunk, static_cast<size_t>(got), MSG_NOSIGNAL) == got;
      relayed += got > 0 ? static_cast<size_t>(got) : 0;
    }
    if (open && (waiting[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const long got = ::recv(upstream, chunk, sizeof chunk, 0);
      open = got > 0 && client.Write(std::string_view(chunk, static_cast<size_t>(got)));
      relayed += got > 0 ? static_cast<size_t>(got) : 0;
    }
    // Checked after each round, so a tunnel can overshoot the budget by up to one chunk per
    // direction: with a budget of 100 and a first read of 16384 bytes, all 16384 are forwarded
    // before it closes.
    if (options_.closeTunnelsAfterBytes > 0 && relayed >= options_.closeTunnelsAfterBytes) break;
  }
  ::close(upstream);
  ::shutdown(socket, SHUT_RDWR);
}

}  // namespace varnelo::test
