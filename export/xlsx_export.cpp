#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "export/atomic_file.h"
#include "export/cell_text.h"
#include "export/progress_reporter.h"
#include "export/spreadsheet_export.h"
#include "export/spreadsheet_layout.h"
#include "export/xlsx_check.h"
#include "export/xlsx_zip_watch.h"

namespace varnelo {
namespace {

// Frees a workbook that is abandoned before it was closed.
class WorkbookOwner {
 public:
  explicit WorkbookOwner(lxw_workbook* workbook) : workbook_(workbook) {}
  ~WorkbookOwner() {
    if (workbook_ != nullptr) lxw_workbook_free(workbook_);
  }
  WorkbookOwner(const WorkbookOwner&) = delete;
  WorkbookOwner& operator=(const WorkbookOwner&) = delete;

  lxw_workbook* get() const { return workbook_; }
  // workbook_close frees the workbook whatever it returns.
  lxw_error Close() {
    lxw_workbook* workbook = workbook_;
    workbook_ = nullptr;
    return workbook_close(workbook);
  }

 private:
  lxw_workbook* workbook_;
};

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Readers take "_xHHHH_" in a text for the character HHHH. Where a text holds
// one as typed, its "_" is written as "_x005F_" (the escape of "_"), so that
// it reads back unchanged; patterns that overlap are each escaped.
std::string EscapeUnderscoreX(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const std::string_view rest = utf8.substr(i);
    if (rest.size() >= 7 && rest[0] == '_' && rest[1] == 'x' && IsHexDigit(rest[2]) &&
        IsHexDigit(rest[3]) && IsHexDigit(rest[4]) && IsHexDigit(rest[5]) && rest[6] == '_') {
      out += "_x005F";
    }
    out += utf8[i];
  }
  return out;
}

// A cell's text as the sheet stores it: UTF-8, within a cell's limit of
// characters (the escapes count, as the writer counts them), escaped.
std::string XlsxCellText(std::string_view utf8) {
  // A cell holds at least as many characters as its UTF-8 has bytes, and a
  // text without "_x" needs no escape: the usual case, kept as it is.
  if (utf8.size() <= kMaxCellCharacters && utf8.find("_x") == std::string::npos) {
    return std::string(utf8);
  }
  std::string_view kept = CutToCellLimit(utf8);
  for (;;) {
    std::string escaped = EscapeUnderscoreX(kept);
    const size_t fits = CutToCellLimit(escaped).size();
    if (fits == escaped.size()) return escaped;
    // Rare: the escapes pushed the text past the limit. Keep that much less
    // of it, ending on a whole character, and escape again.
    size_t size = kept.size() - std::min(kept.size(), escaped.size() - fits);
    while (size > 0 && (static_cast<unsigned char>(kept[size]) & 0xC0) == 0x80) --size;
    kept = kept.substr(0, size);
  }
}

// Bytes of sheet XML around a cell's text and around a row's cells, roughly,
// as the library writes them with inline strings.
constexpr uint64_t kCellMarkup = 48;
constexpr uint64_t kRowMarkup = 32;

// How wide a text shows, in the sheet's column units (the width of a digit):
// East Asian characters take two, others one. Counted on the UTF-8 bytes: a
// lead byte of three or four bytes starts a wide character.
double ShownWidth(std::string_view utf8) {
  double width = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (0x80-0xBF) belong to the character their lead
    // byte has counted.
    if (byte >= 0xE0) {
      width += 2;
    } else if (byte < 0x80 || byte >= 0xC0) {
      width += 1;
    }
  }
  return width;
}

// Columns fit their widest cell, with a little room, up to a width that still
// leaves the others on screen; a longer address wraps nowhere, it is cut in
// view only.
constexpr double kColumnRoom = 2;
constexpr double kWidestColumn = 60;

std::string CellFailure(size_t row, size_t column, lxw_error error) {
  return "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) + ": " +
         lxw_strerror(error);
}

}  // namespace

ExportResult ExportXlsx(const CellSource& rows, const std::filesystem::path& path,
                        const ExportProgress& progress) {
  AtomicFile file(path);
  if (!file.Open()) return ExportResult::Failed(file.error());
  // The library opens the file by name when it closes the workbook.
  if (!file.HandOver()) return ExportResult::Failed(file.error());

  // Writing the rows is about three quarters of the time, zipping (and the
  // check after it) the rest: measured at 100,000 and 1,000,000 rows.
  const size_t zip_share = rows.rows / 3 + 1;
  ProgressReporter reporter(progress, rows.rows + zip_share);

  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;  // rows go to temporary files, not memory
  // The rows wait in temporary files beside the target rather than in /tmp,
  // which is often memory.
  std::string folder = file.temp_path().parent_path().string();
  options.tmpdir = folder.data();
  options.use_zip64 = LXW_FALSE;  // a sheet's part stays far below 4 GB
  WorkbookOwner workbook(workbook_new_opt(file.temp_path().c_str(), &options));
  if (workbook.get() == nullptr)
    return ExportResult::Failed(
        "cannot start an .xlsx workbook (out of memory or temporary files)");

  lxw_format* text = workbook_add_format(workbook.get());
  if (text == nullptr) return ExportResult::Failed("out of memory");
  format_set_num_format(text, "@");
  // The title row: text like every cell, in bold.
  lxw_format* title_format = workbook_add_format(workbook.get());
  if (title_format == nullptr) return ExportResult::Failed("out of memory");
  format_set_num_format(title_format, "@");
  format_set_bold(title_format);

  // What the sheet parts will hold, to follow the zipping: the texts and the
  // markup around each cell and row.
  uint64_t sheet_bytes = 0;
  const std::vector<SheetRows> sheets = SplitIntoSheets(rows.rows, kXlsxMaxSheetRows);
  for (const SheetRows& sheet : sheets) {
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook.get(), nullptr);
    if (worksheet == nullptr) return ExportResult::Failed("cannot add a worksheet");
    std::array<double, kSpreadsheetColumns> widths{};
    for (size_t c = 0; c < kSpreadsheetColumns; ++c) {
      std::string title(kSpreadsheetTitles[c]);
      widths[c] = ShownWidth(title);
      lxw_error error = worksheet_write_string(worksheet, 0, static_cast<lxw_col_t>(c),
                                               title.c_str(), title_format);
      if (error != LXW_NO_ERROR) return ExportResult::Failed(lxw_strerror(error));
    }
    for (size_t i = 0; i < sheet.count; ++i) {
      const size_t r = sheet.first + i;
      if (!reporter.Step(r)) return ExportResult::Cancelled();
      const lxw_row_t sheet_row = static_cast<lxw_row_t>(i + 1);
      sheet_bytes += kRowMarkup;
      for (size_t c = 0; c < kSpreadsheetColumns; ++c) {
        const std::string utf8 = XlsxCellText(CellText(rows, r, c));
        sheet_bytes += utf8.size() + kCellMarkup;
        if (utf8.size() > widths[c]) widths[c] = std::max(widths[c], ShownWidth(utf8));
        const lxw_col_t column = static_cast<lxw_col_t>(c);
        // An empty text still gets the text format, as a blank cell.
        lxw_error error =
            utf8.empty() ? worksheet_write_blank(worksheet, sheet_row, column, text)
                         : worksheet_write_string(worksheet, sheet_row, column, utf8.c_str(), text);
        if (error != LXW_NO_ERROR) return ExportResult::Failed(CellFailure(r, c, error));
      }
    }
    // The sheet's frame, written when the workbook closes: columns that fit,
    // the title row frozen above the rows, and a filter on every column.
    for (size_t c = 0; c < kSpreadsheetColumns; ++c) {
      const auto column = static_cast<lxw_col_t>(c);
      const double width = std::min(kWidestColumn, widths[c] + kColumnRoom);
      if (lxw_error error = worksheet_set_column(worksheet, column, column, width, text);
          error != LXW_NO_ERROR) {
        return ExportResult::Failed(lxw_strerror(error));
      }
    }
    worksheet_freeze_panes(worksheet, 1, 0);
    if (lxw_error error = worksheet_autofilter(worksheet, 0, 0, static_cast<lxw_row_t>(sheet.count),
                                               static_cast<lxw_col_t>(kSpreadsheetColumns - 1));
        error != LXW_NO_ERROR) {
      return ExportResult::Failed(lxw_strerror(error));
    }
  }
  if (!reporter.Step(rows.rows)) return ExportResult::Cancelled();

  // The library zips its parts when the workbook is closed; the watch follows
  // that, and stops it on Cancel.
  XlsxZipWatch watch(Z_BEST_SPEED, [&](uint64_t zipped) {
    const uint64_t share =
        std::min<uint64_t>(zip_share - 1, zipped * zip_share / (sheet_bytes + 1));
    return reporter.Step(rows.rows + static_cast<size_t>(share));
  });
  const lxw_error closed = workbook.Close();
  if (watch.stopped()) return ExportResult::Cancelled();
  if (closed != LXW_NO_ERROR)
    return ExportResult::Failed(std::string("cannot write the workbook: ") + lxw_strerror(closed));
  std::vector<size_t> sheet_rows;
  sheet_rows.reserve(sheets.size());
  for (const SheetRows& sheet : sheets) sheet_rows.push_back(sheet.count + 1);
  if (std::string problem = CheckXlsxSheets(file.temp_path(), sheet_rows, watch.parts());
      !problem.empty())
    return ExportResult::Failed(problem + " (is the disk full?)");
  if (!reporter.Finish()) return ExportResult::Cancelled();
  if (!file.Commit()) return ExportResult::Failed(file.error());
  return ExportResult::Ok();
}

}  // namespace varnelo
