#include "app/shared/box_text.h"

#include <QByteArray>

namespace varnelo {

std::string ToSystemText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

QString FromSystemText(std::string_view utf8) {
  // Like every text of the system, it ends at its first NUL.
  utf8 = utf8.substr(0, utf8.find('\0'));
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToSystemLines(const QString& boxText) {
  // A pasted CR LF pair already counts as one break; a lone CR is kept as typed.
  QString lines = boxText;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return ToSystemText(lines);
}

QString FromSystemLines(std::string_view utf8) {
  QString lines = FromSystemText(utf8);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return lines;
}

}  // namespace varnelo
