#include "cli/interrupt_watch.h"

#include <pthread.h>
#include <signal.h>

namespace varnelo::cli {
namespace {

// SIGUSR1 only wakes the watcher when the program is done with it.
sigset_t WatchedSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  return signals;
}

}  // namespace

void InterruptWatch::BlockStopSignals() {
  const sigset_t signals = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

InterruptWatch::InterruptWatch(std::stop_source stop) : stop_(std::move(stop)) {
  BlockStopSignals();
  watcher_ = std::thread([this] {
    const sigset_t signals = WatchedSignals();
    int received = 0;
    while (sigwait(&signals, &received) == 0) {
      if (received == SIGUSR1) return;
      Raise(received);
    }
  });
}

void InterruptWatch::Raise(int signal) {
  int none = 0;
  // The first signal counts; a second Ctrl-C changes nothing.
  signal_.compare_exchange_strong(none, signal);
  stop_.request_stop();
}

InterruptWatch::~InterruptWatch() {
  pthread_kill(watcher_.native_handle(), SIGUSR1);
  watcher_.join();
}

}  // namespace varnelo::cli
