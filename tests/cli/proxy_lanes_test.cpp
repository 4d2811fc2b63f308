// varnelo-collect with proxies as parallel lanes, against the fake platform
// through the test proxies: the rows are a one-lane run's, whatever the lanes
// do, and a lane that fails or is blocked is the lane's trouble, not the rows'.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/cli/overlapping_jobs.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/sqlite_query.h"
#include "tests/support/test_certificate.h"
#include "tests/support/test_proxy.h"

namespace varnelo::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using Args = std::vector<std::string>;

constexpr const char* kBinary = VARNELO_COLLECT_BINARY;
constexpr const char* kPassword = "s3cret-pw";

class ProxyLanesTest : public testing::TestWithParam<PlatformCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.IsListening());
    ServeOverlappingJobs(platform_, GetParam());
  }

  Args Run(const std::filesystem::path& output, Args more = {}) const {
    const PlatformCase& c = GetParam();
    Args args = {c.platform == MapPlatform::kBaidu ? "--baidu-host" : "--amap-host",
                 platform_.host(),
                 "-p",
                 c.platform == MapPlatform::kBaidu ? "baidu" : "amap",
                 "--cacert",
                 TestCaFile().string(),
                 "--proxy-cacert",
                 TestCaFile().string(),
                 "--dedupe",
                 "--retries",
                 "0",
                 "-o",
                 output.string()};
    for (const auto& [line, code] : c.cities) args.insert(args.end(), {"-c", line});
    for (const std::string& keyword : OverlappingKeywords())
      args.insert(args.end(), {"-k", keyword});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Four proxies of every kind, each with credentials and its own address out.
  void StartProxies(int count) {
    const TestProxy::Kind kinds[] = {TestProxy::Kind::kHttp, TestProxy::Kind::kHttps,
                                     TestProxy::Kind::kSocks5, TestProxy::Kind::kSocks5};
    const char* schemes[] = {"http", "https", "socks5", "socks5h"};
    for (int i = 0; i < count; ++i) {
      proxies_.push_back(std::make_unique<TestProxy>(
          TestProxy::Options{.kind = kinds[i % 4],
                             .user = "lane" + std::to_string(i),
                             .password = kPassword,
                             .outgoingAddress = "127.0.0." + std::to_string(2 + i)}));
      proxyArgs_.insert(
          proxyArgs_.end(),
          {"--proxy", std::string(schemes[i % 4]) + "://lane" + std::to_string(i) + ":" +
                          kPassword + "@127.0.0.1:" + std::to_string(proxies_.back()->port())});
    }
  }

  // --resume of the store through the same proxies, writing output.
  Args ResumeThroughTheProxies(const std::filesystem::path& store,
                               const std::filesystem::path& output) const {
    Args args = {"--resume",           "--store",  store.string(),        "-o",
                 output.string(),      "--cacert", TestCaFile().string(), "--proxy-cacert",
                 TestCaFile().string()};
    args.insert(args.end(), proxyArgs_.begin(), proxyArgs_.end());
    return args;
  }

  // The rows of a run without proxies, as the reference.
  std::string Reference() {
    const auto output = folder_ / "reference.csv";
    ChildProcess run(kBinary, Run(output));
    EXPECT_EQ(run.Wait(), 0) << run.err();
    return ReadFile(output);
  }

  FakeMapPlatform platform_;
  std::vector<std::unique_ptr<TestProxy>> proxies_;
  Args proxyArgs_;
  std::filesystem::path folder_ = std::filesystem::path(testing::TempDir()) /
                                  ("lanes_" + std::to_string(::getpid()) + "_" +
                                   testing::UnitTest::GetInstance()->current_test_info()->name());

  void TearDown() override { std::filesystem::remove_all(folder_); }

 public:
  ProxyLanesTest() { std::filesystem::create_directories(folder_); }
};

// Four lanes of four kinds give the one-lane rows byte for byte, also after a
// failed page is resumed, and no password is seen anywhere.
TEST_P(ProxyLanesTest, FourLanesGiveTheOneLaneRows) {
  const PlatformCase& c = GetParam();
  const PageKey failing{c.platform, c.cities.back().second, OverlappingKeywords()[1], c.firstPage};
  platform_.SetFault(failing, PageFault::kServerError);
  const auto directStore = folder_ / "direct.db";
  const auto direct = folder_ / "direct.csv";
  ChildProcess oneLane(kBinary, Run(direct, {"--store", directStore.string()}));
  EXPECT_EQ(oneLane.Wait(), 4) << oneLane.err();

  StartProxies(4);
  const auto lanesStore = folder_ / "lanes.db";
  const auto lanes = folder_ / "lanes.csv";
  Args lanesArgs = Run(lanes, {"--store", lanesStore.string()});
  lanesArgs.insert(lanesArgs.end(), proxyArgs_.begin(), proxyArgs_.end());
  ChildProcess fourLanes(kBinary, lanesArgs);
  EXPECT_EQ(fourLanes.Wait(), 4) << fourLanes.err();
  EXPECT_EQ(ReadFile(lanes), ReadFile(direct));
  EXPECT_THAT(fourLanes.err(), HasSubstr("lanes (proxy | pages | failures | rests | state)"));
  EXPECT_THAT(fourLanes.err(), HasSubstr("socks5h://lane3@127.0.0.1:"));

  platform_.SetFault(failing, PageFault::kNone);
  ChildProcess directResumed(kBinary, {"--resume", "--store", directStore.string(), "-o",
                                       direct.string(), "--cacert", TestCaFile().string()});
  EXPECT_EQ(directResumed.Wait(), 0) << directResumed.err();
  ChildProcess lanesResumed(kBinary, ResumeThroughTheProxies(lanesStore, lanes));
  EXPECT_EQ(lanesResumed.Wait(), 0) << lanesResumed.err();
  EXPECT_EQ(ReadFile(lanes), ReadFile(direct));

  // Every proxy carried requests, each from its own address.
  std::set<std::string> addresses;
  for (const RecordedRequest& request : platform_.Requests()) {
    addresses.insert(request.remoteAddress);
  }
  EXPECT_TRUE(addresses.contains("127.0.0.2") && addresses.contains("127.0.0.5"));
  for (const std::string& seen : {fourLanes.err(), fourLanes.out(), lanesResumed.err(),
                                  ReadFile(lanes), ReadFile(lanesStore)}) {
    EXPECT_THAT(seen, Not(HasSubstr(kPassword)));
  }
}

// A proxy that is down from the start, one that dies mid-run and an address
// the platform blocks: their pages go to the other lanes and the rows are the
// reference's; the summary says what happened to each lane.
TEST_P(ProxyLanesTest, DeadAndBlockedLanesLeaveTheirPagesToTheOthers) {
  const std::string reference = Reference();
  platform_.ClearRequests();
  StartProxies(4);
  proxies_[0]->SetFault(TestProxy::Fault::kDown);
  std::atomic<int> seen{0};
  platform_.SetRequestHook([&](const RecordedRequest& request) {
    if (request.remoteAddress == "127.0.0.3" && ++seen == 2) {
      proxies_[1]->SetFault(TestProxy::Fault::kDown);
      proxies_[1]->CloseTunnels();
    }
  });
  const PlatformCase& c = GetParam();
  platform_.SetFault({c.platform, c.cities.front().second, OverlappingKeywords()[2], c.firstPage},
                     PageFault::kTooManyRequests, std::chrono::milliseconds(0), 1);
  const auto output = folder_ / "lanes.csv";
  Args args = Run(output);
  args.insert(args.end(), proxyArgs_.begin(), proxyArgs_.end());
  ChildProcess run(kBinary, args);
  EXPECT_EQ(run.Wait(), 0) << run.err();
  EXPECT_EQ(ReadFile(output), reference);
  // The lane whose proxy was down answered nothing and rests; the blocked
  // one rests too.
  std::vector<std::string> resting;
  std::istringstream lines(run.err());
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with("| resting")) resting.push_back(line);
  }
  EXPECT_GE(resting.size(), 2U) << run.err();
  EXPECT_THAT(run.err(), HasSubstr("http://lane0@127.0.0.1:" + std::to_string(proxies_[0]->port()) +
                                   " | 0 | "));
  EXPECT_THAT(run.err(), Not(HasSubstr("pages without rows")));
  platform_.SetRequestHook(nullptr);
}

// When every lane rests longer than --max-wait the open pages are failed
// (exit 4), and --resume collects the rest.
TEST_P(ProxyLanesTest, EveryLaneRestingEndsTheRunForALaterResume) {
  const std::string reference = Reference();
  StartProxies(2);
  platform_.SetFaultForEveryPage(PageFault::kTooManyRequests);
  const auto store = folder_ / "c.db";
  const auto output = folder_ / "lanes.csv";
  Args args = Run(output, {"--store", store.string(), "--max-wait", "1"});
  args.insert(args.end(), proxyArgs_.begin(), proxyArgs_.end());
  ChildProcess blocked(kBinary, args);
  EXPECT_EQ(blocked.Wait(), 4) << blocked.err();
  EXPECT_THAT(blocked.err(), HasSubstr("no lane free within the longest wait"));
  EXPECT_THAT(blocked.err(), HasSubstr("--resume --store"));
  // The page the run stood at is kept open, so the collection can be continued.
  EXPECT_EQ(QueryColumn(store, "SELECT reason FROM pages WHERE outcome = 'failed'"),
            std::vector<std::string>{"no lane free within the longest wait"});

  platform_.SetFaultForEveryPage(PageFault::kNone);
  ChildProcess resumed(kBinary, ResumeThroughTheProxies(store, output));
  EXPECT_EQ(resumed.Wait(), 0) << resumed.err();
  EXPECT_EQ(ReadFile(output), reference);
}

// A lane whose proxy refuses its credentials is dropped at once; with no
// other lane the open pages are failed for a later --resume, and the password
// is nowhere to be seen.
TEST_P(ProxyLanesTest, RefusedCredentialsDropTheLaneAtOnce) {
  const struct {
    TestProxy::Kind kind;
    const char* scheme;
  } kinds[] = {{TestProxy::Kind::kHttp, "http"},
               {TestProxy::Kind::kHttps, "https"},
               {TestProxy::Kind::kSocks5, "socks5"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.scheme);
    TestProxy proxy({.kind = k.kind, .user = "lane", .password = "the-right-one"});
    const auto output = folder_ / "refused.csv";
    Args args = Run(output, {"--proxy", std::string(k.scheme) + "://lane:" + kPassword +
                                            "@127.0.0.1:" + std::to_string(proxy.port())});
    ChildProcess run(kBinary, args);
    EXPECT_EQ(run.Wait(), 4) << run.err();
    EXPECT_THAT(run.err(), HasSubstr(std::string(k.scheme) +
                                     "://lane@127.0.0.1:" + std::to_string(proxy.port()) +
                                     " | 0 | 1 | 0 | dropped (proxy credentials refused)"));
    EXPECT_THAT(run.err(), HasSubstr("no lane free within the longest wait"));
    EXPECT_THAT(run.err() + run.out() + ReadFile(output), Not(HasSubstr(kPassword)));
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

// Ctrl-C and kill -9 in the middle of a four-lane run leave a sound store
// whose --resume gives the reference rows: the pages are kept in search order
// whatever lane fetched them, so what was kept is a whole beginning.
TEST_P(ProxyLanesTest, StoppedOrKilledFourLaneRunsResumeToTheReferenceRows) {
  const std::string reference = Reference();
  StartProxies(4);
  platform_.SetAnswerDelay(std::chrono::milliseconds(40));
  for (const int signal : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    const auto store = folder_ / ("c" + std::to_string(signal) + ".db");
    const auto output = folder_ / ("lanes" + std::to_string(signal) + ".csv");
    platform_.ClearRequests();
    {
      Args args = Run(output, {"--store", store.string()});
      args.insert(args.end(), proxyArgs_.begin(), proxyArgs_.end());
      ChildProcess run(kBinary, args);
      ASSERT_TRUE(platform_.WaitForRequests(5, std::chrono::seconds(10)));
      run.Signal(signal);
      EXPECT_EQ(run.Wait(), signal == SIGINT ? 130 : 128 + SIGKILL) << run.err();
    }
    ChildProcess resumed(kBinary, ResumeThroughTheProxies(store, output));
    EXPECT_EQ(resumed.Wait(), 0) << resumed.err();
    EXPECT_EQ(ReadFile(output), reference);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPlatforms, ProxyLanesTest, testing::Values(BaiduCase(), AmapCase()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace varnelo::test
