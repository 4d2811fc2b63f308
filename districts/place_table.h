#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "districts/districts.h"

// The generated data behind districts.h (place_table.cpp, made by
// scripts/gen_place_table.py); only districts.cpp reads it.
namespace varnelo::place_table {

// A province of the picker's tree and where its cities sit in kCities.
struct Province {
  std::string_view name;
  std::size_t first;
  std::size_t count;
};

// One city of the picker's tree and where its districts sit in kDistricts.
struct City {
  std::string_view line;  // the tree's text, "广州|440100"
  std::string_view code;  // "440100"
  std::size_t first;
  std::size_t count;
};

struct Owner {
  std::string_view districtCode;
  std::size_t city;  // index into kCities
};

// Every province of the tree, in tree order.
extern const std::span<const Province> kProvinces;
// Every city of the tree, in tree order (grouped by province).
extern const std::span<const City> kCities;
// Grouped by city in the order of kCities, each city's in code order.
extern const std::span<const District> kDistricts;
// Every district code in ascending order, with the index of its city in kCities.
extern const std::span<const Owner> kOwners;
// Baidu Maps' cities in lookup order.
extern const std::span<const BaiduCity> kBaiduCities;

}  // namespace varnelo::place_table
