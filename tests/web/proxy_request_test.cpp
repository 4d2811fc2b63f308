// Requests through the test proxy to the fake map platform: each kind of
// proxy carries them, and its faults come back as the proxy's, not the
// platform's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "tests/support/fake_map_platform.h"
#include "tests/support/loopback_server.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/test_certificate.h"
#include "tests/support/test_proxy.h"
#include "web/http_client.h"
#include "web/web_request.h"

namespace varnelo {
namespace {

using test::FakeMapPlatform;
using test::MapPlatform;
using test::PageKey;
using test::TestProxy;
using testing::HasSubstr;
using testing::Not;

constexpr std::string_view kPassword = "pa:ss@w0rd";

const PageKey kPage{MapPlatform::kBaidu, "257", "a", 0};

struct Outcome {
  std::string body;
  int status = 0;
  WebFailure failure = WebFailure::kNone;
  std::string error;
};

Outcome Fetch(const std::string& url, const ConnectionSettings& connection,
              HttpClient* client = nullptr, int timeoutSeconds = 0) {
  WebRequestArgs args;
  args.url = url;
  args.connection = &connection;
  args.requestObject = client;
  args.timeoutSeconds = timeoutSeconds;
  Outcome outcome;
  outcome.body = WebRequestUtf8(args);
  outcome.status = args.status;
  outcome.failure = args.failure;
  outcome.error = args.error;
  return outcome;
}

ConnectionSettings Through(const ProxyEndpoint& proxy) {
  ConnectionSettings connection = test::TestCaConnection();
  connection.proxy = proxy;
  return connection;
}

struct Variant {
  const char* name;
  TestProxy::Kind kind;
  ProxyScheme scheme;
};

const Variant kVariants[] = {
    {"http", TestProxy::Kind::kHttp, ProxyScheme::kHttp},
    {"https", TestProxy::Kind::kHttps, ProxyScheme::kHttps},
    {"socks5", TestProxy::Kind::kSocks5, ProxyScheme::kSocks5},
    {"socks5h", TestProxy::Kind::kSocks5, ProxyScheme::kSocks5Hostname},
};

class ProxyRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.IsListening());
    platform_.SetAnswer(kPage, "{\"page\":0}");
  }
  // The page's URL with the platform named by host.
  std::string Url(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(platform_.port()) + "/?c=257&wd=a&pn=0";
  }

  FakeMapPlatform platform_;
};

TEST_F(ProxyRequestTest, EveryKindCarriesTheRequestAndLeavesFromItsOwnAddress) {
  int k = 2;
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    const std::string outgoing = "127.0.0." + std::to_string(k++);
    TestProxy proxy({.kind = variant.kind,
                     .user = "bob",
                     .password = std::string(kPassword),
                     .outgoingAddress = outgoing});
    // socks5 resolves the name here and hands over an address; socks5h and
    // the CONNECT of an HTTP proxy hand over the name.
    const bool nameHere = variant.scheme == ProxyScheme::kSocks5;
    const Outcome outcome =
        Fetch(Url(nameHere ? "127.0.0.1" : "localhost"), Through(proxy.Endpoint(variant.scheme)));
    EXPECT_EQ(outcome.failure, WebFailure::kNone) << outcome.error;
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, "{\"page\":0}");
    ASSERT_FALSE(platform_.Requests().empty());
    EXPECT_EQ(platform_.Requests().back().remoteAddress, outgoing);
    EXPECT_EQ(proxy.tunnelsMade(), 1);
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{(nameHere ? "127.0.0.1:" : "localhost:") +
                                                        std::to_string(platform_.port())});
  }
}

TEST_F(ProxyRequestTest, AnHttpProxyTunnelsPlainHttpToo) {
  test::RawHttpServer server([](test::RawConnection& connection) {
    connection.Send(test::RawHttpServer::Answer(200, "", "plain"));
  });
  TestProxy proxy({.kind = TestProxy::Kind::kHttp});
  const Outcome outcome = Fetch("http://" + server.hostPort() + "/x", Through(proxy.Endpoint()));
  EXPECT_EQ(outcome.body, "plain") << outcome.error;
  EXPECT_EQ(proxy.tunnelsMade(), 1);
  // The server got the request itself, not a proxy's absolute-form one.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0], testing::StartsWith("GET /x HTTP/1.1\r\n"));
}

TEST_F(ProxyRequestTest, TheProxysFaultsAreToldFromThePlatformsWithoutThePassword) {
  struct Situation {
    const char* name;
    TestProxy::Fault fault;
    bool wrongPassword;
    bool noCredentials;
    bool nothingListening;
    WebFailure expected;
  };
  const Situation situations[] = {
      {"wrong password", TestProxy::Fault::kNone, true, false, false,
       WebFailure::kProxyCredentials},
      {"no credentials", TestProxy::Fault::kNone, false, true, false,
       WebFailure::kProxyCredentials},
      {"down", TestProxy::Fault::kDown, false, false, false, WebFailure::kProxy},
      {"tunnel refused", TestProxy::Fault::kRefuseTunnel, false, false, false, WebFailure::kProxy},
      {"stalled", TestProxy::Fault::kStall, false, false, false, WebFailure::kProxy},
      {"nothing listening", TestProxy::Fault::kNone, false, false, true, WebFailure::kProxy},
  };
  for (const Variant& variant : kVariants) {
    for (const Situation& situation : situations) {
      SCOPED_TRACE(std::string(variant.name) + ", " + situation.name);
      TestProxy proxy({.kind = variant.kind,
                       .user = "bob",
                       .password = std::string(kPassword),
                       .fault = situation.fault});
      ProxyEndpoint endpoint = proxy.Endpoint(variant.scheme);
      if (situation.wrongPassword) endpoint.password = "wrong-" + std::string(kPassword);
      if (situation.noCredentials) endpoint.user = endpoint.password = "";
      if (situation.nothingListening) endpoint.port = test::UnusedLoopbackPort();
      const Outcome outcome = Fetch(Url("127.0.0.1"), Through(endpoint), nullptr, 1);
      EXPECT_EQ(outcome.failure, situation.expected) << outcome.error;
      EXPECT_EQ(outcome.status, 0);
      EXPECT_FALSE(outcome.error.empty());
      EXPECT_THAT(outcome.error, Not(HasSubstr(kPassword)));
      EXPECT_EQ(proxy.tunnelsMade(), 0);
    }
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(ProxyRequestTest, ReasonsNameWhatTheProxyDid) {
  TestProxy refusing({.kind = TestProxy::Kind::kHttp, .fault = TestProxy::Fault::kRefuseTunnel});
  EXPECT_EQ(Fetch(Url("127.0.0.1"), Through(refusing.Endpoint())).error,
            "proxy CONNECT answered 502");
  TestProxy guarded({.kind = TestProxy::Kind::kHttp, .user = "bob", .password = "x"});
  EXPECT_EQ(Fetch(Url("127.0.0.1"), Through(guarded.Endpoint())).error, "");
  ProxyEndpoint wrong = guarded.Endpoint();
  wrong.password = "y";
  EXPECT_EQ(Fetch(Url("127.0.0.1"), Through(wrong)).error,
            "proxy credentials refused (CONNECT answered 407)");
  TestProxy socks({.kind = TestProxy::Kind::kSocks5, .user = "bob", .password = "x"});
  ProxyEndpoint wrongSocks = socks.Endpoint();
  wrongSocks.password = "y";
  EXPECT_EQ(Fetch(Url("127.0.0.1"), Through(wrongSocks)).error, "proxy credentials refused");
  ProxyEndpoint closed = refusing.Endpoint();
  closed.port = test::UnusedLoopbackPort();
  EXPECT_EQ(Fetch(Url("127.0.0.1"), Through(closed)).error, "proxy refused the connection");
}

TEST_F(ProxyRequestTest, ThePlatformsOwnFaultsStayThePlatformsThroughAProxy) {
  TestProxy proxy({.kind = TestProxy::Kind::kSocks5});
  ConnectionSettings connection = Through(proxy.Endpoint());
  // Its certificate unknown to the system's store.
  connection.platformTls = {};
  Outcome outcome = Fetch(Url("127.0.0.1"), connection);
  EXPECT_EQ(outcome.failure, WebFailure::kCertificate) << outcome.error;
  EXPECT_THAT(outcome.error, testing::StartsWith("certificate not trusted"));

  // An error status is an answer, not a failure.
  platform_.SetFault(kPage, test::PageFault::kServerError);
  outcome = Fetch(Url("127.0.0.1"), Through(proxy.Endpoint()));
  EXPECT_EQ(outcome.failure, WebFailure::kNone) << outcome.error;
  EXPECT_EQ(outcome.status, 500);

  // The platform cut the connection half way through its answer.
  platform_.SetFault(kPage, test::PageFault::kCloseMidBody);
  outcome = Fetch(Url("127.0.0.1"), Through(proxy.Endpoint()));
  EXPECT_EQ(outcome.failure, WebFailure::kNetwork) << outcome.error;
}

TEST_F(ProxyRequestTest, AProxyDyingMidRunCutsItsTunnelsAndTheNextRequestMakesANewOne) {
  TestProxy proxy({.kind = TestProxy::Kind::kHttp});
  const ConnectionSettings connection = Through(proxy.Endpoint());
  HttpClient client;
  EXPECT_EQ(Fetch(Url("127.0.0.1"), connection, &client).status, 200);
  EXPECT_EQ(Fetch(Url("127.0.0.1"), connection, &client).status, 200);
  EXPECT_EQ(proxy.tunnelsMade(), 1);  // one connection for both
  proxy.CloseTunnels();
  EXPECT_EQ(Fetch(Url("127.0.0.1"), connection, &client).status, 200);
  EXPECT_EQ(proxy.tunnelsMade(), 2);

  // A tunnel that dies while the platform's answer is under way.
  TestProxy dying({.kind = TestProxy::Kind::kHttp, .closeTunnelsAfterBytes = 200000});
  platform_.SetHugeBodyBytes(4'000'000);
  platform_.SetFault(kPage, test::PageFault::kHugeBody);
  const Outcome cut = Fetch(Url("127.0.0.1"), Through(dying.Endpoint()));
  EXPECT_EQ(cut.failure, WebFailure::kNetwork) << cut.error;
  EXPECT_EQ(cut.status, 0);
}

TEST(HttpsProxyTest, TheProxysCertificateIsCheckedWithItsOwnSettings) {
  FakeMapPlatform platform;
  platform.SetAnswer(kPage, "{}");
  const std::string url = "https://" + platform.host() + "/?c=257&wd=a&pn=0";
  TestProxy proxy({.kind = TestProxy::Kind::kHttps});
  ConnectionSettings connection = Through(proxy.Endpoint());

  connection.proxyTls = {};  // the system's store does not know the test CA
  Outcome outcome = Fetch(url, connection);
  EXPECT_EQ(outcome.failure, WebFailure::kProxy) << outcome.error;
  EXPECT_THAT(outcome.error, testing::StartsWith("proxy certificate not trusted"));

  connection.proxyTls.verifyPeer = false;
  outcome = Fetch(url, connection);
  EXPECT_EQ(outcome.failure, WebFailure::kNone) << outcome.error;
  EXPECT_EQ(outcome.body, "{}");
}

}  // namespace
}  // namespace varnelo
