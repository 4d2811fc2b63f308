// The desktop program: --help and --version, and otherwise the window, which
// remembers its inputs in the user's settings. The shared place search and
// gzip codec are made before the first window and destroyed only after the last
// window, and with it the worker of any run, is gone.

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "app/main_window/main_window.h"
#include "app/program.h"
#include "app/qt_dialogs.h"
#include "app/run_bridge/platform_runs.h"
#include "collect/place_search.h"
#include "web/gzip_codec.h"
#include "web/web_global.h"

// The project's version comes from CMake (project(... VERSION ...)), as
// varnelo-collect's does.
#ifndef VARNELO_VERSION
#error "VARNELO_VERSION is set by app/CMakeLists.txt"
#endif

namespace {

// Qt reports a display it cannot open as a fatal message and aborts; the
// user is told what to do instead, with the status of a usage error.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "varnelo: the window cannot be opened here.\n%s",
                 varnelo::HeadlessAdvice().c_str());
    std::_Exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const varnelo::ProgramRequest request =
      varnelo::ReadProgramArguments(std::span<const char* const>(argv, static_cast<size_t>(argc)));
  switch (request.action) {
    case varnelo::ProgramRequest::Action::kHelp:
      std::fputs(varnelo::ProgramHelpText().c_str(), stdout);
      return 0;
    case varnelo::ProgramRequest::Action::kVersion:
      std::fputs(varnelo::ProgramVersionLine(VARNELO_VERSION).c_str(), stdout);
      return 0;
    case varnelo::ProgramRequest::Action::kUsageError:
      std::fprintf(stderr, "varnelo: %s\n%s", request.error.c_str(),
                   varnelo::ProgramHelpText().c_str());
      return 2;
    case varnelo::ProgramRequest::Action::kRun:
      break;
  }
  const std::string noDisplay = varnelo::NoDisplayReason([](const char* name) {
    // Read before any thread of the program starts.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    return std::string(value != nullptr ? value : "");
  });
  if (!noDisplay.empty()) {
    std::fputs(noDisplay.c_str(), stderr);
    return 2;
  }

  // The web library's process-wide set-up, first in and last out.
  varnelo::WebGlobal webGlobal;
  // A display named but not there (an X server gone) still ends as a usage
  // error with the advice, not as an abort.
  const QtMessageHandler previous = qInstallMessageHandler(NoDisplayHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  QCoreApplication::setApplicationName(QStringLiteral("Varnelo"));
  QApplication::setWindowIcon(varnelo::ProgramIcon());
  // Wayland shells match the window to its menu entry (and icon) by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.varnelo.Varnelo"));
  QTranslator qtChinese;
  varnelo::InstallQtChinese(qtChinese);

  varnelo::GzipCodec gzipCodec;
  const varnelo::PlaceSearch placeSearch({}, &gzipCodec);
  varnelo::QtDialogs dialogs;

  // Collections are journalled in the user's data folder as they arrive, so a
  // crash loses nothing; a normal end removes the journal.
  varnelo::WindowSettings settings;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  settings.journalFolder = data + QStringLiteral("/journal");
  settings.setsFolder = data + QStringLiteral("/sets");
  settings.rememberInputs = true;
  auto* window =
      new varnelo::MainWindow(varnelo::PlaceSearchRuns(placeSearch), dialogs, std::move(settings));
  window->show();
  return varnelo::RunUntilLastWindowCloses();
}
