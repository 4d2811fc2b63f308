/*
 * Builds the results list's CSV one row at a time, either into an ostream or, in ExportCsv,
 * through an AtomicFile that replaces the target only on Commit. AppendCsvRow is the formatter
 * both paths share. Because the header and rows are separate calls, a caller can write the header
 * once and then stream the rows after it.
 */
#include "export/csv_export.h"

#include <cstdio>

#include "export/atomic_file.h"
#include "export/progress_reporter.h"

namespace varnelo {
namespace {

constexpr std::string_view kHeader =
    "\xEF\xBB\xBF"
    "编号,店铺名,联系电话,联系地址,区域,详细坐标,经度,纬度\r\n";

// One row, its cells given by cell(column), at the end of out.
template <typename CellOf>
void AppendCsvRow(std::string& out, const CellOf& cell, MapPlatform platform, CsvCells cells) {
  for (size_t column = 0; column < kResultColumnCount; ++column) {
    if (column > 0) out += ',';
    // A text ends at its first NUL, as every text of the list.
    std::string_view text = cell(column);
    text = text.substr(0, text.find('\0'));
    // Guarding comes before quoting, so the cell -5,3 is written as "'-5,3".
    const bool isText = column == kColumnName || column == kColumnAddress || column == kColumnArea;
    out += CsvField(isText && cells == CsvCells::kGuarded ? GuardedText(text) : std::string(text));
  }
  // This comma ends the last column. With the degree pair written below, each line has as many
  // fields as the header row's eight headings.
  out += ',';
  std::string_view coordinates = cell(kColumnCoordinates);
  coordinates = coordinates.substr(0, coordinates.find('\0'));
  if (const auto position = Wgs84PointOfCell(coordinates, platform)) {
    char degrees[64];
    std::snprintf(degrees, sizeof degrees, "%.6f,%.6f", position->longitude, position->latitude);
    out += degrees;
  } else {
    // For a row without a position, this single comma leaves both the longitude and the latitude
    // field empty.
    out += ',';
  }
  out += "\r\n";
}

}  // namespace

std::string CsvField(std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(utf8);
  std::string quoted = "\"";
  for (char c : utf8) {
    // An inner quote is doubled: a"b is written as "a""b".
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

void WriteCsvHeader(std::ostream& out) { out << kHeader; }

void WriteCsvRows(std::ostream& out, std::span<const ResultRow> rows, const CsvStyle& style) {
  std::string line;
  for (const ResultRow& row : rows) {
    line.clear();
    AppendCsvRow(
        line, [&row](size_t column) { return std::string_view(row[column]); }, style.platform,
        style.cells);
    out << line;
  }
}

ExportResult ExportCsv(const CellSource& rows, const PlatformOfRow& platformOf, CsvCells cells,
                       const std::filesystem::path& path, const ExportProgress& progress) {
  AtomicFile file(path);
  if (!file.Open()) return ExportResult::Failed(file.error());
  ProgressReporter reporter(progress, rows.rows);
  // Row by row through the file's buffer, so a long list is never held twice.
  std::string line(kHeader);
  if (!file.Write(line)) return ExportResult::Failed(file.error());
  for (size_t row = 0; row < rows.rows; ++row) {
    // A false Step means the export was cancelled. Returning drops the AtomicFile uncommitted, and
    // its destructor removes the temporary file, so the target stays as it was.
    if (!reporter.Step(row)) return ExportResult::Cancelled();
    line.clear();
    AppendCsvRow(
        line, [&rows, row](size_t column) { return rows.cell(row, column); }, platformOf(row),
        cells);
    if (!file.Write(line)) return ExportResult::Failed(file.error());
  }
  if (!reporter.Finish()) return ExportResult::Cancelled();
  // Only Commit renames the finished temporary file over the target.
  if (!file.Commit()) return ExportResult::Failed(file.error());
  return ExportResult::Ok();
}

}  // namespace varnelo
