// The check of a freshly written .xlsx: rows counted as the sheet goes into
// the zip, and the zip's own record of the part compared with what went in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "export/sheet_row_counter.h"
#include "export/spreadsheet_export.h"
#include "export/xlsx_check.h"
#include "export/xlsx_zip_watch.h"
#include "tests/export/export_test_support.h"

namespace varnelo {
namespace {

using testing::HasSubstr;
using testing_support::Row;
using testing_support::TempFolder;

struct CounterCase {
  const char* xml;
  size_t rows;
  bool closed;
};

const CounterCase kCounterCases[] = {
    {"<sheetData><row r=\"1\"><c/></row><row r=\"2\"></row></sheetData></worksheet>\n", 2, true},
    {"<row r=\"1\"></row></worksheet>", 1, true},
    // Cut inside a row end and before the closing tag.
    {"<row r=\"1\"></row><row r=\"2\"></ro", 1, false},
    {"<row r=\"1\"></row></sheetData></works", 1, false},
    {"</worksheet><row></row>", 1, false},
    {"", 0, false},
};

// However the text is cut into pieces, the count and the end are the same.
TEST(SheetRowCounterTest, PiecesOfAnySizeCountTheSame) {
  for (const CounterCase& c : kCounterCases) {
    const std::string_view xml = c.xml;
    for (size_t piece = 1; piece <= xml.size() + 1; ++piece) {
      for (size_t first = 0; first <= std::min(xml.size(), piece); ++first) {
        SheetRowCounter counter;
        counter.Feed(xml.substr(0, first));
        for (size_t at = first; at < xml.size(); at += piece) counter.Feed(xml.substr(at, piece));
        EXPECT_EQ(counter.rows(), c.rows) << xml << " in pieces of " << piece << " after " << first;
        EXPECT_EQ(counter.closed(), c.closed) << xml << " in pieces of " << piece;
      }
    }
  }
}

uint32_t Crc(std::string_view bytes) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0),
                                     reinterpret_cast<const Bytef*>(bytes.data()),
                                     static_cast<uInt>(bytes.size())));
}

// A watched sheet is judged by what went into the zip; the rows expected, the
// size and CRC the zip recorded must all agree with it.
TEST(XlsxCheckTest, AWatchedSheetMustMatchTheZipAndTheRows) {
  TempFolder folder;
  const auto target = folder / "data.xlsx";
  const std::vector<ResultRow> rows = {Row("1", "店A", "13800000000"), Row("2", "店B", "1")};
  ASSERT_TRUE(ExportXlsx(rows, target).ok());
  const std::string xml = testing_support::XlsxSheetXml(target);
  ASSERT_FALSE(xml.empty());

  auto watched = [&](std::string_view fed) {
    XlsxZipWatch::Part part;
    part.name = "xl/worksheets/sheet1.xml";
    part.bytes = fed.size();
    part.crc = Crc(fed);
    part.rows.Feed(fed);
    return part;
  };
  const struct {
    const char* what;
    XlsxZipWatch::Part part;
    size_t expected_rows;
    const char* problem;  // "" for none
  } cases[] = {
      {"as written", watched(xml), 3, ""},
      {"a row more expected", watched(xml), 4, "came out incomplete"},
      {"the zip holds other bytes", watched(xml.substr(0, xml.size() - 1) + " "), 3, "damaged"},
      {"the zip holds more bytes", watched(xml.substr(0, xml.size() / 2)), 3, "damaged"},
  };
  for (const auto& c : cases) {
    const size_t expected[] = {c.expected_rows};
    const std::string problem = CheckXlsxSheets(target, expected, {&c.part, 1});
    if (std::string_view(c.problem).empty()) {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      EXPECT_THAT(problem, HasSubstr(c.problem)) << c.what;
    }
  }
  // Unwatched, the sheet is read back from the file and judged the same way.
  const size_t right[] = {3};
  const size_t wrong[] = {4};
  EXPECT_EQ(CheckXlsxSheets(target, right), "");
  EXPECT_THAT(CheckXlsxSheets(target, wrong), HasSubstr("came out incomplete"));
}

// The zipping, most of an .xlsx export's time once the rows are written, is
// followed by the progress and stops on Cancel, leaving no file.
TEST(XlsxProgressTest, TheZippingIsFollowedAndCancelled) {
  TempFolder folder;
  const std::vector<ResultRow> rows(20000, Row("1", "店", "13800000000", "某某路100号", "区"));
  std::vector<size_t> zipping;
  ASSERT_TRUE(ExportXlsx(rows, folder / "a.xlsx", [&](size_t done, size_t total) {
                if (done > rows.size() && done < total) zipping.push_back(done);
                return true;
              }).ok());
  EXPECT_FALSE(zipping.empty()) << "no progress between the rows and the end";

  const auto target = folder / "b.xlsx";
  size_t stopped_at = 0;
  ExportResult result = ExportXlsx(rows, target, [&](size_t done, size_t) {
    if (done <= rows.size()) return true;
    stopped_at = done;
    return false;
  });
  EXPECT_EQ(result.status, ExportStatus::kCancelled);
  ASSERT_FALSE(zipping.empty());
  EXPECT_EQ(stopped_at, zipping.front()) << "Cancel did not stop the zipping at once";
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"a.xlsx"});
}

}  // namespace
}  // namespace varnelo
