#include "collect/lanes/lane_health.h"

#include <algorithm>

namespace varnelo {

const char* LaneStateName(LaneState state) {
  switch (state) {
    case LaneState::kWorking:
      return "working";
    case LaneState::kResting:
      return "resting";
    case LaneState::kDropped:
      return "dropped";
  }
  return "";
}

LaneHealth::LaneHealth(LaneHealthRules rules, uint32_t seed) : rules_(rules), random_(seed) {}

void LaneHealth::Answered() {
  proxyFailuresInARow_ = 0;
  proxyRestsWithoutAnswer_ = 0;
  blockRestsInARow_ = 0;
}

void LaneHealth::ProxyFailed(Clock::time_point now) {
  if (dropped_) return;
  if (++proxyFailuresInARow_ < rules_.proxyFailuresBeforeRest) return;
  proxyFailuresInARow_ = 0;
  if (proxyRestsWithoutAnswer_ >= rules_.restsBeforeDrop) {
    dropped_ = true;
    droppedBecause_ = "proxy failed after " + std::to_string(rules_.restsBeforeDrop) + " rests";
    return;
  }
  const auto rest = Doubled(rules_.firstProxyRest, proxyRestsWithoutAnswer_, rules_.maxProxyRest);
  ++proxyRestsWithoutAnswer_;
  ++rests_;
  restUntil_ = now + Jittered(rest);
}

void LaneHealth::CredentialsRefused() {
  dropped_ = true;
  droppedBecause_ = "proxy credentials refused";
}

void LaneHealth::Blocked(Clock::time_point now) {
  if (dropped_) return;
  const auto rest = Doubled(rules_.firstBlockRest, blockRestsInARow_, rules_.maxBlockRest);
  ++blockRestsInARow_;
  ++rests_;
  restUntil_ = now + Jittered(rest);
}

LaneState LaneHealth::state(Clock::time_point now) const {
  if (dropped_) return LaneState::kDropped;
  return now < restUntil_ ? LaneState::kResting : LaneState::kWorking;
}

std::chrono::milliseconds LaneHealth::Doubled(std::chrono::milliseconds first, int times,
                                              std::chrono::milliseconds cap) {
  std::chrono::milliseconds rest = first;
  for (int i = 0; i < times && rest < cap; ++i) rest *= 2;
  return std::min(rest, cap);
}

LaneHealth::Clock::duration LaneHealth::Jittered(std::chrono::milliseconds base) {
  std::uniform_real_distribution<double> share(0.0, std::max(0.0, rules_.jitter));
  return base + std::chrono::milliseconds(
                    static_cast<int64_t>(static_cast<double>(base.count()) * share(random_)));
}

}  // namespace varnelo
