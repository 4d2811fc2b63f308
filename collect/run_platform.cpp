/*
 * Holds the two platform descriptions a run is built from, each a function-local static made on
 * first call, pairing a search adapter with the JSON paths of the record list and its fields.
 */
#include "collect/run_platform.h"

#include "collect/place_search.h"

namespace varnelo {
namespace {

SearchAnswer BaiduSearch(const PlaceSearch& search, std::string_view keyword, std::string_view city,
                         int page, const SearchContext& context) {
  // Baidu's URL counts pages from 0, so the run's page 1 goes out as 0.
  return search.FetchBaidu(keyword, city, page - 1, context);
}

SearchAnswer AmapSearch(const PlaceSearch& search, std::string_view keyword, std::string_view city,
                        int page, const SearchContext& context) {
  // Amap's URL takes the page number as the run counts it.
  return search.FetchAmap(keyword, city, page, context);
}

}  // namespace

const RunPlatform& BaiduRunPlatform() {
  // Record 3's telephone is read at content[3].tel.
  static const RunPlatform platform{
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
  // Record 3's name here is read at data['poi_list'][3]['disp_name']; unlike Baidu, an empty list
  // does not end the keyword.
  static const RunPlatform platform{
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
