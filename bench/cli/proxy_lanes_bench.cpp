// Proxies as parallel lanes, through the built varnelo-collect: the fake
// platform answers every page in 50 ms and allows one request per 250 ms from
// each client address; N test proxies leave from 127.0.0.2, 127.0.0.3, ...;
// the run asks with --pause 250 and collects 30 pages per lane (three
// keywords of ten pages, 20 places each, per lane).
//
//   ProxyLanes/N        N working lanes
//   ProxyLanesFaulty/8  8 lanes of which one proxy is down and one shares its
//                       address with another, so the platform blocks it
//
// Counters: pages per second, the speed-up over one lane (measured in the same
// process first), the platform's limit answers, and whether the output is
// byte for byte that of a run straight to an unlimited platform.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/cli/bench_runs.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/test_certificate.h"
#include "tests/support/test_proxy.h"

namespace varnelo {
namespace {

using Clock = std::chrono::steady_clock;
using test::FakeMapPlatform;
using test::TestProxy;

constexpr int kPagesPerKeyword = 10;
constexpr int kKeywordsPerLane = 3;
const std::string kCityCode = "440100";

// A run that takes longer than this is taken to hang, and killed.
constexpr std::chrono::seconds kRunDeadline{600};

std::vector<std::string> Args(const FakeMapPlatform& platform, int keywords,
                              const std::filesystem::path& output) {
  std::vector<std::string> args = {"-p",           "amap",
                                   "--amap-host",  platform.host(),
                                   "-c",           "广州|" + kCityCode,
                                   "--cacert",     test::TestCaFile().string(),
                                   "-q",           "-o",
                                   output.string()};
  for (int k = 0; k < keywords; ++k) args.insert(args.end(), {"-k", bench::HotpotKeyword(k)});
  return args;
}

double& OneLanePagesPerSecond() {
  static double measured = 0;
  return measured;
}

// lanes proxies; the first `dead` are down, and the next `shared` leave from
// the address of the proxy after them.
void RunLanes(benchmark::State& state, int lanes, int dead, int shared) {
  const int working = lanes - dead - shared;
  const int keywords = kKeywordsPerLane * working;
  const auto folder =
      std::filesystem::temp_directory_path() / ("varnelo-lanes-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);

  // The reference: the same answers, straight and unlimited.
  FakeMapPlatform unlimited;
  bench::AnswerHotpotPages(unlimited, kCityCode, keywords, kPagesPerKeyword);
  {
    const bench::RunResult run = bench::RunToEnd(
        VARNELO_COLLECT_BINARY, Args(unlimited, keywords, folder / "ref.csv"), kRunDeadline);
    if (run.status != 0) state.SkipWithError(("reference run failed: " + run.err).c_str());
  }
  const std::string reference = test::ReadFile(folder / "ref.csv");

  FakeMapPlatform platform;
  bench::AnswerHotpotPages(platform, kCityCode, keywords, kPagesPerKeyword);
  platform.SetAnswerDelay(std::chrono::milliseconds(50));
  platform.SetRateLimit(std::chrono::milliseconds(250));
  std::vector<std::unique_ptr<TestProxy>> proxies;
  std::vector<std::string> args = Args(platform, keywords, folder / "lanes.csv");
  args.insert(args.end(), {"--pause", "250", "--retries", "0"});
  for (int i = 0; i < lanes; ++i) {
    const int address = i < dead + shared && i >= dead ? i + 1 : i;
    proxies.push_back(std::make_unique<TestProxy>(
        TestProxy::Options{.kind = TestProxy::Kind::kHttp,
                           .outgoingAddress = "127.0.0." + std::to_string(2 + address),
                           .fault = i < dead ? TestProxy::Fault::kDown : TestProxy::Fault::kNone}));
    args.insert(args.end(), {"--proxy", "http://127.0.0.1:" + std::to_string(proxies[i]->port())});
  }

  double seconds = 0;
  bool identical = false;
  for (auto _ : state) {
    platform.ClearRequests();
    const auto start = Clock::now();
    const bench::RunResult run = bench::RunToEnd(VARNELO_COLLECT_BINARY, args, kRunDeadline);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (run.status != 0) state.SkipWithError(("lanes run failed: " + run.err).c_str());
    identical = test::ReadFile(folder / "lanes.csv") == reference;
  }
  const double pages = static_cast<double>(keywords) * (kPagesPerKeyword + 1);
  const double pagesPerSecond = pages / seconds;
  if (lanes == 1) OneLanePagesPerSecond() = pagesPerSecond;
  state.counters["lanes"] = lanes;
  state.counters["pages"] = pages;
  state.counters["pages_per_s"] = pagesPerSecond;
  if (OneLanePagesPerSecond() > 0) {
    state.counters["vs_one_lane"] = pagesPerSecond / OneLanePagesPerSecond();
  }
  state.counters["limit_answers"] = platform.RateLimitAnswers();
  state.counters["identical"] = identical ? 1 : 0;
  std::filesystem::remove_all(folder);
}

void ProxyLanes(benchmark::State& state) {
  RunLanes(state, static_cast<int>(state.range(0)), 0, 0);
}

void ProxyLanesFaulty(benchmark::State& state) {
  RunLanes(state, static_cast<int>(state.range(0)), 1, 1);
}

BENCHMARK(ProxyLanes)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(ProxyLanesFaulty)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace varnelo

BENCHMARK_MAIN();
