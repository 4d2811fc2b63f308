#include "app/program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QList>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

namespace varnelo {

int RunUntilLastWindowCloses() {
  const int result = QApplication::exec();
  // Windows closed last were only scheduled for deletion when the loop ended.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) windows.push_back(window);
  // Deleting one window may take others with it; the guards tell.
  for (const QPointer<QWidget>& window : windows) delete window.data();
  return result;
}

bool InstallQtChinese(QTranslator& translator) {
  using namespace Qt::Literals::StringLiterals;
  // Always Chinese, whatever the system's language: every other text is.
  if (!translator.load(u"qtbase_zh_CN"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  return QCoreApplication::installTranslator(&translator);
}

}  // namespace varnelo
