// The desktop program's Start and Stop over the real collection runs, asking the
// fake map platform over loopback HTTPS.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <atomic>
#include <memory>
#include <vector>

#include "app/main_window/main_window.h"
#include "app/results/result_model.h"
#include "app/run_bridge/platform_runs.h"
#include "app/settings/run_settings_dialog.h"
#include "app/shared/box_text.h"
#include "collect/place_search.h"
#include "tests/app/app_test_support.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_certificate.h"
#include "tests/support/test_proxy.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::FakeMapPlatform;
using test::FakePlace;
using test::MapPlatform;
using test::PageKey;
using test::RecordedRequest;
using test::TestProxy;
using testing::Find;
using testing::PumpUntil;

std::vector<FakePlace> Shops(int count, const std::string& prefix) {
  std::vector<FakePlace> shops;
  for (int i = 0; i < count; ++i) {
    shops.push_back({.name = prefix + std::to_string(i),
                     .telephone = std::to_string(13800000000LL + i),
                     .address = "路1号",
                     .area = "广州市",
                     .x = "113.3",
                     .y = "23.1"});
  }
  return shops;
}

// Holds the answer to one page on the server until the test lets it go, so a
// test can act while the run waits for that page. The server's thread may still
// be leaving the hook when the test is over, so what it touches is shared.
class HeldPage {
 public:
  HeldPage(FakeMapPlatform& platform, int page) : state_(std::make_shared<State>()) {
    platform.SetRequestHook([state = state_, page](const RecordedRequest& request) {
      if (!request.page || request.page->page != page) return;
      state->reached = true;
      state->gate.Wait({});
    });
  }
  ~HeldPage() { Release(); }  // the server cannot shut down while it holds a page
  bool reached() const { return state_->reached; }
  void Release() { state_->gate.Open(); }

 private:
  struct State {
    std::atomic<bool> reached = false;
    testing::Gate gate;
  };
  std::shared_ptr<State> state_;
};

class PlatformRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.IsListening());
    window_ = new MainWindow(PlaceSearchRuns(search_), dialogs_);
    QObject::connect(&window_->runs(), &RunController::RunEnded, window_,
                     [this](RunEnd end) { ends_.push_back(end); });
    window_->show();
    Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s)->setPlainText(u"广州|440100\n"_s);
    Find<QPlainTextEdit>(*window_, u"编辑框_商家信息"_s)->setPlainText(u"超市\n"_s);
  }
  void TearDown() override { delete window_.data(); }

  void Click(const QString& name) { Find<QAbstractButton>(*window_, name)->click(); }
  QString Text(const QString& name) { return Find<QLineEdit>(*window_, name)->text(); }
  int Rows() { return window_->results().rowCount(); }
  QString Cell(int row, int column) { return FromSystemText(window_->results().Cell(row, column)); }
  QStringList Column(int column) {
    QStringList cells;
    for (int row = 0; row < Rows(); ++row) cells.push_back(Cell(row, column));
    return cells;
  }
  // Answers the run's "采集完成" and waits for the run to end.
  void FinishRun(size_t runs) {
    ASSERT_TRUE(PumpUntil([&] { return dialogs_.boxes.size() == runs; }));
    EXPECT_EQ(dialogs_.boxes.back().text, u"采集完成"_s);
    dialogs_.Answer(runs - 1, true);
    ASSERT_TRUE(PumpUntil([&] { return ends_.size() == runs; }));
    EXPECT_EQ(ends_.back(), RunEnd::kFinished);
  }

  // Sets 采集设置 through its dialog, as a user would.
  void SetRunSettings(const QString& proxies, int retries) {
    Click(u"settingsButton"_s);
    RunSettingsDialog* dialog = window_->runSettingsDialog();
    ASSERT_NE(dialog, nullptr);
    Find<QPlainTextEdit>(*dialog, u"proxiesBox"_s)->setPlainText(proxies);
    Find<QSpinBox>(*dialog, u"retriesBox"_s)->setValue(retries);
    Find<QDialogButtonBox>(*dialog, u"settingsButtons"_s)->button(QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(PumpUntil([&] { return window_->runSettingsDialog() == nullptr; }));
  }
  QString Status() { return Find<QLabel>(*window_, u"标签_状态"_s)->text(); }
  // The rows as a list of their cells, from the first'th row on.
  std::vector<QStringList> RowsFrom(int first) {
    std::vector<QStringList> rows;
    for (int row = first; row < Rows(); ++row) {
      QStringList cells;
      for (int column = 0; column < static_cast<int>(kResultColumnCount); ++column) {
        cells.push_back(Cell(row, column));
      }
      rows.push_back(cells);
    }
    return rows;
  }

  FakeMapPlatform platform_{VARNELO_TEST_DATA "/platform"};
  PlaceSearch search_{PlaceSearchHosts{.amap = platform_.host(), .baidu = platform_.host()},
                      nullptr, test::TestCaConnection()};
  testing::FakeDialogs dialogs_;
  QPointer<MainWindow> window_;
  std::vector<RunEnd> ends_;
};

TEST_F(PlatformRunTest, EachPlatformAddsItsFixtureRowsBelowTheEarlierOnes) {
  Click(u"按钮_开始挖掘"_s);
  FinishRun(1);
  EXPECT_EQ(Column(kColumnName), (QStringList{u"好又多(天河店)"_s, u"美宜佳🏪(昌岗店)"_s,
                                              u"百佳超市(江南西店)"_s, u"华润万家(海珠广场店)"_s}));
  EXPECT_EQ(Cell(0, kColumnTelephone), u"(020)38781234,13802912345"_s);
  EXPECT_EQ(Cell(0, kColumnAddress), u"广州市天河区天河路208号/B1"_s);
  EXPECT_EQ(Cell(0, kColumnCoordinates), u"12613745.21，2631120.47"_s);
  EXPECT_EQ(Text(u"编辑框_关键词"_s), u"超市"_s);
  EXPECT_EQ(Text(u"编辑框_成功查询"_s), u"5条信息"_s);

  Click(u"单选框_高德平台"_s);
  Click(u"按钮_开始挖掘"_s);
  FinishRun(2);
  ASSERT_EQ(Rows(), 6);
  // The second run numbers from 1 again, below the first run's rows.
  EXPECT_EQ(Column(kColumnNumber), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"1"_s, u"2"_s}));
  EXPECT_EQ(Cell(4, kColumnName), u"好又多(海珠店)"_s);
  EXPECT_EQ(Cell(5, kColumnCoordinates), u"113.290131，23.085402"_s);
  EXPECT_EQ(Text(u"编辑框_成功查询"_s), u"3条信息"_s);
}

TEST_F(PlatformRunTest, StopDuringASlowPageKeepsTheRowsAndAddsNoneLater) {
  const PageKey first{MapPlatform::kBaidu, "257", "酒店", 0};
  const PageKey second{MapPlatform::kBaidu, "257", "酒店", 1};
  platform_.SetAnswer(first, test::BaiduAnswer(Shops(3, "早")));
  platform_.SetAnswer(second, test::BaiduAnswer(Shops(3, "晚")));
  platform_.SetFault(second, test::PageFault::kDelay, std::chrono::seconds(60));
  Find<QPlainTextEdit>(*window_, u"编辑框_商家信息"_s)->setPlainText(u"酒店\n"_s);

  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 3 && platform_.HeldAnswers() == 1; }));
  Click(u"按钮_停止挖掘"_s);
  EXPECT_EQ(Text(u"编辑框_成功查询"_s), QString());

  // The run ends while the server still holds the page it asked for.
  ASSERT_TRUE(PumpUntil([&] { return !ends_.empty(); }));
  EXPECT_EQ(ends_[0], RunEnd::kStopped);
  EXPECT_EQ(platform_.HeldAnswers(), 1);
  platform_.Stop();
  QCoreApplication::processEvents();

  EXPECT_EQ(Column(kColumnName), (QStringList{u"早0"_s, u"早1"_s, u"早2"_s}));
  EXPECT_EQ(Text(u"编辑框_关键词"_s), u"酒店"_s);
  EXPECT_EQ(Text(u"编辑框_成功查询"_s), QString());
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(PlatformRunTest, ClearingDuringARunKeepsTheRunsNumbering) {
  const PageKey first{MapPlatform::kBaidu, "257", "酒店", 0};
  const PageKey second{MapPlatform::kBaidu, "257", "酒店", 1};
  platform_.SetAnswer(first, test::BaiduAnswer(Shops(3, "早")));
  platform_.SetAnswer(second, test::BaiduAnswer(Shops(2, "晚")));
  Find<QPlainTextEdit>(*window_, u"编辑框_商家信息"_s)->setPlainText(u"酒店\n"_s);
  HeldPage held(platform_, 1);

  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 3 && held.reached(); }));
  Click(u"按钮_清空"_s);
  ASSERT_FALSE(dialogs_.boxes.empty());
  dialogs_.Leave(dialogs_.boxes.size() - 1, Answer::kYes);
  EXPECT_EQ(Rows(), 0);
  held.Release();
  ASSERT_TRUE(PumpUntil([&] { return dialogs_.boxes.size() == 2; }));
  EXPECT_EQ(dialogs_.boxes.back().text, u"采集完成"_s);
  dialogs_.Answer(1, true);
  ASSERT_TRUE(PumpUntil([&] { return ends_.size() == 1; }));
  EXPECT_EQ(Column(kColumnNumber), (QStringList{u"4"_s, u"5"_s}));
  EXPECT_EQ(Column(kColumnName), (QStringList{u"晚0"_s, u"晚1"_s}));
}

TEST_F(PlatformRunTest, StartWhileARunIsGoingGivesNoSecondRun) {
  HeldPage held(platform_, 1);
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return held.reached(); }));
  Click(u"按钮_开始挖掘"_s);
  Click(u"按钮_开始挖掘"_s);
  held.Release();
  FinishRun(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(Rows(), 4);
  int firstPages = 0;
  for (const PageKey& page : platform_.RequestedPages()) firstPages += page.page == 0 ? 1 : 0;
  EXPECT_EQ(firstPages, 1);
}

TEST_F(PlatformRunTest, ClosingTheWindowDuringASlowPageEndsTheRun) {
  HeldPage held(platform_, 1);
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return held.reached(); }));
  window_->close();
  if (Rows() > 0) {
    // Rows of the first page came and were not exported: the user confirms.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    dialogs_.Answer(0, true);
  }
  // The window's end waits for its worker, which abandons the held request.
  ASSERT_TRUE(PumpUntil([&] { return window_.isNull(); }));
  EXPECT_LE(dialogs_.boxes.size(), 1u);
}

// A proxy of 采集设置 with a password: the run goes through it, trusting the
// CA the place search trusts, and collects what a direct run does; the status
// line shows the lane, never the password.
TEST_F(PlatformRunTest, ARunThroughAProxyCollectsWhatADirectRunDoes) {
  Click(u"按钮_开始挖掘"_s);
  FinishRun(1);
  const std::vector<QStringList> direct = RowsFrom(0);
  ASSERT_EQ(direct.size(), 4u);

  TestProxy proxy({.kind = TestProxy::Kind::kSocks5,
                   .user = "lane",
                   .password = "pa:ss@1",
                   .outgoingAddress = "127.0.0.2"});
  SetRunSettings(u"# through the test proxy\nsocks5h://lane:pa%3Ass%401@127.0.0.1:"_s +
                     QString::number(proxy.port()) + u"\n"_s,
                 2);
  platform_.ClearRequests();
  HeldPage held(platform_, 1);
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return held.reached() && Status().contains(u"代理："_s); }));
  EXPECT_TRUE(Status().contains(u"代理：1 条工作，0 条休息"_s)) << Status().toStdString();
  EXPECT_FALSE(Status().contains(u"pa:ss"_s));
  held.Release();
  FinishRun(2);

  EXPECT_EQ(RowsFrom(4), direct);
  EXPECT_GE(proxy.tunnelsMade(), 1);
  const std::vector<RecordedRequest> requests = platform_.Requests();
  ASSERT_FALSE(requests.empty());
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.remoteAddress, "127.0.0.2") << request.target;
  }
}

TEST_F(PlatformRunTest, AFailedPageNamesTheProxyItFailedThroughWithoutThePassword) {
  platform_.SetFault(PageKey{MapPlatform::kBaidu, "257", "超市", 0}, test::PageFault::kServerError);
  TestProxy proxy({.kind = TestProxy::Kind::kSocks5, .user = "lane", .password = "hunter2"});
  SetRunSettings(u"socks5h://lane:hunter2@127.0.0.1:"_s + QString::number(proxy.port()), 0);
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return !dialogs_.boxes.empty(); }));
  dialogs_.Answer(0, true);
  ASSERT_TRUE(PumpUntil([&] { return !ends_.empty(); }));
  EXPECT_FALSE(Status().contains(u"hunter2"_s));

  Click(u"按钮_失败页面"_s);
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  const QString listed = dialogs_.boxes.back().text;
  EXPECT_TRUE(listed.contains(u"第 1 页"_s)) << listed.toStdString();
  EXPECT_TRUE(listed.contains(u"（代理 socks5h://lane@127.0.0.1:"_s +
                              QString::number(proxy.port()) + u"）"_s))
      << listed.toStdString();
  EXPECT_FALSE(listed.contains(u"hunter2"_s));
}

// A proxy that refuses every connection rests its lane before any page is
// answered: the status line says so while the run waits, and Stop ends it.
TEST_F(PlatformRunTest, WhileEveryLaneRestsTheStatusLineSaysSo) {
  SetRunSettings(u"http://lane:hunter2@127.0.0.1:"_s + QString::number(test::UnusedLoopbackPort()),
                 0);
  Click(u"按钮_开始挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return Status().contains(u"代理：0 条工作，1 条休息"_s); }))
      << Status().toStdString();
  EXPECT_FALSE(Status().contains(u"hunter2"_s));
  EXPECT_TRUE(platform_.Requests().empty());
  Click(u"按钮_停止挖掘"_s);
  ASSERT_TRUE(PumpUntil([&] { return !ends_.empty(); }));
}

}  // namespace
}  // namespace varnelo
