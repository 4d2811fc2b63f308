#include "app/run_bridge/platform_runs.h"

#include "collect/collection_run.h"
#include "collect/place_search.h"

namespace varnelo {
namespace {

// The window says whether certificates are checked and how a run leaves; which
// CAs are trusted is the place search's (the system's, or the one it was made
// with), for every lane alike.
void TrustAsTheSearch(ConnectionSettings& connection, const ConnectionSettings& search) {
  if (connection.platformTls.caFile.empty()) {
    connection.platformTls.caFile = search.platformTls.caFile;
  }
  if (connection.proxyTls.caFile.empty()) connection.proxyTls.caFile = search.proxyTls.caFile;
}

}  // namespace

CollectFunction PlaceSearchRuns(const PlaceSearch& search) {
  return [&search](MapService service, RunWindow& window, const RunHooks& hooks,
                   std::stop_token stop) {
    RunHooks trusting = hooks;
    for (ConnectionSettings& lane : trusting.lanes) TrustAsTheSearch(lane, search.connection());
    if (trusting.connection) TrustAsTheSearch(*trusting.connection, search.connection());
    return Collect(service, window, search, trusting, std::move(stop));
  };
}

}  // namespace varnelo
