/*
 * Answers the city picker's lookups from the place tables: the province tree is built once over a
 * shared array of city lines, districts are sliced out of one array by each city's offset and
 * count, and a district's city is found by binary search over codes.
 */
#include "districts/districts.h"

#include <algorithm>
#include <vector>

#include "districts/place_table.h"

namespace varnelo {

using place_table::kBaiduCities;
using place_table::kCities;
using place_table::kDistricts;
using place_table::kOwners;
using place_table::kProvinces;

std::span<const PickerProvince> PickerTree() {
  // The cities' lines as one array in tree order, each province a part of it.
  static const std::vector<std::string_view> lines = [] {
    std::vector<std::string_view> all;
    all.reserve(kCities.size());
    for (const place_table::City& city : kCities) all.push_back(city.line);
    return all;
  }();
  // Built after lines, whose storage the provinces' spans point into.
  static const std::vector<PickerProvince> tree = [] {
    std::vector<PickerProvince> provinces;
    provinces.reserve(kProvinces.size());
    for (const place_table::Province& province : kProvinces) {
      provinces.push_back({province.name, std::span<const std::string_view>(lines).subspan(
                                              province.first, province.count)});
    }
    return provinces;
  }();
  return tree;
}

std::span<const BaiduCity> BaiduCities() { return kBaiduCities; }

std::span<const District> DistrictsOfCity(std::string_view cityCode) {
  // 346 cities: a plain scan is as quick as anything and needs no index.
  const auto city = std::ranges::find(kCities, cityCode, &place_table::City::code);
  // An unknown code gives an empty span, as does a city whose count is zero.
  if (city == kCities.end()) return {};
  return kDistricts.subspan(city->first, city->count);
}

std::string_view CityLineOfCity(std::string_view cityCode) {
  const auto city = std::ranges::find(kCities, cityCode, &place_table::City::code);
  return city == kCities.end() ? std::string_view() : city->line;
}

std::string_view CityLineOfDistrict(std::string_view districtCode) {
  const auto owner =
      std::ranges::lower_bound(kOwners, districtCode, {}, &place_table::Owner::districtCode);
  // lower_bound finds the first code not below the one asked, so equality is checked; "440106"
  // maps through its owner's city index to 广州|440100.
  if (owner == kOwners.end() || owner->districtCode != districtCode) return {};
  return kCities[owner->city].line;
}

}  // namespace varnelo
