// The desktop program: no arguments, no settings. The shared place search and
// gzip codec are made before the first window and destroyed only after the last
// window, and with it the worker of any run, is gone.

#include <QApplication>
#include <QStandardPaths>
#include <QTranslator>

#include "app/main_window/main_window.h"
#include "app/program.h"
#include "app/qt_dialogs.h"
#include "app/run_bridge/platform_runs.h"
#include "collect/place_search.h"
#include "web/gzip_codec.h"
#include "web/web_global.h"

int main(int argc, char** argv) {
  // The web library's process-wide set-up, first in and last out.
  varnelo::WebGlobal webGlobal;
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Varnelo"));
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
  settings.journalFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           QStringLiteral("/journal");
  auto* window =
      new varnelo::MainWindow(varnelo::PlaceSearchRuns(placeSearch), dialogs, std::move(settings));
  window->show();
  return varnelo::RunUntilLastWindowCloses();
}
