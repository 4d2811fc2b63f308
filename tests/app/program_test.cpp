// The program's life as a whole: the real event loop, ended by closing windows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <functional>
#include <vector>

#include "app/city_picker/city_picker.h"
#include "app/main_window/main_window.h"
#include "app/program.h"
#include "app/results/result_model.h"
#include "collect/run_window.h"
#include "tests/app/app_test_support.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::FakeDialogs;
using testing::Find;

// One thing a test does on the running loop, once ready() holds.
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};

bool Always() { return true; }

// Runs the program's loop and does the steps on it, one after another; a loop
// still going long after is ended with a code of its own, so a window that
// fails to end the program fails the test instead of hanging it.
int RunProgram(std::vector<Step> steps) {
  constexpr int kStuck = 99;
  QTimer stuck;
  stuck.setSingleShot(true);
  QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(kStuck); });
  size_t next = 0;
  QTimer stepper;
  QObject::connect(&stepper, &QTimer::timeout, [&] {
    if (next < steps.size() && steps[next].ready()) steps[next++].act();
  });
  stepper.start(5);
  stuck.start(30000);
  return RunUntilLastWindowCloses();
}

TEST(ProgramTest, ClosingTheMainWindowEndsTheProgram) {
  FakeDialogs dialogs;
  QPointer<MainWindow> window = new MainWindow({}, dialogs);
  window->show();
  EXPECT_EQ(RunProgram({{Always, [&] { window->close(); }}}), 0);
  EXPECT_TRUE(window.isNull());
}

TEST(ProgramTest, ThePickerKeepsTheProgramGoingUntilItIsClosedToo) {
  FakeDialogs dialogs;
  QPointer<MainWindow> window = new MainWindow({}, dialogs);
  QPointer<CityPicker> picker;
  bool pickerOutlivedWindow = false;
  window->show();
  const int result = RunProgram({
      {Always,
       [&] {
         Find<QPushButton>(*window, u"按钮_添加城市"_s)->click();
         picker = window->cityPicker();
       }},
      {Always, [&] { window->close(); }},
      {[&] { return window.isNull(); },
       [&] {
         // The loop is still going: the main window is gone, the picker is not.
         pickerOutlivedWindow = picker != nullptr && picker->isVisible();
         if (picker != nullptr) picker->close();
       }},
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(pickerOutlivedWindow);
  EXPECT_TRUE(picker.isNull());
}

TEST(ProgramTest, ClosingTheMainWindowDuringARunEndsTheRunBeforeTheProgram) {
  FakeDialogs dialogs;
  std::atomic<bool> started = false;
  std::atomic<bool> returned = false;
  PlatformRuns runs;
  runs.baidu = [&](RunWindow& window, std::stop_token stop) {
    started = true;
    testing::Gate never;
    never.Wait(stop);
    window.ShowFinished("采集完成");  // stopped: shows nothing
    returned = true;
    return RunEnd::kStopped;
  };
  QPointer<MainWindow> window = new MainWindow(std::move(runs), dialogs);
  window->show();
  const int result = RunProgram({
      {Always, [&] { Find<QPushButton>(*window, u"按钮_开始挖掘"_s)->click(); }},
      // Closing only once the worker is surely inside the run.
      {[&] { return started.load(); }, [&] { window->close(); }},
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(returned);  // waited for before the loop's caller got control back
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST(QtChineseTest, MessageBoxButtonsSpeakChinese) {
  const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_zh_CN.qm"_s;
  if (!QFileInfo::exists(file)) GTEST_SKIP() << "no " << file.toStdString();
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), u"&Yes"_s);
  {
    QTranslator translator;
    ASSERT_TRUE(InstallQtChinese(translator));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), u"是(&Y)"_s);
    QMessageBox box(QMessageBox::NoIcon, u"信息："_s, u"是否继续"_s,
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), u"是(&Y)"_s);
    EXPECT_EQ(box.button(QMessageBox::No)->text(), u"否(&N)"_s);
  }
  // A translator removes itself when destroyed; the other tests see English.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), u"&Yes"_s);
}

}  // namespace
}  // namespace varnelo
