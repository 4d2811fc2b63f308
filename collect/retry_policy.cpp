/*
 * Judges which failed statuses are worth retrying and how long to wait before each retry; the
 * settings are held by reference, so they must outlive the policy.
 */
#include "collect/retry_policy.h"

#include <algorithm>

#include "collect/collection_run.h"

namespace varnelo {

RetryPolicy::RetryPolicy(const RunSettings& settings)
    : settings_(settings), random_(std::random_device{}()) {}

bool RetryPolicy::IsTransient(int status) {
  return status == 0 || status == 429 || (status >= 500 && status <= 599);
}

std::chrono::milliseconds RetryPolicy::Delay(int retry) {
  using std::chrono::milliseconds;
  milliseconds delay = settings_.firstRetryDelay;
  // Retry 3 with a first delay of 500 ms doubles twice to 2000 ms, and doubling stops once the cap
  // is reached.
  for (int i = 1; i < retry && delay < settings_.maxRetryDelay; ++i) delay *= 2;
  delay = std::min(delay, settings_.maxRetryDelay);
  std::uniform_real_distribution<double> share(0.0, std::max(0.0, settings_.retryJitter));
  return delay +
         milliseconds(static_cast<int64_t>(static_cast<double>(delay.count()) * share(random_)));
}

}  // namespace varnelo
