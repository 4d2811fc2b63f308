#include "districts/districts.h"

#include <algorithm>

#include "districts/district_table.h"

namespace varnelo {

using district_table::kCities;
using district_table::kDistricts;
using district_table::kOwners;

std::span<const District> DistrictsOfCity(std::string_view cityCode) {
  // 346 cities: a plain scan is as quick as anything and needs no index.
  const auto city = std::ranges::find(kCities, cityCode, &district_table::City::code);
  if (city == kCities.end()) return {};
  return kDistricts.subspan(city->first, city->count);
}

std::string_view CityLineOfCity(std::string_view cityCode) {
  const auto city = std::ranges::find(kCities, cityCode, &district_table::City::code);
  return city == kCities.end() ? std::string_view() : city->line;
}

std::string_view CityLineOfDistrict(std::string_view districtCode) {
  const auto owner =
      std::ranges::lower_bound(kOwners, districtCode, {}, &district_table::Owner::districtCode);
  if (owner == kOwners.end() || owner->districtCode != districtCode) return {};
  return kCities[owner->city].line;
}

}  // namespace varnelo
