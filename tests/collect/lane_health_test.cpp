// A lane's rests and its end: proxy failures rest it after two in a row,
// doubling to the cap; an answer forgives; it is dropped rather than rest a
// sixth time without one; refused credentials drop it at once; a block rests it
// on its own, longer scale.

#include "collect/lanes/lane_health.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace varnelo {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Clock = LaneHealth::Clock;

// Rests without jitter, so the times are exact.
LaneHealthRules ExactRules() {
  LaneHealthRules rules;
  rules.jitter = 0;
  return rules;
}

// Fails the proxy twice at now and returns how long the lane then rests.
Clock::duration RestAfterTwoFailures(LaneHealth& health, Clock::time_point now) {
  health.ProxyFailed(now);
  health.ProxyFailed(now);
  return health.restUntil() - now;
}

TEST(LaneHealthTest, ProxyFailuresRestTheLaneDoublingUntilItIsDropped) {
  LaneHealth health(ExactRules());
  Clock::time_point now{};
  health.ProxyFailed(now);
  EXPECT_EQ(health.state(now), LaneState::kWorking) << "one failure alone rests nothing";

  const Clock::duration expected[] = {seconds(30), minutes(1), minutes(2), minutes(4), minutes(8)};
  health.ProxyFailed(now);
  for (size_t rest = 0; rest < std::size(expected); ++rest) {
    SCOPED_TRACE(rest);
    if (rest > 0) {
      ASSERT_EQ(RestAfterTwoFailures(health, now), expected[rest]);
    }
    ASSERT_EQ(health.restUntil() - now, expected[rest]);
    EXPECT_EQ(health.state(now), LaneState::kResting);
    EXPECT_EQ(health.state(health.restUntil()), LaneState::kWorking);
    now = health.restUntil();
  }
  EXPECT_EQ(health.rests(), 5);
  health.ProxyFailed(now);
  health.ProxyFailed(now);
  EXPECT_EQ(health.state(now), LaneState::kDropped);
  EXPECT_EQ(health.droppedBecause(), "proxy failed after 5 rests");
}

TEST(LaneHealthTest, AnAnswerForgivesEarlierFailures) {
  LaneHealth health(ExactRules());
  const Clock::time_point now{};
  for (int round = 0; round < 8; ++round) {
    RestAfterTwoFailures(health, now);
    health.Answered();
  }
  EXPECT_NE(health.state(now), LaneState::kDropped);
  EXPECT_EQ(RestAfterTwoFailures(health, now), seconds(30)) << "the doubling starts over";

  // A failure, an answer, a failure: never two in a row.
  LaneHealth alternating(ExactRules());
  for (int i = 0; i < 10; ++i) {
    alternating.ProxyFailed(now);
    alternating.Answered();
  }
  EXPECT_EQ(alternating.state(now), LaneState::kWorking);
  EXPECT_EQ(alternating.rests(), 0);
}

TEST(LaneHealthTest, RestsLongestUpToTheirCaps) {
  LaneHealthRules rules = ExactRules();
  rules.restsBeforeDrop = 100;
  LaneHealth proxy(rules);
  LaneHealth blocked(rules);
  const Clock::time_point now{};
  Clock::duration proxyRest{};
  for (int i = 0; i < 20; ++i) proxyRest = RestAfterTwoFailures(proxy, now);
  EXPECT_EQ(proxyRest, minutes(30));

  const Clock::duration expected[] = {minutes(10), minutes(20), minutes(40),
                                      minutes(80), hours(2),    hours(2)};
  for (size_t i = 0; i < std::size(expected); ++i) {
    blocked.Blocked(now);
    EXPECT_EQ(blocked.restUntil() - now, expected[i]) << i;
  }
  blocked.Answered();
  blocked.Blocked(now);
  EXPECT_EQ(blocked.restUntil() - now, minutes(10));
  EXPECT_NE(blocked.state(now), LaneState::kDropped) << "a block never drops a lane";
}

TEST(LaneHealthTest, RefusedCredentialsDropTheLaneAtOnce) {
  LaneHealth health(ExactRules());
  health.CredentialsRefused();
  EXPECT_EQ(health.state(Clock::time_point{}), LaneState::kDropped);
  EXPECT_EQ(health.droppedBecause(), "proxy credentials refused");
  health.Answered();
  EXPECT_EQ(health.state(Clock::time_point{}), LaneState::kDropped);
}

TEST(LaneHealthTest, JitterAddsUpToItsShareAndDiffersBetweenLanes) {
  const Clock::time_point now{};
  std::vector<Clock::duration> rests;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    LaneHealth health(LaneHealthRules{}, seed);
    const Clock::duration rest = RestAfterTwoFailures(health, now);
    EXPECT_GE(rest, seconds(30));
    EXPECT_LE(rest, milliseconds(36000));
    rests.push_back(rest);
  }
  std::sort(rests.begin(), rests.end());
  const auto distinct = std::unique(rests.begin(), rests.end()) - rests.begin();
  EXPECT_GT(distinct, 10) << "lanes that failed together come back apart";
}

}  // namespace
}  // namespace varnelo
