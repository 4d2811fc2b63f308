#include "app/main_window/window_memory.h"

#include <QSettings>

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

// The user's settings of the program (on Linux ~/.config/Varnelo/Varnelo.conf).
QSettings UserSettings() { return QSettings(u"Varnelo"_s, u"Varnelo"_s); }

}  // namespace

std::optional<WindowInputs> WindowMemory::Inputs() const {
  if (!enabled_) return std::nullopt;
  const QSettings settings = UserSettings();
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

QString WindowMemory::ExportFolder() const {
  if (!enabled_) return {};
  return UserSettings().value(u"exports/folder"_s).toString();
}

void WindowMemory::KeepExportFolder(const QString& folder) const {
  if (!enabled_) return;
  UserSettings().setValue(u"exports/folder"_s, folder);
}

}  // namespace varnelo
