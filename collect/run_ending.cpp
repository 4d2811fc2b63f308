/*
 * Turns a run's failure texts and its tally into the Chinese messages the user sees: each reason
 * is matched by prefix against a table, and the ending picks one of three texts from the counts,
 * quoting the first failure not caused by rate limiting when every page failed.
 */
#include "collect/run_ending.h"

#include <array>
#include <utility>

namespace varnelo {
namespace {

// libcurl's texts and the run's own, with what they mean to the user. The
// first whose text the reason begins with decides.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kReasons{{
    {"Couldn't resolve host name", "无法解析域名"},
    {"Couldn't resolve proxy name", "无法解析代理服务器的域名"},
    {"Couldn't connect to server", "无法连接服务器"},
    {"Timeout was reached", "连接超时"},
    {"timed out", "连接超时"},
    {"SSL", "安全连接失败"},
    {"Problem with the SSL", "安全连接失败"},
    {"Failure when receiving data from the peer", "连接中断"},
    {"Server returned nothing", "服务器没有应答"},
    {"Transferred a partial file", "应答不完整"},
    {"Weird server reply", "应答无法读取"},
    {"empty answer", "应答为空"},
    {"unreadable answer", "应答无法读取"},
    {"the response body is above", "应答过大"},
    {"the inflated body is above", "应答过大"},
    {"too fast", "访问过快"},
    {"out of memory", "内存不足"},
    {"certificate not trusted", "证书不受信任"},
    {"CA file unusable", "证书文件无法使用"},
    {"proxy credentials refused", "代理服务器拒绝了用户名或密码"},
    {"proxy wants credentials", "代理服务器要求用户名和密码"},
    {"proxy", "代理服务器错误"},
    {"SOCKS proxy", "代理服务器错误"},
}};

}  // namespace

std::string ChineseReason(std::string_view reason) {
  // Statuses come as "HTTP <code>": "HTTP 503" gives 服务器错误 503, and 429 gets its own wording.
  if (reason.starts_with("HTTP ")) {
    const std::string_view status = reason.substr(5);
    if (status == "429") return std::string("访问过于频繁（429）");
    return std::string("服务器错误 ") + std::string(status);
  }
  // Order matters: the longer proxy texts sit before plain "proxy", so they are matched first.
  for (const auto& [text, chinese] : kReasons) {
    if (reason.starts_with(text)) {
      // An unreadable answer may say which status came with it.
      const size_t status = reason.find("(HTTP ");
      // "unreadable answer (HTTP 502)" yields 应答无法读取（服务器错误 502）, the status taken up to the
      // closing parenthesis.
      if (status != std::string_view::npos) {
        return std::string(chinese) + std::string("（服务器错误 ") +
               std::string(reason.substr(status + 6, reason.find(')', status) - status - 6)) +
               std::string("）");
      }
      return std::string(chinese);
    }
  }
  // Unmatched texts are passed through after a generic prefix.
  return std::string("网络错误：") + std::string(reason);
}

std::string EndingText(const RunTally& tally, const std::vector<FailedPage>& failedPages,
                       bool continuable) {
  // A run that asked no pages also counts as complete here.
  if (tally.failedPages == 0) return std::string("采集完成");
  if (tally.failedPages == tally.pagesAsked) {
    std::string first;
    for (const FailedPage& page : failedPages) {
      // Rate-limited failures are passed over; if every failure was one, the parentheses stay
      // empty.
      if (!page.rateLimited) {
        first = ChineseReason(page.reason);
        break;
      }
    }
    return std::string("采集失败：没有一个页面得到应答（") + first + std::string("）");
  }
  std::string text =
      std::string("采集结束：") + std::to_string(tally.failedPages) + std::string(" 页失败");
  if (continuable) text += std::string("（可继续采集）");
  return text;
}

}  // namespace varnelo
