#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "geo/map_point.h"
#include "text/result_row.h"

namespace varnelo::cli {

// One CSV field as RFC 4180 writes it: quoted when it holds a comma, a double
// quote, CR or LF, with inner double quotes doubled.
std::string CsvField(std::string_view utf8);

// A text cell as a spreadsheet may open it safely: one that begins with "=",
// "+", "-", "@", a tab or a CR gets a leading "'", so that the spreadsheet shows
// the text instead of running it as a formula (OWASP's advice for CSV).
std::string GuardedText(std::string_view utf8);

// How the cells are written: text cells guarded (the default), or every cell
// as it is.
enum class CsvCells { kGuarded, kRaw };

// How a CSV is written: its cells, and the platform whose coordinates the
// rows carry.
struct CsvStyle {
  CsvCells cells = CsvCells::kGuarded;
  MapPlatform platform = MapPlatform::kBaidu;
};

// The rows as CSV: UTF-8 with a byte-order mark, CRLF line ends, a header row,
// then the six columns of every row and the row's WGS-84 longitude and
// latitude (经度, 纬度: degrees with 6 decimals, empty where the row has no
// position). The name, address and area are text cells; the number,
// telephone, coordinates and degrees are written as they are.
void WriteCsv(std::ostream& out, std::span<const ResultRow> rows, const CsvStyle& style = {});

// The two halves of WriteCsv: the byte-order mark with the header row, and
// the rows.
void WriteCsvHeader(std::ostream& out);
void WriteCsvRows(std::ostream& out, std::span<const ResultRow> rows, const CsvStyle& style = {});

}  // namespace varnelo::cli
