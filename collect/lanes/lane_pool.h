#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "collect/collection_run.h"
#include "collect/place_search.h"

namespace varnelo {

struct RunPlatform;

// One city line × keyword as the lanes fetch it: its pages from firstPage on,
// in order, on one lane at a time.
struct LaneJob {
  int64_t id = 0;  // rising in search order; a free lane takes the lowest open one
  std::string keyword{};
  std::string city{};  // the platform's city parameter
  int firstPage = 1;
};

// A page as a lane fetched it, for the run to judge in search order.
struct FetchedPage {
  int page = 0;
  SearchAnswer answer{};
  int attempts = 0;
  bool failed = false;  // no usable answer after the page's retries
  std::string reason{};
  size_t lane = 0;
};

// Lanes that fetch the pages of submitted jobs in parallel, one thread and one
// connection per lane, while the run takes the pages in search order. A lane
// paces its own requests, retries its own failures and keeps its own health: a
// proxy's failure or a block seen through the lane puts the page back for
// another lane and may rest or drop the lane, and is never the page's failure.
// A job ends on the lane at the page that ends the keyword, a failed page, or
// the last page, by the same rules the run reads the pages with.
class LanePool {
 public:
  struct Settings {
    RunSettings run{};
    LaneHealthRules health{};
    std::chrono::milliseconds maxWait{std::chrono::minutes(30)};
  };

  LanePool(const RunPlatform& platform, const PlaceSearch& search,
           const std::vector<ConnectionSettings>& lanes, const Settings& settings,
           const std::stop_token& stop);
  // Stops the lanes (a request in flight is abandoned) and waits for them.
  ~LanePool();
  LanePool(const LanePool&) = delete;
  LanePool& operator=(const LanePool&) = delete;

  void Submit(LaneJob job);
  // The job's page, once a lane has it. Nothing when the run was stopped or
  // every lane rests longer than the longest wait (or was dropped): the page
  // stays open. onWait is called every `every` while the page is awaited, so
  // the run can say how the lanes stand while none delivers.
  std::optional<FetchedPage> Take(int64_t job, int page, std::chrono::milliseconds every,
                                  const std::function<void()>& onWait);

  // Forgets a job: its pages fetched are let go and a lane on it stops after
  // the page in flight (a shared collection's job that went to another worker).
  void Drop(int64_t job);

  std::string LaneName(size_t lane) const;
  // Pages fetched and not yet taken.
  int64_t PagesAhead() const;
  std::vector<LaneReport> Reports() const;

 private:
  struct Lane;
  struct OpenJob {
    LaneJob job;
    int nextPage = 1;                 // the first page no lane has delivered
    bool onLane = false;              // a lane is fetching it
    bool fetched = false;             // a lane delivered its last page
    bool dropped = false;             // let go while on a lane: the lane erases it
    std::deque<FetchedPage> pages{};  // delivered, not yet taken
  };
  enum class PageFate { kDelivered, kLastDelivered, kPutBack, kStopped };

  void Work(Lane& lane);
  // Fetches one page on the lane: pace, request, retries. Runs without the lock.
  PageFate Fetch(Lane& lane, const LaneJob& job, int page, FetchedPage& fetched);
  bool SleepFor(std::chrono::milliseconds delay);
  // Under the lock: whether no lane will be free within the longest wait.
  bool NoLaneWithinWait(std::chrono::steady_clock::time_point now) const;

  const RunPlatform& platform_;
  const PlaceSearch& search_;
  const Settings settings_;
  std::stop_source shutdown_;
  std::stop_callback<std::function<void()>> runStopped_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<int64_t, OpenJob> jobs_;
  bool exhausted_ = false;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<std::jthread> threads_;
};

}  // namespace varnelo
