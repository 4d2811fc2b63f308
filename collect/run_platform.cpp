#include "collect/run_platform.h"

#include "collect/baidu_city_codes.h"
#include "collect/place_search.h"
#include "districts/districts.h"
#include "text/code_page.h"
#include "text/text_search.h"

namespace varnelo {
namespace {

std::optional<std::string> BaiduCity(std::string_view cityLine, std::string& note) {
  const std::string name = TextBefore(cityLine, "|");
  std::string code = BaiduCityCode(name);
  if (!code.empty()) return code;
  // Baidu's search knows cities, not their districts: a district line is
  // searched in the city it belongs to.
  const std::string_view city = CityLineOfDistrict(TextAfterLast(cityLine, "|"));
  if (!city.empty()) {
    const std::string cityName = Utf8ToGbk(city.substr(0, city.find('|')));
    code = BaiduCityCode(cityName);
    if (!code.empty()) {
      note = Utf8ToGbk("百度地图不能按区县搜索：") + std::string(cityLine) +
             Utf8ToGbk(" 按所属城市 ") + cityName + Utf8ToGbk(" 搜索");
      return code;
    }
  }
  // A name Baidu has no code for ends the run: the lines after it are not searched.
  return std::nullopt;
}

std::optional<std::string> AmapCity(std::string_view cityLine, std::string&) {
  // Amap takes the administrative code as it is, even an empty one.
  return TextAfterLast(cityLine, "|");
}

SearchAnswer BaiduSearch(const PlaceSearch& search, std::string_view keyword, std::string_view city,
                         int page, const SearchContext& context) {
  return search.FetchBaidu(keyword, city, page - 1, context);
}

SearchAnswer AmapSearch(const PlaceSearch& search, std::string_view keyword, std::string_view city,
                        int page, const SearchContext& context) {
  return search.FetchAmap(keyword, city, page, context);
}

}  // namespace

const RunPlatform& BaiduRunPlatform() {
  static const RunPlatform platform{
      .cityParameter = BaiduCity,
      .search = BaiduSearch,
      .checksRateLimit = false,
      .emptyListEndsKeyword = true,
      .listPath = "content",
      .recordPrefix = "content[",
      .fields = {.telephone = "].tel",
                 .name = "].name",
                 .address = "].addr",
                 .area = "]['area_name']",
                 .x = "]['navi_x']",
                 .y = "]['navi_y']"},
  };
  return platform;
}

const RunPlatform& AmapRunPlatform() {
  static const RunPlatform platform{
      .cityParameter = AmapCity,
      .search = AmapSearch,
      .checksRateLimit = true,
      .emptyListEndsKeyword = false,
      .listPath = "data['poi_list']",
      .recordPrefix = "data['poi_list'][",
      .fields = {.telephone = "].tel",
                 .name = "]['disp_name']",
                 .address = "].address",
                 .area = "].cityname",
                 .x = "].longitude",
                 .y = "].latitude"},
  };
  return platform;
}

}  // namespace varnelo
