/*
 * Measures UTF-8 text in terminal columns: each code point is decoded with ICU's U8_NEXT and
 * weighed by Columns, which looks at its general category and East Asian width. DisplayWidth sums
 * the weights, and FitToWidth adds them up until the next one would pass the limit and cuts there.
 */
#include "text/display_width.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace varnelo {
namespace {

// The columns of one code point.
size_t Columns(UChar32 c) {
  if (c < 0) return 1;  // an invalid byte, shown as one replacement mark
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  const int category = u_charType(c);
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) {
    return 0;
  }
  const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

size_t DisplayWidth(std::string_view utf8) {
  size_t columns = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    columns += Columns(c);
  }
  return columns;
}

std::string FitToWidth(std::string_view utf8, size_t columns) {
  size_t used = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t end = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const size_t width = Columns(c);
    // Zero-width characters still fit once the budget is full: with columns 2, "ab" followed by a
    // combining mark is kept whole, since 2 + 0 is not more than 2.
    if (used + width > columns) break;
    used += width;
    end = i;
  }
  return std::string(utf8.substr(0, static_cast<size_t>(end)));
}

}  // namespace varnelo
