#pragma once

#include <span>
#include <string_view>

namespace varnelo {

// The districts (区, 县, 县级市) of the city picker's cities with their six-digit
// codes per GB/T 2260. Texts are UTF-8. A district's code goes wherever a city's
// code goes: the Amap search takes either in the same parameter.
struct District {
  std::string_view name;  // "天河区"
  std::string_view code;  // "440106"
};

// A province of the city picker's tree and its cities' lines ("广州|440100"),
// in the order the picker lists them.
struct PickerProvince {
  std::string_view name;
  std::span<const std::string_view> cities;
};

// One of Baidu Maps' own city codes: "257" for "广州市".
struct BaiduCity {
  std::string_view code;
  std::string_view name;  // the full name
};

// The city picker's tree: 28 provinces, 346 cities.
std::span<const PickerProvince> PickerTree();

// Baidu's cities in the order a name is looked up in.
std::span<const BaiduCity> BaiduCities();

// The districts of a city, by the city's six-digit code ("440100"), in code
// order; empty when the code is no city of the picker's tree or the city has no
// districts (东莞, 中山, 嘉峪关, 儋州, the county-level cities directly under
// their province such as 济源).
std::span<const District> DistrictsOfCity(std::string_view cityCode);

// The picker's city line ("广州|440100", exactly the tree's text) of the city a
// district code belongs to; empty when the code is no district of the table.
std::string_view CityLineOfDistrict(std::string_view districtCode);

// The picker's city line of a city code; empty when the code is no city of the tree.
std::string_view CityLineOfCity(std::string_view cityCode);

}  // namespace varnelo
