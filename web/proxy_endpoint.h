#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/connection_settings.h"

namespace varnelo {

// Ports taken when a proxy text names none: 80 for http://, 443 for https://,
// 1080 for socks5:// and socks5h://, the ports these proxies listen on by
// convention.
inline constexpr int kDefaultHttpProxyPort = 80;
inline constexpr int kDefaultHttpsProxyPort = 443;
inline constexpr int kDefaultSocksProxyPort = 1080;

// One proxy text: "direct", or "scheme://[user[:password]@]host[:port][/]" with
// the scheme http, https, socks5 or socks5h (any letter case), user and
// password percent-encoded where they hold ":", "@" or "%", the host a name,
// an IPv4 address or an IPv6 address in brackets. Spaces around the text are
// ignored. Nothing when the text is not one; *error (when given) then says why
// in one line that quotes the text with its password replaced by "***".
std::optional<ProxyEndpoint> ParseProxyEndpoint(std::string_view text, std::string* error);

// The proxy text with the password of its credentials replaced by "***", for a
// message about a text that may not parse.
std::string ProxyTextWithoutPassword(std::string_view text);

// The first line of a proxy list that is no proxy: its number (from 1), its
// text and why (ParseProxyEndpoint's reason, which quotes it without its
// password).
struct ProxyListProblem {
  int line = 0;
  std::string text{};
  std::string why{};
};

// A list of proxies: one proxy text per line (LF or CRLF), blank lines and
// lines starting with "#" skipped. Nothing when a line is not a proxy;
// *problem (when given) then names the first such line.
std::optional<std::vector<ProxyEndpoint>> ParseProxyList(std::string_view text,
                                                         ProxyListProblem* problem);

// A --proxies file: a proxy list as ParseProxyList reads it. Nothing when the
// file cannot be read or a line is not a proxy; *error then says why
// ("line 3: ..." for the first bad line).
std::optional<std::vector<ProxyEndpoint>> ReadProxyFile(const std::filesystem::path& path,
                                                        std::string* error);

}  // namespace varnelo
