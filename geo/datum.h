#pragma once

namespace varnelo {

// A position in degrees, east and north positive, in whichever datum the
// function that gives it names.
struct LonLat {
  double longitude = 0;
  double latitude = 0;
};

// The box in which China's maps carry the GCJ-02 offset: 72.004° to 137.8347°
// east, 0.8293° to 55.8271° north. It is the rough box used with the GCJ-02
// formulas everywhere (it takes in neighbouring countries too); outside it
// GCJ-02 and WGS-84 are the same.
bool InsideChinaBox(LonLat point);

// Baidu's Mercator metres (BD09MC, as its place search gives them) to BD-09
// degrees, by Baidu's piecewise polynomial: six bands of |y|, each with its own
// coefficients. Any finite x and y give a finite result; whether it is a
// place on Earth is for the caller to check.
LonLat Bd09MercatorToBd09(double x, double y);

// BD-09 degrees to GCJ-02 degrees: the published inverse of Baidu's offset
// (a small turn and stretch about a point 0.0065° east, 0.006° north). It is
// applied to every point: InsideChinaBox only bounds the GCJ-02 offset.
LonLat Bd09ToGcj02(LonLat bd09);

// WGS-84 to GCJ-02, the published forward offset; a point outside
// InsideChinaBox is returned as it is.
LonLat Wgs84ToGcj02(LonLat wgs84);

// GCJ-02 to WGS-84. The offset has no closed-form inverse, so the point is
// found by fixed-point iteration on the forward offset, to within about
// 1e-9° (0.1 mm) of the exact inverse. A point outside InsideChinaBox is
// returned as it is.
LonLat Gcj02ToWgs84(LonLat gcj02);

}  // namespace varnelo
