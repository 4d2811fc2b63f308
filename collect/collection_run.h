#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "collect/city_plan.h"
#include "collect/lanes/lane_health.h"
#include "collect/map_service.h"
#include "collect/run_observer.h"
#include "web/connection_settings.h"

namespace varnelo {

class CollectionJournal;
class JobBoard;
class PlaceSearch;
class RunWindow;

// How a run ended.
enum class RunEnd {
  kFinished,  // every city line done; the ending shown (采集完成, or how many pages failed)
  kDeclined,  // the user answered No to the Amap rate-limit question
  kStopped,   // the stop token was raised
  kFailed,    // the journal could not keep a page; the run cannot go on safely
};

// The end's name as a journal keeps it: "finished", "declined", "stopped", "failed".
const char* RunEndName(RunEnd end);

// How a run asks: the retries after a failed request and the pause between two
// requests. The defaults are the product's.
struct RunSettings {
  int retries = 2;                                  // more requests for a failed page
  std::chrono::milliseconds pause{0};               // least time between two requests
  std::chrono::milliseconds firstRetryDelay{1000};  // doubled for each further retry
  std::chrono::milliseconds maxRetryDelay{30000};   // before the jitter
  double retryJitter = 0.2;                         // up to this share added at random
};

// A page that stayed failed after its retries, or met the rate limit. Texts are
// UTF-8 (reason is ASCII).
struct FailedPage {
  std::string cityLine{};
  std::string keyword{};
  int page = 0;
  std::string reason{};
  bool rateLimited = false;  // met the rate limit rather than failed
  std::string lane{};        // the proxy it failed through, as shown; empty without proxies
};

// What one lane did in a run. The proxy is shown without its password.
struct LaneReport {
  std::string proxy{};
  int64_t pages = 0;     // pages answered through it
  int64_t failures = 0;  // its proxy's failures, blocks seen through it and pages failed on it
  int rests = 0;
  LaneState state = LaneState::kWorking;
  std::string droppedBecause{};
};

struct RunSummary {
  RunEnd end = RunEnd::kFinished;
  RunTally tally{};
  std::vector<FailedPage> failedPages{};  // in the order they happened, rate-limited ones too
  std::string error{};                    // for kFailed: why the journal refused
  // Said once to the user: lines searched together, codes the tables do not know.
  std::vector<std::string> notices{};
  std::vector<BadCityLine> badCityLines{};  // left out, never searched
  std::vector<LaneReport> lanes{};          // one per proxy; empty without proxies
};

// What a run may be given besides its window and the place search.
struct RunHooks {
  RunSettings settings{};
  CollectionJournal* journal = nullptr;  // null: the collection is kept nowhere
  // A collection shared by several workers: the run claims its city line ×
  // keyword jobs from the board instead of going through them all, keeps
  // every row the landline filter lets through, and leaves the duplicate
  // filter and the numbers to whoever reads the collection in search order.
  JobBoard* board = nullptr;
  RunObserver* observer = nullptr;
  // The ways out, one lane each, asking in parallel: each with its own
  // connection, pause, retries and health. Empty: one lane on the search's own
  // connection, which asks the Amap rate-limit question as ever; with lanes a
  // block rests the lane that met it instead, and its page goes to another.
  std::vector<ConnectionSettings> lanes{};
  // Without lanes: how the one connection leaves and checks certificates;
  // empty: as the place search was made.
  std::optional<ConnectionSettings> connection{};
  LaneHealthRules laneHealth{};
  // When every lane rests longer than this, the pages still open are failed
  // and the run ends, to be resumed later.
  std::chrono::milliseconds maxWait{std::chrono::minutes(30)};
};

// One collection run over the window's city lines and keywords, up to 100 pages
// each. Runs on the calling thread (the desktop program calls it on a worker) and
// returns when the run has ended. Once stop is raised no further window access
// has any effect and the run returns promptly.
//
// A page's rows reach the window only after the page is whole and the journal
// has kept it, so a run stopped or killed part way through a page never leaves
// half of it anywhere; a journal that already holds pages makes the run go on
// from where it ended.
RunSummary Collect(MapService service, RunWindow& window, const PlaceSearch& search,
                   const RunHooks& hooks, std::stop_token stop = {});

// The run with the product's settings and no journal.
RunEnd CollectBaidu(RunWindow& window, const PlaceSearch& search, std::stop_token stop = {},
                    RunObserver* observer = nullptr);
RunEnd CollectAmap(RunWindow& window, const PlaceSearch& search, std::stop_token stop = {},
                   RunObserver* observer = nullptr);

}  // namespace varnelo
