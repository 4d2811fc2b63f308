// 采集设置: the proxies, pause, retries and certificate check a user keeps, how
// they become a run's hooks, and how the status line tells the lanes apart.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window/main_window.h"
#include "app/run_bridge/run_bridge.h"
#include "app/settings/run_options.h"
#include "app/settings/run_settings_dialog.h"
#include "tests/app/app_test_support.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::Find;
using testing::PumpUntil;

std::vector<std::string> ShownProxies(const RunHooks& hooks) {
  std::vector<std::string> shown;
  for (const ConnectionSettings& lane : hooks.lanes) shown.push_back(lane.proxy.Shown());
  return shown;
}

struct OptionsCase {
  const char* name;
  RunOptions options;
  std::vector<std::string> lanes;          // shown
  std::optional<bool> connectionVerifies;  // none: no connection of its own
};

TEST(RunOptionsTest, TheOptionsBecomeTheRunsLanesConnectionRetriesAndPause) {
  const OptionsCase cases[] = {
      {"no proxies, checked", RunOptions{}, {}, true},
      {"no proxies, unchecked; blank and comment lines only",
       RunOptions{.proxies = "\n# socks5://a:b@10.0.0.9\n   \r\n",
                  .pause = std::chrono::milliseconds(250),
                  .retries = 0,
                  .verifyCertificates = false},
       {},
       false},
      {"two proxies, CRLF lines, a comment between them",
       RunOptions{.proxies = "socks5h://lane:s%40cret@10.0.0.2:1080\r\n# off\r\n"
                             "  http://10.0.0.3:3128  \r\n",
                  .pause = std::chrono::milliseconds(1500),
                  .retries = 4,
                  .verifyCertificates = false},
       {"socks5h://lane@10.0.0.2:1080", "http://10.0.0.3:3128"},
       std::nullopt},
      {"the word direct is a lane of its own",
       RunOptions{.proxies = "direct\nsocks5://10.0.0.4"},
       {"direct", "socks5://10.0.0.4:1080"},
       std::nullopt},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever the hooks held before is replaced.
    RunHooks hooks{.lanes = {ConnectionSettings{}}, .connection = ConnectionSettings{}};
    hooks.settings.firstRetryDelay = std::chrono::milliseconds(7);
    std::string error;
    ASSERT_TRUE(ApplyRunOptions(c.options, hooks, &error)) << error;
    EXPECT_EQ(ShownProxies(hooks), c.lanes);
    EXPECT_EQ(hooks.settings.retries, c.options.retries);
    EXPECT_EQ(hooks.settings.pause, c.options.pause);
    EXPECT_EQ(hooks.settings.firstRetryDelay, std::chrono::milliseconds(7));
    for (const ConnectionSettings& lane : hooks.lanes) {
      EXPECT_EQ(lane.platformTls.verifyPeer, c.options.verifyCertificates);
      EXPECT_EQ(lane.proxyTls.verifyPeer, c.options.verifyCertificates);
      EXPECT_TRUE(lane.platformTls.caFile.empty());
    }
    ASSERT_EQ(hooks.connection.has_value(), c.connectionVerifies.has_value());
    if (hooks.connection) {
      EXPECT_EQ(hooks.connection->platformTls.verifyPeer, *c.connectionVerifies);
      EXPECT_EQ(hooks.connection->proxy.scheme, ProxyScheme::kDirect);
    }
  }
  // The credentials reach the lane decoded.
  RunHooks hooks;
  ASSERT_TRUE(
      ApplyRunOptions(RunOptions{.proxies = "socks5h://lane:s%40cret@10.0.0.2"}, hooks, nullptr));
  EXPECT_EQ(hooks.lanes.at(0).proxy.user, "lane");
  EXPECT_EQ(hooks.lanes.at(0).proxy.password, "s@cret");
}

TEST(RunOptionsTest, ABadProxyLineIsNamedByItsNumberWithoutItsPassword) {
  struct BadCase {
    std::string proxies;
    std::string line;  // as the message names it
    std::string password;
  };
  const BadCase cases[] = {
      {"# first\nsocks5://u:pw1@10.0.0.2:1080\nftp://u:topsecret@10.0.0.3:21\n", "第 3 行",
       "topsecret"},
      {"http://u:hunter2@10.0.0.2:99999", "第 1 行", "hunter2"},
      {"\r\nuser:pass123@10.0.0.2:1080", "第 2 行", "pass123"},
      // Credentials the authority alone would not show: a "/" in the password,
      // a scheme without its "//".
      {"socks5://u:pa/ss@10.0.0.2:1080", "第 1 行", "pa/ss"},
      {"#\nhttp//x:hunter2@10.0.0.2", "第 2 行", "hunter2"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.proxies);
    RunHooks hooks{.lanes = {ConnectionSettings{}}};
    std::string error;
    EXPECT_FALSE(ApplyRunOptions(RunOptions{.proxies = c.proxies}, hooks, &error));
    EXPECT_NE(error.find(c.line), std::string::npos) << error;
    EXPECT_EQ(error.find(c.password), std::string::npos) << error;
    EXPECT_NE(error.find("***"), std::string::npos) << error;
    EXPECT_EQ(hooks.lanes.size(), 1u) << "a refused text leaves the hooks as they were";
  }
}

TEST(LaneCountsTextTest, TheStatusLineCountsTheLanesByState) {
  using enum LaneState;
  const auto lanes = [](std::initializer_list<LaneState> states) {
    std::vector<LaneReport> reports;
    for (const LaneState state : states) reports.push_back(LaneReport{.state = state});
    return reports;
  };
  EXPECT_EQ(LaneCountsText({}), QString());
  EXPECT_EQ(LaneCountsText(lanes({kWorking})), u"代理：1 条工作，0 条休息"_s);
  EXPECT_EQ(LaneCountsText(lanes({kWorking, kResting, kWorking, kWorking})),
            u"代理：3 条工作，1 条休息"_s);
  EXPECT_EQ(LaneCountsText(lanes({kDropped, kResting, kWorking})),
            u"代理：1 条工作，1 条休息，1 条停用"_s);
}

// The window's 采集设置, with a stand-in run that notes the hooks it is given.
class RunSettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_.isValid());
    ASSERT_TRUE(data_.isValid());
    // The settings of this test alone, never the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
  }
  void TearDown() override { delete window_.data(); }

  void Open(bool remember) {
    delete window_.data();
    CollectFunction collect = [this](MapService, RunWindow&, const RunHooks& hooks,
                                     const std::stop_token&) {
      const std::lock_guard lock(mutex_);
      hooks_.push_back(hooks);
      return RunSummary{};
    };
    window_ = new MainWindow(
        std::move(collect), dialogs_,
        WindowSettings{.journalFolder = data_.filePath(u"journal"_s), .rememberInputs = remember});
    QObject::connect(&window_->runs(), &RunController::RunEnded, window_, [this] { ++ends_; });
    window_->show();
    Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s)->setPlainText(u"广州|440100\n"_s);
  }
  RunSettingsDialog* OpenDialog() {
    Find<QAbstractButton>(*window_, u"settingsButton"_s)->click();
    RunSettingsDialog* dialog = window_->runSettingsDialog();
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
      EXPECT_TRUE(dialog->isVisible());
    }
    return dialog;
  }
  static QPlainTextEdit* Proxies(RunSettingsDialog& dialog) {
    return Find<QPlainTextEdit>(dialog, u"proxiesBox"_s);
  }
  static QSpinBox* Spin(RunSettingsDialog& dialog, const QString& name) {
    return Find<QSpinBox>(dialog, name);
  }
  static QCheckBox* Verify(RunSettingsDialog& dialog) {
    return Find<QCheckBox>(dialog, u"verifyBox"_s);
  }
  static void Press(RunSettingsDialog& dialog, QDialogButtonBox::StandardButton which) {
    Find<QDialogButtonBox>(dialog, u"settingsButtons"_s)->button(which)->click();
  }
  bool DialogGone() {
    return PumpUntil([&] { return window_->runSettingsDialog() == nullptr; });
  }
  // Starts a run and hands back the hooks it was given.
  RunHooks Run() {
    const int before = ends_;
    Find<QAbstractButton>(*window_, u"按钮_开始挖掘"_s)->click();
    EXPECT_TRUE(PumpUntil([&] { return ends_ > before; }));
    const std::lock_guard lock(mutex_);
    return hooks_.empty() ? RunHooks{} : hooks_.back();
  }
  QString Status() { return Find<QLabel>(*window_, u"标签_状态"_s)->text(); }
  QByteArray SettingsFile() {
    QFile file(settings_.filePath(u"Varnelo/Varnelo.conf"_s));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Every file and folder the window's journal holds.
  QStringList Journalled() {
    QStringList found;
    QDirIterator it(data_.filePath(u"journal"_s), QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found.push_back(it.next());
    return found;
  }

  QTemporaryDir settings_;
  QTemporaryDir data_;
  testing::FakeDialogs dialogs_;
  QPointer<MainWindow> window_;
  std::mutex mutex_;
  std::vector<RunHooks> hooks_;  // written by the workers
  int ends_ = 0;
};

TEST_F(RunSettingsWindowTest, OkRefusesABadLineTakesAGoodTextAndTheNextWindowHasIt) {
  Open(true);
  RunSettingsDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), u"采集设置"_s);
  EXPECT_TRUE(dialog->isModal());
  // The first time: no proxies, no pause, the run's two retries, checked.
  EXPECT_EQ(Proxies(*dialog)->toPlainText(), QString());
  EXPECT_EQ(Spin(*dialog, u"pauseBox"_s)->value(), 0);
  EXPECT_EQ(Spin(*dialog, u"retriesBox"_s)->value(), 2);
  EXPECT_EQ(Spin(*dialog, u"retriesBox"_s)->maximum(), 10);
  EXPECT_EQ(Spin(*dialog, u"pauseBox"_s)->maximum(), 3'600'000);
  EXPECT_TRUE(Verify(*dialog)->isChecked());

  Proxies(*dialog)->setPlainText(u"socks5h://lane:s3cret@10.0.0.2:1080\nhttp//x:hunter2@h\n"_s);
  Press(*dialog, QDialogButtonBox::Ok);
  QCoreApplication::processEvents();
  ASSERT_EQ(window_->runSettingsDialog(), dialog) << "the dialog stays open";
  EXPECT_TRUE(dialog->isVisible());
  const auto* error = Find<QLabel>(*dialog, u"settingsError"_s);
  EXPECT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().contains(u"第 2 行"_s)) << error->text().toStdString();
  EXPECT_FALSE(error->text().contains(u"hunter2"_s)) << error->text().toStdString();

  Proxies(*dialog)->setPlainText(
      u"socks5h://lane:s3cret@10.0.0.2:1080\n# later\nhttp://10.0.0.3:3128\n"_s);
  Spin(*dialog, u"pauseBox"_s)->setValue(1500);
  Spin(*dialog, u"retriesBox"_s)->setValue(4);
  Verify(*dialog)->setChecked(false);
  Press(*dialog, QDialogButtonBox::Ok);
  ASSERT_TRUE(DialogGone());

  RunHooks hooks = Run();
  EXPECT_EQ(ShownProxies(hooks),
            (std::vector<std::string>{"socks5h://lane@10.0.0.2:1080", "http://10.0.0.3:3128"}));
  EXPECT_EQ(hooks.lanes.at(0).proxy.password, "s3cret");
  EXPECT_FALSE(hooks.lanes.at(0).platformTls.verifyPeer);
  EXPECT_FALSE(hooks.connection.has_value());
  EXPECT_EQ(hooks.settings.retries, 4);
  EXPECT_EQ(hooks.settings.pause, std::chrono::milliseconds(1500));
  EXPECT_FALSE(Status().contains(u"s3cret"_s));

  // Cancel keeps what the last OK took.
  dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  Proxies(*dialog)->clear();
  Spin(*dialog, u"retriesBox"_s)->setValue(0);
  Press(*dialog, QDialogButtonBox::Cancel);
  ASSERT_TRUE(DialogGone());
  EXPECT_EQ(Run().lanes.size(), 2u);

  // Kept in the user's settings as typed, and shown by the next window.
  delete window_.data();
  EXPECT_TRUE(SettingsFile().contains("s3cret"));
  Open(true);
  dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Proxies(*dialog)->toPlainText(),
            u"socks5h://lane:s3cret@10.0.0.2:1080\n# later\nhttp://10.0.0.3:3128\n"_s);
  EXPECT_EQ(Spin(*dialog, u"pauseBox"_s)->value(), 1500);
  EXPECT_EQ(Spin(*dialog, u"retriesBox"_s)->value(), 4);
  EXPECT_FALSE(Verify(*dialog)->isChecked());

  // Without proxies the one connection is told whether to check.
  Proxies(*dialog)->clear();
  Press(*dialog, QDialogButtonBox::Ok);
  ASSERT_TRUE(DialogGone());
  hooks = Run();
  EXPECT_TRUE(hooks.lanes.empty());
  ASSERT_TRUE(hooks.connection.has_value());
  EXPECT_FALSE(hooks.connection->platformTls.verifyPeer);
}

// A window that remembers nothing (the tests' windows) keeps 采集设置 for its
// own session and writes none of it, and starts from the run settings it was
// made with.
TEST_F(RunSettingsWindowTest, AWindowThatRemembersNothingKeepsTheSettingsForItsSession) {
  Open(false);
  RunSettingsDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  Proxies(*dialog)->setPlainText(u"socks5://u:pw@10.0.0.2:1080"_s);
  Press(*dialog, QDialogButtonBox::Ok);
  ASSERT_TRUE(DialogGone());
  EXPECT_EQ(Run().lanes.size(), 1u);
  delete window_.data();
  EXPECT_FALSE(SettingsFile().contains("pw@"));

  Open(false);
  const RunHooks hooks = Run();
  EXPECT_TRUE(hooks.lanes.empty());
  EXPECT_EQ(hooks.settings.retries, 2);
}

// A settings file edited by hand into a proxy line that is none: the run does
// not start, and the user is told which line, without its password.
TEST_F(RunSettingsWindowTest, ABadProxyLineInTheSettingsFileStopsTheRunWithTheReason) {
  {
    QSettings kept(u"Varnelo"_s, u"Varnelo"_s);
    kept.setValue(u"run/proxies"_s, u"socks5://u:pw0rd@10.0.0.2:70000"_s);
    kept.setValue(u"run/retries"_s, 99);
  }
  Open(true);
  const QStringList journalled = Journalled();
  Find<QAbstractButton>(*window_, u"按钮_开始挖掘"_s)->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(Journalled(), journalled) << "no collection is made for a run that cannot start";
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].text.contains(u"第 1 行"_s));
  EXPECT_FALSE(dialogs_.boxes[0].text.contains(u"pw0rd"_s));
  EXPECT_FALSE(window_->runs().IsRunning());
  EXPECT_EQ(ends_, 0);
  RunSettingsDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Spin(*dialog, u"retriesBox"_s)->value(), 10) << "brought into the field's range";
}

}  // namespace
}  // namespace varnelo
