#pragma once

#include <atomic>
#include <stop_token>
#include <thread>

namespace varnelo::cli {

// Turns Ctrl-C (SIGINT) and SIGTERM into a stop request for the run, like the
// window's Stop button. The two signals are blocked in every thread and taken
// by a thread of its own with sigwait, so nothing runs in a signal handler and
// no flag is polled (interrupt_watch_posix.cpp; a Windows port raises the stop
// from the console's control handler instead, docs/porting.md).
//
// BlockStopSignals must be called first, on the main thread before any other
// thread starts, so that every thread inherits the blocked signals.
class InterruptWatch {
 public:
  static void BlockStopSignals();

  explicit InterruptWatch(std::stop_source stop);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The signal that stopped the run (SIGINT or SIGTERM), 0 while none came.
  int signal() const { return signal_.load(); }

  // Records the signal and raises the stop (called by the watcher).
  void Raise(int signal);

 private:
  std::stop_source stop_;
  std::atomic<int> signal_{0};
  std::thread watcher_;
};

}  // namespace varnelo::cli
