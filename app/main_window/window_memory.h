#pragma once

#include <QString>
#include <optional>

#include "app/settings/run_options.h"

namespace varnelo {

// The window's inputs as they are kept between sessions.
struct WindowInputs {
  QString platform{};  // "baidu" or "amap"
  QString cities{};    // the city box's text
  QString keywords{};  // the keyword box's text
  bool landlineFilter = false;
  bool duplicateFilter = false;
};

// What the window remembers from one session to the next, in the user's
// settings (QSettings of the organisation and application "Varnelo"): its
// inputs, the folder the last export went to and 采集设置. A memory that is not enabled
// remembers nothing and reads as never written (the tests' windows, unless
// they ask for it with a settings path of their own).
class WindowMemory {
 public:
  explicit WindowMemory(bool enabled) : enabled_(enabled) {}

  bool enabled() const { return enabled_; }
  // The inputs kept last, or nothing when none were.
  std::optional<WindowInputs> Inputs() const;
  void KeepInputs(const WindowInputs& inputs) const;
  // The folder of the last export, or empty.
  QString ExportFolder() const;
  void KeepExportFolder(const QString& folder) const;
  // 采集设置 as kept last, or nothing when it never was. The proxies are kept
  // as typed, passwords included: the file is the user's own.
  std::optional<RunOptions> KeptRunOptions() const;
  void KeepRunOptions(const RunOptions& options) const;

 private:
  bool enabled_;
};

}  // namespace varnelo
