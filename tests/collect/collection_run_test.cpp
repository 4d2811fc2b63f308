/*
 * Tests for the collection run on both the Baidu and Amap paths, driven against a local fake map
 * platform through a recording window. The fixture holds the fake, a PlaceSearch aimed at the
 * fake's host for both services, and a RecordingRunWindow. Each test gives the fake canned answers
 * or faults keyed by PageKey, then runs CollectBaidu, CollectAmap or Collect. It then checks the
 * window's rows, counts and shown messages against the fake's log of requested pages. Hooks on the
 * window change its inputs or request a stop part-way through a run, to pin down when the run
 * reads them.
 */
#include "collect/collection_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "collect/place_search.h"
#include "collect/run_observer.h"
#include "tests/collect/recording_run_window.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/test_certificate.h"
#include "text/code_page.h"

namespace varnelo {
namespace {

using namespace varnelo::test;

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Texts = std::vector<std::string>;

// Most tests loop over kPlatforms so both services are held to the same expectations.
constexpr MapPlatform kBaidu = MapPlatform::kBaidu;
constexpr MapPlatform kAmap = MapPlatform::kAmap;
constexpr MapPlatform kPlatforms[] = {kBaidu, kAmap};

// The product's retries without its waits.
const RunSettings kQuickRetries{.firstRetryDelay = std::chrono::milliseconds(1)};

// Any platform other than kBaidu is labelled "Amap"; the label is only used in SCOPED_TRACE
// messages.
const char* NameOf(MapPlatform platform) { return platform == kBaidu ? "Baidu" : "Amap"; }

// The city value each platform sends for the city line "广州|440100".
std::string Guangzhou(MapPlatform platform) { return platform == kBaidu ? "257" : "440100"; }

// A page as the platform's URL names it, from the run's page number (from 1).
PageKey Page(MapPlatform platform, std::string city, std::string keyword, int runPage) {
  // Baidu pages count from 0 and Amap pages from 1, so run page 1 becomes Baidu page 0 and Amap
  // page 1, and run page 3 becomes 2 and 3.
  return {platform, std::move(city), std::move(keyword),
          platform == kBaidu ? runPage - 1 : runPage};
}

// runPage defaults to 1, the first page of the keyword on either platform.
PageKey GuangzhouPage(MapPlatform platform, std::string keyword, int runPage = 1) {
  return Page(platform, Guangzhou(platform), std::move(keyword), runPage);
}

// Builds the body the fake sends back, in the shape of the given platform's answer.
std::string Answer(MapPlatform platform, const std::vector<FakePlace>& places) {
  return platform == kBaidu ? BaiduAnswer(places) : AmapAnswer(places);
}

// The address comes from the name, and the area and coordinates are fixed. A nullopt telephone
// gives a place with no telephone at all, which the count tests below expect to write nothing.
FakePlace Shop(const std::string& name, std::optional<std::string> telephone) {
  return {.name = name,
          .telephone = std::move(telephone),
          .address = name + "路1号",
          .area = "广州市天河区",
          .x = "113.3245",
          .y = "23.1379"};
}

// count shops with distinct mobile numbers, named prefix0, prefix1, ...
std::vector<FakePlace> Shops(int count, const std::string& prefix = "店") {
  // Numbers start at 13800000000, which is past 32-bit int, hence the long long. Shops(3) gives
  // 13800000000, 13800000001 and 13800000002.
  std::vector<FakePlace> shops;
  for (int i = 0; i < count; ++i) {
    shops.push_back(Shop(prefix + std::to_string(i), std::to_string(13800000000LL + i)));
  }
  return shops;
}

// Inclusive on both ends: Numbers(1, 3) is "1", "2", "3"; from > to gives an empty list.
Texts Numbers(int from, int to) {
  Texts numbers;
  for (int i = from; i <= to; ++i) numbers.push_back(std::to_string(i));
  return numbers;
}

// CountTexts({2, 3}) gives "2条信息", "3条信息", the texts the window records as counts.
Texts CountTexts(std::initializer_list<int> numbers) {
  Texts texts;
  for (int n : numbers) texts.push_back(std::to_string(n) + "条信息");
  return texts;
}

// Keeps only the page field, in request order.
std::vector<int> PageNumbers(const std::vector<PageKey>& pages) {
  std::vector<int> numbers;
  for (const PageKey& page : pages) numbers.push_back(page.page);
  return numbers;
}

// Inclusive on both ends, like Numbers.
std::vector<int> Range(int from, int to) {
  std::vector<int> numbers;
  for (int i = from; i <= to; ++i) numbers.push_back(i);
  return numbers;
}

// Shared fixture: one fake platform, one search bound to it, and one window whose city and keyword
// text every test may overwrite.
class CollectionRunTest : public ::testing::Test {
 protected:
  // An empty path leaves the fake without fixture files; CollectionRunFixtureTest passes a data
  // directory instead.
  explicit CollectionRunTest(std::filesystem::path fixtures = {}) : platform_(std::move(fixtures)) {
    // Default inputs: one Guangzhou line and one keyword, which most tests keep.
    window_.cityText = "广州|440100";
    window_.keywordText = "超市";
  }

  // An ASSERT in SetUp skips the test body when the fake failed to start listening.
  void SetUp() override { ASSERT_TRUE(platform_.IsListening()); }

  // A default stop_token never stops, and the observer is optional.
  RunEnd Run(MapPlatform platform, const std::stop_token& stop = {},
             RunObserver* observer = nullptr) {
    return platform == kBaidu ? CollectBaidu(window_, search_, stop, observer)
                              : CollectAmap(window_, search_, stop, observer);
  }

  // The pages requested for one keyword, in order.
  std::vector<int> PagesOf(const std::string& keyword) const {
    // Filters the fake's request log to one keyword, keeping the order of the requests.
    std::vector<PageKey> pages;
    for (const PageKey& page : platform_.RequestedPages()) {
      if (page.keyword == keyword) pages.push_back(page);
    }
    return PageNumbers(pages);
  }

  // Declared before search_ because search_'s initializer reads platform_.host(), and members are
  // built in declaration order.
  FakeMapPlatform platform_;
  // Both hosts point at the same fake, so either platform's requests land in one log.
  PlaceSearch search_{PlaceSearchHosts{.amap = platform_.host(), .baidu = platform_.host()},
                      nullptr, test::TestCaConnection()};
  RecordingRunWindow window_;
};

// window_ persists across the loop, so its rows are cleared per platform to keep numbering checks
// from 1.
TEST_F(CollectionRunTest, APageOfTwentyRecordsGivesTwentyRowsFromIndexZero) {
  for (MapPlatform platform : kPlatforms) {
    SCOPED_TRACE(NameOf(platform));
    window_.rows.clear();
    platform_.SetAnswer(GuangzhouPage(platform, "超市"), Answer(platform, Shops(20)));

    EXPECT_EQ(Run(platform), RunEnd::kFinished);

    // ASSERT ends the test before rows[i] could index past the end.
    ASSERT_EQ(window_.rows.size(), 20u);
    EXPECT_EQ(window_.Column(kColumnNumber), Numbers(1, 20));
    for (int i = 0; i < 20; ++i) {
      const ResultRow& row = window_.rows[i];
      const std::string name = "店" + std::to_string(i);
      // Coordinates are joined with a full-width comma, x first.
      EXPECT_EQ(row, (ResultRow{std::to_string(i + 1), name, std::to_string(13800000000LL + i),
                                name + "路1号", "广州市天河区", "113.3245，23.1379"}));
    }
  }
}

class CollectionRunFixtureTest : public CollectionRunTest {
 protected:
  // The string literal macro and "/platform" concatenate into a single path.
  CollectionRunFixtureTest() : CollectionRunTest(VARNELO_TEST_DATA "/platform") {}
};

// Reads the fixture files, which reflect real Baidu answers; four rows are expected.
TEST_F(CollectionRunFixtureTest, ReadsBaiduAnswersInTheirRealShape) {
  EXPECT_EQ(Run(kBaidu), RunEnd::kFinished);

  // A place without "tel" is passed over; "\/" and \u escapes read back as
  // characters, every one as sent, those code page 936 lacks (🏪) included.
  EXPECT_THAT(
      window_.rows,
      ElementsAre(
          ResultRow{"1", "好又多(天河店)", "(020)38781234,13802912345",
                    "广州市天河区天河路208号/B1", "广州市天河区", "12613745.21，2631120.47"},
          ResultRow{"2", "美宜佳🏪(昌岗店)", "13926012345", "广州市海珠区昌岗中路166号",
                    "广州市海珠区", "0，0"},
          ResultRow{"3", "百佳超市(江南西店)", "020-84401234", "广州市海珠区江南西路38号",
                    "广州市海珠区", "12610412.66，2626650.30"},
          ResultRow{"4", "华润万家(海珠广场店)", "15012345678", "广州市越秀区泰康路1号",
                    "广州市越秀区", "12610980.44，2628811.70"}));
  // Past the last page the answer has no "content", which ends the keyword.
  EXPECT_THAT(PagesOf("超市"), ElementsAre(0, 1, 2));
  // The finished message appears exactly once per completed run.
  EXPECT_EQ(window_.finishedShown, 1);
}

// Amap fixture answers give two rows, yet the run still goes on asking.
TEST_F(CollectionRunFixtureTest, ReadsAmapAnswersInTheirRealShape) {
  EXPECT_EQ(Run(kAmap), RunEnd::kFinished);

  EXPECT_THAT(window_.rows,
              ElementsAre(ResultRow{"1", "好又多(海珠店)", "020-84417850;13802912345",
                                    "江南大道中123号", "广州市", "113.264485，23.106612"},
                          ResultRow{"2", "钱大妈(东晓南店)", "13926012345", "东晓南路1290号",
                                    "广州市", "113.290131，23.085402"}));
  // Amap keeps requesting pages up to 100, as the "empty lists" case below also shows.
  EXPECT_THAT(PagesOf("超市"), ElementsAreArray(Range(1, 100)));
}

// The landline filter keeps a place with a mobile number and writes only its
// mobile numbers; without it every telephone is kept as it came.
TEST_F(CollectionRunTest, LandlineFilterKeepsMobileNumbersOnly) {
  // Eight telephones covering mobiles, landlines in several forms, lists joined by "," or ";", and
  // a number broken by a zero-width space.
  const Texts telephones = {"13800138000",   "0551-1234567",
                            "05512206091",   "13800138000,13900139000",
                            "(025)85339928", "020-84417850;13802912345",
                            "15012345678",   "1380013\u200B8000"};
  // A zero-width space inside a number is kept as sent, and makes it no
  // mobile number.
  std::vector<FakePlace> shops;
  // All shops share the name "店", so only the telephone column tells the records apart.
  for (const std::string& telephone : telephones) shops.push_back(Shop("店", telephone));

  // With the filter on, a mixed list keeps only its mobile part: "020-84417850;13802912345" is
  // written as "13802912345".
  const struct {
    bool filter;
    Texts kept;
  } cases[] = {
      {true, {"13800138000", "13800138000,13900139000", "13802912345", "15012345678"}},
      {false, telephones},
  };
  // The answer is set once per platform and reused by both filter cases.
  for (MapPlatform platform : kPlatforms) {
    platform_.SetAnswer(GuangzhouPage(platform, "超市"), Answer(platform, shops));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(platform)) + (c.filter ? " filter on" : " filter off"));
      // Rows are cleared so each case checks numbering from 1.
      window_.rows.clear();
      window_.landlineFilter = c.filter;
      Run(platform);
      EXPECT_EQ(window_.Column(kColumnTelephone), c.kept);
      // Numbering stays contiguous over dropped records: four kept telephones give "1" to "4".
      EXPECT_EQ(window_.Column(kColumnNumber), Numbers(1, static_cast<int>(c.kept.size())));
    }
  }
}

// The filter box is read once per record, so a change applies from the next record on.
TEST_F(CollectionRunTest, FilterChangeTakesEffectAtTheNextRecord) {
  platform_.SetAnswer(GuangzhouPage(kBaidu, "超市"),
                      BaiduAnswer({Shop("甲", "020-1234567"), Shop("乙", "020-7654321"),
                                   Shop("丙", "13800138000")}));
  // Ticked by the user right after the run has read the box for the first record.
  window_.afterLandlineFilterRead = [this] { window_.landlineFilter = true; };
  Run(kBaidu);
  EXPECT_EQ(window_.Column(kColumnTelephone), (Texts{"020-1234567", "13800138000"}));
}

// A count is written after each record that has a telephone, even when the filter then drops it.
TEST_F(CollectionRunTest, CountTextFollowsEveryRecordWithATelephone) {
  const std::vector<FakePlace> shops = {Shop("甲", "13800000001"), Shop("乙", std::nullopt),
                                        Shop("丙", "020-1234567"), Shop("丁", "13800000002")};
  const struct {
    bool filter;
    Texts counts;
  } cases[] = {
      // The dropped landline writes the same count again; the record without a
      // telephone writes nothing.
      {true, CountTexts({2, 2, 3})},
      {false, CountTexts({2, 3, 4})},
  };
  for (MapPlatform platform : kPlatforms) {
    platform_.SetAnswer(GuangzhouPage(platform, "超市"), Answer(platform, shops));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(platform)) + (c.filter ? " filter on" : " filter off"));
      window_.counts.clear();
      window_.landlineFilter = c.filter;
      Run(platform);
      EXPECT_EQ(window_.counts, c.counts);
    }
  }
}

// Keyword text is split on CRLF. A final CRLF adds no keyword, an inner blank line is searched as
// "", a lone CRLF gives one "" keyword, and spaces are kept.
TEST_F(CollectionRunTest, EveryKeywordLineIsSearchedTheEmptyOneToo) {
  const struct {
    const char* text;
    Texts keywords;
  } cases[] = {
      {"超市\r\n酒店\r\n", {"超市", "酒店"}},
      {"超市\r\n\r\n酒店", {"超市", "", "酒店"}},
      {"\r\n", {""}},
      {" 超市 ", {" 超市 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The request log and shown keywords are cleared so each case sees only its own keywords.
    platform_.ClearRequests();
    window_.shownKeywords.clear();
    window_.keywordText = c.text;
    Run(kBaidu);
    Texts searched;
    // The expected lists hold one entry per keyword, so each keyword here takes exactly one
    // request.
    for (const PageKey& page : platform_.RequestedPages()) searched.push_back(page.keyword);
    EXPECT_EQ(searched, c.keywords);
    EXPECT_EQ(window_.shownKeywords, c.keywords);
  }
}

// Every kind of city line on both platforms: what is asked, what is named as
// not searchable. A line is searched only as what it says.
TEST_F(CollectionRunTest, CityLinesAreSearchedOnlyAsWhatTheySay) {
  // A line is "name|code"; Baidu finds its city by name, Amap uses the code.
  const struct {
    std::string line;
    Texts baidu;  // the city values asked; empty: not searched, named
    Texts amap;
  } cases[] = {
      {"广州|440100", {"257"}, {"440100"}},
      {"广洲|440100", {}, {"440100"}},         // misspelled: Baidu has no such city
      {"广州", {}, {}},                        // no bar: no city line
      {"广州|", {"257"}, {}},                  // no code
      {"芜湖|3402", {"129"}, {}},              // a short code
      {"广东", {}, {}},                        // a province, as a picker once added
      {"天河区|440106", {"257"}, {"440106"}},  // a district: Baidu searches its city
      {"广州|999999", {"257"}, {"999999"}},    // a code the tables do not know
  };
  for (MapPlatform platform : kPlatforms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(platform)) + " " + c.line);
      const Texts& expected = platform == kBaidu ? c.baidu : c.amap;
      platform_.ClearRequests();
      window_.endings.clear();
      window_.cityText = c.line;
      // Collect takes the service enum and returns a RunSummary with the end, bad city lines and
      // notices, rather than a bare RunEnd.
      const RunSummary summary = Collect(
          platform == kBaidu ? MapService::kBaidu : MapService::kAmap, window_, search_, {});
      EXPECT_EQ(summary.end, RunEnd::kFinished);
      Texts cities;
      for (const PageKey& page : platform_.RequestedPages()) {
        // Consecutive requests to the same city collapse into one entry, so several pages of a
        // city count once.
        if (cities.empty() || cities.back() != page.city) cities.push_back(page.city);
      }
      EXPECT_EQ(cities, expected);
      // A line with nothing searched is reported as exactly one bad line; any searched line
      // reports none.
      EXPECT_EQ(summary.badCityLines.size(), expected.empty() ? 1u : 0u);
      // A bad line still lets the run show exactly one ending.
      EXPECT_EQ(window_.endings.size(), 1u);
    }
  }
}

// A bad line no longer ends the run, and Baidu asks each city once: city and
// district lines of one city are searched together, at the first of them.
TEST_F(CollectionRunTest, BaiduSearchesEachCityOnceAndGoesOnPastABadLine) {
  // On Baidu, 广州, 天河区 and 越秀区 all resolve to the same city; 广洲 is bad and 芜湖 is a second city.
  window_.cityText = "广洲|440100\r\n广州|440100\r\n天河区|440106\r\n越秀区|440104\r\n芜湖|340200";
  window_.keywordText = "超市\r\n酒店";
  const RunSummary summary = Collect(MapService::kBaidu, window_, search_, {});
  EXPECT_EQ(summary.end, RunEnd::kFinished);
  Texts asked;
  for (const PageKey& page : platform_.RequestedPages()) asked.push_back(page.city + page.keyword);
  // Each city is searched with both keywords before the next city starts, and the merged city is
  // searched once at 广州's position.
  EXPECT_EQ(asked, (Texts{"257超市", "257酒店", "129超市", "129酒店"}));
  ASSERT_EQ(summary.badCityLines.size(), 1u);
  // The bad line's index counts from 0, so the misspelled first line is index 0.
  EXPECT_EQ(summary.badCityLines[0].index, 0u);
  EXPECT_EQ(summary.badCityLines[0].reason, "no Baidu city named 广洲");
  ASSERT_EQ(summary.notices.size(), 1u);
  // A single notice names both merged districts and the city they were folded into.
  EXPECT_EQ(summary.notices[0], "百度地图不能按区县搜索：天河区、越秀区 已并入 广州 的一次搜索");

  // Amap searches every line by its own code (the misspelled name is no
  // matter there), each district on its own.
  platform_.ClearRequests();
  // Five lines give four distinct codes, because 440100 appears twice. With two keywords that
  // makes 8 city-keyword keys.
  EXPECT_EQ(Collect(MapService::kAmap, window_, search_, {}).end, RunEnd::kFinished);
  std::map<std::string, int> pages;
  for (const PageKey& page : platform_.RequestedPages()) ++pages[page.city + page.keyword];
  EXPECT_EQ(pages.size(), 8u);
  // Both Guangzhou lines search 440100, so its page count is twice that of a single district line.
  EXPECT_EQ(pages["440100超市"], 2 * pages["440106超市"]) << "both Guangzhou lines";
}

// City text is read once per run, keyword text once per city.
TEST_F(CollectionRunTest, InputsAreReadWhenTheRunNeedsThem) {
  window_.cityText = "广州|440100\r\n北京|110100";
  window_.keywordText = "超市";
  // Edited while the first city is searched: counts from the next city on.
  window_.afterKeywordRead = [this] {
    window_.keywordText = "酒店";
    window_.cityText = "";
  };
  Run(kBaidu);
  EXPECT_EQ(window_.cityReads, 1);
  EXPECT_EQ(window_.keywordReads, 2);
  // "131" is Baidu's value for the second line, 北京; only the first page of each is asked.
  EXPECT_THAT(platform_.RequestedPages(),
              ElementsAre(PageKey{kBaidu, "257", "超市", 0}, PageKey{kBaidu, "131", "酒店", 0}));
}

TEST_F(CollectionRunTest, KeywordPagesEndWhereThePlatformSaysSo) {
  // An Amap answer whose data carries no list.
  const std::string kNoList = R"({"status":"1","data":{"code":"1","result":"true","total":"0"}})";
  const struct {
    const char* name;
    MapPlatform platform;
    // The first page always answers with two shops, so every case yields two rows.
    int runPage;  // the page that is answered specially (the first has two shops)
    PageFault fault;
    std::optional<std::string> answer;
    std::vector<int> pages;
  } cases[] = {
      {"empty content", kBaidu, 2, PageFault::kNone, BaiduAnswer({}), {0, 1}},
      {"no content", kBaidu, 2, PageFault::kNone, std::nullopt, {0, 1}},
      {"garbage", kBaidu, 2, PageFault::kGarbage, std::nullopt, {0, 1}},
      {"empty body", kBaidu, 2, PageFault::kEmptyBody, std::nullopt, {0, 1}},
      // A request without an answer is asked twice more before the keyword ends.
      {"connection closed", kBaidu, 2, PageFault::kCloseConnection, std::nullopt, {0, 1, 1, 1}},
      // An empty list asks for the next page, up to page 100.
      {"empty lists", kAmap, 2, PageFault::kNone, std::nullopt, Range(1, 100)},
      {"no list", kAmap, 3, PageFault::kNone, kNoList, {1, 2, 3}},
      {"garbage", kAmap, 3, PageFault::kGarbage, std::nullopt, {1, 2, 3}},
      {"empty body", kAmap, 3, PageFault::kEmptyBody, std::nullopt, {1, 2, 3}},
      {"connection closed", kAmap, 3, PageFault::kCloseConnection, std::nullopt, {1, 2, 3, 3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.platform)) + " " + c.name);
    FakeMapPlatform platform;
    const PlaceSearch search(PlaceSearchHosts{.amap = platform.host(), .baidu = platform.host()},
                             nullptr, test::TestCaConnection());
    RecordingRunWindow window;
    window.cityText = "广州|440100";
    window.keywordText = "超市\r\n酒店";
    platform.SetAnswer(GuangzhouPage(c.platform, "超市", 1), Answer(c.platform, Shops(2)));
    // The special page gets the case's answer, its fault, or neither. With neither, the fake
    // answers with whatever it sends by default.
    const PageKey special = GuangzhouPage(c.platform, "超市", c.runPage);
    if (c.answer) platform.SetAnswer(special, *c.answer);
    platform.SetFault(special, c.fault);

    // kQuickRetries shortens the retry waits, so the closed-connection cases run quickly.
    const RunEnd end = Collect(c.platform == kBaidu ? MapService::kBaidu : MapService::kAmap,
                               window, search, RunHooks{.settings = kQuickRetries})
                           .end;

    EXPECT_EQ(end, RunEnd::kFinished);
    std::vector<PageKey> supermarket, hotel;
    for (const PageKey& page : platform.RequestedPages()) {
      (page.keyword == "超市" ? supermarket : hotel).push_back(page);
    }
    EXPECT_EQ(PageNumbers(supermarket), c.pages);
    ASSERT_FALSE(hotel.empty()) << "the next keyword is searched";
    // The next keyword starts again from its first page: 0 on Baidu, 1 on Amap.
    EXPECT_EQ(hotel.front().page, c.platform == kBaidu ? 0 : 1);
    // Only the first page's two shops become rows in every case.
    EXPECT_EQ(window.rows.size(), 2u);
    EXPECT_EQ(window.finishedShown, 1);
  }
}

TEST_F(CollectionRunTest, AmapRateLimitAsksWhetherToOpenTheSliderPage) {
  // The expected link is built on the fake's host, so the test can compare the exact link opened.
  const std::string sliderLink =
      "https://" + platform_.host() + "/poidetail?poiid=B000AAFAC5&src=mypage&callnative=0";
  const struct {
    const char* name;
    MapPlatform platform;
    bool answer;
    RunEnd end;
    int questions;
    Texts links;
    size_t rows;
    int finished;
  } cases[] = {
      // Yes: the page opens, the rate-limited keyword ends and the next one runs.
      {"Amap yes", kAmap, true, RunEnd::kFinished, 1, {sliderLink}, 2, 1},
      // No: the run ends at once, without its message.
      {"Amap no", kAmap, false, RunEnd::kDeclined, 1, {}, 0, 0},
      // Baidu does not look for it: the answer simply has no list.
      {"Baidu", kBaidu, false, RunEnd::kFinished, 0, {}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.ClearRequests();
    // A fresh window resets the question, link, row and finished counters between cases.
    window_ = RecordingRunWindow{};
    window_.cityText = "广州|440100";
    window_.keywordText = "超市\r\n酒店";
    window_.answerOpenSliderLink = c.answer;
    // Baidu receives the same rate-limit body but reads it only as an answer without a list.
    platform_.SetAnswer(GuangzhouPage(c.platform, "超市"), AmapRateLimitAnswer());
    platform_.SetAnswer(GuangzhouPage(c.platform, "酒店"), Answer(c.platform, Shops(2)));

    EXPECT_EQ(Run(c.platform), c.end);

    EXPECT_EQ(window_.sliderQuestions, c.questions);
    EXPECT_EQ(window_.openedLinks, c.links);
    EXPECT_EQ(window_.rows.size(), c.rows);
    EXPECT_EQ(window_.finishedShown, c.finished);
    // In every case the refused page is asked for only once.
    EXPECT_EQ(PagesOf("超市").size(), 1u) << "the refused page is not asked for again";
    // The next keyword is searched unless the user declined.
    EXPECT_EQ(PagesOf("酒店").empty(), c.end == RunEnd::kDeclined);
  }
}

// After Yes the answer is read like any other: one that carries the "too fast"
// text beside a list of places still gives its rows and the next page.
TEST_F(CollectionRunTest, AfterYesTheRateLimitAnswerIsReadLikeAnyOther) {
  std::string answer = AmapAnswer(Shops(2));
  // The insert below lands just before the closing brace, which must be the last character for the
  // JSON to stay whole.
  ASSERT_EQ(answer.back(), '}');
  answer.insert(answer.size() - 1, R"(,"notice":{"status":"6","data":"too fast"})");
  platform_.SetAnswer(GuangzhouPage(kAmap, "超市", 1), answer);
  // Page 2 ends the keyword, so the run finishes after one page of rows.
  platform_.SetAnswer(GuangzhouPage(kAmap, "超市", 2), AmapPastLastPageAnswer());
  window_.answerOpenSliderLink = true;

  EXPECT_EQ(Run(kAmap), RunEnd::kFinished);

  EXPECT_EQ(window_.sliderQuestions, 1);
  EXPECT_EQ(window_.rows.size(), 2u);
  // Asking for page 2 shows the run went on after reading the flagged page.
  EXPECT_THAT(PagesOf("超市"), testing::Contains(2));
}

// window_ is not reset between the two runs, so rows pile up while numbering and counts restart
// with each run.
TEST_F(CollectionRunTest, EachRunNumbersItsRowsFromOne) {
  for (MapPlatform platform : kPlatforms) {
    SCOPED_TRACE(NameOf(platform));
    window_ = RecordingRunWindow{};
    window_.cityText = "广州|440100";
    window_.keywordText = "超市";
    platform_.SetAnswer(GuangzhouPage(platform, "超市"), Answer(platform, Shops(2)));
    Run(platform);
    Run(platform);
    EXPECT_EQ(window_.Column(kColumnNumber), (Texts{"1", "2", "1", "2"}));
    EXPECT_EQ(window_.counts, CountTexts({2, 3, 2, 3}));
  }
}

// With no cities, keyword text is never read. With no keywords, it is read once per city (2 here).
// Either way no request is made and the run finishes.
TEST_F(CollectionRunTest, EmptyInputsFinishAtOnceWithoutARequest) {
  const struct {
    const char* cities;
    const char* keywords;
    int keywordReads;
  } cases[] = {
      {"", "超市\r\n酒店\r\n", 0},
      {"广州|440100\r\n北京|110100", "", 2},
  };
  for (MapPlatform platform : kPlatforms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(platform)) + " [" + c.cities + "] [" + c.keywords + "]");
      window_ = RecordingRunWindow{};
      window_.cityText = c.cities;
      window_.keywordText = c.keywords;
      EXPECT_EQ(Run(platform), RunEnd::kFinished);
      EXPECT_EQ(window_.finishedShown, 1);
      EXPECT_EQ(window_.keywordReads, c.keywordReads);
      EXPECT_TRUE(window_.shownKeywords.empty());
      EXPECT_TRUE(platform_.Requests().empty());
    }
  }
}

// Page 2 is held for 60 seconds by the fake; the run must return on Stop without waiting for it.
TEST_F(CollectionRunTest, StopDuringASlowRequestEndsTheRunWhileTheServerStillHoldsThePage) {
  for (MapPlatform platform : kPlatforms) {
    SCOPED_TRACE(NameOf(platform));
    FakeMapPlatform slowPlatform;
    const PlaceSearch search(
        PlaceSearchHosts{.amap = slowPlatform.host(), .baidu = slowPlatform.host()}, nullptr,
        test::TestCaConnection());
    RecordingRunWindow window;
    window.cityText = "广州|440100";
    window.keywordText = "超市";
    slowPlatform.SetAnswer(GuangzhouPage(platform, "超市", 1), Answer(platform, Shops(3)));
    slowPlatform.SetAnswer(GuangzhouPage(platform, "超市", 2), Answer(platform, Shops(3, "晚")));
    slowPlatform.SetFault(GuangzhouPage(platform, "超市", 2), PageFault::kDelay,
                          std::chrono::seconds(60));

    std::stop_source stop;
    std::optional<RunEnd> end;
    // The worker writes end, and the test reads it only after join.
    std::thread worker([&] {
      end = platform == kBaidu ? CollectBaidu(window, search, stop.get_token())
                               : CollectAmap(window, search, stop.get_token());
    });
    // Two requests means page 1 was answered and page 2 was sent; the 30-second limit keeps a
    // broken run from hanging the test.
    ASSERT_TRUE(slowPlatform.WaitForRequests(2, std::chrono::seconds(30)));
    // Spins until the fake is really holding page 2, so Stop lands during the slow request.
    while (slowPlatform.HeldAnswers() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.request_stop();
    worker.join();

    EXPECT_EQ(end, RunEnd::kStopped);
    // The run came back although the page it was waiting for is still held.
    EXPECT_EQ(slowPlatform.HeldAnswers(), 1);
    // Page 1's three rows stay; nothing from the held page 2 appears.
    EXPECT_EQ(window.Column(kColumnName), (Texts{"店0", "店1", "店2"}));
    EXPECT_EQ(window.finishedShown, 0);
    // No request is made after Stop, not even a retry.
    EXPECT_EQ(slowPlatform.Requests().size(), 2u);
  }
}

// A page's rows are shown only once the page is whole: a Stop while its records
// are read leaves none of them, so a later run that asks the page again cannot
// add a row twice.
TEST_F(CollectionRunTest, StopWhileAPageIsReadShowsNoneOfItsRows) {
  // Stop is requested at the third of five filter reads, in the middle of page 1.
  for (MapPlatform platform : kPlatforms) {
    SCOPED_TRACE(NameOf(platform));
    window_ = RecordingRunWindow{};
    window_.cityText = "广州|440100\r\n北京|110100";
    window_.keywordText = "超市\r\n酒店";
    platform_.ClearRequests();
    platform_.SetAnswer(GuangzhouPage(platform, "超市"), Answer(platform, Shops(5)));
    std::stop_source stop;
    int reads = 0;
    // The hook fires once per record, so the third read is the third record.
    window_.afterLandlineFilterRead = [&] {
      if (++reads == 3) stop.request_stop();
    };

    EXPECT_EQ(Run(platform, stop.get_token()), RunEnd::kStopped);

    // None of page 1's records became rows or counts, although two were read before Stop.
    EXPECT_TRUE(window_.rows.empty());
    EXPECT_TRUE(window_.counts.empty());
    EXPECT_EQ(platform_.Requests().size(), 1u);
    EXPECT_EQ(window_.finishedShown, 0);
  }
}

// A token stopped before the run begins means neither platform sends a request.
TEST_F(CollectionRunTest, AStoppedRunMakesNoRequestAndShowsNothing) {
  std::stop_source stop;
  stop.request_stop();
  for (MapPlatform platform : kPlatforms) {
    EXPECT_EQ(Run(platform, stop.get_token()), RunEnd::kStopped);
  }
  EXPECT_TRUE(platform_.Requests().empty());
  EXPECT_EQ(window_.finishedShown, 0);
}

// The duplicate filter compares against the whole list, rows from earlier runs included.
TEST_F(CollectionRunTest, DuplicateFilterDropsTelephonesAlreadyInTheList) {
  const std::vector<FakePlace> shops = {Shop("甲", "13800000001"), Shop("乙", "13800000002"),
                                        Shop("甲二", "13800000001"), Shop("丙", "13800000003"),
                                        Shop("乙二", "13800000002")};
  // Left by an earlier run, with an empty address and area, so its coordinates are just the
  // separator.
  const ResultRow earlier = {"1", "旧店", "13800000003", "", "", "，"};
  const struct {
    bool filter;
    Texts telephones;  // the whole list after the run
    Texts counts;
  } cases[] = {
      {true, {"13800000003", "13800000001", "13800000002"}, CountTexts({2, 3, 3, 3, 3})},
      {false,
       {"13800000003", "13800000001", "13800000002", "13800000001", "13800000003", "13800000002"},
       CountTexts({2, 3, 4, 5, 6})},
  };
  for (MapPlatform platform : kPlatforms) {
    platform_.SetAnswer(GuangzhouPage(platform, "超市"), Answer(platform, shops));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(platform)) + (c.filter ? " filter on" : " filter off"));
      window_ = RecordingRunWindow{};
      window_.cityText = "广州|440100";
      window_.keywordText = "超市";
      // The earlier row's 13800000003 is what makes 丙 a duplicate.
      window_.rows = {earlier};  // left by an earlier run
      window_.duplicateFilter = c.filter;
      Run(platform);
      EXPECT_EQ(window_.Column(kColumnTelephone), c.telephones);
      EXPECT_EQ(window_.counts, c.counts);
    }
  }
}

// Two cities, two keywords and a second 超市 page give more than four requests to compare.
TEST_F(CollectionRunTest, ThePagesOfARunArriveOverOneConnection) {
  for (MapPlatform platform : kPlatforms) {
    SCOPED_TRACE(NameOf(platform));
    platform_.ClearRequests();
    window_.cityText = "广州|440100\r\n北京|110100";
    window_.keywordText = "超市\r\n酒店";
    for (int page = 1; page <= 2; ++page) {
      platform_.SetAnswer(GuangzhouPage(platform, "超市", page), Answer(platform, Shops(3)));
    }
    Run(platform);

    const auto requests = platform_.Requests();
    ASSERT_GT(requests.size(), 4u);
    std::vector<int> ports;
    for (const RecordedRequest& request : requests) ports.push_back(request.remotePort);
    // The fake records the client's remote port, so one port across all requests means one reused
    // connection.
    EXPECT_THAT(ports, Each(ports.front()));
  }
}

// Turns observer callbacks into short text events that a test can compare.
class RecordingObserver : public RunObserver {
 public:
  void CityStarted(size_t index, size_t count, std::string_view cityLine) override {
    events.push_back("city " + std::to_string(index) + "/" + std::to_string(count) + " " +
                     std::string(cityLine));
  }
  void PageDone(const PageReport& report, const RunTally&) override {
    // Indexed by the outcome's integer value, so this order must follow the order of the
    // enumerators.
    static const char* const kNames[] = {"records", "no list", "failed", "unreadable", "too fast"};
    events.push_back("page " + std::to_string(report.page) + " " +
                     kNames[static_cast<int>(report.outcome)] + " " +
                     std::to_string(report.records));
  }
  Texts events;
};

// Covers a good page, an empty body, a garbage body, and pages with no list, spread over two
// cities.
TEST_F(CollectionRunTest, ObserverHearsOfEveryCityAndPage) {
  window_.cityText = "广州|440100\r\n北京|110100";
  window_.keywordText = "超市\r\n酒店";
  platform_.SetAnswer(GuangzhouPage(kBaidu, "超市", 1), BaiduAnswer(Shops(3)));
  platform_.SetFault(GuangzhouPage(kBaidu, "超市", 2), PageFault::kEmptyBody);
  platform_.SetFault(GuangzhouPage(kBaidu, "酒店", 1), PageFault::kGarbage);
  RecordingObserver observer;

  Run(kBaidu, {}, &observer);

  // Names are code page 936, so compare the ASCII part of the city events.
  ASSERT_EQ(observer.events.size(), 7u);
  EXPECT_TRUE(observer.events[0].starts_with("city 0/2 "));
  EXPECT_EQ(observer.events[1], "page 1 records 3");
  // An empty body is reported as unreadable and ends 超市 without a retry.
  EXPECT_EQ(observer.events[2], "page 2 unreadable 0");
  // 酒店's garbage first page is unreadable too, and the run moves on to the second city.
  EXPECT_EQ(observer.events[3], "page 1 unreadable 0");
  EXPECT_TRUE(observer.events[4].starts_with("city 1/2 "));
  // Both of 北京's keywords get the fake's answer without a list, one page each.
  EXPECT_EQ(observer.events[5], "page 1 no list 0");
  EXPECT_EQ(observer.events[6], "page 1 no list 0");
}

}  // namespace
}  // namespace varnelo
