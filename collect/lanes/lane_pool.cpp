#include "collect/lanes/lane_pool.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "collect/retry_policy.h"
#include "collect/run_platform.h"
#include "json/json_document.h"
#include "web/http_client.h"

namespace varnelo {

using Clock = std::chrono::steady_clock;

// What a page's fetch says about its lane.
enum class LaneEvent { kNone, kAnswered, kPageFailed, kProxyFailed, kCredentialsRefused, kBlocked };

struct LanePool::Lane {
  Lane(size_t laneIndex, ConnectionSettings settings, const LaneHealthRules& rules,
       const RunSettings& run)
      : index(laneIndex), connection(std::move(settings)), retry(run), health(rules) {}

  const size_t index;
  const ConnectionSettings connection;
  // Used by the lane's own thread only: one connection per lane, so every
  // request of a lane leaves through its proxy on a connection kept alive.
  HttpClient client;
  RetryPolicy retry;
  JsonDocument document;
  std::optional<Clock::time_point> lastRequest;
  LaneEvent event = LaneEvent::kNone;
  // Under the pool's lock.
  LaneHealth health;
  int64_t pages = 0;
  int64_t failures = 0;
};

LanePool::LanePool(const RunPlatform& platform, const PlaceSearch& search,
                   const std::vector<ConnectionSettings>& lanes, const Settings& settings,
                   const std::stop_token& stop)
    : platform_(platform),
      search_(search),
      settings_(settings),
      runStopped_(stop, std::function<void()>([this] { shutdown_.request_stop(); })) {
  for (size_t i = 0; i < lanes.size(); ++i) {
    lanes_.push_back(std::make_unique<Lane>(i, lanes[i], settings_.health, settings_.run));
  }
  for (const std::unique_ptr<Lane>& lane : lanes_) {
    threads_.emplace_back([this, laneRef = lane.get()] { Work(*laneRef); });
  }
}

LanePool::~LanePool() {
  shutdown_.request_stop();
  threads_.clear();  // joins
}

void LanePool::Submit(LaneJob job) {
  {
    const std::scoped_lock lock(mutex_);
    const int64_t id = job.id;
    const int first = job.firstPage;
    jobs_.emplace(id, OpenJob{.job = std::move(job), .nextPage = first});
  }
  changed_.notify_all();
}

std::optional<FetchedPage> LanePool::Take(int64_t job, int page, std::chrono::milliseconds every,
                                          const std::function<void()>& onWait) {
  std::unique_lock lock(mutex_);
  const auto open = jobs_.find(job);
  if (open == jobs_.end()) return std::nullopt;
  const std::stop_token token = shutdown_.get_token();
  const auto ready = [&] { return !open->second.pages.empty() || exhausted_; };
  while (!changed_.wait_for(lock, token, every, ready) && !token.stop_requested()) {
    // Told without the lock: the caller reads the lanes' reports.
    lock.unlock();
    onWait();
    lock.lock();
  }
  std::deque<FetchedPage>& pages = open->second.pages;
  // A page is taken in the order the lanes delivered it, which is the job's
  // page order: a job is on one lane at a time and goes on where it stood.
  if (pages.empty() || pages.front().page != page) return std::nullopt;
  FetchedPage taken = std::move(pages.front());
  pages.pop_front();
  if (open->second.fetched && pages.empty()) jobs_.erase(open);
  return taken;
}

void LanePool::Drop(int64_t job) {
  const std::scoped_lock lock(mutex_);
  const auto open = jobs_.find(job);
  if (open == jobs_.end()) return;
  if (open->second.onLane) {
    open->second.dropped = true;
    open->second.pages.clear();
  } else {
    jobs_.erase(open);
  }
}

std::string LanePool::LaneName(size_t lane) const {
  return lane < lanes_.size() ? lanes_[lane]->connection.proxy.Shown() : std::string();
}

int64_t LanePool::PagesAhead() const {
  const std::scoped_lock lock(mutex_);
  int64_t ahead = 0;
  for (const auto& [id, open] : jobs_) ahead += static_cast<int64_t>(open.pages.size());
  return ahead;
}

std::vector<LaneReport> LanePool::Reports() const {
  const std::scoped_lock lock(mutex_);
  const auto now = Clock::now();
  std::vector<LaneReport> reports;
  for (const std::unique_ptr<Lane>& lane : lanes_) {
    reports.push_back(LaneReport{.proxy = lane->connection.proxy.Shown(),
                                 .pages = lane->pages,
                                 .failures = lane->failures,
                                 .rests = lane->health.rests(),
                                 .state = lane->health.state(now),
                                 .droppedBecause = lane->health.droppedBecause()});
  }
  return reports;
}

void LanePool::Work(Lane& lane) {
  const std::stop_token token = shutdown_.get_token();
  std::unique_lock lock(mutex_);
  const auto freeJob = [this]() -> OpenJob* {
    for (auto& [id, open] : jobs_) {
      if (!open.onLane && !open.fetched) return &open;
    }
    return nullptr;
  };
  while (!token.stop_requested()) {
    const LaneState state = lane.health.state(Clock::now());
    if (state == LaneState::kDropped) return;
    if (state == LaneState::kResting) {
      changed_.wait_until(lock, token, lane.health.restUntil(), [] { return false; });
      continue;
    }
    OpenJob* open = freeJob();
    if (open == nullptr) {
      changed_.wait(lock, token, [&] { return freeJob() != nullptr; });
      continue;
    }
    open->onLane = true;
    const LaneJob job = open->job;
    for (int page = open->nextPage;; ++page) {
      lock.unlock();
      FetchedPage fetched;
      lane.event = LaneEvent::kNone;
      const PageFate fate = Fetch(lane, job, page, fetched);
      lock.lock();
      // The job stays in the map while it is on a lane, so open still holds.
      switch (lane.event) {
        case LaneEvent::kNone:
          break;
        case LaneEvent::kAnswered:
          lane.health.Answered();
          ++lane.pages;
          break;
        case LaneEvent::kPageFailed:
          lane.health.Answered();
          ++lane.pages;
          ++lane.failures;
          break;
        case LaneEvent::kProxyFailed:
          lane.health.ProxyFailed(Clock::now());
          ++lane.failures;
          break;
        case LaneEvent::kCredentialsRefused:
          lane.health.CredentialsRefused();
          ++lane.failures;
          break;
        case LaneEvent::kBlocked:
          lane.health.Blocked(Clock::now());
          ++lane.failures;
          break;
      }
      if (fate == PageFate::kStopped) {
        open->onLane = false;
        return;
      }
      if (open->dropped) {
        jobs_.erase(job.id);
        break;
      }
      if (fate == PageFate::kPutBack) {
        // The page goes on from here on another lane (or this one, if it
        // only failed once); the run ends when no lane will be free in time.
        open->onLane = false;
        if (NoLaneWithinWait(Clock::now())) exhausted_ = true;
        changed_.notify_all();
        break;
      }
      open->pages.push_back(std::move(fetched));
      open->nextPage = page + 1;
      const bool last = fate == PageFate::kLastDelivered || page >= kPagesPerKeyword;
      if (last) {
        open->fetched = true;
        open->onLane = false;
      }
      changed_.notify_all();
      if (last) break;
    }
  }
}

LanePool::PageFate LanePool::Fetch(Lane& lane, const LaneJob& job, int page, FetchedPage& fetched) {
  const std::stop_token token = shutdown_.get_token();
  fetched.page = page;
  fetched.lane = lane.index;
  const SearchContext context{
      .requestObject = &lane.client, .abort = token, .connection = &lane.connection};
  for (;;) {
    // The pause holds per lane: each lane is its own address to the platform.
    if (settings_.run.pause.count() > 0 && lane.lastRequest) {
      const auto wait = *lane.lastRequest + settings_.run.pause - Clock::now();
      if (wait > Clock::duration::zero() &&
          !SleepFor(std::chrono::ceil<std::chrono::milliseconds>(wait))) {
        return PageFate::kStopped;
      }
    }
    fetched.answer = platform_.search(search_, job.keyword, job.city, page, context);
    lane.lastRequest = Clock::now();
    ++fetched.attempts;
    if (token.stop_requested()) return PageFate::kStopped;
    const SearchAnswer& answer = fetched.answer;
    if (answer.failure == WebFailure::kProxyCredentials) {
      lane.event = LaneEvent::kCredentialsRefused;
      return PageFate::kPutBack;
    }
    if (answer.failure == WebFailure::kProxy) {
      lane.event = LaneEvent::kProxyFailed;
      return PageFate::kPutBack;
    }
    // A block is an answer about the lane's address, not about the page.
    if (answer.status == 429 || answer.status == 403 ||
        (platform_.checksRateLimit && answer.text.find(kAmapRateLimitText) != std::string::npos)) {
      lane.event = LaneEvent::kBlocked;
      return PageFate::kPutBack;
    }
    if (!RetryPolicy::IsTransient(answer.status)) break;
    if (fetched.attempts > settings_.run.retries) {
      fetched.failed = true;
      fetched.reason = answer.status != 0     ? "HTTP " + std::to_string(answer.status)
                       : answer.error.empty() ? std::string("no answer")
                                              : answer.error;
      lane.event = LaneEvent::kPageFailed;
      return PageFate::kLastDelivered;
    }
    if (!SleepFor(lane.retry.Delay(fetched.attempts))) return PageFate::kStopped;
  }
  lane.event = LaneEvent::kAnswered;
  // Read by the rule the run reads it with, so the lane ends the job at the
  // page the run ends the keyword at.
  if (!lane.document.ParseUtf8(fetched.answer.text)) return PageFate::kLastDelivered;
  return PageEndsKeyword(platform_, lane.document.Count(platform_.listPath))
             ? PageFate::kLastDelivered
             : PageFate::kDelivered;
}

bool LanePool::SleepFor(std::chrono::milliseconds delay) {
  std::mutex sleeping;
  std::unique_lock lock(sleeping);
  std::condition_variable_any wake;
  const std::stop_token token = shutdown_.get_token();
  wake.wait_for(lock, token, delay, [] { return false; });
  return !token.stop_requested();
}

bool LanePool::NoLaneWithinWait(Clock::time_point now) const {
  return std::ranges::all_of(lanes_, [&](const std::unique_ptr<Lane>& lane) {
    switch (lane->health.state(now)) {
      case LaneState::kWorking:
        return false;
      case LaneState::kResting:
        return lane->health.restUntil() - now > settings_.maxWait;
      case LaneState::kDropped:
        return true;
    }
    return true;
  });
}

}  // namespace varnelo
