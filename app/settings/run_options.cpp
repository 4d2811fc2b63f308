/*
 * Turns the 采集设置 options into a run's hooks. The proxy text is parsed first, and only when every
 * line parses are the retries and pause clamped to the dialog's bounds and the lanes rebuilt: one
 * per proxy, with the same certificate setting on both hops, or one direct connection when there
 * are none. The dialog's OK uses the same parsing, so both refuse the same lines.
 */
#include "app/settings/run_options.h"

#include <algorithm>
#include <utility>

#include "web/proxy_endpoint.h"

namespace varnelo {
namespace {

// Why the line is no proxy, quoting it without its password.
std::string Refusal(int number, std::string_view line, std::string_view why) {
  // The parser's reason begins with the quoted text; it is said once.
  const std::string quoted = "proxy \"" + ProxyTextWithoutPassword(line) + "\": ";
  // For example, with quoted `proxy "a": ` and a reason of `proxy "a": bad port`, the message
  // carries only "bad port" after the single quote.
  if (why.starts_with(quoted)) why.remove_prefix(quoted.size());
  return "代理第 " + std::to_string(number) + " 行无法使用：" + quoted + std::string(why);
}

}  // namespace

std::optional<std::vector<ProxyEndpoint>> ParseProxyLines(std::string_view text,
                                                          std::string* error) {
  ProxyListProblem problem;
  std::optional<std::vector<ProxyEndpoint>> proxies = ParseProxyList(text, &problem);
  if (!proxies && error != nullptr) *error = Refusal(problem.line, problem.text, problem.why);
  return proxies;
}

bool ApplyRunOptions(const RunOptions& options, RunHooks& hooks, std::string* error) {
  std::optional<std::vector<ProxyEndpoint>> proxies = ParseProxyLines(options.proxies, error);
  if (!proxies) return false;
  hooks.settings.retries = std::clamp(options.retries, 0, kMostRetries);
  hooks.settings.pause = std::clamp(options.pause, std::chrono::milliseconds(0),
                                    std::chrono::milliseconds(kMostPauseMs));
  const TlsSettings tls{.verifyPeer = options.verifyCertificates};
  // The old lanes and connection are dropped only after parsing succeeded, so a refused text
  // leaves the hooks as they were.
  hooks.lanes.clear();
  hooks.connection.reset();
  for (ProxyEndpoint& proxy : *proxies) {
    hooks.lanes.push_back(
        ConnectionSettings{.proxy = std::move(proxy), .platformTls = tls, .proxyTls = tls});
  }
  if (hooks.lanes.empty()) hooks.connection = ConnectionSettings{.platformTls = tls};
  return true;
}

}  // namespace varnelo
