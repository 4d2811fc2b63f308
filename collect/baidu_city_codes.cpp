#include "collect/baidu_city_codes.h"

#include <vector>

#include "districts/districts.h"
#include "text/code_page.h"
#include "text/text_search.h"

namespace varnelo {
namespace {

const std::vector<std::string>& BaiduCityLines() {
  static const std::vector<std::string> lines = SplitLines(BaiduCityCodes());
  return lines;
}

}  // namespace

const std::string& BaiduCityCodes() {
  // From the one table of places (districts/), in code page 936.
  static const std::string table = [] {
    std::string utf8;
    for (const BaiduCity& city : BaiduCities()) {
      if (!utf8.empty()) utf8 += "\r\n";
      utf8 += city.code;
      utf8 += ',';
      utf8 += city.name;
    }
    return Utf8ToGbk(utf8);
  }();
  return table;
}

std::string BaiduCityCode(std::string_view name) {
  // Every line holds one comma and the search text starts with one, so a line
  // matches exactly when its name begins with the given name; the table's order
  // decides between several.
  const std::string search = "," + std::string(name);
  for (const std::string& line : BaiduCityLines()) {
    const size_t pos = FindText(line, search);
    if (pos != std::string::npos) return line.substr(0, pos);
  }
  return {};
}

}  // namespace varnelo
