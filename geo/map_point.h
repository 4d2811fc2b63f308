#pragma once

#include <optional>
#include <string_view>

#include "geo/datum.h"

namespace varnelo {

// The map platform a results row came from; it decides what the numbers of
// the row's coordinates cell mean.
enum class MapPlatform {
  kBaidu,  // BD-09 Mercator metres (BD09MC): x east, y north, e.g. 12958175.56，4825923.77
  kAmap,   // GCJ-02 degrees: longitude, latitude, e.g. 116.397428，39.90923
};

// The platform's name as the exports write it: 百度地图 or 高德地图 (UTF-8).
std::string_view MapPlatformName(MapPlatform platform);

// The WGS-84 position of a platform's x and y: for Baidu BD09MC → BD-09 →
// GCJ-02 → WGS-84, for Amap GCJ-02 → WGS-84, the GCJ-02 step only inside
// InsideChinaBox. Empty, never 0,0, when there is no trustworthy point: x or
// y not finite or 0 (the platforms' "no position"), Amap degrees beyond
// ±180 / ±90, Baidu metres that fall off the Earth, or Baidu metres that
// would also read as degrees (|x| <= 180 and |y| <= 90: within 200 m of 0,0,
// where no shop is, and what degrees given by mistake look like).
std::optional<LonLat> Wgs84PointOf(double x, double y, MapPlatform platform);

// The same for the coordinates cell of a results row: UTF-8 text "x，y", the
// two numbers (plain decimal, an exponent allowed) split by one full-width
// comma U+FF0C, each optionally between ASCII spaces or tabs. Empty when
// the cell is empty, has no full-width comma or more than one, or either side
// is not a whole number ("abc", "1.2.3", "nan", "inf", "0x10", "").
std::optional<LonLat> Wgs84PointOfCell(std::string_view coordinates, MapPlatform platform);

// The platform a coordinates cell comes from, told by its numbers: Baidu
// gives Mercator metres (millions, in China), Amap degrees. A cell that tells
// nothing (empty, unreadable, 0) gives `otherwise`. For a list whose rows may
// come from both platforms, such as the window's.
MapPlatform PlatformOfCell(std::string_view coordinates, MapPlatform otherwise);

}  // namespace varnelo
