#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace varnelo {

// Takes a message box away without an answer; harmless once the box is gone.
using DialogCloser = std::function<void()>;

// The icon of a message box.
enum class BoxIcon { kNone, kInformation, kWarning };

// How the user left a question the window asks about its own data.
enum class Answer {
  kYes,
  kNo,
  kDismissed,  // Escape or the close button: neither, so nothing is to change
};

// A question about the window's own data (keeping or deleting rows): modal
// over its owner, centred on it, with 否 the default button unless noDefault
// is false, so that Enter never deletes anything by accident.
struct Question {
  QString caption;
  QString text;
  QWidget* owner = nullptr;
  bool noDefault = true;
};

// How a save-file dialog is to be shown. Every save dialog asks before it
// replaces an existing file, accepts only a folder that exists and adds the
// default extension to a typed name that has none.
struct SaveDialogOptions {
  QString name;            // the dialog's design name
  QString proposedName;    // a bare file name, or the full path chosen last time
  QString initialFolder;   // where a bare proposed name is looked for
  QStringList filters;     // entries such as "txt (*.txt)"; empty: every file
  QString selectedFilter;  // the entry of filters chosen at first; empty: the first
  QString defaultSuffix;   // without the dot; empty: none added
  QWidget* owner = nullptr;
};

// A modal question for a line of text (a name), with a proposed answer.
struct TextRequest {
  QString caption;
  QString label;
  QString text;  // proposed, selected
  QWidget* owner = nullptr;
};

// A modal choice of one of items.
struct ChoiceRequest {
  QString caption;
  QString label;
  QStringList items;
  QWidget* owner = nullptr;
};

// Everything the program shows outside its own windows goes through here, so the
// tests can answer in place of a user. Boxes never block the caller: the answer
// arrives through the callback, on the window thread, once.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A box with the text, the icon and an OK button; done runs when it is closed.
  virtual DialogCloser Inform(const QString& caption, const QString& text, BoxIcon icon,
                              std::function<void()> done) = 0;
  // A box with Yes and No; answered gets true for Yes. Closing the box counts as No.
  virtual DialogCloser AskYesNo(const QString& caption, const QString& text,
                                std::function<void(bool yes)> answered) = 0;
  // A Yes/No question modal over its owner; answered gets how it was left.
  virtual DialogCloser Ask(const Question& question, std::function<void(Answer)> answered) = 0;
  // Shows the address in the user's default web browser; the result is not looked at.
  virtual void OpenUrl(const QUrl& url) = 0;
  // A modal save-file dialog: the full path confirmed, or nothing when the user
  // cancelled. Unlike the boxes it returns only once it is closed, since the
  // export that asks can do nothing before it has its answer.
  virtual std::optional<QString> AskSavePath(const SaveDialogOptions& options) = 0;
  // Modal like the save dialog: the text confirmed, or nothing when cancelled.
  virtual std::optional<QString> AskText(const TextRequest& request) = 0;
  // Modal like the save dialog: the item chosen, or nothing when cancelled.
  virtual std::optional<QString> AskChoice(const ChoiceRequest& request) = 0;
};

// The caption of every box that names none of its own.
inline constexpr char16_t kDefaultCaption[] = u"信息：";

}  // namespace varnelo
