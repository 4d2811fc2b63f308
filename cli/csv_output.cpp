#include "cli/csv_output.h"

#include "text/result_row.h"

namespace varnelo::cli {

std::string CsvField(std::string_view utf8) {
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

void WriteCsv(std::ostream& out, std::span<const ResultRow> rows, CsvCells cells) {
  WriteCsvHeader(out);
  WriteCsvRows(out, rows, cells);
}

void WriteCsvHeader(std::ostream& out) {
  out << "\xEF\xBB\xBF"
      << "编号,店铺名,联系电话,联系地址,区域,详细坐标\r\n";
}

void WriteCsvRows(std::ostream& out, std::span<const ResultRow> rows, CsvCells cells) {
  for (const ResultRow& row : rows) {
    for (size_t column = 0; column < row.size(); ++column) {
      if (column > 0) out << ',';
      // A text ends at its first NUL, as every text of the list.
      std::string cell = row[column].c_str();
      const bool text = column == kColumnName || column == kColumnAddress || column == kColumnArea;
      if (text && cells == CsvCells::kGuarded) cell = GuardedText(cell);
      out << CsvField(cell);
    }
    out << "\r\n";
  }
}

}  // namespace varnelo::cli
