#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "web/connection_settings.h"
#include "web/web_request.h"

namespace varnelo {

class GzipCodec;
class HttpClient;

// Whether a keyword and a city arrive as code page 936 or as UTF-8.
enum class TextForm { kCodePage936, kUtf8 };

// The hosts of the three place-search endpoints. The product always uses the
// defaults; tests and the command line point a search at other hosts (a host may
// carry a port, "127.0.0.1:8443").
struct PlaceSearchHosts {
  static constexpr std::string_view kAmap = "www.amap.com";
  static constexpr std::string_view kBaidu = "map.baidu.com";
  static constexpr std::string_view kTencent = "apis.map.qq.com";

  std::string amap{kAmap};
  std::string baidu{kBaidu};
  std::string tencent{kTencent};
};

// What a caller may hand down to the one web request of a search: the run's
// reusable client (so consecutive pages share a connection), its stop token
// (so Stop abandons the request in flight) and the connection of its lane (the
// proxy and the certificate checks).
struct SearchContext {
  HttpClient* requestObject = nullptr;
  std::stop_token abort;
  // Null: the search's own connection (direct, the platform's certificate
  // checked against the system's store unless the search was made otherwise).
  const ConnectionSettings* connection = nullptr;
};

// One answer with what a caller needs to judge it: the text (UTF-8, every
// character as the platform sent it, empty when the request failed), the HTTP
// status (0 when nothing came back) and, for a failed request, why and whose
// fault it was (the platform's, the proxy's, the certificate's).
struct SearchAnswer {
  std::string text;
  int status = 0;
  std::string error;
  WebFailure failure = WebFailure::kNone;
};

// Turns a keyword, a platform city parameter and a page number into the
// platform's place-search URL, fetches it and returns the answer text (code page
// 936; empty when the request failed). Keeps no state between calls, so one
// instance serves every run.
class PlaceSearch {
 public:
  // connection: how a search reaches the platform when its context names no
  // connection of its own (the tests and --cacert give a CA file here).
  explicit PlaceSearch(PlaceSearchHosts hosts = {}, const GzipCodec* gzipCodec = nullptr,
                       ConnectionSettings connection = {});

  // The URLs, built exactly as the endpoints expect them.
  std::string AmapUrl(std::string_view keyword, std::string_view city, int page) const;
  std::string BaiduUrl(std::string_view keyword, std::string_view city, int page) const;
  std::string TencentUrl(std::string_view keyword, std::string_view region, int page,
                         std::string_view key) const;

  // city: the Amap administrative code ("440100"); the first page is 1.
  std::string SearchAmap(std::string_view keyword, std::string_view city, int page,
                         const SearchContext& context = {}) const;
  // city: the Baidu city code ("257"); the first page is 0.
  std::string SearchBaidu(std::string_view keyword, std::string_view city, int page,
                          const SearchContext& context = {}) const;
  // The same requests as the run makes them, with the status and the reason
  // of a failure: keyword and city in UTF-8 (the request's bytes are those of
  // the 936 forms above for every text code page 936 can hold), the answer
  // UTF-8.
  SearchAnswer FetchAmap(std::string_view keyword, std::string_view city, int page,
                         const SearchContext& context = {}) const;
  SearchAnswer FetchBaidu(std::string_view keyword, std::string_view city, int page,
                          const SearchContext& context = {}) const;
  // Built but not called by the product.
  std::string SearchTencent(std::string_view keyword, std::string_view region, int page,
                            std::string_view key, const SearchContext& context = {}) const;

  const PlaceSearchHosts& hosts() const { return hosts_; }
  const ConnectionSettings& connection() const { return connection_; }

 private:
  std::string AmapUrl(std::string_view keyword, std::string_view city, int page,
                      TextForm form) const;
  std::string BaiduUrl(std::string_view keyword, std::string_view city, int page,
                       TextForm form) const;

  PlaceSearchHosts hosts_;
  const GzipCodec* gzipCodec_;
  ConnectionSettings connection_;
};

}  // namespace varnelo
