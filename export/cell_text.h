#pragma once

#include <cstddef>
#include <string_view>

#include "export/cell_source.h"
#include "text/result_row.h"

namespace varnelo {

// A cell of a row as the system's text: up to its first NUL, like every text
// of the list.
inline std::string_view CellText(const ResultRow& row, size_t column) {
  std::string_view text = row[column];
  return text.substr(0, text.find('\0'));
}
inline std::string_view CellText(const CellSource& rows, size_t row, size_t column) {
  std::string_view text = rows.cell(row, column);
  return text.substr(0, text.find('\0'));
}

// The most characters (UTF-16 code units) a spreadsheet cell holds.
inline constexpr size_t kMaxCellCharacters = 32767;

// The longest start of a UTF-8 text that a spreadsheet cell holds: at most
// kMaxCellCharacters UTF-16 code units, never half a character. A longer
// text is cut there rather than costing the whole export.
inline std::string_view CutToCellLimit(std::string_view utf8) {
  size_t units = 0;
  for (size_t pos = 0; pos < utf8.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(utf8[pos]);
    if ((byte & 0xC0) == 0x80) continue;        // a continuation byte
    const size_t width = byte >= 0xF0 ? 2 : 1;  // beyond the BMP: a surrogate pair
    if (units + width > kMaxCellCharacters) return utf8.substr(0, pos);
    units += width;
  }
  return utf8;
}

}  // namespace varnelo
