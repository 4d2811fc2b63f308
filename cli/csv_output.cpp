/*
 * Writes result rows as CSV. Each cell is read with CellText, and the name, address and area cells
 * are guarded when the style asks for it. CsvField then quotes every cell. Each row ends with two
 * degree fields, converted from its coordinates cell for the style's platform.
 */
#include "cli/csv_output.h"

#include <cstdio>

#include "export/cell_text.h"
#include "text/result_row.h"

namespace varnelo::cli {

std::string CsvField(std::string_view utf8) {
  // Only a field that holds a comma, quote, CR or LF is wrapped; a"b becomes "a""b", and abc stays
  // abc.
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(utf8);
  std::string quoted = "\"";
  for (char c : utf8) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string GuardedText(std::string_view utf8) {
  if (!utf8.empty() && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos) {
    return "'" + std::string(utf8);
  }
  return std::string(utf8);
}

void WriteCsv(std::ostream& out, std::span<const ResultRow> rows, const CsvStyle& style) {
  WriteCsvHeader(out);
  WriteCsvRows(out, rows, style);
}

void WriteCsvHeader(std::ostream& out) {
  out << "\xEF\xBB\xBF"
      << "编号,店铺名,联系电话,联系地址,区域,详细坐标,经度,纬度\r\n";
}

void WriteCsvRows(std::ostream& out, std::span<const ResultRow> rows, const CsvStyle& style) {
  for (const ResultRow& row : rows) {
    for (size_t column = 0; column < row.size(); ++column) {
      if (column > 0) out << ',';
      std::string cell(CellText(row, column));
      const bool text = column == kColumnName || column == kColumnAddress || column == kColumnArea;
      if (text && style.cells == CsvCells::kGuarded) cell = GuardedText(cell);
      out << CsvField(cell);
    }
    // This comma always separates the sixth cell from the longitude. The else branch adds one
    // more, so a row without a position still ends in two empty fields.
    out << ',';
    if (const auto position = Wgs84PointOfCell(row[kColumnCoordinates].c_str(), style.platform)) {
      char degrees[64];
      std::snprintf(degrees, sizeof degrees, "%.6f,%.6f", position->longitude, position->latitude);
      out << degrees;
    } else {
      out << ',';
    }
    out << "\r\n";
  }
}

}  // namespace varnelo::cli
