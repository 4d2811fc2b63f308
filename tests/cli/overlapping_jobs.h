#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_map_platform.h"
#include "tests/support/read_file.h"

namespace varnelo::test {

// A search on one platform: its city lines with the city each asks for, and
// the number of its first page (Baidu counts from 0).
struct PlatformCase {
  const char* name;
  MapPlatform platform;
  std::vector<std::pair<std::string, std::string>> cities;  // line, the URL's city
  int firstPage;
};
inline void PrintTo(const PlatformCase& c, std::ostream* out) { *out << c.name; }

// Functions, not globals: test suites are instantiated with them while the
// program's globals are still being made.
const PlatformCase& BaiduCase();
const PlatformCase& AmapCase();  // three cities
const std::vector<std::string>& OverlappingKeywords();

// Serves every city × keyword of the case with one to three pages of five
// places; the telephones of neighbouring jobs overlap, so the duplicate filter
// decides across keywords and cities and the first in search order must win.
void ServeOverlappingJobs(FakeMapPlatform& platform, const PlatformCase& c);

}  // namespace varnelo::test
