// One collection shared by several workers on PostgreSQL, with a server that
// commits durably (fsync, synchronous commit and full page writes on; a
// throwaway cluster this program starts on loopback and removes at the end).
//
//   SharedStoreKeep/K   K threads, each a worker of its own (its own store,
//                       connection and heartbeat), claim jobs and keep pages
//                       of 20 rows as fast as the server takes them: what the
//                       database allows a team, and the time to keep a page
//                       (median and 99th percentile).
//   SharedWorkers/K     K varnelo-collect processes (one lane each) against
//                       the fake platform answering every page at once: the
//                       team's pages per second, and whether each worker's
//                       output is byte for byte that of one run.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/cli/bench_runs.h"
#include "store/postgres/shared_collection_store.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/test_certificate.h"

namespace varnelo {
namespace {

using Clock = std::chrono::steady_clock;
using test::FakeMapPlatform;

// Measures how fast several workers can share one collection in PostgreSQL, in two ways.
// SharedStoreKeep runs K threads in this process, each opening its own store on one collection and
// claiming jobs until all have ended, timing every page it keeps. SharedWorkers launches K
// varnelo-collect processes whose --store and --collection name one collection, then compares each
// output file with a reference run made without a store. Both take the server address from
// DurableCluster, and each round uses a fresh collection name built from the process id, the
// worker count and a round number, so no round joins an earlier round's jobs.
constexpr int kPagesPerKeyword = 10;
// Each kept page carries this many rows; Page builds exactly this many and sets records to match.
constexpr int kPlacesPerPage = 20;
constexpr int kKeywordsPerWorker = 4;
// A run that takes longer than this is taken to hang, and killed.
constexpr std::chrono::seconds kRunDeadline{600};
const std::string kCityCode = "440100";

// The durable cluster, started on first use and removed when the program ends.
class DurableCluster {
 public:
  // A function-local static, so only the first caller starts the cluster, and its destructor stops
  // it when statics are destroyed at program exit; if the constructor throws, the next call tries
  // again.
  static const DurableCluster& Get() {
    static const DurableCluster cluster;
    return cluster;
  }
  const std::string& uri() const { return uri_; }

  DurableCluster(const DurableCluster&) = delete;
  DurableCluster& operator=(const DurableCluster&) = delete;

 private:
  DurableCluster() {
    // The start script writes the connection URI into a file named uri in dir_, which is read
    // below; dir_ is already set by its member initializer when this body runs.
    const std::string command =
        "VARNELO_PG_DURABLE=1 bash " + Script() + " start " + dir_.string() + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
      throw std::runtime_error("cannot start PostgreSQL: " + command);
    }
    // Trailing newlines from the file are stripped so the URI can be passed on unchanged, both to
    // the store and as a command-line argument.
    uri_ = test::ReadFile(dir_ / "uri");
    while (!uri_.empty() && uri_.back() == '\n') uri_.pop_back();
  }
  ~DurableCluster() {
    const std::string command = "bash " + Script() + " stop " + dir_.string() + " >/dev/null";
    // The stop command's status is discarded, so the destructor never throws.
    static_cast<void>(std::system(command.c_str()));
  }
  static std::string Script() { return VARNELO_POSTGRES_CLUSTER_SCRIPT; }

  // Includes the process id, so two benchmark programs running at once use different cluster
  // folders.
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("varnelo-shared-bench-" + std::to_string(getpid()));
  std::string uri_;
};

// Cells differ by keyword, page and item: n = (keywordIndex * 100 + page) * 100 + i, so keyword 3,
// page 7, item 5 gives n = 30705 and the telephone 13910030705. The numbers stay distinct while
// page and i are below 100.
PageRecord Page(const ClaimedJob& job, int page) {
  PageRecord record{.keyword = job.key, .page = page, .records = kPlacesPerPage};
  for (int i = 0; i < kPlacesPerPage; ++i) {
    const int n = (static_cast<int>(job.key.keywordIndex) * 100 + page) * 100 + i;
    ResultRow cells;
    cells[kColumnName] = "老城火锅" + std::to_string(n) + "号店";
    cells[kColumnTelephone] = "139" + std::to_string(10000000 + n);
    cells[kColumnAddress] = "越秀区中山五路" + std::to_string(n) + "号";
    cells[kColumnArea] = "广州市";
    cells[kColumnCoordinates] = "113.26，23.12";
    record.rows.push_back(StoredRow{.item = i, .cells = cells});
  }
  return record;
}

// One worker of SharedStoreKeep: claims until no job is open, keeping every
// page of each job; the time of each keep is added to keeps.
void KeepAsAWorker(const SharedCollectionAddress& address, const CollectionSetup& setup,
                   std::vector<double>& keeps, std::string& error) {
  StoreOpening opening = CreateOrJoinSharedCollection(address, setup, {});
  if (!opening.store) {
    error = opening.status.message();
    return;
  }
  JobBoard& board = *opening.store->Jobs();
  // Loops until the board reports every job ended; a failed claim, keep or end stops the worker
  // with its message in error.
  for (;;) {
    StoreResult<JobClaim> claim = board.ClaimNext();
    if (!claim.ok()) {
      error = claim.status().message();
      return;
    }
    if (claim.value().state == JobClaim::State::kAllEnded) return;
    if (claim.value().state == JobClaim::State::kNoneFree) {
      // The board has no free job but not all jobs have ended, so the worker waits retryIn and
      // claims again.
      std::this_thread::sleep_for(claim.value().retryIn);
      continue;
    }
    const ClaimedJob& job = claim.value().job;
    // Starts at the job's nextPage and goes up to kPagesPerKeyword inclusive; each keep is timed
    // in milliseconds, and the time is recorded even when the keep fails.
    for (int page = job.nextPage; page <= kPagesPerKeyword; ++page) {
      const auto start = Clock::now();
      const StoreStatus kept = opening.store->RecordPage(Page(job, page));
      keeps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!kept.ok()) {
        error = kept.message();
        return;
      }
    }
    // The job is ended only after every one of its pages was kept.
    if (const StoreStatus ended = board.EndJob(job.key, true); !ended.ok()) {
      error = ended.message();
      return;
    }
  }
}

// Takes the values by copy so it can sort without touching the caller's list. The index is share *
// (count - 1), truncated, so 1,280 times at 0.99 give index 1266 (from 1266.21); an empty list
// gives 0.
double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
  return values[at];
}

void SharedStoreKeep(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  const int keywords = 32 * kKeywordsPerWorker;
  CollectionSetup setup{.platform = "amap", .cityLines = {"广州|" + kCityCode}};
  for (int k = 0; k < keywords; ++k) setup.keywords.push_back(bench::HotpotKeyword(k));
  std::vector<double> keeps;
  double seconds = 0;
  int round = 0;
  for (auto _ : state) {
    const SharedCollectionAddress address{.conninfo = DurableCluster::Get().uri(),
                                          .collection = "keep_" + std::to_string(getpid()) + "_" +
                                                        std::to_string(workers) + "_" +
                                                        std::to_string(round++)};
    std::vector<std::vector<double>> perWorker(static_cast<size_t>(workers));
    std::vector<std::string> errors(static_cast<size_t>(workers));
    // Made once before the clock starts, so the workers only join it.
    if (!CreateOrJoinSharedCollection(address, setup, {}).store) {
      state.SkipWithError("cannot create the collection");
      return;
    }
    const auto start = Clock::now();
    {
      // The jthreads join when this block closes, so the clock below stops only after every worker
      // has returned.
      std::vector<std::jthread> threads;
      for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
          // Each worker writes only its own slot of perWorker and errors, so no two threads touch
          // the same element.
          KeepAsAWorker(address, setup, perWorker[static_cast<size_t>(w)],
                        errors[static_cast<size_t>(w)]);
        });
      }
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const std::string& error : errors) {
      // Any worker's error skips the benchmark, but the counters below are still set from whatever
      // times were kept.
      if (!error.empty()) state.SkipWithError(error.c_str());
    }
    keeps.clear();
    for (const std::vector<double>& times : perWorker) {
      keeps.insert(keeps.end(), times.begin(), times.end());
    }
  }
  state.counters["workers"] = workers;
  // Pages are counted from the recorded keep times, one per RecordPage call, failed ones included.
  state.counters["pages"] = static_cast<double>(keeps.size());
  state.counters["pages_per_s"] = static_cast<double>(keeps.size()) / seconds;
  state.counters["keep_median_ms"] = Percentile(keeps, 0.5);
  state.counters["keep_p99_ms"] = Percentile(keeps, 0.99);
}

std::vector<std::string> Args(const FakeMapPlatform& platform, int keywords,
                              const std::filesystem::path& output) {
  // --dedupe is passed to every run, the reference included, so each worker's output can be
  // compared with it byte for byte.
  std::vector<std::string> args = {"-p",          "amap",
                                   "--amap-host", platform.host(),
                                   "-c",          "广州|" + kCityCode,
                                   "--cacert",    test::TestCaFile().string(),
                                   "--dedupe",    "-q",
                                   "-o",          output.string()};
  for (int k = 0; k < keywords; ++k) args.insert(args.end(), {"-k", bench::HotpotKeyword(k)});
  return args;
}

void SharedWorkers(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  const int keywords = kKeywordsPerWorker * 32;
  const auto folder = std::filesystem::temp_directory_path() /
                      ("varnelo-shared-bench-out-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  FakeMapPlatform platform;
  bench::AnswerHotpotPages(platform, kCityCode, keywords, kPagesPerKeyword);
  {
    // The reference run goes straight to the platform with no store and gives the output that
    // every worker's file must match.
    const bench::RunResult run = bench::RunToEnd(
        VARNELO_COLLECT_BINARY, Args(platform, keywords, folder / "ref.csv"), kRunDeadline);
    if (run.status != 0) state.SkipWithError(("reference run failed: " + run.err).c_str());
  }
  const std::string reference = test::ReadFile(folder / "ref.csv");
  double seconds = 0;
  bool identical = true;
  int round = 0;
  for (auto _ : state) {
    const std::string collection = "workers_" + std::to_string(getpid()) + "_" +
                                   std::to_string(workers) + "_" + std::to_string(round++);
    std::vector<std::vector<std::string>> runs;
    for (int w = 0; w < workers; ++w) {
      runs.push_back(Args(platform, keywords, folder / ("w" + std::to_string(w) + ".csv")));
      // Every worker gets the same keywords, its own output file and the same collection name, so
      // all of them join one collection in the store.
      runs.back().insert(runs.back().end(),
                         {"--store", DurableCluster::Get().uri(), "--collection", collection});
    }
    const auto start = Clock::now();
    // The cluster was already started while building the arguments above, so only the runs
    // themselves fall between start and the clock reading below.
    const std::vector<bench::RunResult> ended =
        bench::RunAllToEnd(VARNELO_COLLECT_BINARY, runs, kRunDeadline);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const bench::RunResult& run : ended) {
      if (run.status != 0) state.SkipWithError(("worker failed: " + run.err).c_str());
    }
    for (int w = 0; w < workers; ++w) {
      // Once any worker's file differs from the reference, in any round, identical stays false.
      identical =
          identical && test::ReadFile(folder / ("w" + std::to_string(w) + ".csv")) == reference;
    }
  }
  // 128 keywords times 11 gives 1,408 pages, the figure pages_per_s is divided from; it does not
  // depend on the worker count.
  const double pages = static_cast<double>(keywords) * (kPagesPerKeyword + 1);
  state.counters["workers"] = workers;
  state.counters["pages"] = pages;
  state.counters["pages_per_s"] = pages / seconds;
  state.counters["identical"] = identical ? 1 : 0;
  std::filesystem::remove_all(folder);
}

// Real time is reported because the work happens in other threads and child processes, which the
// main thread's CPU time would not show.
BENCHMARK(SharedStoreKeep)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(SharedWorkers)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace varnelo

BENCHMARK_MAIN();
