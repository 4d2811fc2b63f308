#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

namespace varnelo {

// Where a lane stands: it takes pages, it rests until a time, or it is out of
// the run for good.
enum class LaneState { kWorking, kResting, kDropped };

// The lane's own name for a state: "working", "resting", "dropped".
const char* LaneStateName(LaneState state);

// How long a lane rests and when it is given up. The defaults are the product's.
struct LaneHealthRules {
  // A proxy that fails this many pages in a row rests...
  int proxyFailuresBeforeRest = 2;
  // ...first this long, doubling with each rest up to the cap...
  std::chrono::milliseconds firstProxyRest{std::chrono::seconds(30)};
  std::chrono::milliseconds maxProxyRest{std::chrono::minutes(30)};
  // ...and is dropped when it would rest once more after this many rests
  // without a page answered in between.
  int restsBeforeDrop = 5;
  // A platform that blocks the lane's address (a rate-limit answer, 429, 403).
  std::chrono::milliseconds firstBlockRest{std::chrono::minutes(10)};
  std::chrono::milliseconds maxBlockRest{std::chrono::hours(2)};
  double jitter = 0.2;  // up to this share added to a rest at random
};

// The health of one lane: what its pages' failures say about its proxy, and
// from that when it may ask again. A pure state machine over the times it is
// given, so a run and a test drive it alike. Used by one thread at a time.
class LaneHealth {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LaneHealth(LaneHealthRules rules = {}, uint32_t seed = std::random_device{}());

  // The platform answered through the lane (whatever it answered but a block).
  void Answered();
  // The proxy failed a page (refused, a failed tunnel, a SOCKS error, silence
  // before the platform answered). The page is not the platform's failure.
  void ProxyFailed(Clock::time_point now);
  // The proxy refused the lane's credentials: they will not work next time either.
  void CredentialsRefused();
  // The platform blocked the lane's address.
  void Blocked(Clock::time_point now);

  LaneState state(Clock::time_point now) const;
  // While resting: when the lane may ask again.
  Clock::time_point restUntil() const { return restUntil_; }
  int rests() const { return rests_; }  // every rest so far, block rests included
  // Why the lane was dropped; empty while it is not.
  const std::string& droppedBecause() const { return droppedBecause_; }

 private:
  Clock::duration Jittered(std::chrono::milliseconds base);
  static std::chrono::milliseconds Doubled(std::chrono::milliseconds first, int times,
                                           std::chrono::milliseconds cap);

  LaneHealthRules rules_;
  std::mt19937 random_;
  int proxyFailuresInARow_ = 0;
  int proxyRestsWithoutAnswer_ = 0;  // proxy rests since the last page answered
  int blockRestsInARow_ = 0;         // blocks since the last page answered
  int rests_ = 0;
  bool dropped_ = false;
  std::string droppedBecause_;
  Clock::time_point restUntil_{};
};

}  // namespace varnelo
