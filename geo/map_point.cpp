#include "geo/map_point.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace varnelo {
namespace {

// U+FF0C FULLWIDTH COMMA in UTF-8, between x and y in a coordinates cell.
constexpr std::string_view kFullWidthComma = "\xEF\xBC\x8C";

bool OnEarth(LonLat point) {
  return std::abs(point.longitude) <= 180.0 && std::abs(point.latitude) <= 90.0;
}

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A whole decimal number; "nan" and "inf", which from_chars takes, are
// turned away by Wgs84PointOf.
std::optional<double> ReadNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::string_view MapPlatformName(MapPlatform platform) {
  return platform == MapPlatform::kBaidu ? "百度地图" : "高德地图";
}

std::optional<LonLat> Wgs84PointOf(double x, double y, MapPlatform platform) {
  if (!std::isfinite(x) || !std::isfinite(y) || x == 0.0 || y == 0.0) return std::nullopt;
  LonLat gcj02;
  if (platform == MapPlatform::kBaidu) {
    if (std::abs(x) <= 180.0 && std::abs(y) <= 90.0) return std::nullopt;
    const LonLat bd09 = Bd09MercatorToBd09(x, y);
    if (!OnEarth(bd09)) return std::nullopt;
    gcj02 = Bd09ToGcj02(bd09);
  } else {
    gcj02 = {x, y};
    if (!OnEarth(gcj02)) return std::nullopt;
  }
  const LonLat wgs84 = Gcj02ToWgs84(gcj02);
  // The offsets move a point by well under a kilometre; one that started at
  // the edge of the map may still end just beyond it.
  if (!OnEarth(wgs84)) return std::nullopt;
  return wgs84;
}

namespace {

// The two numbers of a coordinates cell, or nothing.
std::optional<std::pair<double, double>> CellNumbers(std::string_view coordinates) {
  const size_t comma = coordinates.find(kFullWidthComma);
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view rest = coordinates.substr(comma + kFullWidthComma.size());
  if (rest.find(kFullWidthComma) != std::string_view::npos) return std::nullopt;
  const std::optional<double> x = ReadNumber(coordinates.substr(0, comma));
  const std::optional<double> y = ReadNumber(rest);
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

}  // namespace

std::optional<LonLat> Wgs84PointOfCell(std::string_view coordinates, MapPlatform platform) {
  const auto numbers = CellNumbers(coordinates);
  if (!numbers) return std::nullopt;
  return Wgs84PointOf(numbers->first, numbers->second, platform);
}

MapPlatform PlatformOfCell(std::string_view coordinates, MapPlatform otherwise) {
  const auto numbers = CellNumbers(coordinates);
  if (!numbers) return otherwise;
  const auto [x, y] = *numbers;
  if (std::abs(x) > 180 || std::abs(y) > 90) return MapPlatform::kBaidu;
  if (x != 0 && y != 0) return MapPlatform::kAmap;
  return otherwise;
}

}  // namespace varnelo
