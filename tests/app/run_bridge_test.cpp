// Start, Stop and the bridge, driven through the window's own collection path
// by stand-in runs that do to their window what a collection run does, step by
// step as each test needs.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_window/main_window.h"
#include "app/results/result_model.h"
#include "app/shared/box_text.h"
#include "collect/run_window.h"
#include "tests/app/app_test_support.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::FakeDialogs;
using testing::Find;
using testing::Gate;
using testing::PumpUntil;
using testing::SystemText;

// Builds a row whose number, name and telephone all come from one integer, so a row read back can
// be matched to the call that made it; for 3 it gives number "3", name "name3" and telephone "138"
// followed by "10000003", which is "13810000003".
ResultRow NumberedRow(int number) {
  return {std::to_string(number),
          "name" + std::to_string(number),
          "138" + std::to_string(10000000 + number),
          "",
          "",
          ""};
}

// A run that returns after a Stop reports kStopped and any other return reports kFinished, so
// tests expecting kStopped rely on the token being requested before the run returns.
RunEnd EndOf(const std::stop_token& stop) {
  return stop.stop_requested() ? RunEnd::kStopped : RunEnd::kFinished;
}

// A stand-in for one platform's collection run.
using StandInRun = std::function<RunEnd(RunWindow&, std::stop_token)>;

// The fixture builds a MainWindow whose collect function hands each run to one of two per-test
// lambdas. It records every RunEnded signal in the order emitted, and deletes the window after
// each test.
class RunBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The collect function runs on the worker thread, so the lambda it calls must synchronise with
    // the test thread itself; only the end is set in the summary, and the other RunSummary fields
    // keep their defaults.
    CollectFunction collect = [this](MapService service, RunWindow& window, const RunHooks&,
                                     const std::stop_token& stop) {
      // Every service other than kAmap falls to baidu_, so a test that sets only baidu_ covers the
      // default platform.
      const StandInRun& run = service == MapService::kAmap ? amap_ : baidu_;
      return RunSummary{.end = run(window, stop)};
    };
    // Created on the heap so that TearDown can delete it while dialogs_ and both lambdas still
    // exist.
    window_ = new MainWindow(std::move(collect), dialogs_);
    // A city line both platforms search, so that 开始采集 goes to the run.
    Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s)->setPlainText(u"广州|440100"_s);
    // With window_ as the context object the connection is dropped when the window is deleted;
    // WaitForEnds counts the entries this lambda pushes.
    QObject::connect(&window_->runs(), &RunController::RunEnded, window_,
                     [this](RunEnd end) { ends_.push_back(end); });
    // Shown so the widgets get real geometry; the progress-box test compares rendered text width
    // with box width.
    window_->show();
  }
  // Deleting through data() does nothing when the window has already destroyed itself, as in the
  // close test, since the QPointer is null then.
  void TearDown() override { delete window_.data(); }

  // Going through QAbstractButton lets one helper click both push buttons and radio buttons.
  void Click(const QString& name) { Find<QAbstractButton>(*window_, name)->click(); }
  QString Text(const QString& name) { return Find<QLineEdit>(*window_, name)->text(); }
  // Pumps events until at least count ends have arrived; a false result means PumpUntil gave up,
  // which callers turn into a fatal assertion.
  bool WaitForEnds(size_t count) {
    return PumpUntil([&] { return ends_.size() >= count; });
  }
  // This is the count the results model reports to views, which can lag behind the rows stored
  // when appends come in quick succession, hence the PumpUntil waits around it.
  int Rows() { return window_->results().rowCount(); }

  // These lambdas run on the worker thread and capture test locals by reference, so each test
  // waits for the run's end before those locals go out of scope.
  StandInRun baidu_;
  StandInRun amap_;
  FakeDialogs dialogs_;
  QPointer<MainWindow> window_;
  std::vector<RunEnd> ends_;
};

TEST_F(RunBridgeTest, StartRunsThePlatformThatIsChecked) {
  // Written on the worker and read only after WaitForEnds, by which time every run has returned.
  std::vector<std::string> started;  // written by the workers, read after their end
  baidu_ = [&](RunWindow&, const std::stop_token&) {
    started.push_back("baidu");
    return RunEnd::kFinished;
  };
  amap_ = [&](RunWindow&, const std::stop_token&) {
    started.push_back("amap");
    return RunEnd::kFinished;
  };

  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(WaitForEnds(1));
  // The first start used the default platform; this switches to the other one for the second
  // start.
  Click(u"单选框_高德平台"_s);
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(WaitForEnds(2));
  Click(u"单选框_高德平台"_s);  // clicking the checked one changes nothing
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(WaitForEnds(3));
  EXPECT_EQ(started, (std::vector<std::string>{"baidu", "amap", "amap"}));
}

TEST_F(RunBridgeTest, RunReadsTheInputsAsUtf8WithCrLfLines) {
  std::string cities, keywords;
  bool landline = false, duplicates = true;
  baidu_ = [&](RunWindow& window, const std::stop_token&) {
    cities = window.CityText();
    keywords = window.KeywordText();
    landline = window.LandlineFilter();
    duplicates = window.DuplicateFilter();
    return RunEnd::kFinished;
  };
  // The blank middle line must be kept, and each newline must reach the run as CRLF.
  Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s)
      ->setPlainText(u"广州|440100\n\n芜湖|340200"_s);
  Find<QCheckBox>(*window_, u"选择框_过滤座机"_s)->setChecked(true);

  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(WaitForEnds(1));
  // Compared through SystemText, like every text the run receives, so the check is byte for byte.
  EXPECT_EQ(cities, SystemText(u"广州|440100\r\n\r\n芜湖|340200"_s));
  // The keyword box was not touched, so this is its default text as the run reads it, with a
  // trailing CRLF.
  EXPECT_EQ(keywords, "超市\r\n酒店\r\n");
  EXPECT_TRUE(landline);
  // The run's copies start opposite to the expected values, so both reads are proven to have
  // happened.
  EXPECT_FALSE(duplicates);
}

TEST_F(RunBridgeTest, ProgressBoxesShowTheStartOfTextsTooLongForThem) {
  // Past 100,000 rows the count no longer fits its box; showing its end would
  // read "20001条信息" for 120001.
  baidu_ = [&](RunWindow& window, const std::stop_token& stop) {
    // Both texts are wider than their boxes, which the loop below asserts before checking the
    // cursor.
    window.ShowKeyword(SystemText(u"连锁便利店超市酒店宾馆"_s));
    window.ShowCount("120001" + SystemText(u"条信息"_s));
    return EndOf(stop);
  };
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(WaitForEnds(1));
  EXPECT_EQ(Text(u"编辑框_成功查询"_s), u"120001条信息"_s);
  for (const QString& name : {u"编辑框_成功查询"_s, u"编辑框_关键词"_s}) {
    auto* box = Find<QLineEdit>(*window_, name);
    SCOPED_TRACE(name.toStdString());
    ASSERT_GT(box->fontMetrics().horizontalAdvance(box->text()), box->width());
    // A cursor at position 0 keeps the first characters visible, so the leading digits of a long
    // count are never cut off.
    EXPECT_EQ(box->cursorPosition(), 0);
    // The caret before the first character sits at the box's left inner edge,
    // so the text is not scrolled.
    const int caret = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    // Less than one average character of slack is allowed for the box's inner margin.
    EXPECT_LT(std::abs(caret), box->fontMetrics().averageCharWidth());
  }
}

TEST_F(RunBridgeTest, ProgressAndRowsAreShownBeforeTheFinalMessage) {
  baidu_ = [&](RunWindow& window, const std::stop_token& stop) {
    window.ShowKeyword(SystemText(u"超市"_s));
    for (int number = 1; number <= 3; ++number) {
      window.AppendRow(NumberedRow(number));
      // The count shown is one ahead of the rows appended, so reading 4条信息 after three rows proves
      // the box shows the run's last call, not the model's size.
      window.ShowCount(std::to_string(number + 1) + SystemText(u"条信息"_s));
    }
    window.ShowFinished("采集完成");
    return EndOf(stop);
  };
  Click(u"按钮_开始挖掘"_s);
  // ShowFinished blocks the worker until the box is answered, so the run is still going when this
  // wait ends.
  ASSERT_TRUE(PumpUntil([&] { return !dialogs_.boxes.empty(); }));

  // The run waits for the box; everything it did before is in the window.
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(window_->results().Row(2), NumberedRow(3));
  EXPECT_EQ(Text(u"编辑框_关键词"_s), u"超市"_s);
  EXPECT_EQ(Text(u"编辑框_成功查询"_s), u"4条信息"_s);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].caption, u"信息："_s);
  EXPECT_EQ(dialogs_.boxes[0].text, u"采集完成"_s);
  EXPECT_FALSE(dialogs_.boxes[0].yesNo);
  EXPECT_TRUE(ends_.empty());
  EXPECT_TRUE(window_->runs().IsRunning());

  // Answering lets ShowFinished return; only then does the run return and RunEnded fire.
  dialogs_.Answer(0, true);
  ASSERT_TRUE(WaitForEnds(1));
  EXPECT_EQ(ends_[0], RunEnd::kFinished);
  EXPECT_FALSE(window_->runs().IsRunning());
}

TEST_F(RunBridgeTest, ManyRowsArriveCompleteInOrderAndTheLastIsInView) {
  constexpr int kRows = 10000;  // well over what may wait for the window at once
  baidu_ = [&](RunWindow& window, const std::stop_token& stop) {
    // All rows are sent without a pause, so the window has to take them in batches without
    // dropping or reordering any.
    for (int number = 1; number <= kRows; ++number) window.AppendRow(NumberedRow(number));
    return EndOf(stop);
  };
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(WaitForEnds(1));
  ASSERT_EQ(Rows(), kRows);
  // Sampling every 997th row checks positions 0, 997, … 9970 across the whole range without
  // reading all ten thousand.
  for (int row = 0; row < kRows; row += 997) {
    EXPECT_EQ(window_->results().Row(row), NumberedRow(row + 1));
  }
  EXPECT_EQ(window_->results().Row(kRows - 1), NumberedRow(kRows));
  QScrollBar* scroll = Find<QTableView>(*window_, u"超级列表框1"_s)->verticalScrollBar();
  EXPECT_GT(scroll->maximum(), 0);
  // The view follows arrivals, so after the last row the vertical scroll bar rests at its maximum.
  EXPECT_EQ(scroll->value(), scroll->maximum());
}

TEST_F(RunBridgeTest, StopKeepsTheRowsShownAndDropsWhatTheRunStillSends) {
  Gate firstRowShown;
  std::promise<void> moreSent;
  std::string keywordAfterStop = "unread";
  bool filterAfterStop = true;
  baidu_ = [&](RunWindow& window, const std::stop_token& stop) {
    window.ShowKeyword(SystemText(u"超市"_s));
    window.AppendRow(NumberedRow(1));
    window.ShowCount("2");
    // This wait takes the stop token, so a Stop would end it too.
    firstRowShown.Wait(stop);
    window.ShowKeyword(SystemText(u"酒店"_s));
    window.AppendRow(NumberedRow(2));
    window.AppendRow(NumberedRow(3));
    window.ShowCount("4");
    moreSent.set_value();
    // Blocks until Stop; everything after it checks that the window ignores a stopped run.
    Gate never;
    never.Wait(stop);
    // Stopped: the window is out of reach from here on.
    keywordAfterStop = window.KeywordText();
    filterAfterStop = window.LandlineFilter();
    window.AppendRow(NumberedRow(4));
    window.ShowFinished("采集完成");
    return EndOf(stop);
  };
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 1; }));
  EXPECT_EQ(Text(u"编辑框_关键词"_s), u"超市"_s);

  // The second batch is sent but the window thread does not look at it before
  // Stop: nothing of it may appear afterwards.
  firstRowShown.Open();
  // The test thread waits until the second batch is sent, so Stop comes after those sends but
  // before the window thread handles them.
  moreSent.get_future().wait();
  // Stop clears the count box and makes the controller idle at once, before the worker has
  // returned.
  Click(u"按钮_停止挖掘"_s);
  EXPECT_EQ(Text(u"编辑框_成功查询"_s), QString());
  EXPECT_FALSE(window_->runs().IsRunning());

  ASSERT_TRUE(WaitForEnds(1));
  // Handles any queued events that still carry the second batch, so the checks below would catch
  // anything that slipped through.
  QCoreApplication::processEvents();
  EXPECT_EQ(ends_[0], RunEnd::kStopped);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(window_->results().Row(0), NumberedRow(1));
  EXPECT_EQ(Text(u"编辑框_关键词"_s), u"超市"_s);
  EXPECT_EQ(Text(u"编辑框_成功查询"_s), QString());
  // Once stopped, reads from the window give empty text and false.
  EXPECT_EQ(keywordAfterStop, "");
  EXPECT_FALSE(filterAfterStop);
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(RunBridgeTest, SecondStartWhileRunningDoesNothingAndStartAfterStopWaitsForTheOldWorker) {
  std::atomic<int> runsStarted = 0;
  std::atomic<bool> firstUnwound = false;
  std::atomic<bool> overlapped = false;
  Gate firstMayUnwind;
  baidu_ = [&](RunWindow& window, const std::stop_token& stop) {
    const int run = ++runsStarted;
    if (run == 1) {
      window.AppendRow(NumberedRow(1));
      Gate never;
      never.Wait(stop);
      // A default stop token never fires, so only Open below lets the first worker finish.
      firstMayUnwind.Wait({});  // a worker slow to finish unwinding
      firstUnwound = true;
      return EndOf(stop);
    }
    // The second run records whether it began before the first had finished unwinding.
    if (!firstUnwound) overlapped = true;
    window.AppendRow(NumberedRow(1));
    return EndOf(stop);
  };

  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 1; }));
  Click(u"按钮_开始挖掘"_s);
  Click(u"按钮_开始挖掘"_s);
  EXPECT_EQ(runsStarted, 1);

  Click(u"按钮_停止挖掘"_s);
  Click(u"按钮_开始挖掘"_s);  // returns at once, the first worker still unwinding
  // The controller still counts as running while the old worker unwinds and the new start waits
  // behind it.
  EXPECT_TRUE(window_->runs().IsRunning());
  EXPECT_EQ(runsStarted, 1);
  firstMayUnwind.Open();

  ASSERT_TRUE(PumpUntil([&] { return Rows() == 2; }));
  ASSERT_TRUE(WaitForEnds(2));
  EXPECT_EQ(runsStarted, 2);
  EXPECT_FALSE(overlapped);
  // The first run ends stopped and the second, started only after it, finishes.
  EXPECT_EQ(ends_, (std::vector<RunEnd>{RunEnd::kStopped, RunEnd::kFinished}));
}

TEST_F(RunBridgeTest, ClearingDuringARunLeavesOnlyTheRowsThatFollow) {
  Gate cleared;
  baidu_ = [&](RunWindow& window, const std::stop_token& stop) {
    for (int number = 1; number <= 3; ++number) window.AppendRow(NumberedRow(number));
    // Wait returns false when stop is requested, and the run then ends without appending the later
    // rows.
    if (!cleared.Wait(stop)) return RunEnd::kStopped;
    for (int number = 4; number <= 5; ++number) window.AppendRow(NumberedRow(number));
    return EndOf(stop);
  };
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 3; }));
  Click(u"按钮_清空"_s);
  ASSERT_FALSE(dialogs_.boxes.empty());
  // Answering yes to the confirmation clears the list while the run keeps going.
  dialogs_.Leave(dialogs_.boxes.size() - 1, Answer::kYes);
  EXPECT_EQ(Rows(), 0);
  cleared.Open();
  ASSERT_TRUE(WaitForEnds(1));
  // Only rows appended after the clear remain, numbers 4 and 5 at positions 0 and 1.
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(window_->results().Row(0), NumberedRow(4));
  EXPECT_EQ(window_->results().Row(1), NumberedRow(5));
}

TEST_F(RunBridgeTest, SliderQuestionIsAnsweredYesOrNoAndOnlyWebLinksOpen) {
  std::vector<bool> answers;
  amap_ = [&](RunWindow& window, const std::stop_token& stop) {
    // Blocks the worker until dialogs_ answers the yes/no box, and returns that answer.
    answers.push_back(window.AskOpenSliderLink());
    window.OpenLink("https://www.amap.com/poidetail?poiid=B000AAFAC5&src=mypage&callnative=0");
    // Neither this file URL nor the script URL may reach dialogs_.urls; only the https one does.
    window.OpenLink("file:///etc/passwd");
    window.OpenLink("javascript:alert(1)");
    answers.push_back(window.AskOpenSliderLink());
    return stop.stop_requested() ? RunEnd::kStopped : RunEnd::kDeclined;
  };
  Click(u"单选框_高德平台"_s);
  Click(u"按钮_开始挖掘"_s);

  ASSERT_TRUE(PumpUntil([&] { return dialogs_.boxes.size() == 1; }));
  EXPECT_EQ(dialogs_.boxes[0].caption, u"信息："_s);
  EXPECT_EQ(dialogs_.boxes[0].text, u"是否打开滑块链接！"_s);
  EXPECT_TRUE(dialogs_.boxes[0].yesNo);
  dialogs_.Answer(0, true);
  ASSERT_TRUE(PumpUntil([&] { return dialogs_.boxes.size() == 2; }));
  dialogs_.Answer(1, false);
  ASSERT_TRUE(WaitForEnds(1));

  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  ASSERT_EQ(dialogs_.urls.size(), 1u);
  EXPECT_EQ(dialogs_.urls[0].toString(),
            u"https://www.amap.com/poidetail?poiid=B000AAFAC5&src=mypage&callnative=0"_s);
  EXPECT_EQ(ends_[0], RunEnd::kDeclined);
}

TEST_F(RunBridgeTest, StopTakesAnOpenBoxAway) {
  baidu_ = [&](RunWindow& window, const std::stop_token& stop) {
    window.ShowFinished("采集完成");
    return EndOf(stop);
  };
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return dialogs_.boxes.size() == 1; }));
  Click(u"按钮_停止挖掘"_s);
  // Stop closes the waiting box itself rather than leaving it for the user to answer.
  EXPECT_TRUE(dialogs_.boxes[0].closedByProgram);
  ASSERT_TRUE(WaitForEnds(1));
  EXPECT_EQ(ends_[0], RunEnd::kStopped);
}

TEST_F(RunBridgeTest, ClosingTheWindowStopsItsRunBeforeTheWindowGoes) {
  std::atomic<bool> returned = false;
  baidu_ = [&](RunWindow& window, const std::stop_token& stop) {
    window.AppendRow(NumberedRow(1));
    Gate never;
    never.Wait(stop);
    window.ShowFinished("采集完成");
    returned = true;
    return EndOf(stop);
  };
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 1; }));
  // Closing asks first because the row was not exported, and the window survives until the answer.
  window_->close();
  // Asked first, since the row was not exported; the run goes on meanwhile.
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_FALSE(window_.isNull());
  EXPECT_FALSE(returned);
  dialogs_.Answer(0, true);
  // After yes the window stops the run and waits for the worker before it is destroyed, which
  // nulls the QPointer.
  ASSERT_TRUE(PumpUntil([&] { return window_.isNull(); }));
  // The window's end waited for the worker, which showed no final message.
  EXPECT_TRUE(returned);
  // The ShowFinished call after the stop opens no box, so the count stays at one.
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
}

}  // namespace
}  // namespace varnelo

namespace varnelo {
namespace {

// An exception out of a run ends it as a failure with its reason; the rows it
// added stay and the window goes on.
TEST_F(RunBridgeTest, AnExceptionInTheRunEndsItWithTheReason) {
  // The explicit RunEnd return type lets a lambda that only throws still match StandInRun.
  baidu_ = [&](RunWindow& window, const std::stop_token&) -> RunEnd {
    window.AppendRow(NumberedRow(1));
    throw std::runtime_error("no memory left for the page");
  };
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(WaitForEnds(1));
  // The exception ends the run as kFailed, and its message text follows 采集失败： in the box.
  EXPECT_EQ(ends_[0], RunEnd::kFailed);
  EXPECT_EQ(Rows(), 1);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, u"采集失败：no memory left for the page"_s);
  // The window still starts runs.
  baidu_ = [](RunWindow&, const std::stop_token&) { return RunEnd::kFinished; };
  Click(u"按钮_开始挖掘"_s);
  EXPECT_TRUE(WaitForEnds(2));
}

}  // namespace
}  // namespace varnelo
