#pragma once

#include <QIcon>
#include <functional>
#include <span>
#include <string>

class QApplication;
class QTranslator;

namespace varnelo {

// Runs the event loop until the program's last window has been closed, then
// destroys every window that is still there. A window's destruction waits for
// the worker of its run, so once this returns no run uses anything the caller
// made for it (the place search, the gzip codec) and the caller may destroy it.
int RunUntilLastWindowCloses();

// Qt's own texts (message-box buttons, file dialogs) in simplified Chinese, like
// the rest of the program: loads Qt's translation from Qt's translations folder
// into translator, which must outlive its use, and installs it. False when the
// file is not there; Qt's texts then stay English.
bool InstallQtChinese(QTranslator& translator);

// What the command line asks of the desktop program. Qt's own options (one
// dash: -platform, -style, ...) are left to Qt.
struct ProgramRequest {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::string error{};  // for kUsageError
};
ProgramRequest ReadProgramArguments(std::span<const char* const> args);

// The text --help prints, and the one line --version prints.
std::string ProgramHelpText();
std::string ProgramVersionLine(const char* version);

// Why no window can be shown, said before Qt is asked to show one (Qt would
// abort): no X11 or Wayland display and no other platform named, on a
// system where those are the only ones. Empty when a window may be tried.
// environment reads a variable ("" when unset).
std::string NoDisplayReason(const std::function<std::string(const char*)>& environment);

// Where to turn without a display: varnelo-collect.
std::string HeadlessAdvice();

// The program's icon, the package's own (packaging/icons) in every size it
// has, built into the program.
QIcon ProgramIcon();

}  // namespace varnelo
