#include "web/proxy_endpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace varnelo {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(ProxyEndpointTest, GoodTextsGiveTheirPartsAndAShownFormWithoutThePassword) {
  struct Case {
    std::string text;
    ProxyScheme scheme;
    std::string host;
    int port;
    std::string user;
    std::string password;
    std::string shown;
  };
  const Case cases[] = {
      {"direct", ProxyScheme::kDirect, "", 0, "", "", "direct"},
      {"  DIRECT ", ProxyScheme::kDirect, "", 0, "", "", "direct"},
      {"http://proxy.example:3128", ProxyScheme::kHttp, "proxy.example", 3128, "", "",
       "http://proxy.example:3128"},
      {"HTTP://10.0.0.1", ProxyScheme::kHttp, "10.0.0.1", 80, "", "", "http://10.0.0.1:80"},
      {"https://p.example/", ProxyScheme::kHttps, "p.example", 443, "", "",
       "https://p.example:443"},
      {"socks5://bob:s3cret@127.0.0.2:1081", ProxyScheme::kSocks5, "127.0.0.2", 1081, "bob",
       "s3cret", "socks5://bob@127.0.0.2:1081"},
      {"socks5h://bob@proxy", ProxyScheme::kSocks5Hostname, "proxy", 1080, "bob", "",
       "socks5h://bob@proxy:1080"},
      // Percent-escapes let ":" "@" and "%" into credentials; the last "@" ends them.
      {"socks5://us%40er:p%3Aa%25ss@h:9", ProxyScheme::kSocks5, "h", 9, "us@er", "p:a%ss",
       "socks5://us%40er@h:9"},
      {"http://u:a@b@h:1", ProxyScheme::kHttp, "h", 1, "u", "a@b", "http://u@h:1"},
      {"http://[::1]:8080", ProxyScheme::kHttp, "::1", 8080, "", "", "http://[::1]:8080"},
      {"socks5h://[2001:db8::7]", ProxyScheme::kSocks5Hostname, "2001:db8::7", 1080, "", "",
       "socks5h://[2001:db8::7]:1080"},
      {"http://h:65535", ProxyScheme::kHttp, "h", 65535, "", "", "http://h:65535"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto endpoint = ParseProxyEndpoint(c.text, &error);
    ASSERT_TRUE(endpoint) << c.text << ": " << error;
    EXPECT_EQ(endpoint->scheme, c.scheme) << c.text;
    EXPECT_EQ(endpoint->host, c.host) << c.text;
    EXPECT_EQ(endpoint->port, c.port) << c.text;
    EXPECT_EQ(endpoint->user, c.user) << c.text;
    EXPECT_EQ(endpoint->password, c.password) << c.text;
    EXPECT_EQ(endpoint->Shown(), c.shown) << c.text;
    if (!c.password.empty()) {
      EXPECT_THAT(endpoint->Shown(), Not(HasSubstr(c.password)));
    }
  }
}

TEST(ProxyEndpointTest, BadTextsAreRefusedWithAReasonThatHidesThePassword) {
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"", "empty"},
      {"127.0.0.1:1080", "needs a scheme"},
      {"ftp://u:hunter2@h:21", "unknown scheme \"ftp\""},
      {"socks4://h:1080", "unknown scheme"},
      {"http://", "no host"},
      {"http://:hunter2@h:1", "without a user name"},
      {"http://u:hunter2@", "no host"},
      {"http://u:hunter2@h:0", "not a number from 1 to 65535"},
      {"http://u:hunter2@h:65536", "not a number from 1 to 65535"},
      {"http://u:hunter2@h:80x", "not a number"},
      {"http://u:hunter2@h:", "an empty port"},
      {"http://u:hunter2@h/path", "no path"},
      {"http://u:hunter2@h?x=1", "no path"},
      {"http://u:hunter2%zz@h", "bad %-escape"},
      {"http://u:hunter2%4@h", "bad %-escape"},
      {"http://u:hunter2@bad host", "not a host name"},
      {"http://u:hunter2@999.1.1.1", "not an IPv4 address"},
      {"http://u:hunter2@[::1", "lacks its \"]\""},
      {"http://u:hunter2@[not:v6]:1", "not an IPv6 address"},
      {"http://u:hunter2@[::1]x", "junk after"},
      // Mistyped texts still hide what follows the user name.
      {"http//u:hunter2@h:3128", "needs a scheme"},
      {"http://u:hunter2/x@h:3128", "no path"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseProxyEndpoint(c.text, &error)) << c.text;
    EXPECT_THAT(error, HasSubstr(c.reason)) << c.text;
    EXPECT_THAT(error, Not(HasSubstr("hunter2"))) << c.text;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.text;
  }
  // The text is named, its password replaced.
  std::string error;
  ParseProxyEndpoint("http://bob:hunter2@h:0", &error);
  EXPECT_EQ(error, "proxy \"http://bob:***@h:0\": port \"0\" is not a number from 1 to 65535");
}

TEST(ProxyEndpointTest, LibcurlIsToldTheProxyWithoutItsCredentials) {
  const auto endpoint = ParseProxyEndpoint("socks5h://bob:pw@[::1]:1081", nullptr);
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->Address(), "socks5h://[::1]:1081");
  EXPECT_EQ(ProxyEndpoint{}.Address(), "");
}

class ProxyFileTest : public testing::Test {
 protected:
  std::filesystem::path Write(const std::string& content) {
    std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) /
        ("proxies_" + std::to_string(::getpid()) + "_" +
         testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    std::ofstream(path, std::ios::binary) << content;
    written_ = path;
    return path;
  }
  void TearDown() override { std::filesystem::remove(written_); }
  std::filesystem::path written_;
};

TEST_F(ProxyFileTest, ReadsOneProxyPerLineSkippingBlanksAndComments) {
  std::string error;
  const auto proxies =
      ReadProxyFile(Write("# the office's\r\nhttp://a:1\r\n\r\n   \n  # indented comment\n"
                          "socks5://u:p@b:2\ndirect"),
                    &error);
  ASSERT_TRUE(proxies) << error;
  ASSERT_EQ(proxies->size(), 3u);
  EXPECT_EQ((*proxies)[0].Shown(), "http://a:1");
  EXPECT_EQ((*proxies)[1].Shown(), "socks5://u@b:2");
  EXPECT_EQ((*proxies)[1].password, "p");
  EXPECT_EQ((*proxies)[2].scheme, ProxyScheme::kDirect);
}

TEST_F(ProxyFileTest, TheFirstBadLineIsNamedByItsNumber) {
  std::string error;
  EXPECT_FALSE(
      ReadProxyFile(Write("http://a:1\n\n# c\nsocks5://u:topsecret@b:99999\nnope\n"), &error));
  EXPECT_THAT(error, testing::StartsWith("line 4: proxy \"socks5://u:***@b:99999\""));
  EXPECT_THAT(error, Not(HasSubstr("topsecret")));

  EXPECT_FALSE(
      ReadProxyFile(std::filesystem::path(testing::TempDir()) / "no-such-proxies.txt", &error));
  EXPECT_THAT(error, HasSubstr("cannot read"));
}

}  // namespace
}  // namespace varnelo
