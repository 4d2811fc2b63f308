// Requests through the proxies Debian ships, started by the test on loopback
// ports: microsocks (SOCKS5 with a user name and password) and tinyproxy (HTTP
// CONNECT). A missing program fails the test: CI installs both
// (scripts/setup.sh).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/cli/child_process.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_certificate.h"
#include "web/web_request.h"

namespace varnelo {
namespace {

using test::ChildProcess;
using test::FakeMapPlatform;
using test::MapPlatform;
using test::PageKey;
using testing::HasSubstr;
using testing::Not;

const PageKey kPage{MapPlatform::kBaidu, "257", "a", 0};

// The program's path found on PATH; empty when it is not installed.
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::filesystem::path candidate =
        std::filesystem::path(folders.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

// True once something accepts connections on the loopback port.
bool WaitForListener(int port, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool up = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class ProxyInteropTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.IsListening());
    platform_.SetAnswer(kPage, "{\"interop\":1}");
  }

  WebRequestArgs Fetch(const ProxyEndpoint& proxy) {
    connection_ = test::TestCaConnection();
    connection_.proxy = proxy;
    WebRequestArgs args;
    args.url = "https://" + platform_.host() + "/?c=257&wd=a&pn=0";
    args.connection = &connection_;
    args.timeoutSeconds = 5;
    body_ = WebRequestUtf8(args);
    return args;
  }

  FakeMapPlatform platform_;
  ConnectionSettings connection_;
  std::string body_;
};

TEST_F(ProxyInteropTest, Microsocks) {
  const std::string program = OnPath("microsocks");
  ASSERT_FALSE(program.empty()) << "microsocks is not installed (scripts/setup.sh installs it)";
  const int port = test::UnusedLoopbackPort();
  ChildProcess proxy(program, {"-i", "127.0.0.1", "-p", std::to_string(port), "-u", "lane", "-P",
                               "s3cret:pw", "-b", "127.0.0.4"});
  ASSERT_TRUE(WaitForListener(port, std::chrono::seconds(5))) << proxy.err();

  for (const ProxyScheme scheme : {ProxyScheme::kSocks5, ProxyScheme::kSocks5Hostname}) {
    const ProxyEndpoint endpoint{scheme, "127.0.0.1", port, "lane", "s3cret:pw"};
    const WebRequestArgs through = Fetch(endpoint);
    EXPECT_EQ(through.failure, WebFailure::kNone) << through.error;
    EXPECT_EQ(body_, "{\"interop\":1}");
    ASSERT_FALSE(platform_.Requests().empty());
    EXPECT_EQ(platform_.Requests().back().remoteAddress, "127.0.0.4");
  }

  ProxyEndpoint wrong{ProxyScheme::kSocks5Hostname, "127.0.0.1", port, "lane", "guessed"};
  WebRequestArgs refused = Fetch(wrong);
  EXPECT_EQ(refused.failure, WebFailure::kProxyCredentials) << refused.error;
  EXPECT_THAT(refused.error, Not(HasSubstr("guessed")));
  wrong.user = wrong.password = "";
  refused = Fetch(wrong);
  EXPECT_EQ(refused.failure, WebFailure::kProxyCredentials) << refused.error;
}

TEST_F(ProxyInteropTest, Tinyproxy) {
  const std::string program = OnPath("tinyproxy");
  ASSERT_FALSE(program.empty()) << "tinyproxy is not installed (scripts/setup.sh installs it)";
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) / ("tinyproxy-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const int port = test::UnusedLoopbackPort();
  {
    // Tunnels only to the fake platform's port; a user name and password.
    std::ofstream config(folder / "tinyproxy.conf");
    config << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\n"
           << "Allow 127.0.0.1\nConnectPort " << platform_.port() << "\nLogLevel Warning\n"
           << "BasicAuth lane s3cret\n";
  }
  ChildProcess proxy(program, {"-d", "-c", (folder / "tinyproxy.conf").string()});
  ASSERT_TRUE(WaitForListener(port, std::chrono::seconds(5))) << proxy.err();

  const ProxyEndpoint good{ProxyScheme::kHttp, "127.0.0.1", port, "lane", "s3cret"};
  const WebRequestArgs through = Fetch(good);
  EXPECT_EQ(through.failure, WebFailure::kNone) << through.error;
  EXPECT_EQ(body_, "{\"interop\":1}");

  ProxyEndpoint wrong = good;
  wrong.password = "guessed";
  const WebRequestArgs refused = Fetch(wrong);
  EXPECT_EQ(refused.failure, WebFailure::kProxyCredentials) << refused.error;
  EXPECT_THAT(refused.error, Not(HasSubstr("guessed")));

  // A port the proxy does not tunnel to: its CONNECT answer is a refusal.
  WebRequestArgs args;
  args.url = "https://127.0.0.1:1/";
  args.connection = &connection_;
  connection_.proxy = good;
  WebRequest(args);
  EXPECT_EQ(args.failure, WebFailure::kProxy) << args.error;
  EXPECT_THAT(args.error, testing::StartsWith("proxy CONNECT answered 4"));

  proxy.Signal(SIGTERM);
  proxy.Wait();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace varnelo
