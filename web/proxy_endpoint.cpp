/*
 * Reads proxy settings from text and writes them back out. ParseProxyEndpoint trims a line,
 * accepts the word direct, looks the scheme up in kSchemes and splits percent-encoded credentials
 * off at the last "@". It then checks the host as a bracketed IPv6 address, an IPv4 address or a
 * plain name, and takes the scheme's default port when none is given. ParseProxyList runs it on
 * each line that is not blank or a "#" comment, and ReadProxyFile runs ParseProxyList on a whole
 * file. Failure messages quote the input through ProxyTextWithoutPassword, and Shown and Address
 * never print the password.
 */
#include "web/proxy_endpoint.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace varnelo {
namespace {

struct SchemeName {
  std::string_view name;
  ProxyScheme scheme;
  int defaultPort;
};

// Each scheme other than kDirect appears once, so SchemeNameOf maps it back to one name; lookup by
// name compares whole names, so the order does not matter.
constexpr SchemeName kSchemes[] = {
    {"http", ProxyScheme::kHttp, kDefaultHttpProxyPort},
    {"https", ProxyScheme::kHttps, kDefaultHttpsProxyPort},
    {"socks5", ProxyScheme::kSocks5, kDefaultSocksProxyPort},
    {"socks5h", ProxyScheme::kSocks5Hostname, kDefaultSocksProxyPort},
};

constexpr std::string_view kDirect = "direct";
constexpr std::string_view kHidden = "***";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trimmed(std::string_view text) {
  // Trimming CR as well lets ParseProxyList read files with CRLF line ends.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view SchemeNameOf(ProxyScheme scheme) {
  for (const SchemeName& known : kSchemes) {
    if (known.scheme == scheme) return known.name;
  }
  return kDirect;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes turned into their bytes; nothing when an escape is cut short
// or not hexadecimal.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // An escape needs two more characters: "a%4" fails, while "%41" gives high 4 and low 1, the
    // byte 4 × 16 + 1 = 65, "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv4(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

bool IsIpv6(const std::string& host) {
  in6_addr address{};
  return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

bool AllDigitsOrDots(std::string_view host) {
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The user name as it would be typed: "%", ":", "@", "/" and control bytes
// escaped, so that the shown form reads back as the same proxy.
std::string UserForUrl(const std::string& user) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : user) {
    const auto byte = static_cast<unsigned char>(c);
    // The user "a@b" is shown as "a%40b", which PercentDecoded reads back as "a@b"; ":" must be
    // escaped because the first ":" of the credentials ends the user.
    if (c == '%' || c == ':' || c == '@' || c == '/' || byte < 0x20 || byte == 0x7F) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string HostForUrl(const std::string& host) {
  // After parsing, only an IPv6 address can hold a ":", so it alone gets brackets: "::1" becomes
  // "[::1]".
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Where the "//user:password@" of a text lies: the offsets of the password
// (after the first ":" of the credentials) up to the last "@" of the
// authority. Nothing when the text carries no password.
// Where the password of a proxy text lies: all between the first ":" of the
// credentials and the text's last "@", the credentials starting after "://"
// or, without it, at the text's start. A text that is no proxy may hold a
// password with "/" in it, or lack its "://", where reading the credentials
// inside the authority only would miss them; too much hidden is better than a
// password shown.
std::optional<std::pair<size_t, size_t>> PasswordSpan(std::string_view text) {
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = text.find("://");
  start = start == std::string_view::npos || start > at ? 0 : start + 3;
  const size_t colon = text.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::nullopt;
  return std::pair{colon + 1, at};
}

struct Failure {
  std::string_view text;
  std::string* error;

  // Returning nullopt lets a parse step write return fail(...); the message is built only when the
  // caller passed an error string.
  std::nullopt_t operator()(std::string_view reason) const {
    if (error != nullptr) {
      *error = "proxy \"" + ProxyTextWithoutPassword(text) + "\": " + std::string(reason);
    }
    return std::nullopt;
  }
};

}  // namespace

std::string ProxyEndpoint::Shown() const {
  // The port is always written, the default included, and the password never is.
  if (scheme == ProxyScheme::kDirect) return std::string(kDirect);
  std::string shown(SchemeNameOf(scheme));
  shown += "://";
  if (!user.empty()) shown += UserForUrl(user) + "@";
  shown += HostForUrl(host) + ":" + std::to_string(port);
  return shown;
}

std::string ProxyEndpoint::Address() const {
  if (scheme == ProxyScheme::kDirect) return {};
  return std::string(SchemeNameOf(scheme)) + "://" + HostForUrl(host) + ":" + std::to_string(port);
}

std::string ProxyTextWithoutPassword(std::string_view text) {
  std::string shown(text);
  if (const auto span = PasswordSpan(text)) {
    shown.replace(span->first, span->second - span->first, kHidden);
  }
  return shown;
}

std::optional<ProxyEndpoint> ParseProxyEndpoint(std::string_view text, std::string* error) {
  // The text is trimmed before Failure captures it, so messages quote the trimmed text.
  text = Trimmed(text);
  const Failure fail{text, error};
  if (text.empty()) return fail("empty");
  // The word direct matches in any case and gives the default endpoint.
  if (SameNoCase(text, kDirect)) return ProxyEndpoint{};

  const size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) {
    return fail("needs a scheme: http://, https://, socks5:// or socks5h://, or the word direct");
  }
  const std::string_view schemeName = text.substr(0, schemeEnd);
  const auto known =
      std::find_if(std::begin(kSchemes), std::end(kSchemes),
                   [&](const SchemeName& s) { return SameNoCase(s.name, schemeName); });
  if (known == std::end(kSchemes)) {
    return fail("unknown scheme \"" + std::string(schemeName) +
                "\" (http, https, socks5 or socks5h)");
  }
  ProxyEndpoint endpoint;
  endpoint.scheme = known->scheme;

  std::string_view authority = text.substr(schemeEnd + 3);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  if (authority.find_first_of("/?#") != std::string_view::npos) {
    return fail("a proxy has no path, query or fragment");
  }

  // The split is at the last "@", so an unescaped "@" in the credentials stays in them. The first
  // ":" then parts user from password, so a ":" in a password needs no escape but one in a user
  // name does.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const size_t colon = credentials.find(':');
    const auto user = PercentDecoded(credentials.substr(0, colon));
    // Without a ":" the password is empty rather than missing.
    const auto password = colon == std::string_view::npos
                              ? std::optional<std::string>(std::string())
                              : PercentDecoded(credentials.substr(colon + 1));
    if (!user || !password) return fail("bad %-escape in the credentials");
    if (user->empty()) return fail("credentials without a user name");
    endpoint.user = *user;
    endpoint.password = *password;
  }

  std::string_view portText;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("an IPv6 address lacks its \"]\"");
    endpoint.host = std::string(authority.substr(1, close - 1));
    if (!IsIpv6(endpoint.host)) return fail("\"" + endpoint.host + "\" is not an IPv6 address");
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return fail("junk after the IPv6 address");
    if (!rest.empty()) portText = rest.substr(1);
    // A bracketed address may stand alone, "[::1]", or take a port, "[::1]:1080"; "[::1]:" is
    // refused.
    if (rest == ":") return fail("an empty port");
  } else {
    const size_t colon = authority.rfind(':');
    // With no ":", substr(0, npos) keeps the whole authority as the host; "h:1:2" splits at the
    // last ":" into host "h:1", which is then refused as a name.
    endpoint.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return fail("an empty port");
    }
    if (endpoint.host.empty()) return fail("no host");
    if (!std::all_of(endpoint.host.begin(), endpoint.host.end(), IsNameCharacter)) {
      return fail("\"" + endpoint.host + "\" is not a host name or address");
    }
    if (AllDigitsOrDots(endpoint.host) && !IsIpv4(endpoint.host)) {
      return fail("\"" + endpoint.host + "\" is not an IPv4 address");
    }
  }

  endpoint.port = known->defaultPort;
  if (!portText.empty()) {
    // At most five digits keeps stoi from overflowing; "0", "65536", "+80" and "8a" all fail the
    // range check below.
    const bool digits =
        portText.size() <= 5 &&
        std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int port = digits ? std::stoi(std::string(portText)) : 0;
    if (port < 1 || port > 65535) {
      return fail("port \"" + std::string(portText) + "\" is not a number from 1 to 65535");
    }
    endpoint.port = port;
  }
  return endpoint;
}

std::optional<std::vector<ProxyEndpoint>> ParseProxyList(std::string_view text,
                                                         ProxyListProblem* problem) {
  std::vector<ProxyEndpoint> proxies;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Every line is counted, blank and comment lines too, so numbers start at 1 and match the
    // lines of the text.
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    std::string why;
    std::optional<ProxyEndpoint> endpoint = ParseProxyEndpoint(line, &why);
    // The first bad line ends the parse, and the list read so far is dropped.
    if (!endpoint) {
      if (problem != nullptr) *problem = {.line = number, .text = std::string(line), .why = why};
      return std::nullopt;
    }
    proxies.push_back(std::move(*endpoint));
  }
  return proxies;
}

std::optional<std::vector<ProxyEndpoint>> ReadProxyFile(const std::filesystem::path& path,
                                                        std::string* error) {
  // Binary mode keeps the bytes as they are; Trimmed later removes any CR.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error != nullptr) {
      *error = "cannot read " + path.string() + ": " +
               std::error_code(errno, std::generic_category()).message();
    }
    return std::nullopt;
  }
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) {
    if (error != nullptr) *error = "cannot read " + path.string();
    return std::nullopt;
  }
  ProxyListProblem problem;
  std::optional<std::vector<ProxyEndpoint>> proxies = ParseProxyList(content.str(), &problem);
  if (!proxies && error != nullptr) {
    *error = "line " + std::to_string(problem.line) + ": " + problem.why;
  }
  return proxies;
}

}  // namespace varnelo
