/*
 * Writes the results list as GeoJSON or KML for map software. Both formats go through
 * WriteDocument, which opens an AtomicFile, writes a fixed head, asks a per-format appender for
 * one record per row into a reused string, writes the tail, and commits only after the progress
 * reporter finishes, so a cancelled or failed export leaves the target untouched. GeoJsonFeature
 * keeps one RapidJSON writer and buffer for all rows. AppendKmlPlacemark builds XML by hand with a
 * reused HTML scratch string. PlatformsOfMixedList supplies each row's platform when the list
 * mixes platforms.
 */
#include "export/map_export.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "export/atomic_file.h"
#include "export/cell_text.h"
#include "export/markup_text.h"
#include "export/progress_reporter.h"
#include "text/result_row.h"

namespace varnelo {
namespace {

// The headings of the six columns, in column order, and of the platform.
constexpr std::string_view kColumnHeadings[kResultColumnCount] = {"编号",     "店铺名", "联系电话",
                                                                  "联系地址", "区域",   "详细坐标"};
constexpr std::string_view kPlatformHeading = "平台";

// A row's position, if it has one.
std::optional<LonLat> PositionOf(const CellSource& rows, size_t row, MapPlatform platform) {
  return Wgs84PointOfCell(CellText(rows, row, kColumnCoordinates), platform);
}

// Degrees with 6 decimals, rounded.
std::string_view Degrees(double value, char (&buffer)[32]) {
  // std::to_chars in fixed format with precision 6 rounds to six decimals without regard to
  // locale, so 116.4 gives "116.400000". The result is not terminated, which is why the length is
  // taken from end.
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  (void)error;  // 32 characters hold any value within ±180 with 6 decimals
  return std::string_view(buffer, static_cast<size_t>(end - buffer));
}

// Writes head, one record per row through append(record, row), then tail,
// and publishes the file.
template <typename AppendRecord>
ExportResult WriteDocument(const CellSource& rows, const std::filesystem::path& path,
                           const ExportProgress& progress, std::string_view head,
                           std::string_view tail, AppendRecord append) {
  AtomicFile file(path);
  if (!file.Open()) return ExportResult::Failed(file.error());
  ProgressReporter reporter(progress, rows.rows);
  if (!file.Write(head)) return ExportResult::Failed(file.error());
  std::string record;
  // Records are written in row order starting at 0. GeoJsonFeature relies on this, putting its
  // separator before every record except row 0's.
  for (size_t i = 0; i < rows.rows; ++i) {
    if (!reporter.Step(i)) return ExportResult::Cancelled();
    record.clear();
    append(record, i);
    if (!file.Write(record)) return ExportResult::Failed(file.error());
  }
  if (!file.Write(tail)) return ExportResult::Failed(file.error());
  if (!reporter.Finish()) return ExportResult::Cancelled();
  if (!file.Commit()) return ExportResult::Failed(file.error());
  return ExportResult::Ok();
}

// --- GeoJSON -----------------------------------------------------------------

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

class GeoJsonFeature {
 public:
  // One Feature, after a ",\n" unless it is the first.
  void Append(std::string& out, const CellSource& rows, size_t row, MapPlatform platform) {
    if (row > 0) out.append(",\n");
    // A RapidJSON writer takes one root value. Resetting it onto the cleared buffer lets the same
    // writer and buffer serve every row.
    buffer_.Clear();
    writer_.Reset(buffer_);
    writer_.StartObject();
    Key("type");
    writer_.String("Feature");
    Key("geometry");
    if (const std::optional<LonLat> position = PositionOf(rows, row, platform)) {
      writer_.StartObject();
      Key("type");
      writer_.String("Point");
      Key("coordinates");
      writer_.StartArray();
      char buffer[32];
      for (const double degrees : {position->longitude, position->latitude}) {
        const std::string_view number = Degrees(degrees, buffer);
        // RawValue inserts the six-decimal text unchanged, so GeoJSON coordinates keep exactly six
        // decimals, as the KML and CSV output do.
        writer_.RawValue(number.data(), number.size(), rapidjson::kNumberType);
      }
      writer_.EndArray();
      writer_.EndObject();
    } else {
      // A row without a position still keeps all its properties, under a null geometry.
      writer_.Null();
    }
    Key("properties");
    writer_.StartObject();
    for (size_t column = 0; column < kResultColumnCount; ++column) {
      Key(kColumnHeadings[column]);
      Text(CellText(rows, row, column));
    }
    Key(kPlatformHeading);
    Text(MapPlatformName(platform));
    writer_.EndObject();
    writer_.EndObject();
    out.append(buffer_.GetString(), buffer_.GetSize());
  }

 private:
  void Key(std::string_view name) {
    writer_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
  }
  // RapidJSON escapes quotes, backslashes and control characters but passes
  // other bytes through, so the text is made well-formed first.
  void Text(std::string_view text) {
    clean_.clear();
    AppendWellFormedUtf8(clean_, text);
    writer_.String(clean_.data(), static_cast<rapidjson::SizeType>(clean_.size()));
  }

  rapidjson::StringBuffer buffer_;
  JsonWriter writer_;
  std::string clean_;
};

// --- KML ---------------------------------------------------------------------

void AppendKmlPlacemark(std::string& out, const CellSource& rows, size_t row, MapPlatform platform,
                        std::string& html) {
  const auto cell = [&](size_t column) { return CellText(rows, row, column); };
  out.append("<Placemark><name>");
  AppendXmlText(out, cell(kColumnName));
  out.append("</name><description>");
  // The balloon's HTML: each value escaped as HTML first, then the whole
  // fragment as XML.
  html.clear();
  const struct {
    std::string_view label;
    size_t column;
  } lines[] = {
      {"联系电话：", kColumnTelephone}, {"联系地址：", kColumnAddress}, {"区域：", kColumnArea}};
  for (const auto& line : lines) {
    if (!html.empty()) html.append("<br>");
    html.append(line.label);
    AppendXmlText(html, cell(line.column));
  }
  // The whole fragment is escaped again, this time for XML, so a "<" in an address becomes &lt; in
  // the HTML and &amp;lt; in the file. A KML reader unescapes once, and the balloon shows "<" as
  // text.
  AppendXmlText(out, html);
  out.append("</description><ExtendedData>");
  // Writes one ExtendedData entry, escaping both the heading and the value. The same helper adds
  // the 平台 entry after the columns.
  const auto data = [&out](std::string_view name, std::string_view value) {
    out.append("<Data name=\"");
    AppendXmlText(out, name);
    out.append("\"><value>");
    AppendXmlText(out, value);
    out.append("</value></Data>");
  };
  for (size_t column = 0; column < kResultColumnCount; ++column)
    data(kColumnHeadings[column], cell(column));
  data(kPlatformHeading, MapPlatformName(platform));
  out.append("</ExtendedData>");
  if (const std::optional<LonLat> position = PositionOf(rows, row, platform)) {
    char buffer[32];
    out.append("<Point><coordinates>");
    // KML orders a point as longitude then latitude. One buffer serves both values because each
    // Degrees result is appended before the next call overwrites it.
    out.append(Degrees(position->longitude, buffer));
    out.push_back(',');
    out.append(Degrees(position->latitude, buffer));
    out.append("</coordinates></Point>");
  }
  out.append("</Placemark>\n");
}

}  // namespace

ExportResult ExportGeoJson(const CellSource& rows, MapPlatform platform,
                           const std::filesystem::path& path, const ExportProgress& progress) {
  return ExportGeoJson(
      rows, [platform](size_t) { return platform; }, path, progress);
}

ExportResult ExportGeoJson(const CellSource& rows, const PlatformOfRow& platformOf,
                           const std::filesystem::path& path, const ExportProgress& progress) {
  GeoJsonFeature feature;
  return WriteDocument(
      rows, path, progress, "{\"type\":\"FeatureCollection\",\"features\":[\n", "\n]}\n",
      [&](std::string& out, size_t row) { feature.Append(out, rows, row, platformOf(row)); });
}

namespace {

ExportResult WriteKml(const CellSource& rows, const PlatformOfRow& platformOf,
                      std::string_view documentName, const std::filesystem::path& path,
                      const ExportProgress& progress) {
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document><name>";
  AppendXmlText(head, documentName);
  head.append("</name>\n");
  // One HTML scratch string lives for the whole export, so every placemark reuses its capacity.
  std::string html;
  return WriteDocument(rows, path, progress, head, "</Document>\n</kml>\n",
                       [&](std::string& out, size_t row) {
                         AppendKmlPlacemark(out, rows, row, platformOf(row), html);
                       });
}

}  // namespace

ExportResult ExportKml(const CellSource& rows, MapPlatform platform,
                       const std::filesystem::path& path, const ExportProgress& progress) {
  return WriteKml(
      rows, [platform](size_t) { return platform; }, MapPlatformName(platform), path, progress);
}

// An empty list has no first row, so the document is then named "Varnelo". Otherwise platformOf(0)
// names it.
ExportResult ExportKml(const CellSource& rows, const PlatformOfRow& platformOf,
                       const std::filesystem::path& path, const ExportProgress& progress) {
  // The document is named after the platform of its first row.
  return WriteKml(rows, platformOf, rows.rows > 0 ? MapPlatformName(platformOf(0)) : "Varnelo",
                  path, progress);
}

PlatformOfRow PlatformsOfMixedList(const CellSource& rows) {
  // Stays Baidu when no row's coordinates decide the platform, which includes an empty list.
  MapPlatform fallback = MapPlatform::kBaidu;
  for (size_t row = 0; row < rows.rows; ++row) {
    const std::string_view cell = rows.cell(row, kColumnCoordinates);
    const MapPlatform baidu = PlatformOfCell(cell, MapPlatform::kBaidu);
    // A cell that decides its platform by itself gives the same answer whatever fallback is
    // passed. The first such row sets the fallback for every row.
    if (baidu == PlatformOfCell(cell, MapPlatform::kAmap)) {
      fallback = baidu;
      break;
    }
  }
  // The returned function keeps rows by reference and decides again on each call. For example, if
  // row 0 tells nothing and row 1 reads as Amap, row 0 is reported as Amap.
  return [&rows, fallback](size_t row) {
    return PlatformOfCell(rows.cell(row, kColumnCoordinates), fallback);
  };
}

}  // namespace varnelo
