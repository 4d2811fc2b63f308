// Runs the built varnelo-collect against the fake map platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "geo/map_point.h"
#include "tests/cli/child_process.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/read_file.h"
#include "tests/support/test_certificate.h"
#include "text/code_page.h"

namespace varnelo::test {
namespace {

// The test CA, which the fake platform's certificate chains to.
std::string CaFile() { return test::TestCaFile().string(); }

using testing::HasSubstr;
using testing::Not;
using Args = std::vector<std::string>;

constexpr const char* kBinary = VARNELO_COLLECT_BINARY;

const FakePlace kShopA{"甲店", "13800000001", "一路1号", "广州市", "113.1", "23.1"};
const FakePlace kShopB{"乙店", "020-1234567", "二路2号", "广州市", "113.2", "23.2"};
const FakePlace kShopC{"丙店", "13800000001", "三路3号", "广州市", "113.3", "23.3"};
const FakePlace kShopD{"丁店", std::nullopt, "四路4号", "广州市", "113.4", "23.4"};
const FakePlace kHotelE{"戊酒店", "13900000002", "五路5号", "广州市", "113.5", "23.5"};

// A row of the CSV, its WGS-84 degrees last. The test places' Baidu
// coordinates (113.1，23.1 as metres) are no position; as Amap degrees they
// are one.
std::string CsvLine(int number, const FakePlace& place,
                    varnelo::MapPlatform platform = varnelo::MapPlatform::kBaidu) {
  const std::string coordinates = place.x + "，" + place.y;
  std::string degrees = ",";
  if (const auto position = varnelo::Wgs84PointOfCell(coordinates, platform)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f,%.6f", position->longitude, position->latitude);
    degrees = text;
  }
  return std::to_string(number) + "," + place.name + "," + place.telephone.value_or("") + "," +
         place.address + "," + place.area + "," + coordinates + "," + degrees + "\r\n";
}

std::string AmapCsvLine(int number, const FakePlace& place) {
  return CsvLine(number, place, varnelo::MapPlatform::kAmap);
}

const std::string kCsvHeader =
    "\xEF\xBB\xBF编号,店铺名,联系电话,联系地址,区域,详细坐标,经度,纬度\r\n";

class CollectCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.IsListening());
    // Baidu: Guangzhou is 257, pages from 0; a page without an answer is past the end.
    platform_.SetAnswer({MapPlatform::kBaidu, "257", "超市", 0},
                        BaiduAnswer({kShopA, kShopB, kShopC, kShopD}));
    platform_.SetAnswer({MapPlatform::kBaidu, "257", "酒店", 0}, BaiduAnswer({kHotelE}));
    // Amap: the administrative code, pages from 1.
    platform_.SetAnswer({MapPlatform::kAmap, "440100", "酒店", 1}, AmapAnswer({kHotelE}));
    platform_.SetAnswer({MapPlatform::kAmap, "440100", "超市", 1}, AmapRateLimitAnswer());
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("collect_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }

  Args Baidu(Args more) const {
    Args args = {"--baidu-host", platform_.host(), "--cacert", CaFile(), "-c", "广州|440100",
                 "-k",           "超市",           "-k",       "酒店",   "-q"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  Args Amap(Args more) const {
    Args args = {"-p", "amap",        "--amap-host", platform_.host(), "--cacert", CaFile(),
                 "-c", "广州|440100", "-k",          "酒店",           "-k",       "超市",
                 "-q"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  FakeMapPlatform platform_;
  std::filesystem::path dir_;
};

TEST_F(CollectCommandTest, RowsGoToStandardOutputAsCsv) {
  ChildProcess run(kBinary, Baidu({}));
  EXPECT_EQ(run.Wait(), 0) << run.err();
  EXPECT_EQ(run.out(), kCsvHeader + CsvLine(1, kShopA) + CsvLine(2, kShopB) + CsvLine(3, kShopC) +
                           CsvLine(4, kHotelE));
}

TEST_F(CollectCommandTest, FiltersDropLandlinesAndRepeats) {
  struct Case {
    Args flags;
    std::string csv;
  };
  const Case cases[] = {
      {{"--mobile-only"}, CsvLine(1, kShopA) + CsvLine(2, kShopC) + CsvLine(3, kHotelE)},
      {{"--dedupe"}, CsvLine(1, kShopA) + CsvLine(2, kShopB) + CsvLine(3, kHotelE)},
      {{"--mobile-only", "--dedupe"}, CsvLine(1, kShopA) + CsvLine(2, kHotelE)},
  };
  for (const Case& c : cases) {
    ChildProcess run(kBinary, Baidu(c.flags));
    EXPECT_EQ(run.Wait(), 0) << run.err();
    EXPECT_EQ(run.out(), kCsvHeader + c.csv) << c.flags[0];
  }
}

TEST_F(CollectCommandTest, EveryFormatIsWrittenToItsFile) {
  const std::string a = Utf8ToGbk("甲店"), b = Utf8ToGbk("乙店"), c = Utf8ToGbk("丙店"),
                    e = Utf8ToGbk("戊酒店");
  {
    ChildProcess run(kBinary, Baidu({"-o", (dir_ / "pairs.txt").string()}));
    ASSERT_EQ(run.Wait(), 0) << run.err();
    EXPECT_EQ(ReadFile(dir_ / "pairs.txt"), "13800000001----" + a + "\r\n020-1234567----" + b +
                                                "\r\n13800000001----" + c + "\r\n13900000002----" +
                                                e + "\r\n");
  }
  {
    ChildProcess run(kBinary, Baidu({"-o", (dir_ / "list.txt").string(), "-f", "phones"}));
    ASSERT_EQ(run.Wait(), 0) << run.err();
    EXPECT_EQ(ReadFile(dir_ / "list.txt"),
              "13800000001\r\n020-1234567\r\n13800000001\r\n13900000002\r\n");
  }
  {
    ChildProcess run(kBinary, Baidu({"-o", (dir_ / "cards.vcf").string()}));
    ASSERT_EQ(run.Wait(), 0) << run.err();
    const std::string cards = ReadFile(dir_ / "cards.vcf");
    EXPECT_THAT(cards, testing::StartsWith("BEGIN:VCARD\r\n"));
    EXPECT_THAT(cards, HasSubstr("TEL;CELL:13900000002\r\n"));
  }
  {
    ChildProcess run(kBinary, Baidu({"-o", (dir_ / "rows.csv").string()}));
    ASSERT_EQ(run.Wait(), 0) << run.err();
    EXPECT_THAT(ReadFile(dir_ / "rows.csv"), testing::StartsWith(kCsvHeader + CsvLine(1, kShopA)));
  }
  // Workbooks, read back with real readers.
  const std::pair<std::string, std::string> books[] = {
      {"book.xls",
       "import xlrd,sys; s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
       "print(s.nrows, s.cell_value(1,1), s.cell_value(4,2))"},
      {"book.xlsx",
       "import openpyxl,sys; s=openpyxl.load_workbook(sys.argv[1]).worksheets[0]; "
       "print(s.max_row, s['b2'].value, s['c5'].value)"},
  };
  for (const auto& [name, script] : books) {
    ChildProcess run(kBinary, Baidu({"-o", (dir_ / name).string()}));
    ASSERT_EQ(run.Wait(), 0) << run.err();
    ChildProcess read("/usr/bin/python3", {"-c", script, (dir_ / name).string()});
    EXPECT_EQ(read.Wait(), 0) << read.err();
    EXPECT_EQ(read.out(), "5 甲店 13900000002\n") << name;
  }
  // Map files, read back with Python's own JSON and XML readers.
  const std::pair<std::string, std::string> maps[] = {
      {"shops.geojson",
       "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); f=d['features']; "
       "print(d['type'], len(f), f[0]['properties']['店铺名'], f[0]['properties']['平台'], "
       "f[0]['geometry'])"},
      {"shops.kml",
       "import xml.etree.ElementTree as E,sys; n='{http://www.opengis.net/kml/2.2}'; "
       "p=E.parse(sys.argv[1]).getroot().findall('.//'+n+'Placemark'); "
       "print('kml', len(p), p[0].find(n+'name').text, p[0].find('.//'+n+'Point'))"},
  };
  const std::string expected[] = {"FeatureCollection 4 甲店 百度地图 None\n", "kml 4 甲店 None\n"};
  for (size_t i = 0; i < 2; ++i) {
    const auto& [name, script] = maps[i];
    ChildProcess run(kBinary, Baidu({"-o", (dir_ / name).string()}));
    ASSERT_EQ(run.Wait(), 0) << run.err();
    ChildProcess read("/usr/bin/python3", {"-c", script, (dir_ / name).string()});
    EXPECT_EQ(read.Wait(), 0) << read.err();
    // The test places' Baidu coordinates are no position: kept, without geometry.
    EXPECT_EQ(read.out(), expected[i]) << name;
  }
}

TEST_F(CollectCommandTest, DeclinedRateLimitEndsWithStatusThreeAndKeepsTheRows) {
  for (const Args& answer : {Args{"--on-rate-limit", "stop"}, Args{}}) {
    ChildProcess run(kBinary, Amap(answer));  // standard input is no terminal: stop
    EXPECT_EQ(run.Wait(), 3) << run.err();
    EXPECT_EQ(run.out(), kCsvHeader + AmapCsvLine(1, kHotelE));
  }
  ChildProcess asked(kBinary, Amap({"--on-rate-limit", "ask"}), "n\n");
  EXPECT_EQ(asked.Wait(), 3) << asked.err();
  EXPECT_THAT(asked.err(), HasSubstr("是否打开滑块链接！"));
}

TEST_F(CollectCommandTest, AcceptedRateLimitPrintsTheLinkAndGoesOn) {
  platform_.SetAnswer({MapPlatform::kAmap, "440100", "便利店", 1}, AmapAnswer({kShopA}));
  Args args = Amap({"--on-rate-limit", "continue", "-k", "便利店"});
  ChildProcess run(kBinary, args);
  EXPECT_EQ(run.Wait(), 0) << run.err();
  EXPECT_THAT(run.err(), HasSubstr("https://" + platform_.host() +
                                   "/poidetail?poiid=B000AAFAC5&src=mypage&callnative=0"));
  EXPECT_EQ(run.out(), kCsvHeader + AmapCsvLine(1, kHotelE) + AmapCsvLine(2, kShopA));
}

TEST_F(CollectCommandTest, ThePlatformsCertificateIsCheckedUnlessToldOtherwise) {
  // Without --cacert the system's store is asked, which does not know the test CA.
  Args args = {"--baidu-host", platform_.host(), "-c", "广州|440100", "-k", "酒店",
               "-q",           "--retries",      "0"};
  ChildProcess refused(kBinary, args);
  EXPECT_EQ(refused.Wait(), 4) << refused.err();
  EXPECT_THAT(refused.err(), HasSubstr("certificate not trusted: "));
  EXPECT_EQ(refused.out().find("戊酒店"), std::string::npos);
  EXPECT_TRUE(platform_.Requests().empty());  // no request went over the refused connection

  args.push_back("--insecure");
  ChildProcess insecure(kBinary, args);
  EXPECT_EQ(insecure.Wait(), 0) << insecure.err();
  EXPECT_EQ(insecure.out(), kCsvHeader + CsvLine(1, kHotelE));

  args.back() = "--cacert";
  args.push_back(CaFile());
  ChildProcess trusted(kBinary, args);
  EXPECT_EQ(trusted.Wait(), 0) << trusted.err();
  EXPECT_EQ(trusted.out(), kCsvHeader + CsvLine(1, kHotelE));
}

TEST_F(CollectCommandTest, ABadProxyIsAUsageErrorThatNeverShowsItsPassword) {
  ChildProcess run(kBinary, Baidu({"--proxy", "socks5://lane:hunter2@proxy.example:99999"}));
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_THAT(run.err(), HasSubstr("socks5://lane:***@proxy.example:99999"));
  EXPECT_EQ(run.err().find("hunter2"), std::string::npos) << run.err();
  EXPECT_EQ(run.out(), "");
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(CollectCommandTest, InterruptDuringASlowPageWritesWhatWasCollected) {
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 0}, PageFault::kDelay,
                     std::chrono::seconds(60));
  const std::filesystem::path output = dir_ / "partial.csv";
  const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
  int held = 0;
  for (const auto& [signal, status] : signals) {
    SCOPED_TRACE(signal);
    ChildProcess run(kBinary, {"--baidu-host", platform_.host(), "--cacert", CaFile(), "-c",
                               "广州|440100", "-k", "酒店", "-k", "超市", "-o", output.string()});
    // Wait until the slow page is being held, then interrupt.
    for (int i = 0; i < 1000 && platform_.HeldAnswers() == held; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(platform_.HeldAnswers(), ++held);
    run.Signal(signal);
    EXPECT_EQ(run.Wait(), status) << run.err();
    EXPECT_THAT(run.err(), HasSubstr("\ninterrupted\n"));
    EXPECT_EQ(ReadFile(output), kCsvHeader + CsvLine(1, kHotelE));
    // The server still holds the page: the request was abandoned, not waited for.
    EXPECT_EQ(platform_.HeldAnswers(), held);
  }
}

// The lists may come from standard input, and the rows go to standard output
// with -o -.
TEST_F(CollectCommandTest, ListsFromStandardInput) {
  ChildProcess run(kBinary,
                   {"--baidu-host", platform_.host(), "--cacert", CaFile(), "-c", "广州|440100",
                    "--keywords", "-", "-o", "-", "-q"},
                   "\xEF\xBB\xBF超市\r\n\r\n");
  EXPECT_EQ(run.Wait(), 0) << run.err();
  EXPECT_EQ(run.out(), kCsvHeader + CsvLine(1, kShopA) + CsvLine(2, kShopB) + CsvLine(3, kShopC));
}

// Past the cap of one city: Amap searched district by district, each
// district's code in order; a place two districts both answer is kept once.
TEST_F(CollectCommandTest, ByDistrictSearchesEachDistrictOnceAndDedupesAcrossThem) {
  platform_.SetAnswer({MapPlatform::kAmap, "440103", "超市", 1}, AmapAnswer({kShopA, kHotelE}));
  platform_.SetAnswer({MapPlatform::kAmap, "440106", "超市", 1}, AmapAnswer({kShopC, kShopB}));
  ChildProcess run(kBinary, {"-p", "amap", "--amap-host", platform_.host(), "--cacert", CaFile(),
                             "-c", "广州|440100", "--by-district", "-k", "超市", "--dedupe", "-q"});
  EXPECT_EQ(run.Wait(), 0) << run.err();
  // 丙店 has 甲店's telephone.
  EXPECT_EQ(run.out(),
            kCsvHeader + AmapCsvLine(1, kShopA) + AmapCsvLine(2, kHotelE) + AmapCsvLine(3, kShopB));
  std::vector<std::string> cities;
  for (const PageKey& page : platform_.RequestedPages()) {
    if (cities.empty() || cities.back() != page.city) cities.push_back(page.city);
  }
  EXPECT_EQ(cities,
            (std::vector<std::string>{"440103", "440104", "440105", "440106", "440111", "440112",
                                      "440113", "440114", "440115", "440117", "440118"}));
}

// Baidu cannot search a district: its line is searched in its city, and the
// user is told so once.
// Baidu knows cities only: the districts of one city are searched once, as
// their city, and the user is told which lines went into that search.
TEST_F(CollectCommandTest, BaiduSearchesTheDistrictsOfACityOnceAsTheirCity) {
  ChildProcess run(kBinary, {"--baidu-host", platform_.host(), "--cacert", CaFile(), "-c",
                             "天河区|440106", "-c", "越秀区|440104", "-k", "酒店"});
  EXPECT_EQ(run.Wait(), 0) << run.err();
  EXPECT_EQ(run.out(), kCsvHeader + CsvLine(1, kHotelE));
  ASSERT_EQ(platform_.RequestedPages().size(), 2u) << "one page and the end, once";
  for (const PageKey& page : platform_.RequestedPages()) EXPECT_EQ(page.city, "257");
  const std::string notice = "百度地图不能按区县搜索：天河区、越秀区 已并入 广州 的一次搜索";
  const std::string err = run.err();
  ASSERT_THAT(err, HasSubstr(notice));
  EXPECT_EQ(err.find(notice), err.rfind(notice)) << "said once: " << err;
}

TEST_F(CollectCommandTest, UsageErrorsStartNoRun) {
  const Args cases[] = {
      {"-p", "tencent"},   {"--format", "pdf"},
      {"-o", "x.unknown"}, {"--on-rate-limit", "later"},
      {"--bogus"},         {"--keywords", "/nonexistent/k.txt"},
  };
  for (const Args& extra : cases) {
    ChildProcess run(kBinary, Baidu(extra));
    EXPECT_EQ(run.Wait(), 2) << extra[0];
    EXPECT_THAT(run.err(), HasSubstr("--help")) << extra[0];
    EXPECT_EQ(std::count(run.err().begin(), run.err().end(), '\n'), 1) << run.err();
    EXPECT_EQ(run.out(), "");
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

// City lines that cannot be searched as what they say are named, each with
// why, and nothing is asked. Blank lines are skipped without a word, but only
// when other lines are left to search.
TEST_F(CollectCommandTest, BadCityLinesAreNamedAndNothingIsAsked) {
  const struct {
    Args args;
    std::vector<std::string> named;
  } cases[] = {
      {{"--baidu-host", platform_.host(), "--cacert", CaFile(), "-c", "广洲|440100", "-c",
        "广州|440100", "-c", " ", "-c", "广州", "-k", "超市"},
       {"city line 1 \"广洲|440100\": no Baidu city named 广洲",
        "city line 4 \"广州\": not a city line (name|code)"}},
      {{"-p", "amap", "--amap-host", platform_.host(), "--cacert", CaFile(), "-c", "芜湖|3402",
        "-c", "广州|440100", "-k", "超市"},
       {"city line 1 \"芜湖|3402\": no six-digit code"}},
      {{"-p", "amap", "--amap-host", platform_.host(), "--cacert", CaFile(), "-c", "", "-c", " \t",
        "-k", "超市"},
       {"no city line to search"}},
  };
  for (const auto& c : cases) {
    ChildProcess run(kBinary, c.args);
    EXPECT_EQ(run.Wait(), 2) << run.err();
    for (const std::string& named : c.named) EXPECT_THAT(run.err(), HasSubstr(named));
    EXPECT_THAT(run.err(), Not(HasSubstr("\"\"")));
    EXPECT_THAT(run.err(), Not(HasSubstr("\" \"")));
    EXPECT_EQ(run.out(), "");
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

// Nothing to search is a usage error with the usage line, not an empty CSV.
TEST_F(CollectCommandTest, NoKeywordOrNoArgumentsAtAllIsAUsageError) {
  for (const Args& args : {Args{}, Args{"--baidu-host", platform_.host(), "--cacert", CaFile(),
                                        "-c", "广州|440100"}}) {
    ChildProcess run(kBinary, args);
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_THAT(run.err(), HasSubstr("usage: varnelo-collect -c NAME|CODE"));
    EXPECT_EQ(run.out(), "");
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

// The summary names what was written where.
TEST_F(CollectCommandTest, TheSummarySaysWhatWasWrittenWhere) {
  const std::filesystem::path output = dir_ / "shops.csv";
  Args args = Baidu({"-o", output.string()});
  args.erase(std::find(args.begin(), args.end(), "-q"));
  ChildProcess run(kBinary, args);
  EXPECT_EQ(run.Wait(), 0) << run.err();
  EXPECT_THAT(run.err(), HasSubstr("采集完成: 4 rows"));
  EXPECT_THAT(run.err(), HasSubstr("wrote 4 rows to " + output.string()));
}

// An output that cannot be written is found before the first request.
TEST_F(CollectCommandTest, UnwritableOutputIsAUsageErrorBeforeAnyRequest) {
  std::filesystem::create_directories(dir_ / "folder");
  const std::filesystem::path targets[] = {dir_ / "missing" / "rows.csv", dir_ / "folder"};
  for (const std::filesystem::path& target : targets) {
    ChildProcess run(kBinary, Baidu({"-o", target.string()}));
    EXPECT_EQ(run.Wait(), 2) << target;
    EXPECT_THAT(run.err(), HasSubstr(target.filename().string()));
  }
  EXPECT_FALSE(std::filesystem::exists(targets[0]));
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(CollectCommandTest, HelpAndVersion) {
  ChildProcess help(kBinary, {"--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_THAT(help.out(),
              testing::StartsWith("varnelo-collect collects the contact data of shops"));
  EXPECT_THAT(help.out(), HasSubstr("\nExamples:\n  varnelo-collect "));
  ChildProcess version(kBinary, {"--version"});
  EXPECT_EQ(version.Wait(), 0);
  // The version the package is built with, not a copy of it in the source.
  EXPECT_EQ(version.out(), "varnelo-collect " VARNELO_PROJECT_VERSION "\n");
}

}  // namespace
}  // namespace varnelo::test
