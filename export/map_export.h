#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "export/cell_source.h"
#include "export/export_result.h"
#include "geo/map_point.h"

namespace varnelo {

// The results list as files for map software, one record per row in row
// order, each at the row's WGS-84 position (Wgs84PointOfCell of its
// coordinates cell for the given platform, written with 6 decimals, about
// 0.1 m). A row without a position is still written, without geometry.
//
// The cells are read as UTF-8 text up to their first NUL, like every text of
// the list; what is not UTF-8 in them is written as U+FFFD, so the file is
// always well-formed UTF-8 (no byte-order mark). The file is written as the
// rows are read, never held whole in memory, and replaces the target only
// when it is complete; progress counts rows, and a cancelled or failed export
// leaves the target as it was.
//
// Every column is kept under its heading: 编号, 店铺名, 联系电话, 联系地址,
// 区域, 详细坐标 (the coordinates cell as the platform gave it), then 平台 (the
// platform's name, MapPlatformName).

// An RFC 7946 GeoJSON FeatureCollection, one Feature a line:
//   {"type":"Feature","geometry":{"type":"Point","coordinates":[lon,lat]},
//    "properties":{"编号":"1",...,"平台":"百度地图"}}
// with "geometry":null for a row without a position. Every property is a
// string; control characters in them are written as JSON escapes.
ExportResult ExportGeoJson(const CellSource& rows, MapPlatform platform,
                           const std::filesystem::path& path, const ExportProgress& progress = {});
// The same for rows whose platform differs from row to row.
using PlatformOfRow = std::function<MapPlatform(size_t row)>;
// The platform of each row of a list that may hold rows of both platforms
// (the window's), told by its coordinates; a row they tell nothing of takes
// the platform of the first row that tells, Baidu when none does. rows must
// outlive the function.
PlatformOfRow PlatformsOfMixedList(const CellSource& rows);
ExportResult ExportGeoJson(const CellSource& rows, const PlatformOfRow& platformOf,
                           const std::filesystem::path& path, const ExportProgress& progress = {});

// A KML 2.2 document, one Placemark a line: the shop name as its name; a
// description for the balloon map programs show, an HTML fragment
// "联系电话：…<br>联系地址：…<br>区域：…" whose values are HTML-escaped, so a name
// with markup in it shows as text; ExtendedData with a Data element per column
// and the platform; and a Point "lon,lat" when the row has a position. Text
// is escaped as XML (AppendXmlText): characters XML 1.0 cannot hold are left
// out.
ExportResult ExportKml(const CellSource& rows, MapPlatform platform,
                       const std::filesystem::path& path, const ExportProgress& progress = {});
ExportResult ExportKml(const CellSource& rows, const PlatformOfRow& platformOf,
                       const std::filesystem::path& path, const ExportProgress& progress = {});

}  // namespace varnelo
