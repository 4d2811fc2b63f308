#include "export/csv_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace varnelo {
namespace {

TEST(CsvOutputTest, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("a\r\nb"), "\"a\r\nb\"");
  EXPECT_EQ(CsvField("a\nb"), "\"a\nb\"");
}

TEST(CsvOutputTest, WritesBomHeaderAndUtf8Rows) {
  std::vector<ResultRow> rows = {
      {"1", std::string("超市"), "0551-1234567,13800000000", std::string("芜湖路1号"),
       std::string("芜湖市"), std::string("118.1，31.2")},
      {"2", "", "13800000001", "", "", std::string("，")},
      // Every character as the platform sent it: rare CJK, emoji, invisible ones.
      {"3", "𠮷野家☕小站 😀 㐀 a\u200Bb\uFEFFc", "13800000002", "", "", ""},
  };
  std::ostringstream out;
  WriteCsv(out, rows);
  EXPECT_EQ(out.str(),
            "\xEF\xBB\xBF编号,店铺名,联系电话,联系地址,区域,详细坐标,经度,纬度\r\n"
            "1,超市,\"0551-1234567,13800000000\",芜湖路1号,芜湖市,118.1，31.2,,\r\n"
            "2,,13800000001,,,，,,\r\n"
            "3,𠮷野家☕小站 😀 㐀 a\u200Bb\uFEFFc,13800000002,,,,,\r\n");
}

// A text cell a spreadsheet would run as a formula gets a leading "'"; the
// telephone, the number and the coordinates are written as they came, and
// --csv-raw writes every cell raw.
TEST(CsvOutputTest, TextCellsThatASpreadsheetWouldRunAreGuarded) {
  const struct {
    const char* name;
    const char* guarded;
  } cases[] = {
      {"=1+1", "'=1+1"},       {"+1", "'+1"},    {"-1", "'-1"},
      {"@SUM(1)", "'@SUM(1)"}, {"\tx", "'\tx"},  {"\rx", "\"'\rx\""},
      {"a=1", "a=1"},          {"超市", "超市"}, {"", ""},
  };
  for (const auto& c : cases) {
    const ResultRow row = {"1",
                           std::string(c.name),
                           "+8613800000000",
                           std::string(c.name),
                           std::string(c.name),
                           std::string("-1，2")};
    std::ostringstream guarded, raw;
    WriteCsvRows(guarded, std::span<const ResultRow>(&row, 1));
    WriteCsvRows(raw, std::span<const ResultRow>(&row, 1), {.cells = CsvCells::kRaw});
    const std::string cell = c.guarded;
    EXPECT_EQ(guarded.str(), "1," + cell + ",+8613800000000," + cell + "," + cell + ",-1，2,,\r\n")
        << c.name;
    const std::string plain = CsvField(c.name);
    EXPECT_EQ(raw.str(), "1," + plain + ",+8613800000000," + plain + "," + plain + ",-1，2,,\r\n")
        << c.name;
  }
}

// The last two columns are the row's WGS-84 longitude and latitude, from the
// platform's own coordinates, with 6 decimals; empty where there is no
// position (never 0,0). The positions are those of the independently made
// reference table of tests/geo (北京 天安门 on both platforms).
TEST(CsvOutputTest, EachRowEndsWithItsWgs84Position) {
  const struct {
    MapPlatform platform;
    const char* coordinates;
    const char* degrees;
  } cases[] = {
      {MapPlatform::kBaidu, "12958175.56，4825923.77", "116.391391,39.907256"},
      {MapPlatform::kAmap, "116.397428，39.90923", "116.391187,39.907829"},
      {MapPlatform::kAmap, "0，0", ","},
      {MapPlatform::kBaidu, "", ","},
  };
  for (const auto& c : cases) {
    const ResultRow row = {"1", "店", "13800000000", "", "", c.coordinates};
    std::ostringstream out;
    WriteCsvRows(out, std::span<const ResultRow>(&row, 1), {.platform = c.platform});
    EXPECT_EQ(out.str(),
              "1,店,13800000000,,," + std::string(c.coordinates) + "," + c.degrees + "\r\n")
        << c.coordinates;
  }
}

// The file the window saves: the same bytes as the stream form, each row of a
// list of both platforms read by its own coordinates, and nothing at all
// when the export is cancelled.
TEST(CsvOutputTest, TheFileOfAMixedListReadsEachRowByItsOwnPlatform) {
  const std::vector<ResultRow> rows = {
      {"1", "百度店", "13800000000", "", "", "12958175.56，4825923.77"},
      {"2", "高德店", "13800000001", "", "", "116.397428，39.90923"},
      {"3", "=无坐标", "13800000002", "", "", ""},
  };
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) / ("csv_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / "rows.csv";
  const CellSource cells = CellsOf(rows);
  ASSERT_TRUE(ExportCsv(cells, PlatformsOfMixedList(cells), CsvCells::kGuarded, path).ok());
  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written,
            "\xEF\xBB\xBF编号,店铺名,联系电话,联系地址,区域,详细坐标,经度,纬度\r\n"
            "1,百度店,13800000000,,,12958175.56，4825923.77,116.391391,39.907256\r\n"
            "2,高德店,13800000001,,,116.397428，39.90923,116.391187,39.907829\r\n"
            "3,'=无坐标,13800000002,,,,,\r\n");

  const std::filesystem::path cancelled = folder / "cancelled.csv";
  const ExportResult result = ExportCsv(cells, PlatformsOfMixedList(cells), CsvCells::kGuarded,
                                        cancelled, [](size_t, size_t) { return false; });
  EXPECT_EQ(result.status, ExportStatus::kCancelled);
  EXPECT_FALSE(std::filesystem::exists(cancelled));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace varnelo
