// The window's journal: restoring after an abnormal end, continuing a
// collection, the close warning, over real runs against the fake map platform.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <filesystem>
#include <vector>

#include "app/journal/journal_restorer.h"
#include "app/main_window/box_text.h"
#include "app/main_window/export_buttons.h"
#include "app/main_window/main_window.h"
#include "app/results/result_model.h"
#include "app/run_bridge/platform_runs.h"
#include "collect/place_search.h"
#include "store/collection_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/fake_map_platform.h"
#include "text/code_page.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::FakeMapPlatform;
using test::FakePlace;
using test::MapPlatform;
using test::PageFault;
using testing::Find;
using testing::PumpUntil;

class WindowJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.IsListening());
    // Baidu, Guangzhou: three pages of supermarkets, then the end.
    for (int page = 0; page < 3; ++page) {
      platform_.SetAnswer(
          {MapPlatform::kBaidu, "257", "超市", page},
          test::BaiduAnswer(test::MakeShops(2, "页" + std::to_string(page) + "-", 13900000000LL)));
    }
    folder_ = QDir::tempPath() + u"/varnelo_journal_"_s + QString::number(::getpid()) + u"_"_s +
              QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(folder_).removeRecursively();
  }
  void TearDown() override {
    delete window_.data();
    QDir(folder_).removeRecursively();
  }

  void Open() {
    window_ = new MainWindow(
        PlaceSearchRuns(search_), dialogs_,
        WindowSettings{.journalFolder = folder_,
                       .run = RunSettings{.firstRetryDelay = std::chrono::milliseconds(1)}});
    QObject::connect(&window_->runs(), &RunController::RunEnded, window_,
                     [this](RunEnd end) { ends_.push_back(end); });
    window_->show();
    Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s)->setPlainText(u"广州|440100\n"_s);
    Find<QPlainTextEdit>(*window_, u"编辑框_商家信息"_s)->setPlainText(u"超市\n"_s);
  }

  // A session that ended without cleaning up: its folder with one collection
  // that took the first page, and no lock.
  void LeaveAbandonedSession(size_t rows = 2) {
    const QString session = folder_ + u"/session-20260101-000000-000-1"_s;
    ASSERT_TRUE(QDir().mkpath(session));
    StoreOpening opening =
        CreateCollectionStore(QString(session + u"/collection-0001.sqlite"_s).toStdString(),
                              CollectionSetup{.platform = "baidu",
                                              .cityLines = {Utf8ToGbk("广州|440100")},
                                              .keywords = {Utf8ToGbk("超市")}});
    ASSERT_TRUE(opening.store) << opening.error;
    PageRecord page;
    page.keyword = {
        .cityIndex = 0, .cityLine = Utf8ToGbk("广州|440100"), .keyword = Utf8ToGbk("超市")};
    page.page = 1;
    page.records = static_cast<int>(rows);
    for (size_t i = 0; i < rows; ++i) {
      page.rows.push_back(ResultRow{std::to_string(i + 1), Utf8ToGbk("页0-" + std::to_string(i)),
                                    std::to_string(13900000000LL + static_cast<int64_t>(i)), "", "",
                                    ""});
    }
    ASSERT_EQ(opening.store->RecordPage(page), "");
  }

  void Click(const QString& name) { Find<QAbstractButton>(*window_, name)->click(); }
  bool Enabled(const QString& name) { return Find<QAbstractButton>(*window_, name)->isEnabled(); }
  QString Status() { return Find<QLabel>(*window_, u"标签_状态"_s)->text(); }
  int Rows() { return window_->results().rowCount(); }
  QStringList Column(int column) {
    QStringList cells;
    for (int row = 0; row < Rows(); ++row)
      cells.push_back(FromGbk(window_->results().Cell(row, column)));
    return cells;
  }
  void AnswerFinished() {
    ASSERT_TRUE(PumpUntil([&] {
      return !dialogs_.boxes.empty() && dialogs_.boxes.back().text == u"采集完成"_s &&
             !dialogs_.boxes.back().answered;
    }));
    dialogs_.Answer(dialogs_.boxes.size() - 1, true);
  }
  QStringList Sessions() {
    return QDir(folder_).entryList({u"session-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  FakeMapPlatform platform_;
  PlaceSearch search_{PlaceSearchHosts{.amap = platform_.host(), .baidu = platform_.host()}};
  testing::FakeDialogs dialogs_;
  QPointer<MainWindow> window_;
  std::vector<RunEnd> ends_;
  QString folder_;
};

TEST_F(WindowJournalTest, RestoredRowsComeBackAndTheCollectionContinuesFromItsNextPage) {
  LeaveAbandonedSession();
  Open();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, u"发现上次未正常退出时的 2 条数据，是否恢复？"_s);
  EXPECT_TRUE(dialogs_.boxes[0].yesNo);
  dialogs_.Answer(0, true);
  ASSERT_TRUE(PumpUntil([&] { return !window_->restoring(); }));
  EXPECT_EQ(Column(1), (QStringList{u"页0-0"_s, u"页0-1"_s}));
  EXPECT_TRUE(Enabled(u"按钮_继续采集"_s));
  EXPECT_EQ(Sessions().size(), 1) << "the old session's folder is gone, its collection adopted";

  Click(u"按钮_继续采集"_s);
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  // The first page is not asked again; the rows go on from the stored ones.
  std::vector<int> pages;
  for (const test::PageKey& page : platform_.RequestedPages()) pages.push_back(page.page);
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Column(0), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s}));
  EXPECT_EQ(Column(1).last(), u"页2-1"_s);
  EXPECT_FALSE(Enabled(u"按钮_继续采集"_s)) << "nothing is left to continue";
  EXPECT_TRUE(Status().startsWith(u"采集完成"_s)) << Status().toStdString();
}

// A journal longer than a few of the restorer's batches: read off the window
// thread, its rows arrive all and in order, and nothing may start, continue or
// clear until they have.
TEST_F(WindowJournalTest, ARestoreDeliversEveryRowInOrderAndHoldsRunsUntilItEnds) {
  LeaveAbandonedSession(JournalRestorer::kBatchRows * 5 + 17);
  Open();
  dialogs_.Answer(0, true);
  ASSERT_TRUE(window_->restoring());
  for (const QString& button : {u"按钮_开始挖掘"_s, u"按钮_继续采集"_s, u"按钮_清空"_s}) {
    EXPECT_FALSE(Enabled(button)) << button.toStdString();
  }
  Click(u"按钮_开始挖掘"_s);
  EXPECT_FALSE(window_->runs().IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return !window_->restoring(); }));
  const int expected = static_cast<int>(JournalRestorer::kBatchRows * 5 + 17);
  ASSERT_EQ(Rows(), expected);
  const QStringList numbers = Column(0);
  for (int row = 0; row < expected; ++row) {
    ASSERT_EQ(numbers[row], QString::number(row + 1)) << row;
  }
  for (const QString& button : {u"按钮_开始挖掘"_s, u"按钮_继续采集"_s, u"按钮_清空"_s}) {
    EXPECT_TRUE(Enabled(button)) << button.toStdString();
  }
  EXPECT_EQ(Status(), u"已恢复 "_s + QString::number(expected) + u" 条数据（可继续采集）"_s);
}

TEST_F(WindowJournalTest, AWindowClosedDuringARestoreStopsItAndGoes) {
  LeaveAbandonedSession(JournalRestorer::kBatchRows * 20);
  Open();
  dialogs_.Answer(0, true);
  ASSERT_TRUE(window_->restoring());
  delete window_.data();  // must neither hang nor touch what is gone
  EXPECT_TRUE(window_.isNull());
}

TEST_F(WindowJournalTest, DecliningTheRestoreRemovesTheOldSession) {
  LeaveAbandonedSession();
  Open();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  dialogs_.Answer(0, false);
  EXPECT_EQ(Rows(), 0);
  EXPECT_FALSE(Enabled(u"按钮_继续采集"_s));
  EXPECT_EQ(Sessions().size(), 1) << "only this session's own folder";
}

TEST_F(WindowJournalTest, FailedPagesAreShownAndContinuingFetchesThem) {
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 1}, PageFault::kUnavailable);
  Open();
  EXPECT_TRUE(dialogs_.boxes.empty()) << "a clean start asks nothing";
  Click(u"按钮_开始挖掘"_s);
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  EXPECT_EQ(Rows(), 2);
  EXPECT_TRUE(Status().contains(u"1 页失败"_s)) << Status().toStdString();
  ASSERT_TRUE(Enabled(u"按钮_失败页面"_s));
  Click(u"按钮_失败页面"_s);
  EXPECT_TRUE(dialogs_.boxes.back().text.contains(u"广州|440100  超市  第 2 页  HTTP 503"_s))
      << dialogs_.boxes.back().text.toStdString();

  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 1}, PageFault::kNone);
  ASSERT_TRUE(Enabled(u"按钮_继续采集"_s));
  Click(u"按钮_继续采集"_s);
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 2; }));
  EXPECT_EQ(Column(0), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s}));
  EXPECT_FALSE(Enabled(u"按钮_继续采集"_s));
}

TEST_F(WindowJournalTest, ClosingWithUnexportedRowsAsksAndNoKeepsTheWindow) {
  Open();
  Click(u"按钮_开始挖掘"_s);
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  window_->close();
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(dialogs_.boxes[1].text, u"还有 6 条数据未导出，确定退出吗？"_s);
  dialogs_.Answer(1, false);
  QCoreApplication::processEvents();
  ASSERT_FALSE(window_.isNull());
  EXPECT_TRUE(window_->isVisible());

  // Once every row is exported, closing asks nothing, and a normal end leaves
  // no journal behind.
  const QString target = folder_ + u"/rows.txt"_s;
  dialogs_.savePaths = {target};
  Click(u"按钮_导出txt1"_s);
  ASSERT_TRUE(PumpUntil([&] { return !window_->exports().running(); }));
  window_->close();
  ASSERT_TRUE(PumpUntil([&] { return window_.isNull(); }));
  EXPECT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_TRUE(Sessions().isEmpty());
}

TEST_F(WindowJournalTest, ClearingTheListForgetsTheCollection) {
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 1}, PageFault::kUnavailable);
  Open();
  Click(u"按钮_开始挖掘"_s);
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  ASSERT_TRUE(Enabled(u"按钮_继续采集"_s));
  Click(u"按钮_清空"_s);
  EXPECT_FALSE(Enabled(u"按钮_继续采集"_s));
  EXPECT_TRUE(QDir(folder_ + u"/"_s + Sessions().value(0))
                  .entryList({u"collection-*"_s}, QDir::Files)
                  .isEmpty());
}

// Start right after Stop: the stopped run may still be unwinding with its
// store while the window already makes the next collection's.
TEST_F(WindowJournalTest, StartRightAfterStopGivesEachCollectionItsRows) {
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 1}, PageFault::kDelay,
                     std::chrono::seconds(30));
  Open();
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return platform_.HeldAnswers() == 1; }));
  Click(u"按钮_停止挖掘"_s);
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 1}, PageFault::kNone);
  Click(u"按钮_开始挖掘"_s);
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 2; }));
  EXPECT_EQ(ends_[0], RunEnd::kStopped);
  EXPECT_EQ(ends_[1], RunEnd::kFinished);
  // The stopped run's first page, then the new collection's three, numbered afresh.
  EXPECT_EQ(Column(0),
            (QStringList{u"1"_s, u"2"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s}));
}

}  // namespace
}  // namespace varnelo
