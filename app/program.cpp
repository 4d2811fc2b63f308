/*
 * Holds the free functions the desktop program's start and end use: reading the command line into
 * a ProgramRequest, the help, version and headless texts, judging from the environment whether a
 * window can be opened, installing Qt's Chinese translation, building the icon, and running the
 * event loop to its end. RunUntilLastWindowCloses also deletes every remaining top-level window,
 * so all window destructors have run when it returns.
 */
#include "app/program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QList>
#include <QPointer>
#include <QTranslator>
#include <QWidget>
#include <string_view>

namespace varnelo {

using namespace Qt::Literals::StringLiterals;

int RunUntilLastWindowCloses() {
  // The loop's exit code is kept and returned only after the remaining windows are destroyed.
  const int result = QApplication::exec();
  // Windows closed last were only scheduled for deletion when the loop ended.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The top-level list is copied into QPointer guards first, because raw pointers in it could
  // dangle once an earlier window's deletion destroys a later one; a guard that went null makes
  // the delete a no-op.
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) windows.push_back(window);
  // Deleting one window may take others with it; the guards tell.
  for (const QPointer<QWidget>& window : windows) delete window.data();
  return result;
}

bool InstallQtChinese(QTranslator& translator) {
  // Always Chinese, whatever the system's language: every other text is.
  if (!translator.load(u"qtbase_zh_CN"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  return QCoreApplication::installTranslator(&translator);
}

ProgramRequest ReadProgramArguments(std::span<const char* const> args) {
  ProgramRequest request;
  // The first argument is the program name and is skipped; an empty span yields no arguments and a
  // plain kRun.
  for (const char* arg : args.subspan(args.empty() ? 0 : 1)) {
    const std::string_view text(arg);
    // Help and version answer at once, even after an unknown option: "--bogus --help" gives kHelp,
    // while "--a --b" reports "--b", the last unknown one.
    if (text == "--help" || text == "-h") return {.action = ProgramRequest::Action::kHelp};
    if (text == "--version") return {.action = ProgramRequest::Action::kVersion};
    // Only double-dash words are judged; single-dash words other than -h and plain words pass
    // through as kRun.
    if (text.starts_with("--")) {
      request = {.action = ProgramRequest::Action::kUsageError,
                 .error = "unknown option " + std::string(text)};
    }
  }
  return request;
}

std::string ProgramHelpText() {
  return "usage: varnelo [--help] [--version]\n"
         "\n"
         "Opens the Varnelo window: collect the public contact data of shops from Baidu Maps\n"
         "or Amap place search for the cities and keywords you pick, and export them.\n"
         "The window remembers its inputs from one session to the next and keeps every\n"
         "collection in ~/.local/share/Varnelo until the program ends normally.\n"
         "\n"
         "  -h, --help     print this text and exit\n"
         "      --version  print the version and exit\n"
         "\n"
         "To collect without a window (on a server, over ssh, in a script), use\n"
         "varnelo-collect (varnelo-collect --help, man varnelo-collect).\n";
}

std::string ProgramVersionLine(const char* version) {
  return std::string("varnelo ") + version + "\n";
}

std::string HeadlessAdvice() {
  return "To collect without a window, use varnelo-collect (see varnelo-collect --help).\n";
}

std::string NoDisplayReason(const std::function<std::string(const char*)>& environment) {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD) || defined(Q_OS_NETBSD) || defined(Q_OS_OPENBSD)
  const std::string platform = environment("QT_QPA_PLATFORM");
  // A platform named (offscreen, vnc, ...) is Qt's to try.
  if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0) {
    return {};
  }
  const bool x11 = !environment("DISPLAY").empty();
  const bool wayland = !environment("WAYLAND_DISPLAY").empty();
  // A named platform needs its own display: QT_QPA_PLATFORM=wayland with only DISPLAY set falls
  // through to the reason below.
  if (platform.rfind("xcb", 0) == 0 && x11) return {};
  if (platform.rfind("wayland", 0) == 0 && wayland) return {};
  if (platform.empty() && (x11 || wayland)) return {};
  return "varnelo: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not "
         "set).\n" +
         HeadlessAdvice();
#else
  // Outside these systems a window is always tried, and the environment reader is never called.
  static_cast<void>(environment);
  return {};
#endif
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is registered from the built-in resources with its size, so QIcon can pick the
  // closest one for each place it is drawn.
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(u":/icons/varnelo-"_s + QString::number(size) + u".png"_s, QSize(size, size));
  }
  return icon;
}

}  // namespace varnelo
