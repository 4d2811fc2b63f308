// The run with a journal: retries, pacing, failed pages and resuming.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "collect/collection_run.h"
#include "collect/place_search.h"
#include "store/collection_store.h"
#include "tests/collect/recording_run_window.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/test_certificate.h"
#include "text/code_page.h"

namespace varnelo {
namespace {

using namespace std::chrono_literals;
using test::FakeMapPlatform;
using test::FakePlace;
using test::PageFault;
using PageAt = test::PageKey;

// The product's retries without the product's waits.
const RunSettings kQuickRetries{.firstRetryDelay = 1ms};

class JournaledRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.IsListening());
    window_.cityText = "广州|440100";
    window_.keywordText = "超市\r\n酒店";
    // Baidu pages from 0: three pages of supermarkets, two of hotels, then the end.
    for (int page = 0; page < 3; ++page) {
      platform_.SetAnswer(Baidu("超市", page),
                          test::BaiduAnswer(test::MakeShops(4, "超市" + std::to_string(page))));
    }
    for (int page = 0; page < 2; ++page) {
      platform_.SetAnswer(Baidu("酒店", page),
                          test::BaiduAnswer(test::MakeShops(3, "酒店" + std::to_string(page))));
    }
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("journal_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static PageAt Baidu(std::string keyword, int page) {
    return {test::MapPlatform::kBaidu, "257", std::move(keyword), page};
  }

  RunSummary Run(RunSettings settings, CollectionJournal* journal = nullptr,
                 std::stop_token stop = {}) {
    return Collect(MapService::kBaidu, window_, search_,
                   RunHooks{.settings = settings, .journal = journal}, std::move(stop));
  }

  std::unique_ptr<CollectionStore> NewStore() {
    CollectionSetup setup{.platform = "baidu",
                          .cityLines = {std::string("广州|440100")},
                          .keywords = {std::string("超市"), std::string("酒店")}};
    StoreOpening opening = CreateCollectionStore(dir_ / "c.sqlite", setup);
    EXPECT_TRUE(opening.store) << opening.status.message();
    return std::move(opening.store);
  }

  // What an uninterrupted run with no faults gives.
  std::vector<ResultRow> CleanRows() {
    RecordingRunWindow window = window_;
    window.rows.clear();
    Collect(MapService::kBaidu, window, search_, RunHooks{});
    return window.rows;
  }

  FakeMapPlatform platform_;
  PlaceSearch search_{PlaceSearchHosts{.amap = platform_.host(), .baidu = platform_.host()},
                      nullptr, test::TestCaConnection()};
  RecordingRunWindow window_;
  std::filesystem::path dir_;
};

// A fault that passes loses nothing: every page is asked again and all rows come.
TEST_F(JournaledRunTest, AFaultOncePerPageIsRetriedAndLosesNothing) {
  const std::vector<ResultRow> expected = CleanRows();
  ASSERT_EQ(expected.size(), 18u);
  const PageFault faults[] = {PageFault::kCloseMidBody, PageFault::kUnavailable,
                              PageFault::kResetBeforeAnswer, PageFault::kTooManyRequests,
                              PageFault::kServerError};
  for (PageFault fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault));
    platform_.ClearRequests();
    platform_.SetFaultForEveryPage(fault, 1);
    window_.rows.clear();
    const RunSummary summary = Run(kQuickRetries);
    EXPECT_EQ(summary.end, RunEnd::kFinished);
    EXPECT_EQ(window_.rows, expected);
    EXPECT_EQ(summary.tally.failedPages, 0);
    // Seven pages (the last of each keyword is past the end), each asked twice.
    // A connection reset before the answer on a connection that served a page
    // before is asked again by libcurl itself, so fewer retries are the run's own.
    EXPECT_EQ(summary.tally.pagesAsked, 7);
    EXPECT_EQ(platform_.RequestedPages().size(), 14u);
    if (fault == PageFault::kResetBeforeAnswer) {
      EXPECT_GE(summary.tally.retries, 1);
    } else {
      EXPECT_EQ(summary.tally.retries, 7);
    }
  }
}

// A fault that stays costs the keyword's remaining pages, is reported, and a
// later run on the same journal fills the gap exactly.
TEST_F(JournaledRunTest, APersistentFaultIsReportedAndAResumeCompletesTheRows) {
  const std::vector<ResultRow> expected = CleanRows();
  auto store = NewStore();
  ASSERT_TRUE(store);
  platform_.SetFault(Baidu("超市", 1), PageFault::kUnavailable);

  const RunSummary first = Run(kQuickRetries, store.get());
  EXPECT_EQ(first.end, RunEnd::kFinished);
  EXPECT_EQ(first.tally.failedPages, 1);
  ASSERT_EQ(first.failedPages.size(), 1u);
  EXPECT_EQ(first.failedPages[0].page, 2);
  EXPECT_EQ(first.failedPages[0].reason, "HTTP 503");
  EXPECT_EQ(first.failedPages[0].keyword, "超市");
  EXPECT_EQ(window_.rows.size(), 4u + 6u);

  platform_.SetFault(Baidu("超市", 1), PageFault::kNone);
  platform_.ClearRequests();
  const RunSummary second = Run(kQuickRetries, store.get());
  EXPECT_EQ(second.end, RunEnd::kFinished);
  EXPECT_EQ(second.tally.failedPages, 0);
  // Only the failed page and the ones after it are asked again.
  EXPECT_THAT(platform_.RequestedPages(),
              testing::ElementsAre(Baidu("超市", 1), Baidu("超市", 2), Baidu("超市", 3)));
  std::vector<ResultRow> stored;
  ASSERT_TRUE(store
                  ->ReadRows([&](ResultRow&& row) {
                    for (std::string& cell : row) cell = cell;
                    stored.push_back(std::move(row));
                  })
                  .ok());
  // The rows of the resumed pages are numbered on from the stored ones, so the
  // collection's rows equal an uninterrupted run's, in another order.
  ASSERT_EQ(stored.size(), expected.size());
  std::vector<ResultRow> sortedStored = stored, sortedExpected = expected;
  auto byName = [](const ResultRow& a, const ResultRow& b) { return a[1] < b[1]; };
  std::sort(sortedStored.begin(), sortedStored.end(), byName);
  std::sort(sortedExpected.begin(), sortedExpected.end(), byName);
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i][kColumnNumber], std::to_string(i + 1));
    sortedStored[i][kColumnNumber] = sortedExpected[i][kColumnNumber] = "";
  }
  EXPECT_EQ(sortedStored, sortedExpected);

  // Nothing is left: a third run asks nothing.
  platform_.ClearRequests();
  EXPECT_EQ(Run(kQuickRetries, store.get()).tally.pagesAsked, 0);
  EXPECT_TRUE(platform_.Requests().empty());
}

// A run stopped in the middle and continued on its journal gives exactly the
// rows of one that was never stopped.
TEST_F(JournaledRunTest, StoppedAndResumedGivesTheUninterruptedRows) {
  const std::vector<ResultRow> expected = CleanRows();
  for (int stopAfterRows : {1, 4, 5, 12, 17}) {
    SCOPED_TRACE(stopAfterRows);
    std::filesystem::remove(dir_ / "c.sqlite");
    auto store = NewStore();
    ASSERT_TRUE(store);
    window_.rows.clear();
    std::stop_source stop;
    int reads = 0;
    window_.afterLandlineFilterRead = [&] {
      if (++reads == stopAfterRows) stop.request_stop();
    };
    EXPECT_EQ(Run(kQuickRetries, store.get(), stop.get_token()).end, RunEnd::kStopped);
    window_.afterLandlineFilterRead = nullptr;
    EXPECT_EQ(Run(kQuickRetries, store.get()).end, RunEnd::kFinished);
    EXPECT_EQ(window_.rows, expected);
    EXPECT_EQ(store->RowCount(), static_cast<int64_t>(expected.size()));
  }
}

// A journal that fails ends the run as failed, with the reason. A page it
// could not keep never reaches the window, and a keyword whose resume point
// cannot be read is not asked again from its first page.
TEST_F(JournaledRunTest, AFailingJournalEndsTheRunAndShowsNothingItDidNotKeep) {
  // Keeps the first page, then fails what the test says.
  class FailingJournal final : public CollectionJournal {
   public:
    bool failResume = false;
    int keepPages = 1;
    std::vector<PageRecord> kept;
    int64_t RowCount() override { return 0; }
    StoreResult<KeywordResume> ResumePoint(const KeywordKey&) override {
      if (failResume) return StoreStatus::Failed(StoreProblem::kFailed, "disk I/O error");
      return KeywordResume{};
    }
    StoreStatus KeywordsRead(std::span<const std::string>) override { return {}; }
    StoreStatus RecordPage(const PageRecord& page) override {
      if (static_cast<int>(kept.size()) == keepPages) {
        return StoreStatus::Failed(StoreProblem::kUnwritable, "database or disk is full");
      }
      kept.push_back(page);
      return {};
    }
  };

  FailingJournal full;
  const RunSummary filled = Run(kQuickRetries, &full);
  EXPECT_EQ(filled.end, RunEnd::kFailed);
  EXPECT_EQ(filled.error, "database or disk is full");
  ASSERT_EQ(full.kept.size(), 1u);
  // The window has the kept page's rows and none of the page that was not kept.
  EXPECT_EQ(window_.rows.size(), full.kept[0].rows.size());
  EXPECT_EQ(platform_.RequestedPages().size(), 2u) << "nothing is asked after the failure";

  window_.rows.clear();
  platform_.ClearRequests();
  FailingJournal unreadable;
  unreadable.failResume = true;
  const RunSummary failed = Run(kQuickRetries, &unreadable);
  EXPECT_EQ(failed.end, RunEnd::kFailed);
  EXPECT_THAT(failed.error, testing::HasSubstr("disk I/O error"));
  EXPECT_TRUE(platform_.Requests().empty());
  EXPECT_TRUE(window_.rows.empty());
}

TEST_F(JournaledRunTest, StopDuringABackOffWaitEndsTheRunAtOnce) {
  platform_.SetFault(Baidu("超市", 0), PageFault::kUnavailable);
  std::stop_source stop;
  std::jthread stopper([&] {
    platform_.WaitForRequests(1, 10s);
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const RunSummary summary =
      Run(RunSettings{.firstRetryDelay = 60s, .maxRetryDelay = 60s}, nullptr, stop.get_token());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(summary.end, RunEnd::kStopped);
  EXPECT_EQ(platform_.Requests().size(), 1u);
  // Far from the minute the wait would have taken.
  EXPECT_LT(waited, 30s);
}

// The pause between requests holds for a retry too: the wait the user is told
// of is the one that happens.
TEST_F(JournaledRunTest, ARetrysNoticeNamesTheRealWait) {
  struct Waits final : RunObserver {
    std::vector<std::chrono::milliseconds> told;
    void Retrying(const PageReport&, std::chrono::milliseconds delay, const RunTally&) override {
      told.push_back(delay);
    }
  } waits;
  for (const auto& [pause, expected] : {std::pair{0ms, 5ms}, std::pair{100ms, 100ms}}) {
    waits.told.clear();
    platform_.SetFault(Baidu("超市", 0), PageFault::kUnavailable, 0ms, 1);
    Collect(
        MapService::kBaidu, window_, search_,
        RunHooks{
            .settings = {.retries = 1, .pause = pause, .firstRetryDelay = 5ms, .retryJitter = 0},
            .observer = &waits});
    EXPECT_EQ(waits.told, std::vector<std::chrono::milliseconds>{expected}) << pause.count();
  }
}

TEST_F(JournaledRunTest, RetriesStopAtTheirNumberAndPausesSpaceTheRequests) {
  platform_.SetFault(Baidu("超市", 0), PageFault::kUnavailable);
  for (int retries : {0, 1, 3}) {
    platform_.ClearRequests();
    const RunSummary summary = Run(RunSettings{.retries = retries, .firstRetryDelay = 1ms});
    EXPECT_EQ(summary.tally.retries, retries);
    EXPECT_EQ(platform_.RequestedPages().size(), static_cast<size_t>(retries + 1 + 2 + 1));
  }
  platform_.ClearRequests();
  const auto start = std::chrono::steady_clock::now();
  Run(RunSettings{.retries = 0, .pause = 40ms});
  // Four requests, three pauses between them.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
  EXPECT_EQ(platform_.Requests().size(), 4u);
}

}  // namespace
}  // namespace varnelo
