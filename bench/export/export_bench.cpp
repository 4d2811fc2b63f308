// Seconds and peak memory of each export for 100,000 and 1,000,000 rows.
// The map files (GeoJSON, KML) read UTF-8 rows with Baidu coordinates; the
// text export over the very same rows (text_utf8) is their baseline, and
// BM_CoordinatesToWgs84 the share of their time the positions take.
//
// Each case runs in a child process forked from the benchmark, which has
// already built the rows: the child's resident size at the start is the rows
// (and the program), its peak resident size (getrusage ru_maxrss) at the end
// includes everything the export needed on top. Running in a fresh child
// keeps one case's freed-but-kept heap from hiding the next one's needs.
// Reported per case: cpu_s (the child's user and system CPU seconds for the
// export call: steadier than the wall time on a busy machine), start_MB (resident at the start: the
// program and every row list built so far), peak_MB, extra_MB = peak_MB - start_MB (what the export
// itself needed) and file_MB. The time is the child's wall time for the export call alone, fsync
// included; the file goes to the temporary folder (TMPDIR) and is removed afterwards.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export/map_export.h"
#include "export/spreadsheet_export.h"
#include "export/text_export.h"
#include "geo/map_point.h"
#include "text/code_page.h"

namespace varnelo {
namespace {

// Rows that look like a collection run's: distinct names, telephones and
// addresses, a handful of areas.
const std::vector<ResultRow>& RowsOf(size_t count) {
  static std::map<size_t, std::vector<ResultRow>> cache;
  std::vector<ResultRow>& rows = cache[count];
  if (rows.size() == count) return rows;
  const std::string areas[] = {Utf8ToGbk("蜀山区"), Utf8ToGbk("包河区"), Utf8ToGbk("庐阳区"),
                               Utf8ToGbk("瑶海区"), Utf8ToGbk("肥西县")};
  const std::string shop = Utf8ToGbk("华润万家超市（");
  const std::string branch = Utf8ToGbk("店）");
  const std::string street = Utf8ToGbk("安徽省合肥市长江西路");
  const std::string number = Utf8ToGbk("号");
  const std::string comma = Utf8ToGbk("，");
  rows.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    std::string telephone = i % 4 == 0 ? "0551-6" + std::to_string(1000000 + i % 9000000)
                                       : std::to_string(13800000000ULL + i * 7);
    rows.push_back({n, shop + n + branch, telephone, street + std::to_string(i % 2000) + number,
                    areas[i % 5], "117." + std::to_string(i % 100000) + comma + "31." + n});
  }
  return rows;
}

// The same kind of rows as UTF-8, as the map exports read them, with Baidu
// Mercator coordinates spread over China (every 50th row has none).
const std::vector<ResultRow>& Utf8RowsOf(size_t count) {
  static std::map<size_t, std::vector<ResultRow>> cache;
  std::vector<ResultRow>& rows = cache[count];
  if (rows.size() == count) return rows;
  const std::string areas[] = {"蜀山区", "包河区", "庐阳区", "瑶海区", "肥西县"};
  rows.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    std::string telephone = i % 4 == 0 ? "0551-6" + std::to_string(1000000 + i % 9000000)
                                       : std::to_string(13800000000ULL + i * 7);
    std::string coordinates;
    if (i % 50 != 0) {
      const uint64_t x = 850000000 + (i * 7919) % 550000000;    // centimetres
      const uint64_t y = 200000000 + (i * 104729) % 490000000;  // centimetres
      coordinates = std::to_string(x / 100) + "." + std::to_string(100 + x % 100).substr(1) + "，" +
                    std::to_string(y / 100) + "." + std::to_string(100 + y % 100).substr(1);
    }
    rows.push_back({n, "华润万家超市（" + n + "店）", telephone,
                    "安徽省合肥市长江西路" + std::to_string(i % 2000) + "号", areas[i % 5],
                    coordinates});
  }
  return rows;
}

long ResidentKilobytes() {
  long pages_total = 0, pages_resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = -1;
  std::fclose(statm);
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double CpuSeconds(const rusage& usage) {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Measurement {
  int ok = 0;
  double seconds = 0;
  double cpu_seconds = 0;
  long start_kb = 0;
  long peak_kb = 0;
  long long file_bytes = 0;
};

enum Kind { kText, kTelephones, kContacts, kXls, kXlsx, kGeoJson, kKml };

ExportResult Run(Kind kind, const std::vector<ResultRow>& rows, const std::filesystem::path& path) {
  switch (kind) {
    case kText:
      return ExportText(rows, path);
    case kTelephones:
      return ExportTelephones(rows, path);
    case kContacts:
      return ExportContactCards(rows, path);
    case kXls:
      return ExportXls(rows, path);
    case kGeoJson:
      return ExportGeoJson(CellsOf(rows), MapPlatform::kBaidu, path);
    case kKml:
      return ExportKml(CellsOf(rows), MapPlatform::kBaidu, path);
    case kXlsx:
      break;
  }
  return ExportXlsx(rows, path);
}

Measurement MeasureInChild(Kind kind, const std::vector<ResultRow>& rows,
                           const std::filesystem::path& path) {
  Measurement result;
  int channel[2];
  if (pipe(channel) != 0) return result;
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Measurement m;
    m.start_kb = ResidentKilobytes();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto begin = std::chrono::steady_clock::now();
    ExportResult exported = Run(kind, rows, path);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    m.cpu_seconds = CpuSeconds(usage) - CpuSeconds(before);
    m.peak_kb = usage.ru_maxrss;
    m.ok = exported.ok() ? 1 : 0;
    if (!exported.ok()) std::fprintf(stderr, "export failed: %s\n", exported.reason.c_str());
    std::error_code ec;
    m.file_bytes = static_cast<long long>(std::filesystem::file_size(path, ec));
    if (write(channel[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(2);
    _exit(0);
  }
  close(channel[1]);
  if (child > 0) {
    if (read(channel[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
      result.ok = 0;
    int status = 0;
    waitpid(child, &status, 0);
  }
  close(channel[0]);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return result;
}

using RowList = const std::vector<ResultRow>& (*)(size_t count);

void BM_Export(benchmark::State& state, Kind kind, RowList rowsOf, const char* file_name) {
  const std::vector<ResultRow>& rows = rowsOf(static_cast<size_t>(state.range(0)));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + file_name);
  Measurement m;
  for (auto _ : state) {
    m = MeasureInChild(kind, rows, path);
    if (!m.ok) {
      state.SkipWithError("the export failed");
      break;
    }
    state.SetIterationTime(m.seconds);
  }
  state.counters["cpu_s"] = m.cpu_seconds;
  state.counters["start_MB"] = static_cast<double>(m.start_kb) / 1024;
  state.counters["peak_MB"] = static_cast<double>(m.peak_kb) / 1024;
  state.counters["extra_MB"] = static_cast<double>(m.peak_kb - m.start_kb) / 1024;
  state.counters["file_MB"] = static_cast<double>(m.file_bytes) / (1024 * 1024);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What the map exports spend on positions: every row's coordinates cell of
// the 1,000,000 UTF-8 rows read and taken from Baidu's Mercator metres to
// WGS-84, in this process (no file).
void BM_CoordinatesToWgs84(benchmark::State& state) {
  const std::vector<ResultRow>& rows = Utf8RowsOf(static_cast<size_t>(state.range(0)));
  size_t located = 0;
  for (auto _ : state) {
    located = 0;
    for (const ResultRow& row : rows) {
      const std::optional<LonLat> point =
          Wgs84PointOfCell(row[kColumnCoordinates], MapPlatform::kBaidu);
      benchmark::DoNotOptimize(point);
      located += point ? 1 : 0;
    }
  }
  state.counters["located"] = static_cast<double>(located);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Register() {
  const struct {
    const char* name;
    Kind kind;
    RowList rows;
    const char* file;
  } cases[] = {{"text", kText, RowsOf, "bench.txt"},
               {"telephones", kTelephones, RowsOf, "bench-phones.txt"},
               {"contacts", kContacts, RowsOf, "bench.vcf"},
               {"xls", kXls, RowsOf, "bench.xls"},
               {"xlsx", kXlsx, RowsOf, "bench.xlsx"},
               {"text_utf8", kText, Utf8RowsOf, "bench-utf8.txt"},
               {"geojson", kGeoJson, Utf8RowsOf, "bench.geojson"},
               {"kml", kKml, Utf8RowsOf, "bench.kml"}};
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark(("BM_Export/" + std::string(c.name)).c_str(), BM_Export, c.kind,
                                 c.rows, c.file)
        ->Arg(100000)
        ->Arg(1000000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_CoordinatesToWgs84", BM_CoordinatesToWgs84)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace varnelo

int main(int argc, char** argv) {
  varnelo::Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
