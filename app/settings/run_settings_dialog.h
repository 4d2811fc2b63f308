#pragma once

#include <QDialog>

#include "app/settings/run_options.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QSpinBox;

namespace varnelo {

// 采集设置: the proxies, the pause between requests, the retries and whether
// certificates are checked, for the runs the window starts from then on. OK
// takes the fields only when every proxy line is a proxy; otherwise the dialog
// stays open and says which line is not, without its password.
class RunSettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  RunSettingsDialog(const RunOptions& options, QWidget* parent);

  // The fields as they stand.
  RunOptions options() const;

  void accept() override;

 private:
  QPlainTextEdit* proxies_ = nullptr;
  QSpinBox* pause_ = nullptr;
  QSpinBox* retries_ = nullptr;
  QCheckBox* verify_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace varnelo
