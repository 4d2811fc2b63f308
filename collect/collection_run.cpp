#include "collect/collection_run.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "collect/city_plan.h"
#include "collect/lanes/lane_pool.h"
#include "collect/mobile_numbers.h"
#include "collect/place_search.h"
#include "collect/retry_policy.h"
#include "collect/run_ending.h"
#include "collect/run_platform.h"
#include "collect/run_window.h"
#include "json/json_document.h"
#include "store/collection_journal.h"
#include "store/job_board.h"
#include "text/utf8_text.h"
#include "web/http_client.h"

namespace varnelo {
namespace {

constexpr std::string_view kCountSuffix = "条信息";
// The full-width comma between x and y.
constexpr std::string_view kFullWidthComma = "，";

using Clock = std::chrono::steady_clock;

// A page's answer once its retries are spent.
struct AskedPage {
  SearchAnswer answer;
  int attempts = 0;
  bool failed = false;  // no answer or an error status
  std::string reason;
};

// What the window is to hear of one record of a page, in order: a kept row (its
// number is already in it) and then the count text.
struct RecordEffect {
  std::optional<StoredRow> row;
  std::string countText;
};

// A keyword of a city line as the run plans it, before its pages are read.
struct PlannedJob {
  int64_t id = 0;
  KeywordKey key{};
  std::string city{};  // the platform's city parameter
  size_t keywordIndex = 0;
  size_t keywordCount = 0;
  KeywordResume resume{};
};

// How often the lanes are reported while the run waits for a page.
constexpr std::chrono::milliseconds kLaneReportEvery{1000};

// Said once when every open job of a shared collection is another worker's.
constexpr std::string_view kWaitingForOthers =
    "every open job is another worker's: waiting for them to end or for their leases to run out";

// Why a page stayed unasked when the run ended for want of a lane.
constexpr std::string_view kNoLaneReason = "no lane free within the longest wait";

std::string StatusReason(int status) { return "HTTP " + std::to_string(status); }

class CollectionRun {
 public:
  CollectionRun(MapService service, RunWindow& window, const PlaceSearch& search,
                const RunHooks& hooks, std::stop_token stop)
      : service_(service),
        platform_(service == MapService::kBaidu ? BaiduRunPlatform() : AmapRunPlatform()),
        hasJournal_(hooks.journal != nullptr),
        window_(window),
        search_(search),
        settings_(hooks.settings),
        journal_(hooks.journal ? *hooks.journal : noJournal_),
        board_(hooks.board),
        observer_(hooks.observer ? *hooks.observer : silentObserver_),
        stop_(std::move(stop)),
        retry_(settings_),
        connection_(hooks.connection),
        context_{&client_, stop_, connection_ ? &*connection_ : nullptr},
        lanes_(hooks.lanes) {
    if (!lanes_.empty()) {
      pool_ = std::make_unique<LanePool>(
          platform_, search_, lanes_,
          LanePool::Settings{
              .run = settings_, .health = hooks.laneHealth, .maxWait = hooks.maxWait},
          stop_);
    }
  }

  RunSummary Run() {
    summary_.end = Collect();
    // A journal that failed because the run was stopped (a shared
    // collection's server away when the user pressed Stop) ends a stopped run.
    if (summary_.end == RunEnd::kFailed && stop_.stop_requested()) summary_.end = RunEnd::kStopped;
    if (pool_) {
      summary_.lanes = pool_->Reports();
      pool_.reset();  // the lanes stop here, not when the run is gone
    }
    // A stopped or failed run's jobs go back to the team at once.
    if (board_ != nullptr) {
      if (const StoreStatus back = board_->HandBack(); !back.ok()) Notify(back.message());
    }
    summary_.tally = tally_;
    return std::move(summary_);
  }

 private:
  RunEnd Collect() {
    runCounter_ = journal_.RowCount() + 1;
    cityLines_ = SplitUtf8Lines(window_.CityText());
    // Every line is judged before anything is asked; a line that cannot be
    // searched as what it says is left out, never searched as another place.
    plan_ = PlanCities(service_, cityLines_);
    for (const std::string& notice : plan_.notices) {
      summary_.notices.push_back(notice);
      observer_.Notice(notice);
    }
    summary_.badCityLines = plan_.bad;
    // Lanes fetch a few jobs ahead of the one being read, so none waits for
    // work; one lane plans each job only when the one before is done, so
    // keywords edited during a run count from the next city on.
    // A shared collection's jobs are claimed, each with a lease: one for
    // each lane, so a worker holds no more than it works on.
    const size_t lookahead = pool_ ? (board_ ? lanes_.size() : 2 * lanes_.size()) : 1;
    if (board_ != nullptr) keywords_ = SplitUtf8Lines(window_.KeywordText());
    std::optional<size_t> shownCity;
    for (;;) {
      boardBusy_ = false;
      while (!planDone_ && !boardBusy_ && OpenJobsAhead() < lookahead) {
        if (stop_.stop_requested()) return RunEnd::kStopped;
        if (const auto end = board_ ? ClaimNext() : PlanNext()) return *end;
      }
      if (ahead_.empty()) {
        if (planDone_) break;
        // Every open job is another worker's: wait for one to end or for a
        // lease to run out, and say so once, so the wait is not silent.
        if (!toldWaiting_) {
          toldWaiting_ = true;
          Notify(std::string(kWaitingForOthers));
        }
        if (!Sleep(boardRetry_)) return RunEnd::kStopped;
        continue;
      }
      if (stop_.stop_requested()) return RunEnd::kStopped;
      const PlannedJob job = std::move(ahead_.front());
      ahead_.pop_front();
      if (shownCity != job.key.cityIndex) {
        shownCity = job.key.cityIndex;
        observer_.CityStarted(job.key.cityIndex, cityLines_.size(), job.key.cityLine);
      }
      observer_.KeywordStarted(job.keywordIndex, job.keywordCount);
      if (const auto end = SearchKeyword(job)) return *end;
      if (lanesExhausted_) {
        if (const auto end = FailOpenJobs()) return *end;
        break;
      }
      if (board_ != nullptr) {
        if (const auto end = EndClaimedJob(job)) return *end;
      }
    }
    if (stop_.stop_requested()) return RunEnd::kStopped;
    window_.ShowFinished(EndingText(tally_, summary_.failedPages, hasJournal_));
    return RunEnd::kFinished;
  }

  size_t OpenJobsAhead() const {
    return static_cast<size_t>(
        std::ranges::count_if(ahead_, [](const PlannedJob& job) { return !job.resume.complete; }));
  }

  // Claims the next job of a shared collection, or learns that none is free
  // now (boardBusy_) or none is open (planDone_); a value when the run has to
  // end.
  std::optional<RunEnd> ClaimNext() {
    StoreResult<JobClaim> claim = board_->ClaimNext();
    if (!Kept(claim.status())) return RunEnd::kFailed;
    switch (claim.value().state) {
      case JobClaim::State::kAllEnded:
        planDone_ = true;
        return std::nullopt;
      case JobClaim::State::kNoneFree:
        boardBusy_ = true;
        boardRetry_ = claim.value().retryIn;
        return std::nullopt;
      case JobClaim::State::kClaimed:
        break;
    }
    const ClaimedJob& claimed = claim.value().job;
    const size_t city = claimed.key.cityIndex;
    if (city >= cityLines_.size() || !plan_.cities[city]) {
      // A line that cannot be searched is left out, as in a run of one's own.
      if (!Kept(board_->EndJob(claimed.key, true))) return RunEnd::kFailed;
      return std::nullopt;
    }
    PlannedJob job{.id = nextJobId_++,
                   .key = claimed.key,
                   .city = *plan_.cities[city],
                   .keywordIndex = claimed.key.keywordIndex,
                   .keywordCount = keywords_.size(),
                   .resume = KeywordResume{.nextPage = claimed.nextPage}};
    Plan(std::move(job));
    return std::nullopt;
  }

  // A job is read after those planned before it; with lanes, a free lane
  // starts fetching its pages now.
  void Plan(PlannedJob job) {
    if (pool_ && !lanesExhausted_ && !job.resume.complete) {
      pool_->Submit(LaneJob{.id = job.id,
                            .keyword = job.key.keyword,
                            .city = job.city,
                            .firstPage = job.resume.nextPage});
    }
    ahead_.push_back(std::move(job));
  }

  // A claimed job whose pages are over for this worker: done, or left with
  // its open page for a later run; one that went to another worker is let go.
  std::optional<RunEnd> EndClaimedJob(const PlannedJob& job) {
    const bool lost = jobLost_;
    const bool open = jobOpenPage_;
    jobLost_ = false;
    jobOpenPage_ = false;
    if (lost) {
      if (pool_) pool_->Drop(job.id);
      return std::nullopt;
    }
    if (!Kept(board_->EndJob(job.key, !open))) return RunEnd::kFailed;
    return std::nullopt;
  }

  // Keeps the page; false when it was not kept, with end set when the run
  // has to end (the journal failed) and left empty when the job's lease went
  // to another worker (the job is let go, the run goes on).
  bool Keep(const PageRecord& record, std::optional<RunEnd>& end) {
    const StoreStatus kept = journal_.RecordPage(record);
    if (kept.problem() == StoreProblem::kLeaseLost) {
      jobLost_ = true;
      Notify(kept.message());
      return false;
    }
    if (!Kept(kept)) {
      end = RunEnd::kFailed;
      return false;
    }
    return true;
  }

  void Notify(const std::string& notice) {
    summary_.notices.push_back(notice);
    observer_.Notice(notice);
  }

  // Plans the next keyword of the search, or finds there is none; a value when
  // the run has to end.
  std::optional<RunEnd> PlanNext() {
    while (!cityOpen_ || nextKeyword_ >= keywords_.size()) {
      if (cityOpen_) ++nextCity_;
      cityOpen_ = false;
      while (nextCity_ < cityLines_.size() && !plan_.cities[nextCity_]) ++nextCity_;
      if (nextCity_ >= cityLines_.size()) {
        planDone_ = true;
        return std::nullopt;
      }
      // Read again for every city, so keywords edited during a run count
      // from a later city on.
      keywords_ = SplitUtf8Lines(window_.KeywordText());
      if (stop_.stop_requested()) return RunEnd::kStopped;
      if (!Kept(journal_.KeywordsRead(keywords_))) return RunEnd::kFailed;
      seen_.clear();
      nextKeyword_ = 0;
      cityOpen_ = true;
    }
    const size_t k = nextKeyword_++;
    PlannedJob job{.id = nextJobId_++,
                   .key = KeywordKey{.cityIndex = nextCity_,
                                     .cityLine = cityLines_[nextCity_],
                                     .keyword = keywords_[k],
                                     .occurrence = seen_[keywords_[k]]++,
                                     .keywordIndex = k},
                   .city = *plan_.cities[nextCity_],
                   .keywordIndex = k,
                   .keywordCount = keywords_.size()};
    // A journal that cannot say where the keyword stands ends the run: asking
    // from the first page again would add the kept pages' rows twice.
    StoreResult<KeywordResume> resumed = journal_.ResumePoint(job.key);
    if (!Kept(resumed.status())) return RunEnd::kFailed;
    job.resume = resumed.value();
    Plan(std::move(job));
    return std::nullopt;
  }

  void ReportLanes() {
    tally_.pagesAhead = pool_->PagesAhead();
    observer_.Lanes(pool_->Reports());
  }

  // No lane will be free in time: every keyword still open is counted as a
  // failed page where it stands, for a later run to go on from.
  std::optional<RunEnd> FailOpenJobs() {
    if (board_ != nullptr) {
      // A shared collection's jobs go back to the team: a worker with lanes
      // free takes them.
      for (const PlannedJob& job : ahead_) Unasked(job.key, job.resume.nextPage);
      ahead_.clear();
      if (!Kept(board_->HandBack())) return RunEnd::kFailed;
      return std::nullopt;
    }
    for (;;) {
      for (const PlannedJob& job : ahead_) {
        if (!job.resume.complete) Unasked(job.key, job.resume.nextPage);
      }
      ahead_.clear();
      if (planDone_) return std::nullopt;
      if (const auto end = PlanNext()) return *end;
    }
  }

  void Unasked(const KeywordKey& key, int page) {
    ++tally_.failedPages;
    summary_.failedPages.push_back(FailedPage{.cityLine = key.cityLine,
                                              .keyword = key.keyword,
                                              .page = page,
                                              .reason = std::string(kNoLaneReason)});
  }

  // Goes through a keyword's pages from where its journal left it; a value when
  // the run has to end.
  std::optional<RunEnd> SearchKeyword(const PlannedJob& job) {
    const KeywordKey& key = job.key;
    if (job.resume.complete) return std::nullopt;
    for (int page = job.resume.nextPage; page <= kPagesPerKeyword; ++page) {
      if (stop_.stop_requested()) return RunEnd::kStopped;
      window_.ShowKeyword(key.keyword);
      observer_.PageStarted(key.keyword, page, tally_);
      AskedPage asked;
      if (pool_) {
        std::optional<FetchedPage> fetched =
            pool_->Take(job.id, page, kLaneReportEvery, [this] { ReportLanes(); });
        if (!fetched) {
          if (stop_.stop_requested()) return RunEnd::kStopped;
          // Kept as a failed page, so the collection stands open to be
          // continued (the window offers 继续采集) from this very page.
          lanesExhausted_ = true;
          pageLane_.clear();
          if (board_ != nullptr) {
            Unasked(key, page);
            return std::nullopt;
          }
          const PageRecord record{.keyword = key,
                                  .page = page,
                                  .end = PageEnd::kFailed,
                                  .attempts = 0,
                                  .reason = std::string(kNoLaneReason)};
          return EndKeyword(record, PageOutcome::kFailed);
        }
        asked = AskedPage{.answer = std::move(fetched->answer),
                          .attempts = fetched->attempts,
                          .failed = fetched->failed,
                          .reason = std::move(fetched->reason)};
        tally_.retries += fetched->attempts - 1;
        pageLane_ = pool_->LaneName(fetched->lane);
        ReportLanes();
      } else {
        asked = Ask(key.keyword, job.city, page);
      }
      if (stop_.stop_requested()) return RunEnd::kStopped;
      ++tally_.pagesAsked;

      PageRecord record{.keyword = key, .page = page, .attempts = asked.attempts};
      if (asked.failed) {
        record.end = PageEnd::kFailed;
        record.reason = std::move(asked.reason);
        return EndKeyword(record, PageOutcome::kFailed);
      }

      const std::string& answer = asked.answer.text;
      bool rateLimited = false;
      if (platform_.checksRateLimit && answer.find(kAmapRateLimitText) != std::string::npos) {
        rateLimited = true;
        record.end = PageEnd::kRateLimited;
        record.reason = "too fast";
        // Kept before the question, so a No, a Stop or a kill while it is open
        // still leaves the page to be asked again when the collection goes on.
        if (auto end = EndKeyword(record, PageOutcome::kRateLimited); end) return end;
        if (jobLost_) return std::nullopt;
        const bool open = window_.AskOpenSliderLink();
        if (stop_.stop_requested()) return RunEnd::kStopped;
        if (!open) return RunEnd::kDeclined;
        window_.OpenLink(SliderLink());
        // From here on the answer is read like any other; its requests are
        // already counted with the page.
        record.attempts = 0;
      }

      if (!document_.ParseUtf8(answer)) {
        if (rateLimited) return std::nullopt;
        record.end = PageEnd::kFailed;
        record.reason = answer.empty() ? "empty answer" : "unreadable answer";
        if (asked.answer.status != 200)
          record.reason += " (" + StatusReason(asked.answer.status) + ")";
        return EndKeyword(record, PageOutcome::kUnreadable);
      }
      const int count = document_.Count(platform_.listPath);
      const bool ends = PageEndsKeyword(platform_, count);
      record.records = count < 0 ? 0 : count;
      if (ends) {
        // The rate-limit answer has no list: the page stays open for a later run.
        if (rateLimited) return std::nullopt;
        record.end = PageEnd::kEndOfKeyword;
        return EndKeyword(record, count == kNoList ? PageOutcome::kNoList : PageOutcome::kRecords);
      }
      // A rate-limited answer that held a list after all is no open page.
      if (rateLimited && !summary_.failedPages.empty()) summary_.failedPages.pop_back();
      if (rateLimited) jobOpenPage_ = false;
      if (auto end = TakePage(record, count)) return end;
      if (jobLost_) return std::nullopt;
    }
    return std::nullopt;
  }

  // Reads the page's records, keeps the page in the journal, and only then shows
  // its rows; a value when the run has to end.
  std::optional<RunEnd> TakePage(PageRecord& record, int count) {
    std::vector<RecordEffect> effects;
    std::unordered_set<std::string> pageTelephones;
    int64_t counter = runCounter_;
    for (int i = 0; i < count; ++i) {
      if (stop_.stop_requested()) return RunEnd::kStopped;
      TakeRecord(i, counter, pageTelephones, effects);
    }
    if (stop_.stop_requested()) return RunEnd::kStopped;
    record.end = PageEnd::kRecords;
    record.reason.clear();
    for (RecordEffect& effect : effects) {
      if (effect.row) record.rows.push_back(*effect.row);
    }
    if (std::optional<RunEnd> end; !Keep(record, end)) return end;
    runCounter_ = counter;
    tally_.rows += static_cast<int64_t>(record.rows.size());
    observer_.PageDone(Report(record, PageOutcome::kRecords), tally_);
    // The page is kept; a Stop from here on only spares the window the rest
    // (a window that was stopped takes nothing more anyway).
    for (RecordEffect& effect : effects) {
      if (stop_.stop_requested()) break;
      if (effect.row) window_.AppendRow(effect.row->cells);
      window_.ShowCount(effect.countText);
    }
    return std::nullopt;
  }

  void TakeRecord(int index, int64_t& counter, std::unordered_set<std::string>& pageTelephones,
                  std::vector<RecordEffect>& effects) {
    const std::string prefix = std::string(platform_.recordPrefix) + std::to_string(index);
    const RecordPaths& fields = platform_.fields;
    const std::string telephone = Field(prefix, fields.telephone);
    if (telephone.empty()) return;  // no telephone: not even the count changes

    RecordEffect effect;
    if (std::optional<std::string> cell = Wanted(telephone, pageTelephones)) {
      ResultRow row;
      row[kColumnNumber] = std::to_string(counter);
      row[kColumnName] = Field(prefix, fields.name);
      row[kColumnTelephone] = std::move(*cell);
      row[kColumnAddress] = Field(prefix, fields.address);
      row[kColumnArea] = Field(prefix, fields.area);
      row[kColumnCoordinates] = Field(prefix, fields.x);
      row[kColumnCoordinates] += kFullWidthComma;
      row[kColumnCoordinates] += Field(prefix, fields.y);
      pageTelephones.insert(row[kColumnTelephone]);
      effect.row = StoredRow{.item = index, .cells = std::move(row)};
      ++counter;
    }
    // Written for every record with a telephone, kept or dropped: the box shows
    // the number the next row will get.
    effect.countText = std::to_string(counter) + std::string(kCountSuffix);
    effects.push_back(std::move(effect));
  }

  // The telephone cell of a record that is kept, or nothing. The check boxes
  // are read for every record, so a change takes effect at once. The landline
  // filter keeps a record with at least one mobile number, and its cell then
  // holds only those; the duplicate filter compares the cell as written, and a
  // telephone seen earlier on the same page counts as in the list already.
  std::optional<std::string> Wanted(const std::string& telephone,
                                    const std::unordered_set<std::string>& pageTelephones) {
    std::string cell = telephone;
    if (window_.LandlineFilter()) {
      cell = MobileNumbers(telephone);
      if (cell.empty()) return std::nullopt;
    }
    if (board_ == nullptr && window_.DuplicateFilter() &&
        (pageTelephones.contains(cell) || window_.HasTelephone(cell))) {
      return std::nullopt;
    }
    return cell;
  }

  // Keeps a page that ends its keyword (no rows), counts it, and tells the
  // observer; a value when the run has to end.
  std::optional<RunEnd> EndKeyword(const PageRecord& record, PageOutcome outcome) {
    if (std::optional<RunEnd> end; !Keep(record, end)) return end;
    if (record.end == PageEnd::kFailed || record.end == PageEnd::kRateLimited) {
      jobOpenPage_ = true;
      if (record.end == PageEnd::kFailed) ++tally_.failedPages;
      summary_.failedPages.push_back(FailedPage{.cityLine = record.keyword.cityLine,
                                                .keyword = record.keyword.keyword,
                                                .page = record.page,
                                                .reason = record.reason,
                                                .rateLimited = record.end == PageEnd::kRateLimited,
                                                .lane = pageLane_});
    }
    observer_.PageDone(Report(record, outcome), tally_);
    return std::nullopt;
  }

  // Asks for a page, again after a transient failure while retries are left.
  AskedPage Ask(const std::string& keyword, const std::string& city, int page) {
    AskedPage asked;
    for (;;) {
      if (!WaitForPace()) return asked;
      asked.answer = platform_.search(search_, keyword, city, page, context_);
      lastRequest_ = Clock::now();
      ++asked.attempts;
      const int status = asked.answer.status;
      if (!RetryPolicy::IsTransient(status)) return asked;
      if (stop_.stop_requested()) return asked;
      asked.failed = true;
      asked.reason =
          status == 0 ? (asked.answer.error.empty() ? std::string("no answer") : asked.answer.error)
                      : StatusReason(status);
      if (asked.attempts > settings_.retries) return asked;
      const std::chrono::milliseconds delay = retry_.Delay(asked.attempts);
      // The pause between requests holds for a retry too, so the wait the
      // user is told of is the longer of the two.
      const std::chrono::milliseconds wait = std::max(delay, settings_.pause);
      ++tally_.retries;
      PageReport report{.keyword = keyword,
                        .page = page,
                        .outcome = PageOutcome::kFailed,
                        .attempts = asked.attempts,
                        .reason = asked.reason};
      observer_.Retrying(report, wait, tally_);
      if (!Sleep(delay)) return asked;
      asked.failed = false;
      asked.reason.clear();
    }
  }

  // Waits until the pause since the last request has passed; false when the
  // run was stopped first.
  bool WaitForPace() {
    if (settings_.pause.count() <= 0 || !lastRequest_) return true;
    const auto due = *lastRequest_ + settings_.pause;
    const auto now = Clock::now();
    return due <= now || Sleep(std::chrono::duration_cast<std::chrono::milliseconds>(due - now));
  }

  // Sleeps unless the run is stopped first; false when it was.
  bool Sleep(std::chrono::milliseconds delay) {
    std::unique_lock lock(sleepMutex_);
    sleepWake_.wait_for(lock, stop_, delay, [] { return false; });
    return !stop_.stop_requested();
  }

  bool Kept(const StoreStatus& status) {
    if (status.ok()) return true;
    summary_.error = status.message();
    return false;
  }

  PageReport Report(const PageRecord& record, PageOutcome outcome) const {
    return PageReport{.keyword = record.keyword.keyword,
                      .page = record.page,
                      .outcome = outcome,
                      .records = record.records,
                      .attempts = record.attempts,
                      .reason = record.reason};
  }

  // One path buffer for every field, so a read allocates only its result.
  std::string Field(const std::string& prefix, std::string_view suffix) {
    fieldPath_.assign(prefix);
    fieldPath_.append(suffix);
    return document_.GetTextUtf8(fieldPath_);
  }

  std::string SliderLink() const {
    return "https://" + search_.hosts().amap +
           "/poidetail?poiid=B000AAFAC5&src=mypage&callnative=0";
  }

  const MapService service_;
  const RunPlatform& platform_;
  const bool hasJournal_;
  RunWindow& window_;
  const PlaceSearch& search_;
  const RunSettings settings_;
  NoJournal noJournal_;
  CollectionJournal& journal_;
  JobBoard* const board_;  // a shared collection's jobs; null otherwise
  RunObserver silentObserver_;
  RunObserver& observer_;
  std::stop_token stop_;
  RetryPolicy retry_;
  // One client for the whole run, so its pages share one connection.
  HttpClient client_;
  const std::optional<ConnectionSettings> connection_;
  SearchContext context_;
  JsonDocument document_;
  std::string fieldPath_;
  int64_t runCounter_ = 1;
  std::optional<Clock::time_point> lastRequest_;
  std::mutex sleepMutex_;
  std::condition_variable_any sleepWake_;
  RunTally tally_;
  RunSummary summary_;
  // The search as planned: the city lines, the keywords of the city being
  // planned, and the jobs planned but not yet read.
  std::vector<std::string> cityLines_;
  CityPlan plan_;
  size_t nextCity_ = 0;
  bool cityOpen_ = false;
  std::vector<std::string> keywords_;
  size_t nextKeyword_ = 0;
  std::map<std::string, int> seen_;
  int64_t nextJobId_ = 0;
  std::deque<PlannedJob> ahead_;
  bool planDone_ = false;
  // With proxies: the lanes that fetch the planned jobs' pages.
  const std::vector<ConnectionSettings> lanes_;
  std::unique_ptr<LanePool> pool_;
  bool lanesExhausted_ = false;
  std::string pageLane_;  // the lane the page being read came through
  // With a shared collection: no job free at the last claim, and when to ask
  // again; the job being read went to another worker, or ended on an open page.
  bool boardBusy_ = false;
  std::chrono::milliseconds boardRetry_{1000};
  bool jobLost_ = false;
  bool jobOpenPage_ = false;
  bool toldWaiting_ = false;
};

}  // namespace

const char* RunEndName(RunEnd end) {
  switch (end) {
    case RunEnd::kFinished:
      return "finished";
    case RunEnd::kDeclined:
      return "declined";
    case RunEnd::kStopped:
      return "stopped";
    case RunEnd::kFailed:
      return "failed";
  }
  return "";
}

RunSummary Collect(MapService service, RunWindow& window, const PlaceSearch& search,
                   const RunHooks& hooks, std::stop_token stop) {
  return CollectionRun(service, window, search, hooks, std::move(stop)).Run();
}

RunEnd CollectBaidu(RunWindow& window, const PlaceSearch& search, std::stop_token stop,
                    RunObserver* observer) {
  return Collect(MapService::kBaidu, window, search, RunHooks{.observer = observer},
                 std::move(stop))
      .end;
}

RunEnd CollectAmap(RunWindow& window, const PlaceSearch& search, std::stop_token stop,
                   RunObserver* observer) {
  return Collect(MapService::kAmap, window, search, RunHooks{.observer = observer}, std::move(stop))
      .end;
}

}  // namespace varnelo
