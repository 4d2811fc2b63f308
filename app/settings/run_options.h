#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/collection_run.h"
#include "web/connection_settings.h"

namespace varnelo {

// The bounds of the 采集设置 fields.
inline constexpr int kMostRetries = 10;
inline constexpr int kMostPauseMs = 3'600'000;

// How the window's runs ask, as 采集设置 keeps it. Texts are UTF-8.
struct RunOptions {
  // The 代理 box as typed: one proxy per line, blank lines and lines starting
  // with "#" skipped. It may hold passwords, so it is shown only in that box.
  std::string proxies{};
  std::chrono::milliseconds pause{0};  // least time between two requests of a lane
  int retries = RunSettings{}.retries;
  // Certificates of the platform and of an https:// proxy are checked against
  // the trusted CAs; off, any certificate is taken.
  bool verifyCertificates = true;

  bool operator==(const RunOptions&) const = default;
};

// The proxies of the 代理 box, in order. Nothing when a line is not a proxy;
// *error (when given) then names the first such line by its number (from 1)
// and quotes it with its password replaced by "***".
std::optional<std::vector<ProxyEndpoint>> ParseProxyLines(std::string_view text,
                                                          std::string* error);

// Sets the parts of a run's hooks the options decide: the retries and the
// pause, one lane per proxy, and without proxies the one direct connection.
// Certificates are checked or not as the options say; which CAs are trusted
// is left to the place search (an empty CA file). False, with the hooks
// unchanged and *error set, when a proxy line is not a proxy.
bool ApplyRunOptions(const RunOptions& options, RunHooks& hooks, std::string* error);

}  // namespace varnelo
