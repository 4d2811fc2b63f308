/*
 * Defines the two platform cases the CLI tests share, and loads a fake platform with answers for
 * every city × keyword job of a case. Each job gets one to three pages of five shops. The first
 * number passed to MakeShops shifts with city, keyword and page, so neighbouring jobs share
 * values.
 */
#include "tests/cli/overlapping_jobs.h"

namespace varnelo::test {
namespace {

// Pages per job cycle with city + keyword. For example, city 0 with keyword 2 gives 1 + 2 % 3 = 3
// pages, and city 1 with keyword 2 gives 1 + 0 = 1 page.
int PagesOf(size_t city, size_t keyword) { return 1 + static_cast<int>((city + keyword) % 3); }

}  // namespace

const PlatformCase& BaiduCase() {
  static const PlatformCase baidu{"baidu", MapPlatform::kBaidu, {{"广州|440100", "257"}}, 0};
  return baidu;
}

const PlatformCase& AmapCase() {
  static const PlatformCase amap{
      "amap",
      MapPlatform::kAmap,
      {{"广州|440100", "440100"}, {"芜湖|340200", "340200"}, {"深圳|440300", "440300"}},
      1};
  return amap;
}

const std::vector<std::string>& OverlappingKeywords() {
  static const std::vector<std::string> keywords = {"超市", "酒店", "餐厅", "药店"};
  return keywords;
}

void ServeOverlappingJobs(FakeMapPlatform& platform, const PlatformCase& c) {
  const std::vector<std::string>& keywords = OverlappingKeywords();
  for (size_t city = 0; city < c.cities.size(); ++city) {
    for (size_t k = 0; k < keywords.size(); ++k) {
      const int pages = PagesOf(city, k);
      for (int p = 0; p < pages; ++p) {
        // The base shifts 4 per city + keyword step and 2 per page. City 0 keyword 1 page 0 and
        // city 1 keyword 0 page 0 therefore both start at +4.
        const long long first = 13800000000LL + static_cast<long long>((city + k) * 4 + p * 2);
        const auto places =
            MakeShops(5, c.cities[city].second + keywords[k] + std::to_string(p), first);
        const PageKey key{c.platform, c.cities[city].second, keywords[k], c.firstPage + p};
        platform.SetAnswer(
            key, c.platform == MapPlatform::kBaidu ? BaiduAnswer(places, p) : AmapAnswer(places));
      }
      // Amap asks past an empty list and stops only where the list is missing.
      if (c.platform == MapPlatform::kAmap) {
        // With 2 pages on Amap (first page 1), pages 1 and 2 carry shops, page 3 is an empty list
        // and page 4 has no list.
        platform.SetAnswer({c.platform, c.cities[city].second, keywords[k], 1 + pages},
                           AmapAnswer({}));
        platform.SetAnswer({c.platform, c.cities[city].second, keywords[k], 2 + pages},
                           R"({"status":"1","data":{"total":"0"}})");
      }
    }
  }
}

}  // namespace varnelo::test
