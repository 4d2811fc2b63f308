/*
 * Builds the form from the options it is given, and options() reads the fields back as they stand.
 * accept checks the proxy text with the same ParseProxyLines that ApplyRunOptions uses. On a bad
 * line it shows that parser's message in a red label and keeps the dialog open, with the caret
 * back in the proxy box. The spin boxes are limited to kMostPauseMs and kMostRetries, the bounds
 * ApplyRunOptions clamps to, so accepted values pass through unchanged.
 */
#include "app/settings/run_settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <string>

#include "app/shared/controls.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

}  // namespace

RunSettingsDialog::RunSettingsDialog(const RunOptions& options, QWidget* parent) : QDialog(parent) {
  setObjectName(u"runSettingsDialog"_s);
  setWindowTitle(u"采集设置"_s);
  ApplyWindowFont(*this);

  proxies_ = new QPlainTextEdit(this);
  proxies_->setObjectName(u"proxiesBox"_s);
  proxies_->setPlaceholderText(
      u"每行一个代理，例如\nsocks5h://用户名:密码@10.0.0.2:1080\nhttp://10.0.0.3:3128\n"
      "空行和以 # 开头的行不用；不填则直接连接"_s);
  proxies_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab moves to the next field rather than typing a tab into the proxy text.
  proxies_->setTabChangesFocus(true);
  proxies_->setPlainText(QString::fromStdString(options.proxies));
  proxies_->setMinimumSize(420, 140);

  pause_ = new QSpinBox(this);
  pause_->setObjectName(u"pauseBox"_s);
  pause_->setRange(0, kMostPauseMs);
  pause_->setSingleStep(100);
  // The setting fits in an int because the spin box range tops out at kMostPauseMs; QSpinBox
  // clamps any value outside its range.
  pause_->setValue(static_cast<int>(options.pause.count()));

  retries_ = new QSpinBox(this);
  retries_->setObjectName(u"retriesBox"_s);
  retries_->setRange(0, kMostRetries);
  retries_->setValue(options.retries);

  verify_ = new QCheckBox(u"校验证书"_s, this);
  verify_->setObjectName(u"verifyBox"_s);
  verify_->setChecked(options.verifyCertificates);

  error_ = new QLabel(this);
  error_->setObjectName(u"settingsError"_s);
  // The message quotes the user's own line, so it is never read as rich text.
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setStyleSheet(u"color: #c00000;"_s);
  error_->hide();

  auto* fields = new QFormLayout;
  fields->addRow(u"代理"_s, proxies_);
  fields->addRow(u"请求间隔（毫秒）"_s, pause_);
  fields->addRow(u"重试次数"_s, retries_);
  // An empty label puts the check box in the field column, under the other fields.
  fields->addRow(QString(), verify_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(u"settingsButtons"_s);
  connect(buttons, &QDialogButtonBox::accepted, this, &RunSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &RunSettingsDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(error_);
  layout->addWidget(buttons);
}

RunOptions RunSettingsDialog::options() const {
  return RunOptions{.proxies = proxies_->toPlainText().toStdString(),
                    .pause = std::chrono::milliseconds(pause_->value()),
                    .retries = retries_->value(),
                    .verifyCertificates = verify_->isChecked()};
}

void RunSettingsDialog::accept() {
  std::string error;
  // The parsed proxies are only checked here and then dropped; the caller reads options() once the
  // dialog is accepted.
  if (!ParseProxyLines(proxies_->toPlainText().toStdString(), &error)) {
    error_->setText(QString::fromStdString(error));
    error_->show();
    proxies_->setFocus(Qt::OtherFocusReason);
    return;
  }
  error_->hide();
  QDialog::accept();
}

}  // namespace varnelo
