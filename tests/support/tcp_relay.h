#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnelo::test {

// A file descriptor, closed when its owner goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A TCP relay on 127.0.0.1 with a free port, for faults of the link between a
// client and a server on loopback: each connection it accepts gets one of its
// own to the target, and bytes move both ways on one background thread.
//   Freeze: nothing moves any more, either way, and new connections wait in
//           the listen queue unanswered: a link gone silent, without a reset.
//   Thaw:   everything held since moves on, and the waiting connections are
//           served.
//   CutAll: every relayed connection is closed at once, on both sides.
// Each call has taken effect when it returns. Callable from any thread.
class TcpRelay {
 public:
  // targetHost: an IPv4 address or a name that resolves to one.
  TcpRelay(const std::string& targetHost, int targetPort);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int port() const { return port_; }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

  void Freeze();
  void Thaw();
  void CutAll();

  // Connections accepted so far, and relayed now.
  int accepted() const;
  int relayed() const;

 private:
  struct Link;

  void Loop();
  // Makes a change to the state under the lock, then waits until the loop
  // has taken it up.
  template <typename Change>
  void Apply(Change change);
  void Accept();
  static void Relay(Link& link);

  uint32_t targetAddress_ = 0;  // IPv4, network byte order
  int targetPort_;
  UniqueFd listener_;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable applied_;
  bool stopping_ = false;
  bool frozen_ = false;
  bool cutRequested_ = false;
  uint64_t requested_ = 0;  // changes asked for, and taken up by the loop
  uint64_t taken_ = 0;
  int accepted_ = 0;
  std::vector<std::unique_ptr<Link>> links_;  // the loop's own
  std::thread thread_;
};

}  // namespace varnelo::test
