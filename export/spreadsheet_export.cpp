/*
 * Picks the workbook format from the target's extension and forwards to the matching writer. The
 * span overloads wrap their rows with CellsOf and call the CellSource overloads, so every export
 * ends in ExportXls or ExportXlsx over a CellSource.
 */
#include "export/spreadsheet_export.h"

#include <string>

namespace varnelo {

SpreadsheetFormat SpreadsheetFormatFor(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) {
    // Lowercases ASCII letters only. "Book.XLS" gives ".xls" and kXls, while "book.xls.bak" has
    // the extension ".bak" and gives kXlsx, as does a name with no extension.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".xls" ? SpreadsheetFormat::kXls : SpreadsheetFormat::kXlsx;
}

ExportResult ExportSpreadsheet(std::span<const ResultRow> rows, const std::filesystem::path& path,
                               const ExportProgress& progress) {
  return ExportSpreadsheet(CellsOf(rows), path, progress);
}

ExportResult ExportXls(std::span<const ResultRow> rows, const std::filesystem::path& path,
                       const ExportProgress& progress) {
  return ExportXls(CellsOf(rows), path, progress);
}

ExportResult ExportXlsx(std::span<const ResultRow> rows, const std::filesystem::path& path,
                        const ExportProgress& progress) {
  return ExportXlsx(CellsOf(rows), path, progress);
}

ExportResult ExportSpreadsheet(const CellSource& rows, const std::filesystem::path& path,
                               const ExportProgress& progress) {
  switch (SpreadsheetFormatFor(path)) {
    case SpreadsheetFormat::kXls:
      return ExportXls(rows, path, progress);
    case SpreadsheetFormat::kXlsx:
      break;
  }
  return ExportXlsx(rows, path, progress);
}

}  // namespace varnelo
