/*
 * Checks the text shown when a collection run ends, for fixed tallies and failed-page lists. Also
 * checks the Chinese wording that ChineseReason gives to common network failure reasons.
 */
#include "collect/run_ending.h"

#include <gtest/gtest.h>

#include "text/code_page.h"

namespace varnelo {
namespace {

TEST(RunEndingTest, SaysWhetherAndHowManyPagesFailed) {
  const FailedPage refused{.page = 1, .reason = "Couldn't connect to server"};
  const FailedPage limited{.page = 2, .reason = "too fast", .rateLimited = true};
  // The expected text follows tally.failedPages, not the list: a rate-limited entry alone still
  // reads as complete. When every asked page failed (3 of 3), the text names the refused page's
  // reason in Chinese, not the rate-limited one's.
  const struct {
    RunTally tally;
    std::vector<FailedPage> failed;
    bool continuable;
    const char* text;
  } cases[] = {
      {{.pagesAsked = 8}, {}, true, "采集完成"},
      {{.pagesAsked = 8}, {limited}, true, "采集完成"},  // a rate limit is no failed page
      {{.pagesAsked = 8, .failedPages = 2},
       {refused, refused},
       true,
       "采集结束：2 页失败（可继续采集）"},
      {{.pagesAsked = 8, .failedPages = 2}, {refused, refused}, false, "采集结束：2 页失败"},
      {{.pagesAsked = 3, .failedPages = 3},
       {limited, refused},
       true,
       "采集失败：没有一个页面得到应答（无法连接服务器）"},
  };
  // continuable only adds the resume note when some pages failed. With nothing failed, or with all
  // pages failed, it changes nothing in these cases.
  for (const auto& c : cases) {
    EXPECT_EQ(EndingText(c.tally, c.failed, c.continuable), c.text);
  }
}

// Known reasons map to fixed phrases, and HTTP codes carry into the text (503, 429, 502). The
// proxy and certificate reasons are matched inside longer messages, and an unknown reason is kept
// verbatim after the network-error prefix.
TEST(RunEndingTest, NamesTheUsualFailuresInChinese) {
  const struct {
    const char* reason;
    const char* chinese;
  } cases[] = {
      {"Couldn't resolve host name", "无法解析域名"},
      {"Couldn't connect to server", "无法连接服务器"},
      {"Timeout was reached", "连接超时"},
      {"SSL peer certificate or SSH remote key was not OK", "安全连接失败"},
      {"HTTP 503", "服务器错误 503"},
      {"HTTP 429", "访问过于频繁（429）"},
      {"unreadable answer (HTTP 502)", "应答无法读取（服务器错误 502）"},
      {"empty answer", "应答为空"},
      {"certificate not trusted: SSL certificate problem", "证书不受信任"},
      {"proxy credentials refused (CONNECT answered 407)", "代理服务器拒绝了用户名或密码"},
      {"proxy CONNECT answered 502", "代理服务器错误"},
      {"SOCKS proxy: general failure", "代理服务器错误"},
      {"Something new", "网络错误：Something new"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChineseReason(c.reason), c.chinese);
}

}  // namespace
}  // namespace varnelo
