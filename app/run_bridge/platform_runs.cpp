#include "app/run_bridge/platform_runs.h"

#include "collect/collection_run.h"
#include "collect/place_search.h"

namespace varnelo {

CollectFunction PlaceSearchRuns(const PlaceSearch& search) {
  return [&search](MapService service, RunWindow& window, const RunHooks& hooks,
                   std::stop_token stop) {
    return Collect(service, window, search, hooks, std::move(stop));
  };
}

}  // namespace varnelo
