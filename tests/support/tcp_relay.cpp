#include "tests/support/tcp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace varnelo::test {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() { return std::exchange(fd_, -1); }

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// What the relay holds for one direction before it stops reading the sender.
constexpr size_t kBufferLimit = 64 * 1024;

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

uint32_t ResolveIpv4(const std::string& host) {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return address.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    throw std::runtime_error("TcpRelay: cannot resolve " + host);
  }
  const uint32_t resolved = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return resolved;
}

}  // namespace

// One relayed connection: the client's socket, the relay's own to the target,
// and the bytes read from one side and not yet written to the other.
struct TcpRelay::Link {
  UniqueFd client;
  UniqueFd server;
  bool connecting = true;  // the connection to the target is not up yet
  std::string toServer;
  std::string toClient;
  bool clientEnded = false;  // the client sent its last byte (end of stream)
  bool serverEnded = false;
  bool serverShut = false;  // the end of stream was passed on
  bool clientShut = false;
  bool dead = false;

  bool finished() const { return dead || (clientShut && serverShut); }
};

TcpRelay::TcpRelay(const std::string& targetHost, int targetPort)
    : targetAddress_(ResolveIpv4(targetHost)), targetPort_(targetPort) {
  // Close-on-exec throughout: a program a test starts meanwhile (a server, say)
  // must not keep a relayed connection open after CutAll closed it here.
  listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_.get(), 128) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error(std::string("TcpRelay: cannot listen on a loopback port: ") +
                             std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("TcpRelay: pipe: ") + std::strerror(errno));
  }
  wakeRead_.Reset(wake[0]);
  wakeWrite_.Reset(wake[1]);
  thread_ = std::thread([this] { Loop(); });
}

TcpRelay::~TcpRelay() {
  Apply([this] { stopping_ = true; });
  thread_.join();
}

template <typename Change>
void TcpRelay::Apply(Change change) {
  std::unique_lock lock(mutex_);
  change();
  const uint64_t request = ++requested_;
  // A full pipe already holds a wake-up.
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_.get(), &byte, 1);
  applied_.wait(lock, [&] { return taken_ >= request; });
}

void TcpRelay::Freeze() {
  Apply([this] { frozen_ = true; });
}

void TcpRelay::Thaw() {
  Apply([this] { frozen_ = false; });
}

void TcpRelay::CutAll() {
  Apply([this] { cutRequested_ = true; });
}

int TcpRelay::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

int TcpRelay::relayed() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(links_.size());
}

void TcpRelay::Loop() {
  std::vector<pollfd> waiting;
  std::unique_lock lock(mutex_);
  while (true) {
    if (cutRequested_) {
      links_.clear();  // closes both sockets of every link
      cutRequested_ = false;
    }
    taken_ = requested_;
    applied_.notify_all();
    if (stopping_) return;

    // Frozen: only the wake-up pipe is watched, so nothing is read, written
    // or accepted, and the kernel's buffers and listen queue hold the rest.
    waiting.assign(1, pollfd{wakeRead_.get(), POLLIN, 0});
    if (!frozen_) {
      waiting.push_back({listener_.get(), POLLIN, 0});
      for (const std::unique_ptr<Link>& link : links_) {
        short client = 0;
        short server = 0;
        if (!link->clientEnded && link->toServer.size() < kBufferLimit) client |= POLLIN;
        if (!link->toClient.empty()) client |= POLLOUT;
        if (link->connecting) {
          server = POLLOUT;
        } else {
          if (!link->serverEnded && link->toClient.size() < kBufferLimit) server |= POLLIN;
          if (!link->toServer.empty()) server |= POLLOUT;
        }
        // A socket with nothing to wait for is left out: poll would report
        // its hang-up again and again.
        waiting.push_back({client != 0 ? link->client.get() : -1, client, 0});
        waiting.push_back({server != 0 ? link->server.get() : -1, server, 0});
      }
    }
    const size_t watchedLinks = frozen_ ? 0 : links_.size();

    lock.unlock();
    const int ready = ::poll(waiting.data(), waiting.size(), -1);
    lock.lock();

    char drain[64];
    while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
    }
    // A change since the sockets were chosen: take it up and choose again.
    if (ready <= 0 || requested_ != taken_ || frozen_) continue;

    for (size_t i = 0; i < watchedLinks; ++i) {
      Link& link = *links_[i];
      const short server = waiting[3 + 2 * i].revents;
      if (link.connecting && server != 0) {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(link.server.get(), SOL_SOCKET, SO_ERROR, &error, &size);
        link.connecting = false;
        link.dead = error != 0;  // the target refused: the client's connection ends too
      }
      if (!link.dead && !link.connecting) Relay(link);
    }
    std::erase_if(links_, [](const std::unique_ptr<Link>& link) { return link->finished(); });
    if (waiting[1].revents != 0) Accept();
  }
}

// Moves what each side can give and the other can take now, and passes an
// end of stream on once everything before it went through.
void TcpRelay::Relay(Link& link) {
  const auto read = [&link](const UniqueFd& from, std::string& buffer, bool& ended) {
    char chunk[16 * 1024];
    while (!ended && buffer.size() < kBufferLimit) {
      const ssize_t got =
          ::recv(from.get(), chunk, std::min(sizeof chunk, kBufferLimit - buffer.size()), 0);
      if (got > 0) {
        buffer.append(chunk, static_cast<size_t>(got));
      } else if (got == 0) {
        ended = true;
      } else {
        if (!WouldBlock()) link.dead = true;
        return;
      }
    }
  };
  const auto write = [&link](const UniqueFd& to, std::string& buffer, bool ended, bool& shut) {
    while (!buffer.empty()) {
      const ssize_t sent = ::send(to.get(), buffer.data(), buffer.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (!WouldBlock()) link.dead = true;
        return;
      }
      buffer.erase(0, static_cast<size_t>(sent));
    }
    if (ended && !shut) {
      ::shutdown(to.get(), SHUT_WR);
      shut = true;
    }
  };
  read(link.client, link.toServer, link.clientEnded);
  read(link.server, link.toClient, link.serverEnded);
  if (link.dead) return;
  write(link.server, link.toServer, link.clientEnded, link.serverShut);
  write(link.client, link.toClient, link.serverEnded, link.clientShut);
}

void TcpRelay::Accept() {
  while (true) {
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client) return;  // none left waiting
    ++accepted_;
    auto link = std::make_unique<Link>();
    link->client = std::move(client);
    link->server.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = targetAddress_;
    target.sin_port = htons(static_cast<uint16_t>(targetPort_));
    if (!link->server) continue;
    if (::connect(link->server.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
      link->connecting = false;
    } else if (errno != EINPROGRESS) {
      continue;  // the target refused: the client's connection is closed
    }
    links_.push_back(std::move(link));
  }
}

}  // namespace varnelo::test
