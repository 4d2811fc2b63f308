// The collection store's own cost per page: RecordPage of a page of 20 rows
// (one transaction, as the run commits it before its next request), and
// reading every row back as a restore does.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/collection_store.h"
#include "text/code_page.h"

namespace varnelo {
namespace {

// Twenty rows per page, matching the records field MakePage sets. ReadAllRows and OpenChecked
// divide their row argument by it, so 100'000 rows give 5000 pages.
constexpr int kRowsPerPage = 20;

// The name combines the process id with a per-process counter, so the second call in process 4242
// gives varnelo-store-bench-4242-1.sqlite. Any leftover file and its -wal and -shm companions are
// removed first, so the store is always created fresh.
std::filesystem::path FreshPath() {
  static int made = 0;
  auto path =
      std::filesystem::temp_directory_path() / ("varnelo-store-bench-" + std::to_string(getpid()) +
                                                "-" + std::to_string(made++) + ".sqlite");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(path.string() + suffix);
  }
  return path;
}

void RemoveStore(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(path.string() + suffix);
  }
}

// Builds a page of twenty rows whose texts are converted to code page 936, with numbers derived
// from page and row. For page 3 and row 5, n is "305", the first cell is 3*20+5+1 = 66, and the
// phone is "13910000005".
PageRecord MakePage(int page) {
  PageRecord record;
  record.keyword = {.cityIndex = 0,
                    .cityLine = Utf8ToGbk("广州|440100"),
                    .keyword = Utf8ToGbk("火锅"),
                    .occurrence = 0};
  record.page = page;
  record.records = kRowsPerPage;
  for (int i = 0; i < kRowsPerPage; ++i) {
    const std::string n = std::to_string(page * 100 + i);
    record.rows.push_back(
        {.item = i,
         .cells = {std::to_string(page * kRowsPerPage + i + 1), Utf8ToGbk("老城火锅" + n + "号店"),
                   "139" + std::to_string(10000000 + i), Utf8ToGbk("越秀区中山五路" + n + "号"),
                   Utf8ToGbk("广州市"), "113.2644" + n + "\xA3\xAC" + "23.1291" + n}});
  }
  return record;
}

// The 100 pages are built before timing, so only RecordPage is measured.
void RecordPages(benchmark::State& state) {
  const auto path = FreshPath();
  StoreOpening opening = CreateCollectionStore(path, CollectionSetup{.platform = "amap"});
  if (!opening.store) {
    state.SkipWithError(opening.status.message().c_str());
    return;
  }
  int page = 1;
  std::vector<PageRecord> pages;
  for (int i = 1; i <= 100; ++i) pages.push_back(MakePage(i));
  for (auto _ : state) {
    // Pages are reused in turn, each given a new page number: iteration 101 records pages[1] as
    // page 101.
    PageRecord& record = pages[static_cast<size_t>(page % 100)];
    record.page = page++;
    if (!opening.store->RecordPage(record).ok()) state.SkipWithError("RecordPage failed");
  }
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The store is destroyed before its files are removed.
  opening.store.reset();
  RemoveStore(path);
}
BENCHMARK(RecordPages)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// The data is written in an inner block, so that store is gone before timing starts. Each timed
// iteration opens the file again, counts rows through the callback and reports an error when the
// count differs from pages times 20.
void ReadAllRows(benchmark::State& state) {
  const auto path = FreshPath();
  const int pages = static_cast<int>(state.range(0)) / kRowsPerPage;
  {
    StoreOpening opening = CreateCollectionStore(path, CollectionSetup{.platform = "amap"});
    PageRecord record = MakePage(1);
    for (int page = 1; page <= pages; ++page) {
      record.page = page;
      if (!opening.store->RecordPage(record).ok()) state.SkipWithError("RecordPage failed");
    }
  }
  for (auto _ : state) {
    StoreOpening opening = OpenCollectionStore(path);
    size_t rows = 0;
    const StoreStatus read = opening.store->ReadRows([&](ResultRow&& row) {
      benchmark::DoNotOptimize(row);
      ++rows;
    });
    if (!read.ok()) state.SkipWithError(read.message().c_str());
    if (rows != static_cast<size_t>(pages) * kRowsPerPage) state.SkipWithError("rows missing");
  }
  // Rows read per second, counting pages*20 rows for each open-and-read iteration.
  state.counters["rows_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * pages * kRowsPerPage), benchmark::Counter::kIsRate);
  RemoveStore(path);
}
BENCHMARK(ReadAllRows)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a kept collection as --resume and a restore do: the hold, the
// damage check (quick_check reads every page) and the setup.
void OpenChecked(benchmark::State& state) {
  const auto path = FreshPath();
  const int pages = static_cast<int>(state.range(0)) / kRowsPerPage;
  {
    StoreOpening opening = CreateCollectionStore(path, CollectionSetup{.platform = "amap"});
    PageRecord record = MakePage(1);
    for (int page = 1; page <= pages; ++page) {
      record.page = page;
      if (!opening.store->RecordPage(record).ok()) state.SkipWithError("RecordPage failed");
    }
  }
  for (auto _ : state) {
    StoreOpening opening = OpenCollectionStore(path);
    if (!opening.store) state.SkipWithError(opening.status.message().c_str());
    // The row count is read so the open cannot be optimised away. Each iteration's store is
    // destroyed before the next one opens the file.
    benchmark::DoNotOptimize(opening.store->RowCount());
  }
  // The file size, taken after the loop, reports how large the collection of pages*20 rows is on
  // disk.
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  RemoveStore(path);
}
BENCHMARK(OpenChecked)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace varnelo

BENCHMARK_MAIN();
