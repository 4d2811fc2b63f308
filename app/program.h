#pragma once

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

}  // namespace varnelo
