#include "app/settings/run_options.h"

#include <algorithm>
#include <utility>

#include "web/proxy_endpoint.h"

namespace varnelo {
namespace {

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Why the line is no proxy, quoting it without its password.
std::string Refusal(int number, std::string_view line, std::string_view why) {
  // The parser's reason begins with the quoted text; it is said once.
  const std::string quoted = "proxy \"" + ProxyTextWithoutPassword(line) + "\": ";
  if (why.starts_with(quoted)) why.remove_prefix(quoted.size());
  return "代理第 " + std::to_string(number) + " 行无法使用：" + quoted + std::string(why);
}

}  // namespace

std::optional<std::vector<ProxyEndpoint>> ParseProxyLines(std::string_view text,
                                                          std::string* error) {
  std::vector<ProxyEndpoint> proxies;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    std::string why;
    std::optional<ProxyEndpoint> proxy = ParseProxyEndpoint(line, &why);
    if (!proxy) {
      if (error != nullptr) *error = Refusal(number, line, why);
      return std::nullopt;
    }
    proxies.push_back(std::move(*proxy));
  }
  return proxies;
}

bool ApplyRunOptions(const RunOptions& options, RunHooks& hooks, std::string* error) {
  std::optional<std::vector<ProxyEndpoint>> proxies = ParseProxyLines(options.proxies, error);
  if (!proxies) return false;
  hooks.settings.retries = std::clamp(options.retries, 0, kMostRetries);
  hooks.settings.pause = std::clamp(options.pause, std::chrono::milliseconds(0),
                                    std::chrono::milliseconds(kMostPauseMs));
  const TlsSettings tls{.verifyPeer = options.verifyCertificates};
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
