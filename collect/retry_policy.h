#pragma once

#include <chrono>
#include <random>

namespace varnelo {

struct RunSettings;

// When a failed request is asked again: after the first delay, doubling for
// each further retry up to the cap, plus a random share so that many clients
// that failed together do not come back together.
class RetryPolicy {
 public:
  explicit RetryPolicy(const RunSettings& settings);

  // Whether a request that failed with this status (0: no answer) is worth
  // asking again: no answer, too many requests, or a server error. An answer
  // the server gave and meant (a verification page, say) is not.
  static bool IsTransient(int status);

  // The wait before retry number `retry` (from 1).
  std::chrono::milliseconds Delay(int retry);

 private:
  const RunSettings& settings_;
  std::mt19937 random_;
};

}  // namespace varnelo
