#pragma once

#include <curl/curl.h>

#include <string>

#include "web/web_request.h"

namespace varnelo {

// What is known about an exchange that did not complete, gathered from the
// transfer and from libcurl once it ended.
struct TransferFacts {
  CURLcode code = CURLE_OK;  // libcurl's result; CURLE_OK when our own loop ended it
  bool aborted = false;      // the stop token ended it
  bool idleTimeout = false;  // nothing moved for longer than the timeout
  bool tooLarge = false;     // the body passed the bound
  bool loopFailed = false;   // the multi interface itself failed
  ProxyScheme proxy = ProxyScheme::kDirect;  // kHttp too for a proxy given as "host:port"
  long connectCode = 0;                      // the proxy's answer to CONNECT, 0 when none came
  long proxyError = 0;                       // CURLINFO_PROXY_ERROR (a CURLproxycode)
  bool platformAnswered = false;             // a byte of the platform's answer arrived
  std::string detail;                        // libcurl's error buffer, for certificate problems
};

struct ClassifiedFailure {
  WebFailure failure = WebFailure::kNone;
  std::string reason;
};

// Whose fault it was and a short English reason. A direct request keeps
// libcurl's own texts (the run translates them for the user); a proxy's
// faults get reasons that name the proxy.
ClassifiedFailure ClassifyFailure(const TransferFacts& facts);

}  // namespace varnelo
