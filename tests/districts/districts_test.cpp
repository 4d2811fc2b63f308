#include "districts/districts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "districts/place_table.h"

namespace varnelo {
namespace {

using place_table::kCities;

bool IsSixDigits(std::string_view code) {
  return code.size() == 6 && code.find_first_not_of("0123456789") == std::string_view::npos;
}

TEST(DistrictTableTest, ListsEveryCityOfThePickerOnceWithItsOwnLine) {
  ASSERT_EQ(kCities.size(), 346u);
  std::set<std::string_view> codes;
  for (const place_table::City& city : kCities) {
    SCOPED_TRACE(std::string(city.line));
    EXPECT_TRUE(IsSixDigits(city.code));
    const std::string line(city.line);
    ASSERT_GE(line.size(), 8u);
    EXPECT_EQ(line.substr(line.size() - 7), "|" + std::string(city.code));
    EXPECT_TRUE(codes.insert(city.code).second);
  }
}

TEST(DistrictTableTest, DistrictCodesAreUniqueCurrentCountyCodesInOrder) {
  std::set<std::string_view> seen;
  for (const place_table::City& city : kCities) {
    std::string_view previous;
    for (const District& district : DistrictsOfCity(city.code)) {
      SCOPED_TRACE(std::string(district.code));
      EXPECT_FALSE(district.name.empty());
      ASSERT_TRUE(IsSixDigits(district.code));
      EXPECT_TRUE(seen.insert(district.code).second) << "twice";
      EXPECT_LT(previous, district.code) << "out of code order";
      previous = district.code;
      const int county = std::stoi(std::string(district.code.substr(4)));
      // 00 is the city itself; 71-80 number development zones, which only the
      // statistics office counts and which are no divisions of the standard.
      EXPECT_NE(county, 0);
      EXPECT_FALSE(county >= 71 && county <= 80);
    }
  }
  EXPECT_GT(seen.size(), 2700u);
}

TEST(DistrictTableTest, DistrictCodesStartWithTheirCitysFourDigits) {
  // The municipalities carry the province code (110000) while the standard
  // numbers their districts 01xx and Chongqing's counties 02xx; 天津市 120100
  // follows the rule.
  const std::map<std::string_view, std::vector<std::string_view>> otherwise = {
      {"110000", {"1101"}},
      {"310000", {"3101"}},
      {"500000", {"5001", "5002"}},
  };
  for (const place_table::City& city : kCities) {
    SCOPED_TRACE(std::string(city.line));
    const auto exception = otherwise.find(city.code);
    const std::vector<std::string_view> prefixes =
        exception != otherwise.end() ? exception->second
                                     : std::vector<std::string_view>{city.code.substr(0, 4)};
    std::set<std::string_view> used;
    for (const District& district : DistrictsOfCity(city.code)) {
      const std::string_view prefix = district.code.substr(0, 4);
      EXPECT_NE(std::find(prefixes.begin(), prefixes.end(), prefix), prefixes.end())
          << district.code;
      used.insert(prefix);
    }
    if (exception != otherwise.end()) {
      EXPECT_EQ(used.size(), prefixes.size());
    }
  }
}

TEST(DistrictTableTest, CitiesWithoutDistrictsHaveAnEmptyList) {
  // Cities the standard divides into towns directly (东莞, 中山, 嘉峪关, 儋州),
  // county-level cities and areas directly under their province (the 90 codes),
  // and 莱芜, merged into 济南 in 2019 (its districts are 济南's 370116, 370117).
  const std::set<std::string_view> without = {
      "441900", "442000", "620200", "460400", "419001", "429004", "429005",
      "429006", "429021", "659001", "659002", "659003", "659004", "371200",
  };
  for (const place_table::City& city : kCities) {
    SCOPED_TRACE(std::string(city.line));
    EXPECT_EQ(DistrictsOfCity(city.code).empty(), without.contains(city.code));
  }
  EXPECT_EQ(CityLineOfDistrict("370116"), "济南|370100");
  EXPECT_EQ(CityLineOfDistrict("371202"), "");  // 莱城区, abolished with 莱芜
}

TEST(DistrictTableTest, CountsPerProvince) {
  // Counted with awk over the package's dist/areas.csv, by the first two digits
  // of the code: all county-level rows, less those numbered 00 or 71-80, the
  // row 620201 that stands for 嘉峪关 itself, the 90 codes and 邢台 (1305),
  // which the picker's tree has no item for.
  const std::map<std::string, int> expected = {
      {"11", 16},  {"12", 16},  {"13", 149}, {"14", 117}, {"15", 103}, {"21", 100}, {"22", 60},
      {"23", 125}, {"31", 16},  {"32", 95},  {"33", 90},  {"34", 104}, {"35", 84},  {"36", 100},
      {"37", 136}, {"41", 156}, {"42", 99},  {"43", 122}, {"44", 122}, {"45", 111}, {"46", 11},
      {"50", 38},  {"51", 183}, {"52", 88},  {"53", 129}, {"54", 74},  {"61", 107}, {"62", 86},
      {"63", 45},  {"64", 22},  {"65", 96},
  };
  std::map<std::string, int> counted;
  for (const place_table::City& city : kCities) {
    for (const District& district : DistrictsOfCity(city.code)) {
      ++counted[std::string(district.code.substr(0, 2))];
    }
  }
  EXPECT_EQ(counted, expected);
}

TEST(DistrictTableTest, GuangzhouHasItsElevenDistrictsInCodeOrder) {
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {
      {"荔湾区", "440103"}, {"越秀区", "440104"}, {"海珠区", "440105"}, {"天河区", "440106"},
      {"白云区", "440111"}, {"黄埔区", "440112"}, {"番禺区", "440113"}, {"花都区", "440114"},
      {"南沙区", "440115"}, {"从化区", "440117"}, {"增城区", "440118"},
  };
  std::vector<std::pair<std::string_view, std::string_view>> got;
  for (const District& district : DistrictsOfCity("440100")) {
    got.emplace_back(district.name, district.code);
  }
  EXPECT_EQ(got, expected);
}

TEST(DistrictTableTest, EveryDistrictLeadsBackToItsCitysLine) {
  for (const place_table::City& city : kCities) {
    for (const District& district : DistrictsOfCity(city.code)) {
      EXPECT_EQ(CityLineOfDistrict(district.code), city.line) << district.code;
    }
  }
  EXPECT_EQ(CityLineOfDistrict("440106"), "广州|440100");
  EXPECT_EQ(CityLineOfDistrict("110108"), "北京市|110000");
  EXPECT_EQ(CityLineOfDistrict("500243"), "重庆|500000");
  EXPECT_EQ(CityLineOfDistrict("120101"), "天津市|120100");
}

TEST(DistrictTableTest, UnknownCodesFindNothing) {
  // City codes, development zones, 邢台's districts (not in the tree), bad lengths.
  const std::string_view noDistrict[] = {"",       "440100", "4401",   "4401060", "440106 ",
                                         "340171", "130502", "999999", "110000"};
  for (std::string_view code : noDistrict) {
    EXPECT_EQ(CityLineOfDistrict(code), "") << code;
  }
  const std::string_view noCity[] = {"", "440106", "130500", "4401", "440100 ", "000000"};
  for (std::string_view code : noCity) {
    EXPECT_TRUE(DistrictsOfCity(code).empty()) << code;
  }
}

}  // namespace
}  // namespace varnelo
