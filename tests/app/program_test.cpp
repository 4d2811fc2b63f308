// The program's life as a whole: the real event loop, ended by closing windows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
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
  CollectFunction collect = [&](MapService, RunWindow& window, const RunHooks&,
                                const std::stop_token& stop) {
    started = true;
    testing::Gate never;
    never.Wait(stop);
    window.ShowFinished("采集完成");  // stopped: shows nothing
    returned = true;
    return RunSummary{.end = RunEnd::kStopped};
  };
  QPointer<MainWindow> window = new MainWindow(std::move(collect), dialogs);
  Find<QPlainTextEdit>(*window, u"编辑框_城市名称"_s)->setPlainText(u"广州|440100"_s);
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

TEST(ProgramArgumentsTest, HelpAndVersionAreAnsweredAndOtherOptionsRefused) {
  using Action = ProgramRequest::Action;
  const struct {
    std::vector<const char*> args;
    Action action;
  } cases[] = {
      {{"varnelo"}, Action::kRun},
      {{"varnelo", "--help"}, Action::kHelp},
      {{"varnelo", "-h"}, Action::kHelp},
      {{"varnelo", "--version"}, Action::kVersion},
      {{"varnelo", "-platform", "offscreen"}, Action::kRun},  // Qt's own
      {{"varnelo", "--resume"}, Action::kUsageError},
      {{"varnelo", "--bogus", "--help"}, Action::kHelp},
  };
  for (const auto& c : cases) {
    const ProgramRequest request = ReadProgramArguments(c.args);
    EXPECT_EQ(request.action, c.action) << c.args.back();
    if (c.action == Action::kUsageError) {
      EXPECT_EQ(request.error, "unknown option --resume");
    }
  }
  EXPECT_NE(ProgramHelpText().find("varnelo-collect"), std::string::npos);
  EXPECT_EQ(ProgramVersionLine("1.2.3"), "varnelo 1.2.3\n");
}

TEST(ProgramArgumentsTest, NoDisplayIsToldBeforeQtIsAsked) {
  const struct {
    const char* display;
    const char* wayland;
    const char* platform;
    bool refused;
  } cases[] = {
      {"", "", "", true},           {":0", "", "", false},    {"", "wayland-0", "", false},
      {"", "", "offscreen", false}, {"", "", "xcb", true},    {"", "wayland-0", "xcb", true},
      {":0", "", "wayland", true},  {":0", "", "xcb", false},
  };
  for (const auto& c : cases) {
    const std::string reason = NoDisplayReason([&](const char* name) {
      const std::string_view wanted(name);
      return std::string(wanted == "DISPLAY"           ? c.display
                         : wanted == "WAYLAND_DISPLAY" ? c.wayland
                         : wanted == "QT_QPA_PLATFORM" ? c.platform
                                                       : "");
    });
    EXPECT_EQ(!reason.empty(), c.refused) << c.display << " | " << c.wayland << " | " << c.platform;
    if (c.refused) {
      EXPECT_NE(reason.find("varnelo-collect"), std::string::npos);
    }
  }
}

// The built program without any display: --help and --version answer, and
// the window's start says what to use instead, with status 2, also when a
// display is named that is not there.
TEST(ProgramArgumentsTest, TheProgramWithoutADisplayAnswersAndRefusesPlainly) {
  QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
  for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s}) {
    bare.remove(name);
  }
  QProcessEnvironment gone = bare;
  gone.insert(u"DISPLAY"_s, u":987"_s);  // no server there
  const struct {
    QStringList args;
    QProcessEnvironment environment;
    int status;
    QString out;  // what standard output starts with
    QString err;  // what standard error holds
  } cases[] = {
      {{u"--help"_s}, bare, 0, u"usage: varnelo [--help] [--version]\n"_s, {}},
      {{u"--version"_s}, bare, 0, u"varnelo " VARNELO_PROJECT_VERSION "\n"_s, {}},
      {{}, bare, 2, {}, u"use varnelo-collect"_s},
      {{}, gone, 2, {}, u"use varnelo-collect"_s},
      {{u"--nonsense"_s}, bare, 2, {}, u"unknown option --nonsense"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    QProcess program;
    program.setProcessEnvironment(c.environment);
    program.start(QStringLiteral(VARNELO_BINARY), c.args);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(program.exitCode(), c.status);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
    EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
  }
}

// The window wears the package's icon, built into the program.
TEST(ProgramTest, TheWindowHasThePackagesIcon) {
  FakeDialogs dialogs;
  MainWindow window({}, dialogs);
  const QIcon icon = window.windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 48, 256}) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
  }
  // Built in as the package has it.
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString name = u"/varnelo-"_s + QString::number(size) + u".png"_s;
    QFile embedded(u":/icons"_s + name);
    QFile packaged(QStringLiteral(VARNELO_SOURCE_DIR "/packaging/icons") + name);
    ASSERT_TRUE(embedded.open(QIODevice::ReadOnly)) << size;
    ASSERT_TRUE(packaged.open(QIODevice::ReadOnly)) << size;
    EXPECT_EQ(embedded.readAll(), packaged.readAll()) << size;
  }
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
