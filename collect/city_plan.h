#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "collect/map_service.h"

namespace varnelo {

// A city line that cannot be searched, and why.
struct BadCityLine {
  size_t index = 0;     // in the run's city lines, from 0
  std::string line;     // as typed
  std::string reason;   // English, for the command line
  std::string chinese;  // for the window
};

// What a run searches for its city lines. A line is searched only as what it
// says: a line that cannot be read as a city of the platform is left out and
// named, never searched as some other place. Texts are UTF-8 (an empty Baidu name is no city
// code 33, an empty Amap code is no nationwide search).
struct CityPlan {
  // For every city line in order, the platform's city value, or nothing when
  // the line is not searched (it is bad, or its city is searched at an earlier
  // line already).
  std::vector<std::optional<std::string>> cities;
  std::vector<BadCityLine> bad;
  // Said once to the user: lines searched together, codes the tables do not know.
  std::vector<std::string> notices;

  size_t searched() const;
};

// Blank lines are neither searched nor bad. The rules of each platform:
// - Amap: "name|code" with a six-digit code, searched by its code. A code the
//   tables do not know is searched too, with a notice: divisions change.
// - Baidu: "name|code" whose name has a Baidu city code; a district line is
//   searched as its city, since Baidu knows cities only. City and district
//   lines of one Baidu city are searched once, at the first of them, with a
//   notice naming the lines merged into it.
CityPlan PlanCities(MapService service, std::span<const std::string> cityLines);

}  // namespace varnelo
