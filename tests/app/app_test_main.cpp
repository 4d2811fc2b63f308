// The GUI tests need one QApplication for the whole process, made before any
// test runs and always on the offscreen platform, also when ctest lists the
// tests at build time; and settings that are not the user's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "web/web_global.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  varnelo::WebGlobal webGlobal;  // libcurl set up before any request
  QApplication app(argc, argv);
  // No test reads or writes the user's own settings or data: settings go to a
  // folder of this run (tests that keep some name their own), data to Qt's
  // test locations.
  QStandardPaths::setTestModeEnabled(true);
  const QTemporaryDir settings;
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
      QSettings::setPath(format, scope, settings.path());
    }
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
