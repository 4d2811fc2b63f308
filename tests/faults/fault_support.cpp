/*
 * Helpers shared by the fault tests: naming each map platform, giving Guangzhou's city code and
 * page keys in each platform's own numbering, building fake shop lists and their answers, and
 * running a whole collection to its end. RunToEnd runs the collection on a worker thread with no
 * retries and waits a bounded time. If the run overruns, it asks the run to stop, and it aborts
 * the process if even that fails.
 */
#include "tests/faults/fault_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <stop_token>
#include <thread>
#include <utility>

#include "collect/place_search.h"
#include "collect/run_window.h"

namespace varnelo::faults {

const char* NameOf(MapPlatform platform) {
  return platform == MapPlatform::kBaidu ? "Baidu" : "Amap";
}

std::string Guangzhou(MapPlatform platform) {
  return platform == MapPlatform::kBaidu ? "257" : "440100";
}

// Baidu's page key counts from 0, so run page 1 becomes 0; Amap keeps the run's page number.
PageKey GuangzhouPage(MapPlatform platform, std::string keyword, int runPage) {
  return {platform, Guangzhou(platform), std::move(keyword),
          platform == MapPlatform::kBaidu ? runPage - 1 : runPage};
}

// With prefix "店" and i = 2, the shop is named "店2", has telephone 13800000002 and address
// "店2路1号".
std::vector<FakePlace> Shops(int count, const std::string& prefix) {
  std::vector<FakePlace> shops;
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i);
    shops.push_back({.name = name,
                     .telephone = std::to_string(13800000000LL + i),
                     .address = name + "路1号",
                     .area = "广州市天河区",
                     .x = "113.3245",
                     .y = "23.1379"});
  }
  return shops;
}

std::string Answer(MapPlatform platform, const std::vector<FakePlace>& places) {
  return platform == MapPlatform::kBaidu ? test::BaiduAnswer(places) : test::AmapAnswer(places);
}

// Baidu has its own past-the-last-page answer; Amap gets a success status with no list in it.
std::string NoListAnswer(MapPlatform platform) {
  return platform == MapPlatform::kBaidu ? test::BaiduPastLastPageAnswer()
                                         : R"({"status":"1","data":{"code":"1","result":"true"}})";
}

RunEnd RunToEnd(MapPlatform platform, RunWindow& window, const PlaceSearch& search,
                std::chrono::seconds bound) {
  std::stop_source stop;
  std::promise<RunEnd> ended;
  std::future<RunEnd> end = ended.get_future();
  std::thread worker([&, token = stop.get_token()] {
    // One request per page: these tests are about what a single fault does to
    // the run; retries have tests of their own.
    const MapService service =
        platform == MapPlatform::kBaidu ? MapService::kBaidu : MapService::kAmap;
    ended.set_value(
        Collect(service, window, search, RunHooks{.settings = RunSettings{.retries = 0}}, token)
            .end);
  });
  // On an overrun the failure is recorded first, then a stop is requested; if 30 more seconds pass
  // without an end, the process aborts, because the join below would otherwise block forever.
  if (end.wait_for(bound) != std::future_status::ready) {
    ADD_FAILURE() << "the run has not ended after " << bound.count() << " s";
    stop.request_stop();
    if (end.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::fprintf(stderr, "the run does not end even when stopped\n");
      std::abort();
    }
  }
  // The worker's lambda captures the locals by reference, so it has to be joined before they go
  // out of scope.
  worker.join();
  return end.get();
}

}  // namespace varnelo::faults
