/*
 * Implements QtDialogs with Qt's standard dialogs. Inform and AskYesNo open ownerless, non-modal
 * message boxes, while Ask opens a box owned by the question's window; all three delete themselves
 * on close, report through a callback connected to finished, and return a DialogCloser. The closer
 * disconnects that callback before closing, so a box closed from code never answers, and it does
 * nothing once the box is gone. AskSavePath, AskText and AskChoice instead block in exec and
 * return nullopt when the dialog is cancelled. OpenUrl hands the address to the desktop's default
 * handler.
 */
#include "app/qt_dialogs.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace varnelo {
namespace {

// A box with no owner that leaves every window usable while it is open: the
// worker that asked waits for the answer, the window thread does not.
QMessageBox* OpenBox(const QString& caption, const QString& text,
                     QMessageBox::StandardButtons buttons) {
  // No parent, so the box is not tied to any window and outlives whichever window asked.
  auto* box = new QMessageBox(QMessageBox::NoIcon, caption, text, buttons);
  // The box frees itself when closed, which is why its closer holds a QPointer instead of a raw
  // pointer.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  return box;
}

DialogCloser CloserFor(QMessageBox* box, const QMetaObject::Connection& answer) {
  QPointer<QMessageBox> guard(box);
  return [guard, answer] {
    // The guard is null once the box has closed and deleted itself, so a late close does nothing.
    if (guard == nullptr) return;
    // Closing emits finished; cutting the connection first keeps the callback from firing for a
    // close that nobody answered.
    QObject::disconnect(answer);
    guard->close();
  };
}

}  // namespace

DialogCloser QtDialogs::Inform(const QString& caption, const QString& text, BoxIcon icon,
                               std::function<void()> done) {
  QMessageBox* box = OpenBox(caption, text, QMessageBox::Ok);
  switch (icon) {
    case BoxIcon::kNone:
      break;
    case BoxIcon::kInformation:
      box->setIcon(QMessageBox::Information);
      break;
    case BoxIcon::kWarning:
      box->setIcon(QMessageBox::Warning);
      break;
  }
  // The box is the connection's context, so the callback goes away with the box; a null done is
  // allowed and simply skipped.
  auto answer = QObject::connect(box, &QMessageBox::finished, box, [done = std::move(done)] {
    if (done) done();
  });
  box->show();
  return CloserFor(box, answer);
}

DialogCloser QtDialogs::AskYesNo(const QString& caption, const QString& text,
                                 std::function<void(bool yes)> answered) {
  QMessageBox* box = OpenBox(caption, text, QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::Yes);
  box->setEscapeButton(QMessageBox::No);
  auto answer =
      QObject::connect(box, &QMessageBox::finished, box, [box, answered = std::move(answered)] {
        // Only the Yes button counts as yes; Escape presses No, and any other way of closing also
        // reports false.
        if (answered) answered(box->clickedButton() == box->button(QMessageBox::Yes));
      });
  box->show();
  return CloserFor(box, answer);
}

DialogCloser QtDialogs::Ask(const Question& question, std::function<void(Answer)> answered) {
  // Owned by the window it asks about: the window manager keeps it above and
  // centred on it, and window modality keeps the window's input until it is
  // answered.
  auto* box = new QMessageBox(QMessageBox::Question, question.caption, question.text,
                              QMessageBox::Yes | QMessageBox::No, question.owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // With no owner window the box blocks the whole application instead of one window.
  box->setWindowModality(question.owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  // noDefault makes Enter press No, for questions where a hasty Enter should not agree.
  box->setDefaultButton(question.noDefault ? QMessageBox::No : QMessageBox::Yes);
  // Escape and the close button press a button nobody sees, so they can be
  // told apart from a No.
  QAbstractButton* dismiss = box->addButton(QMessageBox::Cancel);
  dismiss->hide();
  box->setEscapeButton(dismiss);
  auto answer =
      QObject::connect(box, &QMessageBox::finished, box, [box, answered = std::move(answered)] {
        if (!answered) return;
        const QAbstractButton* clicked = box->clickedButton();
        if (clicked == box->button(QMessageBox::Yes)) {
          answered(Answer::kYes);
        } else if (clicked == box->button(QMessageBox::No)) {
          answered(Answer::kNo);
        } else {
          // Reached for the hidden Cancel pressed by Escape or the close button, and for a null
          // clickedButton.
          answered(Answer::kDismissed);
        }
      });
  // open() returns at once; the answer arrives later through the finished connection.
  box->open();
  return CloserFor(box, answer);
}

void QtDialogs::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

std::optional<QString> QtDialogs::AskSavePath(const SaveDialogOptions& options) {
  QFileDialog dialog(options.owner, {}, options.initialFolder);
  dialog.setObjectName(options.name);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!options.filters.isEmpty()) dialog.setNameFilters(options.filters);
  dialog.setDefaultSuffix(options.defaultSuffix);
  if (!options.selectedFilter.isEmpty()) dialog.selectNameFilter(options.selectedFilter);
  if (!options.defaultSuffix.isEmpty()) {
    // A typed name without an extension gets the one of the chosen filter, so
    // choosing "*.xlsx" and typing "a" saves a.xlsx rather than a.xls.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, fallback = options.defaultSuffix](const QString& filter) {
                       // For the filter "Excel (*.xlsx)", star points at "*.", mid gives "xlsx)",
                       // and truncating at ')' leaves "xlsx"; a filter without "*." falls back to
                       // the default suffix.
                       const qsizetype star = filter.lastIndexOf(u"*.");
                       QString suffix = star < 0 ? fallback : filter.mid(star + 2);
                       const qsizetype close = suffix.indexOf(u')');
                       if (close >= 0) suffix.truncate(close);
                       dialog.setDefaultSuffix(suffix.isEmpty() ? fallback : suffix);
                     });
  }
  dialog.selectFile(options.proposedName);
  // Cancel or closing the dialog gives nullopt, as does an accepted dialog with no file chosen
  // below.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front();
}

std::optional<QString> QtDialogs::AskText(const TextRequest& request) {
  QInputDialog dialog(request.owner);
  dialog.setWindowTitle(request.caption);
  dialog.setLabelText(request.label);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(request.text);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // An accepted empty text is returned as an empty string, not nullopt.
  return dialog.textValue();
}

std::optional<QString> QtDialogs::AskChoice(const ChoiceRequest& request) {
  QInputDialog dialog(request.owner);
  dialog.setWindowTitle(request.caption);
  dialog.setLabelText(request.label);
  dialog.setComboBoxItems(request.items);
  dialog.setComboBoxEditable(false);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // With the combo box not editable, the text value is the chosen item's text.
  return dialog.textValue();
}

}  // namespace varnelo
