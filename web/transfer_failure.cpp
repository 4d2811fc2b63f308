#include "web/transfer_failure.h"

namespace varnelo {
namespace {

ClassifiedFailure Proxy(std::string reason) { return {WebFailure::kProxy, std::move(reason)}; }

// A SOCKS proxy's refusal, in words. Credentials refused, or none offered to a
// proxy that wants them, are the proxy's credentials fault.
ClassifiedFailure SocksFailure(long proxyError) {
  switch (static_cast<CURLproxycode>(proxyError)) {
    case CURLPX_USER_REJECTED:
      return {WebFailure::kProxyCredentials, "proxy credentials refused"};
    case CURLPX_NO_AUTH:
      return {WebFailure::kProxyCredentials, "proxy wants credentials it was not given"};
    case CURLPX_REPLY_CONNECTION_REFUSED:
      return Proxy("SOCKS proxy: the platform refused the connection");
    case CURLPX_REPLY_HOST_UNREACHABLE:
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
      return Proxy("SOCKS proxy: the platform is unreachable");
    case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
      return Proxy("SOCKS proxy: general failure");
    case CURLPX_REPLY_NOT_ALLOWED:
      return Proxy("SOCKS proxy: connection not allowed");
    case CURLPX_RESOLVE_HOST:
      return Proxy("SOCKS proxy: the platform's name not resolved");
    case CURLPX_CLOSED:
    case CURLPX_RECV_AUTH:
    case CURLPX_RECV_CONNECT:
    case CURLPX_RECV_REQACK:
      return Proxy("proxy closed the connection");
    default:
      return Proxy("SOCKS proxy error " + std::to_string(proxyError));
  }
}

bool IsCertificateProblem(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

std::string CertificateReason(const TransferFacts& facts) {
  if (facts.code == CURLE_SSL_CACERT_BADFILE) {
    return "CA file unusable" + (facts.detail.empty() ? std::string() : ": " + facts.detail);
  }
  return "certificate not trusted" + (facts.detail.empty() ? std::string() : ": " + facts.detail);
}

}  // namespace

ClassifiedFailure ClassifyFailure(const TransferFacts& facts) {
  if (facts.tooLarge) return {WebFailure::kTooLarge, "the response body is above 64 MiB"};
  if (facts.aborted) return {WebFailure::kAborted, "aborted"};
  const bool throughProxy = facts.proxy != ProxyScheme::kDirect;
  const bool httpProxy = facts.proxy == ProxyScheme::kHttp || facts.proxy == ProxyScheme::kHttps;

  if (throughProxy) {
    // The CONNECT answer says most: anything but 2xx means no tunnel. 407 is
    // the proxy's word for credentials; some proxies (tinyproxy) answer a
    // CONNECT with 401 instead, which can only be the proxy's too, since the
    // platform has not been reached.
    if (httpProxy && (facts.connectCode == 407 || facts.connectCode == 401)) {
      return {WebFailure::kProxyCredentials, "proxy credentials refused (CONNECT answered " +
                                                 std::to_string(facts.connectCode) + ")"};
    }
    if (httpProxy && facts.connectCode != 0 && facts.connectCode / 100 != 2) {
      return Proxy("proxy CONNECT answered " + std::to_string(facts.connectCode));
    }
    if (facts.code == CURLE_PROXY) return SocksFailure(facts.proxyError);
    if (facts.code == CURLE_COULDNT_RESOLVE_PROXY) return Proxy("proxy name not resolved");
    // With a proxy libcurl only ever connects to the proxy.
    if (facts.code == CURLE_COULDNT_CONNECT) return Proxy("proxy refused the connection");
    const bool silent = facts.idleTimeout || facts.code == CURLE_OPERATION_TIMEDOUT;
    if (!facts.platformAnswered && silent) {
      return Proxy("timed out through the proxy before the platform answered");
    }
    // No answer to CONNECT: all that went wrong was between us and the proxy
    // (a certificate there can only be the https:// proxy's own).
    if (httpProxy && facts.connectCode == 0 && facts.code != CURLE_OK) {
      if (IsCertificateProblem(facts.code)) return Proxy("proxy " + CertificateReason(facts));
      return Proxy("proxy failed: " + std::string(curl_easy_strerror(facts.code)));
    }
  }

  if (IsCertificateProblem(facts.code)) return {WebFailure::kCertificate, CertificateReason(facts)};
  if (facts.idleTimeout) return {WebFailure::kTimeout, "timed out"};
  if (facts.code == CURLE_OPERATION_TIMEDOUT) {
    return {WebFailure::kTimeout, curl_easy_strerror(facts.code)};
  }
  if (facts.loopFailed) return {WebFailure::kNetwork, "the transfer failed"};
  if (facts.code == CURLE_OK) return {WebFailure::kNetwork, "the transfer ended without a result"};
  return {WebFailure::kNetwork, curl_easy_strerror(facts.code)};
}

}  // namespace varnelo
