#pragma once

#include "app/dialogs.h"

namespace varnelo {

// The desktop's own boxes: modeless message boxes without an owner for a run's
// messages, modal questions over the window for its own data, the desktop's
// "open" of a web address or a file, and the modal save, text and choice
// dialogs.
class QtDialogs final : public Dialogs {
 public:
  DialogCloser Inform(const QString& caption, const QString& text, BoxIcon icon,
                      std::function<void()> done) override;
  DialogCloser AskYesNo(const QString& caption, const QString& text,
                        std::function<void(bool yes)> answered) override;
  DialogCloser Ask(const Question& question, std::function<void(Answer)> answered) override;
  void OpenUrl(const QUrl& url) override;
  std::optional<QString> AskSavePath(const SaveDialogOptions& options) override;
  std::optional<QString> AskText(const TextRequest& request) override;
  std::optional<QString> AskChoice(const ChoiceRequest& request) override;
};

}  // namespace varnelo
