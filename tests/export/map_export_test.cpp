/*
 * Writes the GeoJSON and KML map exports from sample rows into a temporary folder, reads the bytes
 * back and parses them strictly, and also tests the two markup text helpers directly. GeoJSON is
 * parsed by rapidjson with encoding validation. KML goes through an external XML parser, whose
 * JSON report is parsed the same way. Names are compared with their cleaned forms in
 * kWrittenNames, other properties with the source cells, and positions with Wgs84PointOfCell for
 * the same cell and platform. The progress tests require strictly rising counts that end at the
 * total, and a cancel must leave an existing target and the folder listing unchanged.
 */
#include "export/map_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/markup_text.h"
#include "tests/export/export_test_support.h"

namespace varnelo {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_support::ReadBytes;
using testing_support::ReadKml;
using testing_support::TempFolder;
using testing_support::WriteBytes;

// Cells are UTF-8 here, as the list holds them.
const std::string kTrickyName = "A \"quoted\" \\ back\tslash\x01\x1F end\r\nline <b>&amp;</b> 'x'";

// Five rows that each cover a different case. Row 1 and row 5 have readable positions. Row 2 has a
// character beyond the basic plane and no coordinates. Row 3 holds quotes, markup, controls and
// zero coordinates. Row 4 holds invalid UTF-8 and unreadable coordinates.
std::vector<ResultRow> SampleRows() {
  // Row 5's cell is built with an explicit length of 8, so the NUL and the bytes after it stay in
  // the cell; a plain literal would stop at the NUL.
  return {
      // Beijing on Baidu; WGS-84 116.391391127, 39.907255524 by gcoord 1.0.8
      // (tests/geo/make_reference_points.js).
      {"1", "星巴克☕（王府井店）", "010-65281234", "北京市东城区王府井大街1号", "东城区",
       "12958175.56，4825923.77"},
      {"2", "𠮷野家", "13800000000", "广州市天河路", "天河区", ""},
      {"3", kTrickyName, "138\"00", "<script>alert(1)</script> & 'x'", "区\x02域", "0，0"},
      {"4", "bad\xFF\xC3(end", "139", "路", "区", "abc，def"},
      {"5", std::string("cut\0here", 8), "", "", "", "12613745.21，2631120.47"},
  };
}

// What each text becomes in the files: the cell up to its first NUL, with
// bytes that are not UTF-8 as U+FFFD.
const std::vector<std::string> kWrittenNames = {"星巴克☕（王府井店）", "𠮷野家", kTrickyName,
                                                "bad\uFFFD\uFFFD(end", "cut"};

std::vector<std::string> MemberNames(const rapidjson::Value& object) {
  std::vector<std::string> names;
  // Names are collected in document order, so ElementsAre checks both which keys were written and
  // their order.
  for (const auto& member : object.GetObject()) names.emplace_back(member.name.GetString());
  return names;
}

std::string Text(const rapidjson::Value& value) {
  // Built from pointer and length, so a string holding a NUL is compared whole instead of being
  // cut at the NUL.
  return std::string(value.GetString(), value.GetStringLength());
}

// The file parsed strictly: UTF-8 checked, nothing after the document.
rapidjson::Document ParseJson(const std::string& bytes) {
  rapidjson::Document document;
  // Invalid UTF-8 becomes a parse error. By default rapidjson also rejects anything but whitespace
  // after the root value.
  document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.data(), bytes.size());
  // EXPECT rather than ASSERT: the test goes on with the failed document, and its later checks
  // then report their own failures.
  EXPECT_FALSE(document.HasParseError()) << rapidjson::GetParseError_En(document.GetParseError())
                                         << " at " << document.GetErrorOffset();
  return document;
}

TEST(MapExportTest, GeoJsonIsAFeatureCollectionOfEveryRowInOrder) {
  TempFolder folder;
  const std::vector<ResultRow> rows = SampleRows();
  ASSERT_TRUE(ExportGeoJson(CellsOf(rows), MapPlatform::kBaidu, folder / "shops.geojson").ok());
  const std::string bytes = ReadBytes(folder / "shops.geojson");
  // 6 decimals, rounded: the reference position of the first row.
  EXPECT_THAT(bytes, HasSubstr("\"coordinates\":[116.391391,39.907256]"));

  const rapidjson::Document document = ParseJson(bytes);
  ASSERT_TRUE(document.IsObject());
  // Exactly these two keys at the top, in this order.
  EXPECT_THAT(MemberNames(document), ElementsAre("type", "features"));
  EXPECT_EQ(Text(document["type"]), "FeatureCollection");
  const auto& features = document["features"];
  ASSERT_TRUE(features.IsArray());
  // One feature per row, including rows without a position.
  ASSERT_EQ(features.Size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const auto& feature = features[static_cast<rapidjson::SizeType>(i)];
    EXPECT_THAT(MemberNames(feature), ElementsAre("type", "geometry", "properties"));
    EXPECT_EQ(Text(feature["type"]), "Feature");
    const auto& properties = feature["properties"];
    // Property keys in a fixed order, with the platform last.
    EXPECT_THAT(MemberNames(properties),
                ElementsAre("编号", "店铺名", "联系电话", "联系地址", "区域", "详细坐标", "平台"));
    EXPECT_EQ(Text(properties["编号"]), rows[i][kColumnNumber]);
    EXPECT_EQ(Text(properties["店铺名"]), kWrittenNames[i]);
    EXPECT_EQ(Text(properties["联系电话"]), rows[i][kColumnTelephone]);
    // The GeoJSON keeps row 3's address markup and its area's \x02 exactly as given; JSON escaping
    // carries them, while the KML below drops the control.
    EXPECT_EQ(Text(properties["联系地址"]), rows[i][kColumnAddress]);
    EXPECT_EQ(Text(properties["区域"]), rows[i][kColumnArea]);
    EXPECT_EQ(Text(properties["详细坐标"]), rows[i][kColumnCoordinates]);
    EXPECT_EQ(Text(properties["平台"]), "百度地图");
    // Rows 1 and 5 have a position; an empty, a zero and an unreadable
    // coordinates cell give none, never 0,0.
    const auto& geometry = feature["geometry"];
    if (i == 0 || i == 4) {
      ASSERT_TRUE(geometry.IsObject());
      EXPECT_THAT(MemberNames(geometry), ElementsAre("type", "coordinates"));
      EXPECT_EQ(Text(geometry["type"]), "Point");
      // The expected point comes from the same conversion the exporter uses, so only the rounding
      // is under test. The 0.5e-6 tolerance is half of the sixth decimal that gets written.
      const std::optional<LonLat> expected =
          Wgs84PointOfCell(rows[i][kColumnCoordinates], MapPlatform::kBaidu);
      ASSERT_TRUE(expected.has_value());
      ASSERT_EQ(geometry["coordinates"].Size(), 2u);
      EXPECT_NEAR(geometry["coordinates"][0].GetDouble(), expected->longitude, 0.5e-6);
      EXPECT_NEAR(geometry["coordinates"][1].GetDouble(), expected->latitude, 0.5e-6);
    } else {
      // A feature without a position carries a null geometry, not a missing key.
      EXPECT_TRUE(geometry.IsNull());
    }
  }
}

TEST(MapExportTest, GeoJsonOfAmapRowsAndOfNoRows) {
  TempFolder folder;
  const std::vector<ResultRow> rows = {
      {"1", "天安门", "010", "东长安街", "东城区", "116.397428，39.90923"}};
  ASSERT_TRUE(ExportGeoJson(CellsOf(rows), MapPlatform::kAmap, folder / "a.geojson").ok());
  const std::string bytes = ReadBytes(folder / "a.geojson");
  // gcoord 1.0.8 puts this GCJ-02 point at 116.391186838, 39.907828765.
  EXPECT_THAT(bytes, HasSubstr("\"coordinates\":[116.391187,39.907829]"));
  const rapidjson::Document document = ParseJson(bytes);
  EXPECT_EQ(Text(document["features"][0]["properties"]["平台"]), "高德地图");

  // A file already at the target must be replaced completely. ParseJson would reject any bytes
  // left behind after the new document.
  WriteBytes(folder / "a.geojson", "old");
  // CellSource{} is value-initialised and so has zero rows.
  ASSERT_TRUE(ExportGeoJson(CellSource{}, MapPlatform::kAmap, folder / "a.geojson").ok());
  const rapidjson::Document empty = ParseJson(ReadBytes(folder / "a.geojson"));
  ASSERT_TRUE(empty.IsObject());
  EXPECT_EQ(Text(empty["type"]), "FeatureCollection");
  // The features array is present and empty, not left out.
  EXPECT_EQ(empty["features"].Size(), 0u);
}

// The KML as a strict XML parser reads it.
rapidjson::Document ReadKmlBack(const std::filesystem::path& path) {
  std::string json;
  // On failure, json holds the parser's message, which is then printed.
  EXPECT_TRUE(ReadKml(path, json)) << json;
  return ParseJson(json);
}

std::vector<std::pair<std::string, std::string>> DataOf(const rapidjson::Value& placemark) {
  std::vector<std::pair<std::string, std::string>> data;
  for (const auto& item : placemark["data"].GetArray())
    data.emplace_back(Text(item[0]), Text(item[1]));
  return data;
}

TEST(MapExportTest, KmlHasAPlacemarkForEveryRowInOrder) {
  TempFolder folder;
  const std::vector<ResultRow> rows = SampleRows();
  ASSERT_TRUE(ExportKml(CellsOf(rows), MapPlatform::kBaidu, folder / "shops.kml").ok());
  const std::string bytes = ReadBytes(folder / "shops.kml");
  // rfind with position 0 tests for a prefix: the declaration must be the very first bytes, with
  // nothing before it.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  // Controls XML cannot hold are left out, not written raw or as references.
  EXPECT_THAT(bytes, Not(HasSubstr("\x01")));
  EXPECT_THAT(bytes, Not(HasSubstr("&#1;")));
  // Same six-decimal rounding as the GeoJSON, written as longitude,latitude.
  EXPECT_THAT(bytes, HasSubstr("<coordinates>116.391391,39.907256</coordinates>"));

  const rapidjson::Document kml = ReadKmlBack(folder / "shops.kml");
  ASSERT_TRUE(kml.IsObject());
  EXPECT_EQ(Text(kml["root"]), "kml");
  EXPECT_EQ(Text(kml["name"]), "百度地图");
  const auto& placemarks = kml["placemarks"];
  ASSERT_EQ(placemarks.Size(), rows.size());
  // The tricky name without \x01 and \x1F; its CR survives the parser's
  // line-end normalisation.
  const std::string tricky = "A \"quoted\" \\ back\tslash end\r\nline <b>&amp;</b> 'x'";
  // Only row 3's name differs from kWrittenNames here.
  const std::vector<std::string> names = {kWrittenNames[0], kWrittenNames[1], tricky,
                                          kWrittenNames[3], kWrittenNames[4]};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const auto& placemark = placemarks[static_cast<rapidjson::SizeType>(i)];
    const bool located = i == 0 || i == 4;
    // A Point child appears only on located rows; unlocated rows get no Point at all.
    std::vector<std::string> children = {"name", "description", "ExtendedData"};
    if (located) children.emplace_back("Point");
    std::vector<std::string> read;
    for (const auto& child : placemark["children"].GetArray()) read.push_back(Text(child));
    EXPECT_EQ(read, children);
    EXPECT_EQ(Text(placemark["name"]), names[i]);
    // The data name equals the placemark name. Telephone, address and area are matched with a
    // wildcard because row 3's area loses its control character in KML; row 3 is checked on its
    // own below.
    EXPECT_THAT(
        DataOf(placemark),
        ElementsAre(std::pair<std::string, std::string>("编号", rows[i][kColumnNumber]),
                    std::pair<std::string, std::string>("店铺名", names[i]),
                    testing::Pair("联系电话", testing::_), testing::Pair("联系地址", testing::_),
                    testing::Pair("区域", testing::_),
                    std::pair<std::string, std::string>("详细坐标", rows[i][kColumnCoordinates]),
                    std::pair<std::string, std::string>("平台", "百度地图")));
    if (located) {
      const std::optional<LonLat> expected =
          Wgs84PointOfCell(rows[i][kColumnCoordinates], MapPlatform::kBaidu);
      ASSERT_TRUE(expected.has_value());
      const std::string coordinates = Text(placemark["coordinates"]);
      // Split at the first comma; longitude comes before latitude.
      const size_t comma = coordinates.find(',');
      ASSERT_NE(comma, std::string::npos) << coordinates;
      EXPECT_NEAR(std::stod(coordinates.substr(0, comma)), expected->longitude, 0.5e-6);
      EXPECT_NEAR(std::stod(coordinates.substr(comma + 1)), expected->latitude, 0.5e-6);
    } else {
      EXPECT_TRUE(placemark["coordinates"].IsNull());
    }
  }
  // The third row's markup reaches the balloon as text: escaped once for
  // HTML inside the XML, and its control character left out.
  const auto& third = placemarks[2];
  // The description joins three labelled lines with <br>. Each value is HTML-escaped and then
  // XML-escaped, so the parser hands back one level of escaping. The area's \x02 is gone.
  EXPECT_EQ(Text(third["description"]),
            "联系电话：138&quot;00<br>联系地址：&lt;script&gt;alert(1)&lt;/script&gt; &amp; "
            "&apos;x&apos;<br>区域：区域");
  // ExtendedData holds the raw text, with no HTML escaping.
  EXPECT_THAT(DataOf(third)[3], testing::Pair("联系地址", "<script>alert(1)</script> & 'x'"));
  EXPECT_THAT(DataOf(third)[4], testing::Pair("区域", "区域"));
  EXPECT_EQ(Text(placemarks[0]["description"]),
            "联系电话：010-65281234<br>联系地址：北京市东城区王府井大街1号<br>区域：东城区");
}

TEST(MapExportTest, KmlOfNoRowsIsAnEmptyDocument) {
  TempFolder folder;
  ASSERT_TRUE(ExportKml(CellSource{}, MapPlatform::kAmap, folder / "none.kml").ok());
  const rapidjson::Document kml = ReadKmlBack(folder / "none.kml");
  ASSERT_TRUE(kml.IsObject());
  EXPECT_EQ(Text(kml["name"]), "高德地图");
  std::vector<std::string> children;
  // An empty export leaves Document with only its name child and no placemarks.
  for (const auto& child : kml["document"].GetArray()) children.push_back(Text(child));
  EXPECT_THAT(children, ElementsAre("name"));
}

TEST(MapExportTest, ProgressEndsAtTheTotalAndCanCancel) {
  using MapExport = ExportResult (*)(const CellSource&, MapPlatform, const std::filesystem::path&,
                                     const ExportProgress&);
  // Both exports share one signature and are run through a function pointer.
  const std::pair<const char*, MapExport> exports[] = {{"geojson", ExportGeoJson},
                                                       {"kml", ExportKml}};
  // 10000 located rows, enough that progress is reported more than once.
  const std::vector<ResultRow> rows(
      10000, ResultRow{"1", "店", "13800000000", "路", "区", "12958175.56，4825923.77"});
  for (const auto& [name, run] : exports) {
    SCOPED_TRACE(name);
    TempFolder folder;
    std::vector<std::pair<size_t, size_t>> calls;
    ASSERT_TRUE(
        run(CellsOf(rows), MapPlatform::kBaidu, folder / "m", [&](size_t done, size_t total) {
          calls.emplace_back(done, total);
          return true;
        }).ok());
    ASSERT_GT(calls.size(), 1u);
    EXPECT_EQ(calls.back(), std::make_pair(rows.size(), rows.size()));
    // The done counts rise strictly: no report repeats the one before it.
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_LT(calls[i - 1].first, calls[i].first);

    WriteBytes(folder / "m", "keep me");
    const ExportResult cancelled = run(CellsOf(rows), MapPlatform::kBaidu, folder / "m",
                                       [](size_t done, size_t) { return done < 5000; });
    EXPECT_EQ(cancelled.status, ExportStatus::kCancelled);
    EXPECT_EQ(ReadBytes(folder / "m"), "keep me");
    // No temporary or partial file is left beside the target.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"m"});
    // A cancel at the very end, after the last row, still keeps the old file.
    const ExportResult late = run(CellsOf(rows), MapPlatform::kBaidu, folder / "m",
                                  [&](size_t done, size_t total) { return done < total; });
    EXPECT_EQ(late.status, ExportStatus::kCancelled);
    EXPECT_EQ(ReadBytes(folder / "m"), "keep me");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"m"});
  }
}

// Each ill-formed sequence becomes U+FFFD once per maximal invalid subpart. A valid prefix that is
// cut short gives one replacement. A byte that can never start or continue a sequence at that
// point gives one each, which is why the surrogate gives three.
TEST(MarkupTextTest, IllFormedUtf8BecomesReplacementCharacters) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain 中文 𠮷 ☕ \uFFFD", "plain 中文 𠮷 ☕ \uFFFD"},
      {"a\x80z", "a\uFFFDz"},                                // a lone trail byte
      {"a\xC0\x80z", "a\uFFFD\uFFFDz"},                      // an overlong NUL
      {"a\xE4\xB8z", "a\uFFFDz"},                            // 中 cut short: one subpart
      {"a\xE4\xB8", "a\uFFFD"},                              // cut short at the end
      {"a\xED\xA0\x80z", "a\uFFFD\uFFFD\uFFFDz"},            // a surrogate
      {"a\xF4\x90\x80\x80z", "a\uFFFD\uFFFD\uFFFD\uFFFDz"},  // beyond U+10FFFF
      {"a\xF0\xA0\xAEz", "a\uFFFDz"},                        // 𠮷 cut short
      {"\xFE\xFF", "\uFFFD\uFFFD"},
      {"\xB3\xAC\xCA\xD0", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // 超市 in code page 936
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    // The leading "<" shows that the helper appends to out instead of overwriting it.
    std::string out = "<";
    AppendWellFormedUtf8(out, c.in);
    EXPECT_EQ(out, "<" + std::string(c.out));
  }
}

// All five markup characters are escaped, including the & of an existing entity. CR is written as
// &#13; so a parser's line-end normalisation keeps it. Tab and LF stay raw. Other C0 controls are
// dropped, while 0x7F is kept. U+FFFE and U+FFFF are dropped, U+FFFD stays, and escaping > breaks
// up ]]>.
TEST(MarkupTextTest, XmlTextEscapesMarkupAndLeavesOutWhatXmlCannotHold) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"&amp;", "&amp;amp;"},
      {"tab\tlf\ncr\r.", "tab\tlf\ncr&#13;."},
      {std::string_view("\x01\x08\x0B\x0C\x1F\x7F", 6), "\x7F"},
      {"a\uFFFEb\uFFFFc\uFFFDd", "abc\uFFFDd"},
      {"a\xC3z 𠮷 ☕", "a\uFFFDz 𠮷 ☕"},
      {"]]>", "]]&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    std::string out = "x";
    AppendXmlText(out, c.in);
    EXPECT_EQ(out, "x" + std::string(c.out));
  }
}

}  // namespace
}  // namespace varnelo
