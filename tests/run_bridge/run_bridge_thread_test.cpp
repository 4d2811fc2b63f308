// The window thread and a run's worker, as RunController and RunChannel join
// them, without widgets: rows arrive whole and in order, reads are answered,
// and a Stop at any moment leaves nothing of the stopped run behind it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs.h"
#include "app/run_bridge/run_controller.h"
#include "app/run_bridge/run_target.h"
#include "collect/run_window.h"

namespace varnelo {
namespace {

// The window side of the test: it keeps what reaches it.
class RecordingTarget final : public RunTarget {
 public:
  QString CityText() const override { return QStringLiteral("广州|440100"); }
  QString KeywordText() const override { return QStringLiteral("超市"); }
  bool LandlineFilter() const override { return false; }
  bool DuplicateFilter() const override { return true; }
  bool HasTelephone(std::string_view telephone) const override {
    for (const ResultRow& row : rows) {
      if (row[kColumnTelephone] == telephone) return true;
    }
    return false;
  }
  void ShowKeyword(const QString& keyword) override { lastKeyword = keyword; }
  void ShowCount(const QString& countText) override { lastCount = countText; }
  void AppendRows(std::vector<ResultRow> more) override {
    for (ResultRow& row : more) rows.push_back(std::move(row));
  }
  void ShowRunStatus(const RunStatus&) override { ++statuses; }
  void ShowPending() override {}

  std::vector<ResultRow> rows;
  QString lastKeyword;
  QString lastCount;
  int statuses = 0;
};

// Boxes answered at once, as a user who always says yes.
class AnsweringDialogs final : public Dialogs {
 public:
  DialogCloser Inform(const QString&, const QString&, BoxIcon,
                      std::function<void()> done) override {
    ++boxes;
    if (done) done();
    return {};
  }
  DialogCloser AskYesNo(const QString&, const QString&,
                        std::function<void(bool)> answered) override {
    ++boxes;
    if (answered) answered(true);
    return {};
  }
  DialogCloser Ask(const Question&, std::function<void(Answer)> answered) override {
    ++boxes;
    if (answered) answered(Answer::kYes);
    return {};
  }
  void OpenUrl(const QUrl&) override {}
  std::optional<QString> AskSavePath(const SaveDialogOptions&) override { return {}; }
  std::optional<QString> AskText(const TextRequest&) override { return {}; }
  std::optional<QString> AskChoice(const ChoiceRequest&) override { return {}; }
  int boxes = 0;
};

// Serves the window thread's events until done holds or the limit passes.
bool PumpUntil(const std::function<bool()>& done, int limitMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

ResultRow Row(int run, int number) {
  return {std::to_string(number),
          "店" + std::to_string(run),
          std::to_string(13800000000LL + number),
          "",
          "",
          ""};
}

class RunBridgeThreadTest : public ::testing::Test {
 protected:
  RecordingTarget target_;
  AnsweringDialogs dialogs_;
};

// A run that adds more rows than the channel holds waits for the window
// thread, which takes them in batches: every row arrives, in order, and the
// run's reads are answered from the window's side between them.
TEST_F(RunBridgeThreadTest, ManyRowsAndReadsArriveWholeAndInOrder) {
  constexpr int kRows = 3 * static_cast<int>(RunChannel::kMaxPending) + 7;
  RunController controller(target_, dialogs_);
  std::vector<RunEnd> ends;
  QObject::connect(&controller, &RunController::RunEnded,
                   [&ends](RunEnd end) { ends.push_back(end); });
  std::atomic<int> duplicatesSeen{0};
  ASSERT_NE(controller.Start([&](RunWindow& window, RunObserver&, const std::stop_token& stop) {
    for (int number = 1; number <= kRows && !stop.stop_requested(); ++number) {
      window.AppendRow(Row(1, number));
      if (number % 500 == 0) {
        window.ShowCount(std::to_string(number));
        // Every row appended before a read is on the window's side by then.
        if (window.HasTelephone(std::to_string(13800000000LL + number))) ++duplicatesSeen;
      }
    }
    window.ShowFinished("采集完成");
    return RunSummary{};
  }),
            0U);
  ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
  EXPECT_EQ(ends[0], RunEnd::kFinished);
  ASSERT_EQ(target_.rows.size(), static_cast<size_t>(kRows));
  for (int number = 1; number <= kRows; ++number) {
    ASSERT_EQ(target_.rows[static_cast<size_t>(number - 1)][kColumnNumber], std::to_string(number));
  }
  EXPECT_EQ(duplicatesSeen.load(), kRows / 500);
  EXPECT_EQ(dialogs_.boxes, 1);
}

// Stop at random moments of many runs, each started right after the last
// stop: no row of a stopped run appears once Stop has returned, the runs never
// work at the same time, and every worker is joined.
TEST_F(RunBridgeThreadTest, StopAtAnyMomentLeavesNothingOfTheStoppedRunBehind) {
  std::mt19937 random(20261213);
  RunController controller(target_, dialogs_);
  std::atomic<int> working{0};
  std::atomic<bool> overlapped{false};
  for (int run = 1; run <= 60; ++run) {
    SCOPED_TRACE(run);
    ASSERT_NE(
        controller.Start([&, run](RunWindow& window, RunObserver&, const std::stop_token& stop) {
          if (working.fetch_add(1) != 0) overlapped = true;
          // Rows until the stop: a run that ended by itself keeps all its rows, so
          // every run here has to be one that Stop ends.
          for (int number = 1; !stop.stop_requested(); ++number) {
            window.AppendRow(Row(run, number));
            if (number % 97 == 0) window.ShowKeyword("超市");
          }
          working.fetch_sub(1);
          return RunSummary{.end = RunEnd::kStopped};
        }),
        0U);
    const int waitMs = static_cast<int>(random() % 20);
    PumpUntil([] { return false; }, waitMs);
    controller.Stop();
    const size_t shown = target_.rows.size();
    PumpUntil([] { return false; }, 5);
    EXPECT_EQ(target_.rows.size(), shown) << "a row of a stopped run came after Stop";
    target_.rows.clear();
  }
  EXPECT_FALSE(overlapped.load());
}

}  // namespace
}  // namespace varnelo

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
