// The window's journal: restoring after an abnormal end, continuing a
// collection, the close warning, over real runs against the fake map platform.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTableView>
#include <filesystem>
#include <vector>

#include "app/journal/journal_restorer.h"
#include "app/main_window/export_buttons.h"
#include "app/main_window/main_window.h"
#include "app/results/result_model.h"
#include "app/results/result_view.h"
#include "app/run_bridge/platform_runs.h"
#include "app/shared/box_text.h"
#include "collect/place_search.h"
#include "store/collection_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/sqlite_query.h"
#include "tests/support/test_certificate.h"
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
        WindowSettings{.journalFolder = journalFolder_.isEmpty() ? folder_ : journalFolder_,
                       .run = RunSettings{.firstRetryDelay = std::chrono::milliseconds(1)}});
    QObject::connect(&window_->runs(), &RunController::RunEnded, window_,
                     [this](RunEnd end) { ends_.push_back(end); });
    window_->show();
    Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s)->setPlainText(u"广州|440100\n"_s);
    Find<QPlainTextEdit>(*window_, u"编辑框_商家信息"_s)->setPlainText(u"超市\n"_s);
  }

  // A session that ended without cleaning up: its folder with one collection
  // that took the first page, and no lock; the rows at `deleted` were deleted.
  void LeaveAbandonedSession(
      size_t rows = 2,
      const CollectionSetup& setup = {.platform = "baidu",
                                      .cityLines = {std::string("广州|440100")},
                                      .keywords = {std::string("超市")}},
      const std::vector<int64_t>& deleted = {}) {
    const QString session = folder_ + u"/session-20260101-000000-000-1"_s;
    ASSERT_TRUE(QDir().mkpath(session));
    StoreOpening opening =
        CreateCollectionStore(QString(session + u"/collection-0001.sqlite"_s).toStdString(), setup);
    ASSERT_TRUE(opening.store) << opening.status.message();
    PageRecord page;
    page.keyword = {
        .cityIndex = 0, .cityLine = std::string("广州|440100"), .keyword = std::string("超市")};
    page.page = 1;
    page.records = static_cast<int>(rows);
    for (size_t i = 0; i < rows; ++i) {
      page.rows.push_back(
          {.item = static_cast<int>(i),
           .cells =
               ResultRow{std::to_string(i + 1), std::string("页0-" + std::to_string(i)),
                         std::to_string(13900000000LL + static_cast<int64_t>(i)), "", "", ""}});
    }
    ASSERT_TRUE(opening.store->RecordPage(page).ok());
    ASSERT_TRUE(opening.store->DeleteRows(deleted).ok());
  }
  QString Box(const QString& name) { return Find<QPlainTextEdit>(*window_, name)->toPlainText(); }
  // The names of the rows the list shows, in the order shown.
  QStringList ShownNames() {
    QStringList names;
    const ResultView& shown = window_->shown();
    for (int row = 0; row < shown.rowCount(); ++row) {
      names.push_back(shown.data(shown.index(row, kColumnName)).toString());
    }
    return names;
  }
  // Selects the shown row and deletes it, answering Yes.
  void DeleteShownRow(int row) {
    auto* list = Find<QTableView>(*window_, u"超级列表框1"_s);
    list->selectionModel()->select(window_->shown().index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Find<QAction>(*list, u"动作_删除所选行"_s)->trigger();
    ASSERT_TRUE(dialogs_.boxes.back().question);
    dialogs_.Leave(dialogs_.boxes.size() - 1, Answer::kYes);
  }
  // The names of the rows marked deleted in the window's own collection file.
  std::vector<std::string> DeletedInStore() {
    const QString session = OwnSession();
    const QStringList files = QDir(session).entryList({u"collection-*.sqlite"_s}, QDir::Files);
    EXPECT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    if (files.size() != 1) return {};
    return test::QueryColumn(QString(session + u"/"_s + files.front()).toStdString(),
                             "SELECT name FROM results WHERE deleted = 1 ORDER BY seq");
  }

  void Click(const QString& name) { Find<QAbstractButton>(*window_, name)->click(); }
  bool Enabled(const QString& name) { return Find<QAbstractButton>(*window_, name)->isEnabled(); }
  QString Status() { return Find<QLabel>(*window_, u"标签_状态"_s)->text(); }
  int Rows() { return window_->results().rowCount(); }
  QStringList Column(int column) {
    QStringList cells;
    for (int row = 0; row < Rows(); ++row)
      cells.push_back(FromSystemText(window_->results().Cell(row, column)));
    return cells;
  }
  // Answers the run's ending, which says whether and how many pages failed.
  void AnswerFinished(const QString& ending = u"采集完成"_s) {
    ASSERT_TRUE(PumpUntil([&] {
      return !dialogs_.boxes.empty() && dialogs_.boxes.back().text == ending &&
             !dialogs_.boxes.back().answered;
    })) << (dialogs_.boxes.empty() ? std::string() : dialogs_.boxes.back().text.toStdString());
    dialogs_.Answer(dialogs_.boxes.size() - 1, true);
  }
  QStringList Sessions() {
    return QDir(folder_).entryList({u"session-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
  }
  // The collection files of every session, this one's included.
  QStringList CollectionFiles() {
    QStringList files;
    for (const QString& session : Sessions()) {
      for (const QString& file :
           QDir(folder_ + u"/"_s + session).entryList({u"collection-*"_s}, QDir::Files)) {
        files.push_back(session + u"/"_s + file);
      }
    }
    return files;
  }
  static QString Abandoned() { return u"session-20260101-000000-000-1"_s; }
  // This program's own session folder: the one that is not the abandoned one.
  QString OwnSession() {
    for (const QString& session : Sessions()) {
      if (session != Abandoned()) return folder_ + u"/"_s + session;
    }
    return {};
  }

  FakeMapPlatform platform_;
  PlaceSearch search_{PlaceSearchHosts{.amap = platform_.host(), .baidu = platform_.host()},
                      nullptr, test::TestCaConnection()};
  testing::FakeDialogs dialogs_;
  QPointer<MainWindow> window_;
  std::vector<RunEnd> ends_;
  QString folder_;
  QString journalFolder_;  // where the window keeps its journal, when not folder_
};

// After a restore the boxes show what the collection searches, so that
// 继续采集 searches what the user sees.
TEST_F(WindowJournalTest, ARestoreShowsTheCollectionsOwnInputs) {
  LeaveAbandonedSession(2, {.platform = "amap",
                            .cityLines = {std::string("芜湖|340200"), std::string("合肥|340100")},
                            .keywords = {std::string("酒店"), std::string("奶茶")},
                            .mobileOnly = true,
                            .dedupe = true});
  Open();  // the boxes hold 广州|440100 and 超市 by now
  dialogs_.Leave(0, Answer::kYes);
  ASSERT_TRUE(PumpUntil([&] { return !window_->restoring(); }));
  EXPECT_EQ(Box(u"编辑框_城市名称"_s), u"芜湖|340200\n合肥|340100\n"_s);
  EXPECT_EQ(Box(u"编辑框_商家信息"_s), u"酒店\n奶茶\n"_s);
  EXPECT_TRUE(Find<QRadioButton>(*window_, u"单选框_高德平台"_s)->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(*window_, u"选择框_过滤座机"_s)->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(*window_, u"选择框_过滤重复数据"_s)->isChecked());
}

// A stopped run's collection is shown as it will be continued, whatever was
// typed into the boxes meanwhile.
TEST_F(WindowJournalTest, AStoppedRunShowsTheInputsItWillBeContinuedWith) {
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 1}, PageFault::kDelay,
                     std::chrono::seconds(30));
  Open();
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return platform_.HeldAnswers() == 1; }));
  Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s)->setPlainText(u"芜湖|340200\n"_s);
  Find<QPlainTextEdit>(*window_, u"编辑框_商家信息"_s)->setPlainText(u"酒店\n"_s);
  Click(u"按钮_停止挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  EXPECT_TRUE(Enabled(u"按钮_继续采集"_s));
  EXPECT_EQ(Box(u"编辑框_城市名称"_s), u"广州|440100\n"_s);
  EXPECT_EQ(Box(u"编辑框_商家信息"_s), u"超市\n"_s);
}

// Deleted rows keep their places in the collection but stay out of the
// restore, the list, the exports and a continued run, whose rows are numbered
// on past them; a row deleted in the window is marked in the store at once.
TEST_F(WindowJournalTest, DeletedRowsStayOutOfARestoreAnExportAndAContinuedRun) {
  LeaveAbandonedSession(3,
                        {.platform = "baidu",
                         .cityLines = {std::string("广州|440100")},
                         .keywords = {std::string("超市")}},
                        {0});
  Open();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].text.contains(u"的 2 条数据"_s)) << "the rows left";
  dialogs_.Leave(0, Answer::kYes);
  ASSERT_TRUE(PumpUntil([&] { return !window_->restoring(); }));
  EXPECT_EQ(ShownNames(), (QStringList{u"页0-1"_s, u"页0-2"_s}));
  EXPECT_EQ(Status(), u"已恢复 2 条数据（可继续采集）"_s);

  DeleteShownRow(0);
  EXPECT_EQ(ShownNames(), QStringList{u"页0-2"_s});
  EXPECT_EQ(DeletedInStore(), (std::vector<std::string>{"页0-0", "页0-1"}));

  Click(u"按钮_继续采集"_s);
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  EXPECT_EQ(ShownNames(),
            (QStringList{u"页0-2"_s, u"页1-0"_s, u"页1-1"_s, u"页2-0"_s, u"页2-1"_s}));
  QStringList numbers;
  for (int row = 0; row < window_->shown().rowCount(); ++row) {
    numbers.push_back(window_->shown().data(window_->shown().index(row, kColumnNumber)).toString());
  }
  EXPECT_EQ(numbers, (QStringList{u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s}));

  const QString target = folder_ + u"/rows.txt"_s;
  dialogs_.savePaths = {target};
  Click(u"按钮_导出txt"_s);
  ASSERT_TRUE(PumpUntil([&] { return !window_->exports().running(); }));
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString written = QString::fromStdString(GbkToUtf8(file.readAll().toStdString()));
  EXPECT_FALSE(written.contains(u"页0-0"_s));
  EXPECT_FALSE(written.contains(u"页0-1"_s));
  EXPECT_EQ(written.count(u"\r\n"_s), 5);
}

// A row deleted while its collection's run goes is marked in the store once
// the run has let go of it.
TEST_F(WindowJournalTest, ARowDeletedDuringARunIsMarkedInTheStoreWhenTheRunEnds) {
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 1}, PageFault::kDelay,
                     std::chrono::milliseconds(1500), 1);
  Open();
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return window_->shown().rowCount() == 2; }));
  ASSERT_TRUE(window_->runs().IsRunning());
  DeleteShownRow(0);
  EXPECT_EQ(ShownNames(), QStringList{u"页0-1"_s});
  EXPECT_TRUE(DeletedInStore().empty()) << "the run still holds the store";
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  EXPECT_EQ(DeletedInStore(), std::vector<std::string>{"页0-0"});
  EXPECT_EQ(ShownNames(),
            (QStringList{u"页0-1"_s, u"页1-0"_s, u"页1-1"_s, u"页2-0"_s, u"页2-1"_s}));
}

TEST_F(WindowJournalTest, RestoredRowsComeBackAndTheCollectionContinuesFromItsNextPage) {
  LeaveAbandonedSession();
  Open();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text,
            u"发现上次未正常退出时的 2 条数据，是否恢复？（选择\"否\"将删除这些数据）"_s);
  EXPECT_TRUE(dialogs_.boxes[0].question);
  EXPECT_EQ(dialogs_.boxes[0].owner, window_.data()) << "modal over the window";
  EXPECT_FALSE(window_->isVisible()) << "asked before the window takes any input";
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

// Escape or the close button is no answer: the rows stay for the next start,
// and nothing can start under the open question.
TEST_F(WindowJournalTest, LeavingTheRestoreQuestionKeepsTheJournalForTheNextStart) {
  LeaveAbandonedSession();
  Open();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  for (const QString& button : {u"按钮_开始挖掘"_s, u"按钮_清空"_s}) {
    EXPECT_FALSE(Enabled(button)) << button.toStdString();
  }
  Click(u"按钮_开始挖掘"_s);
  EXPECT_FALSE(window_->runs().IsRunning()) << "no run starts under the question";
  dialogs_.Leave(0, Answer::kDismissed);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(Enabled(u"按钮_开始挖掘"_s));
  EXPECT_EQ(CollectionFiles(), QStringList{Abandoned() + u"/collection-0001.sqlite"_s});

  // The next start asks again, and Yes brings the rows.
  delete window_.data();
  dialogs_.boxes.clear();
  Open();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  dialogs_.Leave(0, Answer::kYes);
  ASSERT_TRUE(PumpUntil([&] { return !window_->restoring(); }));
  EXPECT_EQ(Rows(), 2);
}

// A collection that cannot be read (damaged, of a newer version) is never
// deleted: the status line says where it is kept.
TEST_F(WindowJournalTest, AnUnreadableJournalIsKeptAndNamed) {
  LeaveAbandonedSession();
  const QString damaged = folder_ + u"/"_s + Abandoned() + u"/collection-0002.sqlite"_s;
  {
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SQLite format 3");  // a header and nothing behind it
  }
  Open();
  EXPECT_EQ(Status(), u"有 1 个采集记录无法读取，已保留在 "_s + folder_);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].text.contains(u" 2 条数据"_s)) << "only the readable rows";
  dialogs_.Leave(0, Answer::kNo);
  // The readable collection went as the user said; the unreadable one stays.
  EXPECT_EQ(CollectionFiles(), QStringList{Abandoned() + u"/collection-0002.sqlite"_s});

  // Likewise after a restore, and at the next start it is named again.
  delete window_.data();
  dialogs_.boxes.clear();
  Open();
  EXPECT_TRUE(dialogs_.boxes.empty()) << "no rows to offer";
  EXPECT_EQ(Status(), u"有 1 个采集记录无法读取，已保留在 "_s + folder_);
  EXPECT_TRUE(QFile::exists(damaged));
}

// A restore moves the old session's collections into this one; one that
// cannot be moved stays where it was, whole.
TEST_F(WindowJournalTest, ARestoreDeletesNothingItCouldNotMove) {
  LeaveAbandonedSession();
  Open();
  // The place the collection would move to is taken, so the move fails.
  ASSERT_TRUE(QDir().mkpath(OwnSession() + u"/collection-0001.sqlite"_s));
  dialogs_.Leave(0, Answer::kYes);
  ASSERT_TRUE(PumpUntil([&] { return !window_->restoring(); }));
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(Status().contains(u"1 个采集记录未能移入，已保留在 "_s)) << Status().toStdString();
  const QString kept = folder_ + u"/"_s + Abandoned() + u"/collection-0001.sqlite"_s;
  ASSERT_TRUE(QFile::exists(kept));
  StoreOpening opening = OpenCollectionStore(kept.toStdString());
  ASSERT_TRUE(opening.store) << opening.status.message();
  EXPECT_EQ(opening.store->RowCount(), 2);
}

// Rows still on their way into the list count as not exported.
TEST_F(WindowJournalTest, ClosingDuringARestoreCountsTheRowsStillToCome) {
  const size_t rows = JournalRestorer::kBatchRows * 20;
  LeaveAbandonedSession(rows);
  Open();
  dialogs_.Leave(0, Answer::kYes);
  ASSERT_TRUE(window_->restoring());
  window_->close();
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(dialogs_.boxes[1].text,
            u"还有 "_s + QString::number(rows) + u" 条数据未导出，确定退出吗？"_s);
  EXPECT_TRUE(dialogs_.boxes[1].noDefault) << "Enter keeps the window";
  dialogs_.Leave(1, Answer::kDismissed);
  ASSERT_FALSE(window_.isNull());
}

// An export that ends after a Clear wrote the old list's rows: the new list's
// rows are still unexported, and closing asks.
TEST_F(WindowJournalTest, AnExportThatEndsAfterAClearDoesNotCountTheNewRows) {
  Open();
  Click(u"按钮_开始挖掘"_s);
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  testing::Gate written;
  window_->exports().SetWriter(
      ExportKind::kTelephones,
      [&written](const ResultSnapshot&, const std::filesystem::path&, const ExportProgress&) {
        written.Wait({});
        return ExportResult::Ok();
      });
  dialogs_.savePaths = {folder_ + u"/rows.txt"_s};
  Click(u"按钮_导出txt1"_s);
  ASSERT_TRUE(window_->exports().running());
  Click(u"按钮_清空"_s);
  dialogs_.Leave(dialogs_.boxes.size() - 1, Answer::kYes);
  ASSERT_EQ(Rows(), 0);
  Click(u"按钮_开始挖掘"_s);
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 2; }));
  written.Open();
  ASSERT_TRUE(PumpUntil([&] { return !window_->exports().running(); }));
  const size_t asked = dialogs_.boxes.size();
  window_->close();
  ASSERT_EQ(dialogs_.boxes.size(), asked + 1);
  EXPECT_EQ(dialogs_.boxes.back().text, u"还有 6 条数据未导出，确定退出吗？"_s);
}

// The journal holds collected rows: its folders and files are the user's
// alone, whatever the umask.
TEST_F(WindowJournalTest, JournalFoldersAndFilesAreTheOwnersAloneUnderAnyUmask) {
  const mode_t previous = ::umask(0);
  Open();
  Click(u"按钮_开始挖掘"_s);
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  ::umask(previous);
  auto mode = [](const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(folder_), 0700u);
  const QString session = OwnSession();
  EXPECT_EQ(mode(session), 0700u);
  EXPECT_EQ(mode(session + u".lock"_s), 0600u);
  const QStringList files = QDir(session).entryList(QDir::Files);
  EXPECT_TRUE(files.contains(u"collection-0001.sqlite-wal"_s)) << files.join(u' ').toStdString();
  for (const QString& file : files) {
    EXPECT_EQ(mode(session + u"/"_s + file), 0600u) << file.toStdString();
  }
}

// A journal that cannot be kept is said for the whole run, not only at its start.
TEST_F(WindowJournalTest, ARunThatCannotBeJournalledSaysSoUntilItEnds) {
  // The journal's folder would go inside a file: it cannot be made.
  QDir().mkpath(folder_);
  QFile blocker(folder_ + u"/file"_s);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  journalFolder_ = folder_ + u"/file/journal"_s;
  Open();
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(Status().startsWith(u"本次采集未能记录："_s)) << Status().toStdString();
  AnswerFinished();
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  EXPECT_TRUE(Status().startsWith(u"本次采集未能记录："_s)) << Status().toStdString();
  EXPECT_TRUE(Status().contains(u"采集完成"_s)) << Status().toStdString();
  EXPECT_EQ(Rows(), 6) << "the run itself goes on";
}

TEST_F(WindowJournalTest, DecliningTheRestoreRemovesTheOldSession) {
  LeaveAbandonedSession();
  Open();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  dialogs_.Leave(0, Answer::kNo);
  EXPECT_EQ(Rows(), 0);
  EXPECT_FALSE(Enabled(u"按钮_继续采集"_s));
  EXPECT_EQ(Sessions().size(), 1) << "only this session's own folder";
}

TEST_F(WindowJournalTest, FailedPagesAreShownAndContinuingFetchesThem) {
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 1}, PageFault::kUnavailable);
  Open();
  EXPECT_TRUE(dialogs_.boxes.empty()) << "a clean start asks nothing";
  Click(u"按钮_开始挖掘"_s);
  AnswerFinished(u"采集结束：1 页失败（可继续采集）"_s);
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  EXPECT_EQ(Rows(), 2);
  EXPECT_TRUE(Status().contains(u"1 页失败"_s)) << Status().toStdString();
  ASSERT_TRUE(Enabled(u"按钮_失败页面"_s));
  Click(u"按钮_失败页面"_s);
  EXPECT_TRUE(dialogs_.boxes.back().text.contains(u"广州|440100  超市  第 2 页  服务器错误 503"_s))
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
  dialogs_.Leave(1, Answer::kNo);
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
  AnswerFinished(u"采集结束：1 页失败（可继续采集）"_s);
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  ASSERT_TRUE(Enabled(u"按钮_继续采集"_s));
  Click(u"按钮_清空"_s);
  dialogs_.Leave(dialogs_.boxes.size() - 1, Answer::kYes);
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
