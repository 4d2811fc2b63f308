/*
 * Checks Wgs84PointOfCell, which reads a row's coordinates cell for a platform and gives a WGS-84
 * point or nothing, against a table of separately computed points, measuring misses with a
 * haversine distance. It also checks the GCJ-02 offset and its inverse as a round trip over a
 * grid. The other tests cover the cells that must give no point, that blanks and exponents read
 * the same as plain numbers, and the platforms' display names.
 */
#include "geo/map_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "geo/datum.h"

namespace varnelo {
namespace {

// Great-circle distance in metres on the mean Earth sphere.
double MetresBetween(LonLat a, LonLat b) {
  // The mean Earth radius in metres; at this radius 1e-5 degrees of latitude is about 1.11 m, so
  // the one-metre bound below is roughly 9e-6 degrees.
  constexpr double kRadius = 6371008.8;
  constexpr double kRad = std::numbers::pi / 180.0;
  const double dLat = (b.latitude - a.latitude) * kRad;
  const double dLon = (b.longitude - a.longitude) * kRad;
  // Haversine term: half-angle sines squared, with the longitude part scaled by the cosines of
  // both latitudes; it lies in 0..1 for real points, and asin(sqrt(h)) is half the central angle.
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(a.latitude * kRad) * std::cos(b.latitude * kRad) * std::sin(dLon / 2) *
                       std::sin(dLon / 2);
  return 2 * kRadius * std::asin(std::sqrt(h));
}

struct ReferencePoint {
  const char* place;
  MapPlatform platform;
  const char* cell;  // the row's coordinates cell
  double longitude;  // WGS-84, as gcoord 1.0.8 computes it
  double latitude;
};

// Printed by tests/geo/make_reference_points.js (gcoord 1.0.8, node 20); the
// script says how. Baidu rows cover four of its Mercator bands and both signs
// of x and y; the last three are outside China's box.
const ReferencePoint kReferencePoints[] = {
    {"北京 天安门", MapPlatform::kBaidu, "12958175.56，4825923.77", 116.391391127, 39.907255524},
    {"广东 广州 海珠区", MapPlatform::kBaidu, "12613745.21，2631120.47", 113.298139166,
     23.129094882},
    {"北京 天安门", MapPlatform::kAmap, "116.397428，39.909230", 116.391186838, 39.907828765},
    {"广东 广州 荔湾区", MapPlatform::kAmap, "113.290131，23.085402", 113.284783052, 23.088077197},
    {"上海 人民广场", MapPlatform::kBaidu, "13523771.16，3640856.30", 121.473699799, 31.230400936},
    {"黑龙江 哈尔滨", MapPlatform::kBaidu, "14099323.44，5711760.27", 126.642399351, 45.756700308},
    {"黑龙江 漠河", MapPlatform::kBaidu, "13642328.50，6944846.23", 122.536300627, 52.972299508},
    {"新疆 乌鲁木齐", MapPlatform::kBaidu, "9754598.94，5409754.81", 87.616800241, 43.825599552},
    {"新疆 喀什", MapPlatform::kBaidu, "8460279.90，4762362.74", 75.989700015, 39.467700193},
    {"海南 三亚", MapPlatform::kBaidu, "12192125.13，2054132.22", 109.511900325, 18.252799469},
    {"安徽 合肥", MapPlatform::kBaidu, "13051140.00，3717612.78", 117.227199668, 31.820600455},
    {"四川 成都", MapPlatform::kAmap, "104.069005，30.569846", 104.066500102, 30.572300466},
    {"西藏 拉萨", MapPlatform::kAmap, "91.142429，29.642864", 91.140899667, 29.645600015},
    {"浙江 杭州", MapPlatform::kAmap, "120.159794，30.271771", 120.155099559, 30.274099800},
    {"云南 昆明", MapPlatform::kAmap, "102.834316，24.877031", 102.832899808, 24.880100227},
    {"内蒙古 呼和浩特", MapPlatform::kAmap, "111.756118，40.844047", 111.749200386, 40.842599120},
    {"福建 厦门", MapPlatform::kAmap, "118.094377，24.477153", 118.089399917, 24.479799767},
    {"日本 东京", MapPlatform::kAmap, "139.767100，35.681200", 139.767100000, 35.681200000},
    {"法国 巴黎", MapPlatform::kBaidu, "256137.19，6219399.05", 2.294500567, 48.858400520},
    {"印度尼西亚 雅加达", MapPlatform::kBaidu, "11894851.50，-687214.16", 106.845600026,
     -6.208799914},
    {"美国 纽约", MapPlatform::kBaidu, "-8235402.64，4948057.00", -73.985700368, 40.748399685},
};

// A cell that gives no point fails at once; a miss of a metre or more prints the point that was
// found, and the trace names the place and cell.
TEST(MapPointTest, AgreesWithAnIndependentImplementationWithinOneMetre) {
  for (const ReferencePoint& point : kReferencePoints) {
    SCOPED_TRACE(std::string(point.place) + " " + point.cell);
    const std::optional<LonLat> found = Wgs84PointOfCell(point.cell, point.platform);
    ASSERT_TRUE(found.has_value());
    EXPECT_LT(MetresBetween(*found, {point.longitude, point.latitude}), 1.0)
        << found->longitude << ", " << found->latitude;
  }
}

// The inverse is iterated to the exact inverse of the forward offset, not
// the one-step approximation (which misses by up to 5 m over this grid): over a
// grid across the box, going forward again lands within a millimetre.
TEST(MapPointTest, TheGcj02InverseUndoesTheForwardOffset) {
  double worst = 0;
  // The grid has 85 longitudes (72.5 to 137.18) and 104 latitudes (1.0 to 55.59), 8840 points in
  // all.
  for (double longitude = 72.5; longitude < 137.8; longitude += 0.77) {
    for (double latitude = 1.0; latitude < 55.8; latitude += 0.53) {
      const LonLat gcj = {longitude, latitude};
      const LonLat wgs = Gcj02ToWgs84(gcj);
      // Every grid point must really move by more than a metre, so the round trip cannot pass on
      // points the conversion leaves as they are.
      ASSERT_GT(MetresBetween(gcj, wgs), 1.0) << longitude << ", " << latitude;
      worst = std::max(worst, MetresBetween(Wgs84ToGcj02(wgs), gcj));
    }
  }
  // 0.001 m is the millimetre named above; worst is the largest miss over all 8840 points.
  EXPECT_LT(worst, 0.001);
  // Outside the box both directions leave a point as it is.
  for (const LonLat outside : {LonLat{139.7671, 35.6812}, LonLat{100.0, 0.5}, LonLat{2.29, 48.86},
                               LonLat{-73.98, 40.75}, LonLat{120.0, 56.0}}) {
    // Exact equality, not a distance: outside the box the coordinates must come back unchanged to
    // the last bit, in both directions.
    EXPECT_EQ(Gcj02ToWgs84(outside).longitude, outside.longitude);
    EXPECT_EQ(Gcj02ToWgs84(outside).latitude, outside.latitude);
    EXPECT_EQ(Wgs84ToGcj02(outside).longitude, outside.longitude);
    EXPECT_EQ(Wgs84ToGcj02(outside).latitude, outside.latitude);
  }
}

TEST(MapPointTest, CellsWithoutATrustworthyPointGiveNone) {
  const struct {
    const char* cell;
    MapPlatform platform;
  } cases[] = {
      {"", MapPlatform::kBaidu},
      {"，", MapPlatform::kBaidu},
      {"0，0", MapPlatform::kBaidu},
      {"0，0", MapPlatform::kAmap},
      {"0.0，0.000", MapPlatform::kAmap},
      {"0，4825923.77", MapPlatform::kBaidu},
      {"12958175.56，0", MapPlatform::kBaidu},
      {"116.397428，0", MapPlatform::kAmap},
      {"-0，39.90923", MapPlatform::kAmap},
      {"12958175.56，", MapPlatform::kBaidu},
      {"，4825923.77", MapPlatform::kBaidu},
      {"116.397428,39.90923", MapPlatform::kAmap},  // an ASCII comma
      {"116.397428 39.90923", MapPlatform::kAmap},
      {"116.397428，39.90923，5", MapPlatform::kAmap},
      {"abc，39.90923", MapPlatform::kAmap},
      {"116.397428，39.9x", MapPlatform::kAmap},
      {"1.2.3，39.90923", MapPlatform::kAmap},
      {"+116.397428，39.90923", MapPlatform::kAmap},
      {"0x74，39.90923", MapPlatform::kAmap},
      {"nan，39.90923", MapPlatform::kAmap},
      {"116.397428，NaN", MapPlatform::kAmap},
      {"inf，4825923.77", MapPlatform::kBaidu},
      {"-infinity，39.90923", MapPlatform::kAmap},
      {"1e999，39.90923", MapPlatform::kAmap},  // beyond a double
      {"180.5，39.90923", MapPlatform::kAmap},
      {"116.397428，-90.01", MapPlatform::kAmap},
      {"12958175.56，99999999", MapPlatform::kBaidu},  // off the Earth
      {"30000000，4825923.77", MapPlatform::kBaidu},
      {"116.397428，39.90923", MapPlatform::kBaidu},  // degrees where metres belong
      {"116.397428\xEF\xBC", MapPlatform::kAmap},     // a comma cut short
      {"116.397428\xA3\xAC"
       "39.90923",
       MapPlatform::kAmap},  // the comma in code page 936
  };
  // The cases span empty and zero coordinates, a missing half, other separators or an extra field,
  // text that is not a plain decimal, NaN and infinities, values out of range, degrees given for a
  // Baidu cell, and a comma cut short or in another code page.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const std::optional<LonLat> point = Wgs84PointOfCell(c.cell, c.platform);
    // The streamed message is evaluated only when the expectation fails, that is when point holds
    // a value, so the dereference never reads an empty optional.
    EXPECT_FALSE(point.has_value()) << point->longitude << ", " << point->latitude;
  }
}

TEST(MapPointTest, BlanksAroundTheNumbersAndExponentsAreRead) {
  const std::optional<LonLat> plain =
      Wgs84PointOfCell("12958175.56，4825923.77", MapPlatform::kBaidu);
  // 1.295817556e7 is the same decimal as 12958175.56, so with blanks and tabs around both numbers
  // the reading must give bit-identical coordinates.
  const std::optional<LonLat> spaced =
      Wgs84PointOfCell(" 1.295817556e7\t， 4825923.77  ", MapPlatform::kBaidu);
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(plain->longitude, spaced->longitude);
  EXPECT_EQ(plain->latitude, spaced->latitude);
}

TEST(MapPointTest, PlatformNames) {
  // The names are compared byte for byte with these literals.
  EXPECT_EQ(MapPlatformName(MapPlatform::kBaidu), "百度地图");
  EXPECT_EQ(MapPlatformName(MapPlatform::kAmap), "高德地图");
}

}  // namespace
}  // namespace varnelo
