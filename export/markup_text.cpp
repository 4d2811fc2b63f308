#include "export/markup_text.h"

#include <optional>

namespace varnelo {
namespace {

constexpr char32_t kIllFormed = 0xFFFFFFFF;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The character at pos, moving pos past it; kIllFormed for a sequence that is
// not UTF-8, with pos moved past its maximal ill-formed subpart (at least one
// byte): the longest start of a well-formed sequence it has.
char32_t NextCharacter(std::string_view text, size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int trail;
  char32_t value;
  // The allowed range of the first trail byte, which rules out overlong
  // forms, surrogates and values beyond U+10FFFF; later ones are 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kIllFormed;  // a trail byte, C0, C1 or F5..FF
  }
  for (int i = 0; i < trail; ++i) {
    if (pos >= text.size()) return kIllFormed;
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < low || byte > high) return kIllFormed;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (byte & 0x3F);
    ++pos;
  }
  return value;
}

}  // namespace

void AppendWellFormedUtf8(std::string& out, std::string_view text) {
  // Well-formed stretches are copied whole.
  size_t copied = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    if (NextCharacter(text, pos) != kIllFormed) continue;
    out.append(text.substr(copied, start - copied));
    out.append(kReplacement);
    copied = pos;
  }
  out.append(text.substr(copied));
}

namespace {

// What a character becomes in XML character data; nullopt when it is
// written as it is.
std::optional<std::string_view> XmlForm(char32_t c) {
  switch (c) {
    case kIllFormed:
      return kReplacement;
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    case '\r':
      return "&#13;";
    case '\t':
    case '\n':
      return std::nullopt;
    case 0xFFFE:
    case 0xFFFF:
      return "";
    default:
      if (c < 0x20) return "";
      return std::nullopt;
  }
}

}  // namespace

void AppendXmlText(std::string& out, std::string_view text) {
  // Stretches that need nothing are copied whole.
  size_t copied = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const std::optional<std::string_view> form = XmlForm(NextCharacter(text, pos));
    if (!form) continue;
    out.append(text.substr(copied, start - copied));
    out.append(*form);
    copied = pos;
  }
  out.append(text.substr(copied));
}

}  // namespace varnelo
