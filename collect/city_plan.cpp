#include "collect/city_plan.h"

#include <algorithm>
#include <map>

#include "collect/baidu_city_codes.h"
#include "districts/districts.h"
#include "text/code_page.h"
#include "text/utf8_text.h"

namespace varnelo {
namespace {

constexpr size_t kDivisionCodeLength = 6;

bool IsDivisionCode(std::string_view code) {
  return code.size() == kDivisionCodeLength &&
         std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; });
}

// The name of a picker line ("广州|440100" gives 广州).
std::string NameOfLine(std::string_view line) {
  return std::string(line.substr(0, line.find('|')));
}

// The Baidu code of a city name, looked up in the table's code page.
std::string BaiduCodeOf(std::string_view name) { return BaiduCityCode(Utf8ToGbk(name)); }

BadCityLine Bad(size_t index, std::string_view line, std::string reason, std::string chinese) {
  return BadCityLine{.index = index,
                     .line = std::string(line),
                     .reason = std::move(reason),
                     .chinese = std::move(chinese)};
}

// A line with nothing on it but spaces: the gap between two lines of a pasted
// list, not a place. It is skipped without a word.
bool IsBlank(std::string_view line) {
  return std::ranges::all_of(line, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The line's name and code, or why it is no city line at all.
std::optional<BadCityLine> SplitLine(size_t index, std::string_view line, std::string& name,
                                     std::string& code) {
  if (line.find('|') == std::string_view::npos) {
    return Bad(index, line, "not a city line (name|code)", "不是“城市名|代码”的格式");
  }
  name = Utf8TextBefore(line, "|");
  code = Utf8TextAfterLast(line, "|");
  return std::nullopt;
}

CityPlan PlanAmap(std::span<const std::string> lines) {
  CityPlan plan;
  std::vector<std::string> unknown;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, code;
    if (IsBlank(lines[i])) {
      plan.cities.emplace_back();
      continue;
    }
    if (auto bad = SplitLine(i, lines[i], name, code)) {
      plan.bad.push_back(std::move(*bad));
      plan.cities.emplace_back();
      continue;
    }
    if (!IsDivisionCode(code)) {
      plan.bad.push_back(Bad(i, lines[i], "no six-digit code", "没有六位行政区划代码"));
      plan.cities.emplace_back();
      continue;
    }
    if (CityLineOfCity(code).empty() && CityLineOfDistrict(code).empty()) {
      unknown.push_back(lines[i]);
    }
    plan.cities.emplace_back(code);
  }
  if (!unknown.empty()) {
    std::string joined;
    for (const std::string& line : unknown) joined += (joined.empty() ? "" : "、") + line;
    plan.notices.push_back("高德地图：" + joined + " 的代码不在内置的行政区划表中，仍按该代码搜索");
  }
  return plan;
}

CityPlan PlanBaidu(std::span<const std::string> lines) {
  CityPlan plan;
  // Per Baidu city code: the city's name, and the names of the lines searched
  // in that one search although they name something else (districts, repeats).
  struct Search {
    size_t first = 0;
    std::string cityName;
    std::vector<std::string> merged{};
  };
  std::map<std::string, Search> searches;
  std::vector<std::string> order;
  for (size_t i = 0; i < lines.size(); ++i) {
    plan.cities.emplace_back();
    std::string name, code;
    if (IsBlank(lines[i])) continue;
    if (auto bad = SplitLine(i, lines[i], name, code)) {
      plan.bad.push_back(std::move(*bad));
      continue;
    }
    if (name.empty()) {
      plan.bad.push_back(Bad(i, lines[i], "no city name", "没有城市名"));
      continue;
    }
    std::string cityName = name;
    std::string baidu = BaiduCodeOf(name);
    if (baidu.empty()) {
      // Baidu's search knows cities, not their districts: a district line is
      // searched in the city it belongs to.
      const std::string_view city = CityLineOfDistrict(code);
      if (!city.empty()) {
        cityName = NameOfLine(city);
        baidu = BaiduCodeOf(cityName);
      }
    }
    if (baidu.empty()) {
      plan.bad.push_back(
          Bad(i, lines[i], "no Baidu city named " + name, "百度地图没有名为 " + name + " 的城市"));
      continue;
    }
    auto [search, added] = searches.try_emplace(baidu, Search{.first = i, .cityName = cityName});
    if (added) {
      order.push_back(baidu);
      plan.cities[i] = baidu;
    }
    if (name != search->second.cityName &&
        std::ranges::find(search->second.merged, name) == search->second.merged.end()) {
      search->second.merged.push_back(name);
    }
  }
  for (const std::string& baidu : order) {
    const Search& search = searches[baidu];
    if (search.merged.empty()) continue;
    std::string names;
    for (const std::string& name : search.merged) names += (names.empty() ? "" : "、") + name;
    plan.notices.push_back("百度地图不能按区县搜索：" + names + " 已并入 " + search.cityName +
                           " 的一次搜索");
  }
  return plan;
}

}  // namespace

size_t CityPlan::searched() const {
  return static_cast<size_t>(
      std::ranges::count_if(cities, [](const auto& c) { return c.has_value(); }));
}

CityPlan PlanCities(MapService service, std::span<const std::string> cityLines) {
  return service == MapService::kBaidu ? PlanBaidu(cityLines) : PlanAmap(cityLines);
}

}  // namespace varnelo
