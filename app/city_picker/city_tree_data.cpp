#include "app/city_picker/city_tree_data.h"

#include "districts/districts.h"

namespace varnelo {

const std::vector<ProvinceCities>& CityTreeData() {
  // The tree of the one table of places (districts/), as the picker shows it.
  static const std::vector<ProvinceCities> kTree = [] {
    std::vector<ProvinceCities> tree;
    for (const PickerProvince& province : PickerTree()) {
      ProvinceCities entry{
          QString::fromUtf8(province.name.data(), static_cast<qsizetype>(province.name.size())),
          {}};
      for (std::string_view line : province.cities) {
        entry.cities.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
      }
      tree.push_back(std::move(entry));
    }
    return tree;
  }();
  return kTree;
}

}  // namespace varnelo
