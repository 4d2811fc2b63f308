/*
 * Reads and writes the window's remembered inputs, last export folder and 采集设置 in the user's
 * QSettings, under keys grouped as inputs/, exports/ and run/. Every method checks enabled_ first,
 * so a disabled memory writes nothing and reads back nullopt or an empty folder. Each call opens
 * its own QSettings on the same organisation and application, so what one call writes is what the
 * next reads. The two optional readers treat one marker key as the sign that a set of values was
 * kept at all.
 */
#include "app/main_window/window_memory.h"

#include <QSettings>
#include <algorithm>

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

// The user's settings of the program (on Linux ~/.config/Varnelo/Varnelo.conf).
QSettings UserSettings() { return QSettings(u"Varnelo"_s, u"Varnelo"_s); }

}  // namespace

std::optional<WindowInputs> WindowMemory::Inputs() const {
  if (!enabled_) return std::nullopt;
  const QSettings settings = UserSettings();
  // inputs/platform is the marker: KeepInputs writes all five keys together, so once it is there
  // the others are read too, with false for a filter key that is somehow missing.
  if (!settings.contains(u"inputs/platform"_s)) return std::nullopt;
  return WindowInputs{
      .platform = settings.value(u"inputs/platform"_s).toString(),
      .cities = settings.value(u"inputs/cities"_s).toString(),
      .keywords = settings.value(u"inputs/keywords"_s).toString(),
      .landlineFilter = settings.value(u"inputs/landlineFilter"_s, false).toBool(),
      .duplicateFilter = settings.value(u"inputs/duplicateFilter"_s, false).toBool()};
}

void WindowMemory::KeepInputs(const WindowInputs& inputs) const {
  if (!enabled_) return;
  QSettings settings = UserSettings();
  settings.setValue(u"inputs/platform"_s, inputs.platform);
  settings.setValue(u"inputs/cities"_s, inputs.cities);
  settings.setValue(u"inputs/keywords"_s, inputs.keywords);
  settings.setValue(u"inputs/landlineFilter"_s, inputs.landlineFilter);
  settings.setValue(u"inputs/duplicateFilter"_s, inputs.duplicateFilter);
}

// A missing key reads as an empty QString, so this is empty both when disabled and when no export
// folder was ever kept.
QString WindowMemory::ExportFolder() const {
  if (!enabled_) return {};
  return UserSettings().value(u"exports/folder"_s).toString();
}

void WindowMemory::KeepExportFolder(const QString& folder) const {
  if (!enabled_) return;
  UserSettings().setValue(u"exports/folder"_s, folder);
}

std::optional<RunOptions> WindowMemory::KeptRunOptions() const {
  if (!enabled_) return std::nullopt;
  const QSettings settings = UserSettings();
  // run/retries marks that KeepRunOptions ran once; the clamps then turn a hand-edited pauseMs of
  // -5 into 0, and a non-number into 0, since toInt gives 0 when it cannot convert.
  if (!settings.contains(u"run/retries"_s)) return std::nullopt;
  const RunOptions defaults;
  // A file edited by hand may hold anything: numbers out of the fields' range
  // are brought into it.
  return RunOptions{
      .proxies = settings.value(u"run/proxies"_s).toString().toStdString(),
      .pause = std::chrono::milliseconds(
          std::clamp(settings.value(u"run/pauseMs"_s, 0).toInt(), 0, kMostPauseMs)),
      .retries =
          std::clamp(settings.value(u"run/retries"_s, defaults.retries).toInt(), 0, kMostRetries),
      .verifyCertificates = settings.value(u"run/verifyCertificates"_s, true).toBool()};
}

void WindowMemory::KeepRunOptions(const RunOptions& options) const {
  if (!enabled_) return;
  QSettings settings = UserSettings();
  settings.setValue(u"run/proxies"_s, QString::fromStdString(options.proxies));
  // The pause is kept as whole milliseconds in an int; KeptRunOptions reads it back clamped to
  // 0..kMostPauseMs.
  settings.setValue(u"run/pauseMs"_s, static_cast<int>(options.pause.count()));
  settings.setValue(u"run/retries"_s, options.retries);
  settings.setValue(u"run/verifyCertificates"_s, options.verifyCertificates);
}

}  // namespace varnelo
