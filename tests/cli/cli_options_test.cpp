#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varnelo::cli {
namespace {

using Args = std::vector<std::string>;
using Action = ParsedCommandLine::Action;

ParsedCommandLine Parse(const Args& args, bool terminal = false) {
  return ParseCommandLine(args, terminal);
}

// A city line and a keyword, the least a run needs, followed by more.
Args Searching(Args more) {
  Args args = {"-c", "广州|440100", "-k", "超市"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(CliOptionsTest, DefaultsWithACityAndAKeyword) {
  ParsedCommandLine parsed = Parse(Searching({}));
  ASSERT_EQ(parsed.action, Action::kRun);
  EXPECT_EQ(parsed.options.platform, Platform::kBaidu);
  EXPECT_FALSE(parsed.options.output.has_value());
  EXPECT_EQ(parsed.options.format, OutputFormat::kCsv);
  EXPECT_EQ(parsed.options.onRateLimit, RateLimitAction::kStop);
  EXPECT_FALSE(parsed.options.csvRaw);
  EXPECT_EQ(Parse(Searching({}), true).options.onRateLimit, RateLimitAction::kAsk);
}

// Nothing to search is no run with an empty output: it is a usage error that
// shows how the command is called. A resumed collection has its own.
TEST(CliOptionsTest, NoCityOrNoKeywordIsAUsageErrorWithTheUsageLine) {
  const struct {
    Args args;
    const char* error;
  } cases[] = {
      {{}, "no city line"},
      {{"-k", "超市"}, "no city line"},
      {{"-c", "广州|440100"}, "no keyword"},
      {{"-c", "广州|440100", "--keywords", "/dev/null"}, "no keyword"},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    EXPECT_EQ(parsed.action, Action::kUsageError);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    EXPECT_TRUE(parsed.showUsage);
  }
  EXPECT_EQ(Parse({"-k", ""}).error.find("no keyword"), std::string::npos)
      << "the empty keyword is a keyword";
  EXPECT_EQ(Parse({"--resume", "--store", "c.sqlite"}).action, Action::kRun);
}

TEST(CliOptionsTest, RepeatedCitiesAndKeywordsKeepTheirOrderAndEmptyWords) {
  ParsedCommandLine parsed =
      Parse({"-p", "amap", "-c", "广州|440100", "--city", "芜湖|340200", "-k", "超市", "-k", "",
             "--keyword=酒店", "--mobile-only", "--dedupe", "-q", "--amap-host", "127.0.0.1:8443"});
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
  EXPECT_EQ(parsed.options.platform, Platform::kAmap);
  EXPECT_EQ(parsed.options.cityLines, (Args{"广州|440100", "芜湖|340200"}));
  EXPECT_EQ(parsed.options.keywords, (Args{"超市", "", "酒店"}));
  EXPECT_TRUE(parsed.options.mobileOnly);
  EXPECT_TRUE(parsed.options.dedupe);
  EXPECT_TRUE(parsed.options.quiet);
  EXPECT_EQ(parsed.options.amapHost, "127.0.0.1:8443");
}

TEST(CliOptionsTest, FormatComesFromTheOptionOrTheExtension) {
  struct Case {
    Args args;
    OutputFormat format;
  };
  const Case cases[] = {
      {{"-o", "out.txt"}, OutputFormat::kPairs},
      {{"-o", "out.vcf"}, OutputFormat::kVcf},
      {{"-o", "out.xls"}, OutputFormat::kXls},
      {{"-o", "OUT.XLSX"}, OutputFormat::kXlsx},
      {{"-o", "out.csv"}, OutputFormat::kCsv},
      {{"-o", "out.txt", "-f", "phones"}, OutputFormat::kPhones},
      {{"-o", "list", "--format", "xls"}, OutputFormat::kXls},
  };
  for (const Case& c : cases) {
    ParsedCommandLine parsed = Parse(Searching(c.args));
    ASSERT_EQ(parsed.action, Action::kRun) << c.args[1] << ": " << parsed.error;
    EXPECT_EQ(parsed.options.format, c.format) << c.args[1];
  }
}

TEST(CliOptionsTest, BadValuesAreUsageErrorsOnOneLine) {
  const Args cases[] = {
      {"-p", "tencent"},
      {"-f", "pdf", "-o", "a.pdf"},
      {"-o", "a.pdf"},
      {"-f", "xls"},  // only csv goes to standard output
      {"--on-rate-limit", "maybe"},
      {"--frobnicate"},
      {"-c"},
      {"--cities", "/nonexistent/cities.txt"},
      {"stray"},
  };
  for (const Args& args : cases) {
    // With a city and a keyword, so that each is refused for its own fault.
    ParsedCommandLine parsed = Parse(Searching(args));
    EXPECT_EQ(parsed.action, Action::kUsageError) << args[0];
    EXPECT_FALSE(parsed.error.empty()) << args[0];
    EXPECT_EQ(parsed.error.find("no city line"), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
  }
}

TEST(CliOptionsTest, ProxiesComeFromTheOptionsThenTheFilesInOrder) {
  const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "proxies.txt";
  std::ofstream(file, std::ios::binary) << "# lanes\nsocks5h://u:p%40ss@10.0.0.3:1080\n\ndirect\n";
  ParsedCommandLine parsed =
      Parse(Searching({"--proxies", file.string(), "--proxy", "http://a:3128", "--proxy",
                       "https://b", "--max-wait", "5"}));
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
  std::vector<std::string> shown;
  for (const ProxyEndpoint& proxy : parsed.options.proxies) shown.push_back(proxy.Shown());
  EXPECT_EQ(shown, (Args{"http://a:3128", "https://b:443", "socks5h://u@10.0.0.3:1080", "direct"}));
  EXPECT_EQ(parsed.options.proxies[2].password, "p@ss");
  EXPECT_EQ(parsed.options.maxWaitMinutes, 5);

  // None: one way out, straight from this machine, certificates checked
  // against the system's store.
  const ParsedCommandLine plain = Parse(Searching({}));
  EXPECT_TRUE(plain.options.proxies.empty());
  EXPECT_EQ(plain.options.maxWaitMinutes, 30);
  EXPECT_TRUE(plain.options.platformTls.verifyPeer);
  EXPECT_EQ(plain.options.platformTls.caFile, "");
  EXPECT_TRUE(plain.options.proxyTls.verifyPeer);
  // They say how a collection is reached, not what it holds: fine with --resume.
  EXPECT_EQ(
      Parse({"--resume", "--store", "c.sqlite", "--proxy", "socks5://h", "--insecure"}).action,
      Action::kRun);
  std::filesystem::remove(file);
}

TEST(CliOptionsTest, CertificateOptionsSetTheirOwnSide) {
  const std::filesystem::path ca = std::filesystem::path(testing::TempDir()) / "ca.pem";
  std::ofstream(ca, std::ios::binary) << "-----BEGIN CERTIFICATE-----\n";
  ParsedCommandLine parsed = Parse(Searching({"--cacert", ca.string(), "--proxy-insecure"}));
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
  EXPECT_EQ(parsed.options.platformTls.caFile, ca.string());
  EXPECT_TRUE(parsed.options.platformTls.verifyPeer);
  EXPECT_FALSE(parsed.options.proxyTls.verifyPeer);
  parsed = Parse(Searching({"--insecure", "--proxy-cacert", ca.string()}));
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
  EXPECT_FALSE(parsed.options.platformTls.verifyPeer);
  EXPECT_EQ(parsed.options.proxyTls.caFile, ca.string());
  std::filesystem::remove(ca);
}

TEST(CliOptionsTest, BadProxyAndCertificateOptionsAreUsageErrorsThatHideThePassword) {
  const std::filesystem::path bad = std::filesystem::path(testing::TempDir()) / "bad-proxies.txt";
  std::ofstream(bad, std::ios::binary) << "http://a:1\nsocks5://u:hunter2@h:0\n";
  const std::filesystem::path empty = std::filesystem::path(testing::TempDir()) / "no-proxies.txt";
  std::ofstream(empty, std::ios::binary) << "# none yet\n";
  struct Case {
    Args args;
    std::string error;
  };
  const Case cases[] = {
      {{"--proxy", "socks4://u:hunter2@h"},
       "--proxy: proxy \"socks4://u:***@h\": unknown scheme \"socks4\" (http, https, socks5 or "
       "socks5h)"},
      {{"--proxies", bad.string()},
       "--proxies " + bad.string() +
           ": line 2: proxy \"socks5://u:***@h:0\": port \"0\" is not a number from 1 to 65535"},
      {{"--proxies", empty.string()}, "--proxies " + empty.string() + " names no proxy"},
      {{"--proxies", "/nonexistent/proxies.txt"}, ""},
      {{"--max-wait", "0"}, ""},
      {{"--cacert", "/nonexistent/ca.pem"},
       "--cacert: cannot read the CA file /nonexistent/ca.pem"},
      {{"--cacert", testing::TempDir()}, ""},
      {{"--proxy-cacert", "/nonexistent/ca.pem"}, ""},
      // A mistyped option leaves the proxy text as an argument nobody expected.
      {{"--proxi", "socks5://u:hunter2@h"}, ""},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = Parse(Searching(c.args));
    EXPECT_EQ(parsed.action, Action::kUsageError) << c.args[1];
    if (!c.error.empty()) {
      EXPECT_EQ(parsed.error, c.error);
    }
    EXPECT_FALSE(parsed.error.empty()) << c.args[1];
    EXPECT_EQ(parsed.error.find("hunter2"), std::string::npos) << parsed.error;
  }
  std::filesystem::remove(bad);
  std::filesystem::remove(empty);
}

TEST(CliOptionsTest, HelpAndVersion) {
  EXPECT_EQ(Parse({"-h"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"--help"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, Action::kVersion);
  EXPECT_NE(HelpText().find("--on-rate-limit ask|stop|continue"), std::string::npos);
}

TEST(CliOptionsTest, LineFilesAcceptLfCrlfAndAByteOrderMarkAndSkipBlankLines) {
  const std::filesystem::path dir = testing::TempDir();
  const std::filesystem::path cities = dir / "cities.txt";
  const std::filesystem::path keywords = dir / "keywords.txt";
  std::ofstream(cities, std::ios::binary) << "\xEF\xBB\xBF广州|440100\r\n\r\n芜湖|340200\r\n";
  std::ofstream(keywords, std::ios::binary) << "超市\n\n \t\n酒店";
  ParsedCommandLine parsed = Parse({"-c", "北京|110100", "--cities", cities.string(), "--keywords",
                                    keywords.string(), "-k", ""});
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
  EXPECT_EQ(parsed.options.cityLines, (Args{"北京|110100", "广州|440100", "芜湖|340200"}));
  // An empty keyword given with -k is still searched.
  EXPECT_EQ(parsed.options.keywords, (Args{"", "超市", "酒店"}));

  const ParsedCommandLine folder = Parse({"--cities", dir.string()});
  EXPECT_EQ(folder.action, Action::kUsageError);
  EXPECT_NE(folder.error.find("is a folder"), std::string::npos) << folder.error;
  EXPECT_EQ(Parse({"--cities", "-", "--keywords", "-"}).action, Action::kUsageError);
}

TEST(CliOptionsTest, ByDistrictReplacesEachCityByItsDistrictsOnAmapOnly) {
  ParsedCommandLine parsed = Parse(
      {"-p", "amap", "-c", "广州|440100", "-c", "东莞|441900", "--by-district", "-k", "超市"});
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
  const Args& lines = parsed.options.cityLines;
  ASSERT_EQ(lines.size(), 11u + 1u);
  EXPECT_EQ(lines.front(), "荔湾区|440103");
  EXPECT_EQ(lines[10], "增城区|440118");
  EXPECT_EQ(lines.back(), "东莞|441900") << "a city without districts stays as it is";

  const ParsedCommandLine baidu = Parse(Searching({"--by-district"}));
  EXPECT_EQ(baidu.action, Action::kUsageError);
  EXPECT_NE(baidu.error.find("-p amap"), std::string::npos) << baidu.error;
}

}  // namespace
}  // namespace varnelo::cli
