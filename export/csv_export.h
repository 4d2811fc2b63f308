#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "export/cell_source.h"
#include "export/export_result.h"
#include "export/map_export.h"
#include "geo/map_point.h"
#include "text/result_row.h"

namespace varnelo {

// The CSV of the results list, as varnelo-collect writes it and the window's
// 导出Excel saves it: UTF-8 with a byte-order mark, CRLF line ends, a header
// row, then the six columns of every row and the row's WGS-84 longitude and
// latitude (经度, 纬度: degrees with 6 decimals, empty where the row has no
// position). The name, address and area are text cells; the number,
// telephone, coordinates and degrees are written as they are.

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

// The whole CSV to a stream.
void WriteCsv(std::ostream& out, std::span<const ResultRow> rows, const CsvStyle& style = {});

// The two halves of WriteCsv: the byte-order mark with the header row, and
// the rows.
void WriteCsvHeader(std::ostream& out);
void WriteCsvRows(std::ostream& out, std::span<const ResultRow> rows, const CsvStyle& style = {});

// The CSV as a file that replaces the target only once it is whole; progress
// counts rows. The rows' platforms may differ from row to row (the window's
// list).
ExportResult ExportCsv(const CellSource& rows, const PlatformOfRow& platformOf, CsvCells cells,
                       const std::filesystem::path& path, const ExportProgress& progress = {});

}  // namespace varnelo
