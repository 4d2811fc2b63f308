/*
 * Writes an .xls workbook in three stages. A pass over every cell fills the shared string table
 * and each cell's string index. A dry run of the workbook stream into a counting sink records
 * where each record lands and how long the stream is. A second run then writes into a compound
 * file laid out for that length and is checked against the dry run. Output goes through an
 * AtomicFile that is committed only after every check has passed.
 */
#include <string>

#include "export/atomic_file.h"
#include "export/cell_text.h"
#include "export/compound_file.h"
#include "export/progress_reporter.h"
#include "export/spreadsheet_export.h"
#include "export/spreadsheet_layout.h"
#include "export/xls_shared_strings.h"
#include "export/xls_workbook_stream.h"

namespace varnelo {
namespace {

// Keys of the shared strings: the titles first, then the list's cells in
// row order.
constexpr uint32_t kTitleKeys = kSpreadsheetColumns;

}  // namespace

ExportResult ExportXls(const CellSource& rows, const std::filesystem::path& path,
                       const ExportProgress& progress) {
  // Every cell gets a 32-bit key.
  if (rows.rows > (UINT32_MAX - kTitleKeys) / kSpreadsheetColumns)
    return ExportResult::Failed("the list is too long for an .xls workbook");

  AtomicFile file(path);
  if (!file.Open()) return ExportResult::Failed(file.error());

  // Two passes over the list: one collects the shared strings, one writes.
  ProgressReporter reporter(progress, 2 * rows.rows);

  std::array<std::string, kSpreadsheetColumns> titles;
  for (size_t c = 0; c < kSpreadsheetColumns; ++c) titles[c] = std::string(kSpreadsheetTitles[c]);
  // Texts are not copied into the table; a key maps back to its source. Row 2, column 3 gets key
  // kTitleKeys + 2 * kSpreadsheetColumns + 3. Subtracting kTitleKeys and then dividing by
  // kSpreadsheetColumns (quotient and remainder) gives 2 and 3 again.
  XlsSharedStrings strings([&](uint32_t key) -> std::string_view {
    if (key < kTitleKeys) return titles[key];
    uint32_t cell = key - kTitleKeys;
    return CellText(rows, cell / kSpreadsheetColumns, cell % kSpreadsheetColumns);
  });

  XlsWorkbookContent content;
  content.sheets = SplitIntoSheets(rows.rows, kXlsMaxSheetRows);
  for (uint32_t c = 0; c < kSpreadsheetColumns; ++c)
    content.title_strings[c] = strings.Add(c, titles[c]);
  // Cells that stay empty keep kEmpty and get no string.
  content.cell_strings.resize(rows.rows * kSpreadsheetColumns, XlsWorkbookContent::kEmpty);
  // Every sheet repeats the titles.
  uint64_t string_cells = uint64_t{kSpreadsheetColumns} * content.sheets.size();
  for (size_t r = 0; r < rows.rows; ++r) {
    if (!reporter.Step(r)) return ExportResult::Cancelled();
    for (size_t c = 0; c < kSpreadsheetColumns; ++c) {
      std::string_view text = CellText(rows, r, c);
      if (text.empty()) continue;
      uint32_t key = static_cast<uint32_t>(kTitleKeys + r * kSpreadsheetColumns + c);
      content.cell_strings[r * kSpreadsheetColumns + c] = strings.Add(key, text);
      ++string_cells;
    }
  }
  strings.FinishAdding();
  content.unique_strings = strings.size();
  // The total counts every string reference, including the titles on each sheet, and has to fit a
  // 32-bit field.
  if (string_cells > UINT32_MAX)
    return ExportResult::Failed("the list is too long for an .xls workbook");
  content.string_cells = static_cast<uint32_t>(string_cells);
  content.encoded_strings = strings.encoded();

  // A dry run finds where every record lands; the stream has to fit the
  // 32-bit positions that records point with.
  CountingSink counter;
  XlsStreamLayout planned;
  (void)WriteXlsWorkbookStream(counter, content, {}, planned, nullptr, 0);
  // The container is planned for the exact stream size; no layout means it cannot hold that size.
  std::optional<CompoundFileLayout> layout = PlanCompoundFile(planned.size);
  if (!layout || planned.size > UINT32_MAX)
    return ExportResult::Failed("the list is too long for an .xls workbook (over 4 GB)");

  CompoundFileWriter container(file, *layout, "Workbook");
  XlsStreamLayout written;
  // The real pass gets the planned layout, so records can point at positions known in advance. A
  // false return from it is taken as a cancel.
  if (!WriteXlsWorkbookStream(container, content, planned, written, &reporter, rows.rows))
    return ExportResult::Cancelled();
  if (file.failed()) return ExportResult::Failed(file.error());
  if (!(written == planned) || !container.Finish(planned.size))
    return ExportResult::Failed("internal error: the workbook layout changed while writing");
  if (!reporter.Finish()) return ExportResult::Cancelled();
  if (!file.Commit()) return ExportResult::Failed(file.error());
  return ExportResult::Ok();
}

}  // namespace varnelo
