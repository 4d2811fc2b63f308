#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varnelo {

struct LaneReport;

// How one page request of a run turned out.
enum class PageOutcome {
  kRecords,      // a readable answer with a record list (records: its length, may be 0)
  kNoList,       // a readable answer without a record list: the keyword's pages end
  kFailed,       // no answer, or an error status (after the page's retries)
  kUnreadable,   // an answer that does not read as JSON (an empty one included)
  kRateLimited,  // the Amap "too fast" answer
};

// The counts of a run so far.
struct RunTally {
  int64_t pagesAsked = 0;   // pages asked, each counted once however often it was retried
  int64_t rows = 0;         // rows added
  int64_t retries = 0;      // requests made again after a failure
  int64_t failedPages = 0;  // pages without a usable answer after their retries (no answer,
                            // an error status, an unreadable answer)
  int64_t pagesAhead = 0;   // with proxies: pages the lanes fetched that wait for the pages
                            // before them to be kept
};

// One page as the observer hears of it. Texts are UTF-8.
struct PageReport {
  std::string_view keyword;
  int page = 0;  // from 1 on both platforms, whatever number the URL carries
  PageOutcome outcome = PageOutcome::kRecords;
  int records = 0;
  int attempts = 1;         // requests made for the page so far
  std::string_view reason;  // why it failed; empty otherwise
};

// What a run reports besides what it writes to its window, for callers that
// show progress of their own (the command line, the window's status line).
// Every call comes from the run's thread, in the order the run does things; the
// defaults ignore it.
class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // City line index (from 0) of count is about to be searched.
  virtual void CityStarted(size_t /*index*/, size_t /*count*/, std::string_view /*cityLine*/) {}
  // Keyword index (from 0) of count of the current city is about to be searched.
  virtual void KeywordStarted(size_t /*index*/, size_t /*count*/) {}
  // A page is about to be asked.
  virtual void PageStarted(std::string_view /*keyword*/, int /*page*/, const RunTally& /*tally*/) {}
  // A page's answer has been judged, after its retries.
  virtual void PageDone(const PageReport& /*report*/, const RunTally& /*tally*/) {}
  // A page failed and is asked again after the delay.
  virtual void Retrying(const PageReport& /*report*/, std::chrono::milliseconds /*delay*/,
                        const RunTally& /*tally*/) {}
  // With proxies: how each lane stands, after every page the run reads and
  // every second while it waits for one.
  virtual void Lanes(const std::vector<LaneReport>& /*lanes*/) {}
  // A message for the user that is no failure of a page (UTF-8).
  virtual void Notice(std::string_view /*text*/) {}
};

}  // namespace varnelo
