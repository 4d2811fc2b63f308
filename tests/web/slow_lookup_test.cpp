#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "tests/web/abort_timing.h"
#include "web/http_client.h"
#include "web/web_request.h"

namespace varnelo {
namespace {

// ctest runs these with the hanging resolver of hanging_resolver.c preloaded:
// a look-up of a name under slow-lookup.test hangs for 10 s. Neither a Stop
// nor a timeout may wait for it.
class SlowLookupTest : public testing::Test {
 protected:
  void SetUp() override {
    if (dlsym(RTLD_DEFAULT, "varnelo_hanging_resolver_loaded") == nullptr) {
      GTEST_SKIP() << "needs LD_PRELOAD of the hanging resolver (run through ctest)";
    }
  }
};

TEST_F(SlowLookupTest, AbortDuringTheLookUpReturnsAtOnce) {
  // Both a fresh client and a reused one (whose handle is then used again).
  HttpClient client;
  for (HttpClient* requestObject : {static_cast<HttpClient*>(nullptr), &client}) {
    WebRequestArgs args;
    args.url = "http://shop.slow-lookup.test/";
    args.requestObject = requestObject;
    std::string body;
    const auto afterStop = test::RequestStoppedAfter(args, body);
    EXPECT_EQ(body, "");
    EXPECT_EQ(args.status, 0);
    EXPECT_NE(args.error, "");
    // The look-up would hang for 10 s; the margin is for a loaded machine.
    EXPECT_LT(afterStop, std::chrono::seconds(3));
  }
}

TEST_F(SlowLookupTest, TimeoutDuringTheLookUpEndsTheRequestOnTime) {
  WebRequestArgs args;
  args.url = "http://timeout.slow-lookup.test/";
  args.timeoutSeconds = 1;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(WebRequest(args), "");
  EXPECT_EQ(args.status, 0);
  EXPECT_NE(args.error, "");
  // 1 s of timeout; the look-up itself would take 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

}  // namespace
}  // namespace varnelo
