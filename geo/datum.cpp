#include "geo/datum.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <numbers>

namespace varnelo {
namespace {

constexpr double kPi = std::numbers::pi;

// Baidu's Mercator bands: the lower bound of |y| in metres of each band,
// highest first, and per band the ten coefficients c0..c9 of
//   longitude = c0 + c1 * |x|
//   latitude  = c2 + c3 t + c4 t^2 + c5 t^3 + c6 t^4 + c7 t^5 + c8 t^6, t = |y| / c9
// with the signs of x and y put back afterwards.
constexpr double kMercatorBands[] = {12890594.86, 8362377.87, 5591021.0,
                                     3481989.83,  1678043.12, 0.0};
constexpr double kMercatorToDegrees[][10] = {
    {1.410526172116255e-8, 0.00000898305509648872, -1.9939833816331, 200.9824383106796,
     -187.2403703815547, 91.6087516669843, -23.38765649603339, 2.57121317296198, -0.03801003308653,
     17337981.2},
    {-7.435856389565537e-9, 0.000008983055097726239, -0.78625201886289, 96.32687599759846,
     -1.85204757529826, -59.36935905485877, 47.40033549296737, -16.50741931063887, 2.28786674699375,
     10260144.86},
    {-3.030883460898826e-8, 0.00000898305509983578, 0.30071316287616, 59.74293618442277,
     7.357984074871, -25.38371002664745, 13.45380521110908, -3.29883767235584, 0.32710905363475,
     6856817.37},
    {-1.981981304930552e-8, 0.000008983055099779535, 0.03278182852591, 40.31678527705744,
     0.65659298677277, -4.44255534477492, 0.85341911805263, 0.12923347998204, -0.04625736007561,
     4482777.06},
    {3.09191371068437e-9, 0.000008983055096812155, 0.00006995724062, 23.10934304144901,
     -0.00023663490511, -0.6321817810242, -0.00663494467273, 0.03430082397953, -0.00466043876332,
     2555164.4},
    {2.890871144776878e-9, 0.000008983055095805407, -3.068298e-8, 7.47137025468032,
     -0.00000353937994, -0.02145144861037, -0.00001234426596, 0.00010322952773, -0.00000323890364,
     826088.5},
};

// The GCJ-02 offset works on the Krasovsky 1940 ellipsoid.
constexpr double kKrasovskyA = 6378245.0;
constexpr double kKrasovskyE2 = 0.00669342162296594323;

// The GCJ-02 image of a WGS-84 point, wherever it is: two wave sums in
// metres along the Krasovsky ellipsoid, of x = longitude - 105 and y =
// latitude - 35, turned into degrees by the meridian and the parallel radius
// of curvature. The waves in 6x and 2x are in both sums, so they are taken
// once.
LonLat GcjOffset(LonLat wgs) {
  const double x = wgs.longitude - 105.0;
  const double y = wgs.latitude - 35.0;
  const double shared =
      (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
  double north =
      -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::abs(x));
  north += shared;
  north += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
  north += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
  double east = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::abs(x));
  east += shared;
  east += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
  east += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;

  const double phi = wgs.latitude / 180.0 * kPi;
  const double sinPhi = std::sin(phi);
  const double w = 1.0 - kKrasovskyE2 * sinPhi * sinPhi;
  const double sqrtW = std::sqrt(w);
  const double dLat = north * 180.0 / ((kKrasovskyA * (1.0 - kKrasovskyE2)) / (w * sqrtW) * kPi);
  const double dLon = east * 180.0 / (kKrasovskyA / sqrtW * std::cos(phi) * kPi);
  return {wgs.longitude + dLon, wgs.latitude + dLat};
}

// Baidu's offset waves with a period of 0.12°: 3000π/180 radians a degree.
constexpr double kBaiduWave = kPi * 3000.0 / 180.0;

}  // namespace

bool InsideChinaBox(LonLat point) {
  return point.longitude >= 72.004 && point.longitude <= 137.8347 && point.latitude >= 0.8293 &&
         point.latitude <= 55.8271;
}

LonLat Bd09MercatorToBd09(double x, double y) {
  const double ay = std::abs(y);
  size_t band = 0;
  while (band + 1 < std::size(kMercatorBands) && ay < kMercatorBands[band]) ++band;
  const double(&c)[10] = kMercatorToDegrees[band];
  const double t = ay / c[9];
  const double longitude = c[0] + c[1] * std::abs(x);
  const double latitude =
      c[2] + t * (c[3] + t * (c[4] + t * (c[5] + t * (c[6] + t * (c[7] + t * c[8])))));
  return {x < 0 ? -longitude : longitude, y < 0 ? -latitude : latitude};
}

LonLat Bd09ToGcj02(LonLat bd09) {
  const double x = bd09.longitude - 0.0065;
  const double y = bd09.latitude - 0.006;
  const double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * kBaiduWave);
  const double theta = std::atan2(y, x) - 0.000003 * std::cos(x * kBaiduWave);
  return {z * std::cos(theta), z * std::sin(theta)};
}

LonLat Wgs84ToGcj02(LonLat wgs84) {
  if (!InsideChinaBox(wgs84)) return wgs84;
  return GcjOffset(wgs84);
}

LonLat Gcj02ToWgs84(LonLat gcj02) {
  if (!InsideChinaBox(gcj02)) return gcj02;
  // Start from the given point and move by the forward image's miss each
  // time. The offset changes by less than 0.01° per degree anywhere in the
  // box, so each step leaves less than a hundredth of the miss it corrects:
  // once a correction is below 1e-7° (about a centimetre) the point is within
  // about 1e-9° (0.1 mm) of the exact inverse. That takes three or four
  // steps.
  constexpr double kSmallCorrection = 1e-7;
  constexpr int kMostSteps = 30;
  LonLat wgs = gcj02;
  for (int step = 0; step < kMostSteps; ++step) {
    const LonLat image = GcjOffset(wgs);
    const double missLon = image.longitude - gcj02.longitude;
    const double missLat = image.latitude - gcj02.latitude;
    wgs.longitude -= missLon;
    wgs.latitude -= missLat;
    if (std::abs(missLon) < kSmallCorrection && std::abs(missLat) < kSmallCorrection) break;
  }
  return wgs;
}

}  // namespace varnelo
