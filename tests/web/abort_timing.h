#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "web/web_request.h"

namespace varnelo::test {

// Runs the request with a stop raised after `after`, and returns how long the
// request went on once the stop was raised. The request's result is in body.
inline std::chrono::steady_clock::duration RequestStoppedAfter(
    WebRequestArgs& args, std::string& body,
    std::chrono::milliseconds after = std::chrono::milliseconds(300)) {
  std::stop_source stop;
  args.abort = stop.get_token();
  std::chrono::steady_clock::time_point raised;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(after);
    raised = std::chrono::steady_clock::now();
    stop.request_stop();
  });
  body = WebRequest(args);
  const auto ended = std::chrono::steady_clock::now();
  stopper.join();
  return ended - raised;
}

}  // namespace varnelo::test
