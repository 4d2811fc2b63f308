// The window's checks before a run, how a run's end is told, the list under a
// running collection, and the layout at the smallest size.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <vector>

#include "app/main_window/main_window.h"
#include "app/results/result_model.h"
#include "app/run_bridge/platform_runs.h"
#include "collect/place_search.h"
#include "tests/app/app_test_support.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/test_certificate.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::FakeMapPlatform;
using test::MapPlatform;
using test::PageFault;
using testing::Find;
using testing::PumpUntil;

class WindowInputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.IsListening());
    for (int page = 0; page < 3; ++page) {
      platform_.SetAnswer(
          {MapPlatform::kBaidu, "257", "超市", page},
          test::BaiduAnswer(test::MakeShops(2, "页" + std::to_string(page) + "-", 13900000000LL)));
    }
    window_ = new MainWindow(
        PlaceSearchRuns(search_), dialogs_,
        WindowSettings{.run = RunSettings{.firstRetryDelay = std::chrono::milliseconds(1)}});
    QObject::connect(&window_->runs(), &RunController::RunEnded, window_,
                     [this](RunEnd end) { ends_.push_back(end); });
    window_->show();
    SetCities(u"广州|440100\n"_s);
    Find<QPlainTextEdit>(*window_, u"编辑框_商家信息"_s)->setPlainText(u"超市\n"_s);
  }
  void TearDown() override { delete window_.data(); }

  void SetCities(const QString& text) {
    Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s)->setPlainText(text);
  }
  void Start() { Find<QAbstractButton>(*window_, u"按钮_开始挖掘"_s)->click(); }
  // Waits for the run's ending box, answers it, and gives its text.
  QString FinishRun() {
    const size_t ended = ends_.size();
    EXPECT_TRUE(PumpUntil([&] {
      return !dialogs_.boxes.empty() && !dialogs_.boxes.back().answered &&
             !dialogs_.boxes.back().question;
    }));
    QString text = dialogs_.boxes.back().text;
    dialogs_.Answer(dialogs_.boxes.size() - 1, true);
    EXPECT_TRUE(PumpUntil([&] { return ends_.size() == ended + 1; }));
    return text;
  }

  FakeMapPlatform platform_;
  PlaceSearch search_{PlaceSearchHosts{.amap = platform_.host(), .baidu = platform_.host()},
                      nullptr, test::TestCaConnection()};
  testing::FakeDialogs dialogs_;
  QPointer<MainWindow> window_;
  std::vector<RunEnd> ends_;
};

// Lines that cannot be searched are listed before the run: Yes goes on without
// them, No goes back to editing; with no good line at all nothing starts.
TEST_F(WindowInputsTest, BadCityLinesAreListedBeforeTheRun) {
  SetCities(u"广洲|440100\n广州|440100\n广东\n"_s);
  Start();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text,
            u"以下城市行无法采集：\n广洲|440100（百度地图没有名为 广洲 的城市）\n"
            u"广东（不是“城市名|代码”的格式）\n（共 2 行）。跳过这些行继续采集吗？"_s);
  dialogs_.Leave(0, Answer::kNo);
  EXPECT_FALSE(window_->runs().IsRunning());
  EXPECT_TRUE(platform_.Requests().empty());

  Start();
  dialogs_.Leave(1, Answer::kYes);
  EXPECT_EQ(FinishRun(), u"采集完成"_s);
  for (const test::PageKey& page : platform_.RequestedPages()) EXPECT_EQ(page.city, "257");
  EXPECT_EQ(window_->results().rowCount(), 6);

  platform_.ClearRequests();
  const size_t asked = dialogs_.boxes.size();
  SetCities(u"广洲|440100\n"_s);
  Start();
  ASSERT_EQ(dialogs_.boxes.size(), asked + 1);
  EXPECT_FALSE(dialogs_.boxes.back().question) << "nothing to decide: it is said";
  EXPECT_TRUE(dialogs_.boxes.back().text.startsWith(u"没有可以采集的城市行"_s));
  EXPECT_FALSE(window_->runs().IsRunning());
  EXPECT_TRUE(platform_.Requests().empty());
}

// "采集完成" only when no page failed.
TEST_F(WindowInputsTest, TheEndingSaysWhetherPagesFailed) {
  const struct {
    int failingPage;  // -1: none; 99: every page
    QString ending;
  } cases[] = {
      {-1, u"采集完成"_s},
      {1, u"采集结束：1 页失败"_s},
      {99, u"采集失败：没有一个页面得到应答（服务器错误 503）"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending.toStdString());
    platform_.SetFaultForEveryPage(PageFault::kNone);
    if (c.failingPage == 99) {
      platform_.SetFaultForEveryPage(PageFault::kUnavailable);
    } else if (c.failingPage >= 0) {
      platform_.SetFault({MapPlatform::kBaidu, "257", "超市", c.failingPage},
                         PageFault::kUnavailable);
    }
    Start();
    EXPECT_EQ(FinishRun(), c.ending);
    if (c.failingPage >= 0) {
      platform_.SetFault({MapPlatform::kBaidu, "257", "超市", c.failingPage % 99},
                         PageFault::kNone);
    }
  }
}

// The list follows new rows while it is at its bottom; scrolled up, it stays.
TEST_F(WindowInputsTest, TheListFollowsNewRowsOnlyFromItsBottom) {
  auto* list = Find<QTableView>(*window_, u"超级列表框1"_s);
  ResultModel& results = window_->results();
  auto add = [&](int count) {
    std::vector<ResultRow> rows(static_cast<size_t>(count), ResultRow{"1", "x", "1", "", "", ""});
    results.AppendRows(std::move(rows));
    results.ShowAppendedRows();
    QCoreApplication::processEvents();
  };
  QScrollBar* bar = list->verticalScrollBar();
  add(300);
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum()) << "a fresh list follows";
  bar->setValue(10);
  add(300);
  EXPECT_EQ(bar->value(), 10) << "scrolled up, it stays where the user put it";
  bar->setValue(bar->maximum());
  add(300);
  EXPECT_EQ(bar->value(), bar->maximum()) << "back at the bottom, it follows again";
}

// At the smallest size the window allows, no control covers another.
TEST_F(WindowInputsTest, NothingOverlapsAtTheSmallestSize) {
  window_->resize(window_->minimumSize());
  QCoreApplication::processEvents();
  ASSERT_EQ(window_->size(), MainWindow::kMinimumSize);
  std::vector<std::pair<QString, QRect>> controls;
  for (QWidget* widget : window_->findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->objectName().isEmpty()) continue;
    // The controls themselves: group boxes hold them, the list holds its parts.
    if (qobject_cast<QGroupBox*>(widget) != nullptr) continue;
    if (widget->parentWidget() != window_.data() &&
        qobject_cast<QGroupBox*>(widget->parentWidget()) == nullptr) {
      continue;
    }
    const QRect place(widget->mapTo(window_.data(), QPoint(0, 0)), widget->size());
    EXPECT_TRUE(window_->rect().contains(place)) << widget->objectName().toStdString();
    controls.emplace_back(widget->objectName(), place);
  }
  ASSERT_GT(controls.size(), 20u);
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
          << controls[i].first.toStdString() << " and " << controls[j].first.toStdString();
    }
  }
}

}  // namespace
}  // namespace varnelo
