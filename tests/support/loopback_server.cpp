#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/test_certificate.h"

namespace varnelo::test {

LoopbackServer::LoopbackServer(Scheme scheme) : scheme_(scheme) {
  if (scheme == Scheme::kHttps) {
    const TestCertificate& certificate = TestServerCertificate();
    server_ = std::make_unique<httplib::SSLServer>(certificate.certificate, certificate.key);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // The hook runs on the server's worker threads, so requests_ is only touched under mutex_, and
  // requests() returns a copy.
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    ReceivedRequest received{request.method, request.target, {}, request.body, request.remote_port};
    for (const auto& header : request.headers) received.headers.emplace_back(header);
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(received));
    // Unhandled lets routing go on to the registered handlers, so recording never changes the
    // response.
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

LoopbackServer::~LoopbackServer() { Stop(); }

void LoopbackServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // This version of cpp-httplib has no readiness wait of its own.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::Stop() {
  // With no running thread there is nothing to stop, so Stop before Start, or a second Stop, does
  // nothing.
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::Url(const std::string& path) const {
  return (scheme_ == Scheme::kHttps ? "https://" : "http://") + hostPort() + path;
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

int UnusedLoopbackPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Port 0 in address lets bind pick a free port, and getsockname reads the chosen port back into
  // address.
  const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(socket);
  if (!bound) throw std::runtime_error("cannot bind a loopback port");
  return ntohs(address.sin_port);
}

}  // namespace varnelo::test
