#include "json/script_literals.h"

#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

namespace varnelo {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

void AppendUnitEscape(unsigned unit, std::string& out) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

// U+2028 and U+2029 end a line in the script language.
bool IsScriptLineSeparatorAt(std::string_view text, size_t pos) {
  return text.substr(pos, 2) == "\xE2\x80" && pos + 2 < text.size() &&
         (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9');
}

// Rewrites the escape whose backslash is at text[pos]; pos moves past it.
bool RewriteEscape(std::string_view text, size_t& pos, std::string& out) {
  if (pos + 1 >= text.size()) return false;
  const char c = text[pos + 1];
  pos += 2;
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'u':  // the parser checks the four hex digits
      out += '\\';
      out += c;
      return true;
    case 'v':
      AppendUnitEscape(0x0B, out);
      return true;
    case 'x': {
      if (pos + 2 > text.size()) return false;
      const int high = HexDigit(text[pos]);
      const int low = HexDigit(text[pos + 1]);
      if (high < 0 || low < 0) return false;
      AppendUnitEscape(static_cast<unsigned>(high * 16 + low), out);
      pos += 2;
      return true;
    }
    case '\r':  // a line continuation stands for nothing
      if (pos < text.size() && text[pos] == '\n') ++pos;
      return true;
    case '\n':
      return true;
    default:
      break;
  }
  if (IsOctal(c)) {
    // Legacy octal: up to three digits, the value at most 0377.
    unsigned unit = static_cast<unsigned>(c - '0');
    const size_t maxDigits = c <= '3' ? 2 : 1;
    for (size_t i = 0; i < maxDigits && pos < text.size() && IsOctal(text[pos]); ++i, ++pos) {
      unit = unit * 8 + static_cast<unsigned>(text[pos] - '0');
    }
    AppendUnitEscape(unit, out);
    return true;
  }
  if (IsScriptLineSeparatorAt(text, pos - 1)) {
    pos += 2;
    return true;
  }
  // Any other character stands for itself; its remaining UTF-8 bytes follow
  // as plain string bytes. A control character is escaped like a raw one.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20) {
    AppendUnitEscape(byte, out);
  } else {
    out += c;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON number at the start of text, or 0 when the text
// holds no complete one there.
size_t NumberLength(std::string_view text) {
  size_t pos = text.starts_with('-') ? 1 : 0;
  auto digits = [&] {
    const size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    return pos - start;
  };
  if (pos < text.size() && text[pos] == '0') {
    ++pos;
  } else if (digits() == 0) {
    return 0;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    if (digits() == 0) return 0;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (digits() == 0) return 0;
  }
  return pos;
}

// The number's shortest text, which stands for the same double.
void AppendShortestNumber(std::string_view number, std::string& out) {
  const bool negative = number.starts_with('-');
  double value = 0;
  const auto [end, error] =
      std::from_chars(number.data() + (negative ? 1 : 0), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    const size_t exponent = number.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos
                          ? number.substr(exponent + 1).starts_with('-')
                          : number.substr(negative ? 1 : 0).starts_with('0');
    out += negative ? "-" : "";
    out += tiny ? "0" : "2e308";
    return;
  }
  if (error != std::errc() || end != number.data() + number.size()) {
    out += number;  // not expected after NumberLength; the parser decides
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, negative ? -value : value);
  out.append(buffer, result.ptr);
}

}  // namespace

bool ScriptTextToJson(std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool inString = false;
  for (size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    if (!inString) {
      const size_t length =
          c == '-' || IsDigit(c) ? NumberLength(std::string_view(text).substr(pos)) : 0;
      const char after = pos + length < text.size() ? text[pos + length] : ' ';
      if (length > 0 && !IsDigit(after) && after != '.' && after != 'e' && after != 'E' &&
          after != '+' && after != '-') {
        AppendShortestNumber(std::string_view(text).substr(pos, length), out);
        pos += length;
        continue;
      }
      inString = c == '"';
      out += c;
      ++pos;
      continue;
    }
    if (c == '\\') {
      if (!RewriteEscape(text, pos, out)) return false;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') return false;  // an unterminated string literal
    if (c == '"') {
      inString = false;
      out += c;
    } else if (byte < 0x20) {
      AppendUnitEscape(byte, out);
    } else {
      out += c;
    }
    ++pos;
  }
  text = std::move(out);
  return true;
}

}  // namespace varnelo
