// Rows a run appends per second through the bridge into the results list of a
// shown main window, while the window thread keeps serving its events, and the
// longest the window thread went without serving them.
//
// A stand-in run does per record what the collection run does to its window
// ("as the run"): read the landline and duplicate check boxes, append the row,
// write the count text; or only appends rows ("rows only"), the bridge's
// ceiling. A 1 ms heartbeat timer on the window thread measures the stall: the
// longest gap between two of its ticks while the run goes.
//
// The same heartbeat measures what the window does at once to a list of
// 1,000,000 rows: an export starting (and running), the duplicate filter's
// first question, 清空数据, a journal of that many rows restored, and a search
// or a sort of the list until it shows its answer.
//
//   app_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window/export_buttons.h"
#include "app/main_window/main_window.h"
#include "app/results/result_model.h"
#include "app/results/result_store.h"
#include "app/results/result_view.h"
#include "app/results/row_order.h"
#include "collect/run_window.h"
#include "store/collection_store.h"

namespace {

using varnelo::ResultRow;
using varnelo::RunEnd;
using varnelo::RunWindow;

class NoDialogs final : public varnelo::Dialogs {
 public:
  varnelo::DialogCloser Inform(const QString&, const QString&, varnelo::BoxIcon,
                               std::function<void()> done) override {
    if (done) done();
    return {};
  }
  varnelo::DialogCloser AskYesNo(const QString&, const QString&,
                                 std::function<void(bool)> answered) override {
    if (holdAnswer) {
      held = std::move(answered);
    } else if (answered) {
      answered(answerYes);
    }
    return {};
  }
  varnelo::DialogCloser Ask(const varnelo::Question&,
                            std::function<void(varnelo::Answer)> answered) override {
    return AskYesNo({}, {}, [answered = std::move(answered)](bool yes) {
      if (answered) answered(yes ? varnelo::Answer::kYes : varnelo::Answer::kNo);
    });
  }
  bool answerYes = false;
  // Keeps the question's answer in held, for the caller to give later.
  bool holdAnswer = false;
  std::function<void(bool)> held;
  void OpenUrl(const QUrl&) override {}
  std::optional<QString> AskSavePath(const varnelo::SaveDialogOptions&) override {
    return savePath;
  }
  std::optional<QString> AskText(const varnelo::TextRequest&) override { return std::nullopt; }
  std::optional<QString> AskChoice(const varnelo::ChoiceRequest&) override { return std::nullopt; }
  std::optional<QString> savePath;
};

// A row the size of a real one: a GBK shop name, address and area.
ResultRow MakeRow(int number) {
  const std::string name =
      "\xBA\xC3\xD3\xD6\xB6\xE0\xB3\xAC\xCA\xD0(" + std::to_string(number) + ")";
  return {std::to_string(number),
          name,
          std::to_string(13800000000LL + number),
          "\xB9\xE3\xD6\xDD\xCA\xD0\xCC\xEC\xBA\xD3\xC7\xF8\xCC\xEC\xBA\xD3\xC2\xB7"
          "208\xBA\xC5",
          "\xB9\xE3\xD6\xDD\xCA\xD0\xCC\xEC\xBA\xD3\xC7\xF8",
          "12613745.21\xA3\xAC"
          "2631120.47"};
}

void RowsThroughBridge(benchmark::State& state, bool asTheRun) {
  const int rows = static_cast<int>(state.range(0));
  NoDialogs dialogs;
  double worstStallMs = 0;
  double seconds = 0;

  for (auto _ : state) {
    const varnelo::ObservedRunFunction run =
        [rows, asTheRun](RunWindow& window, varnelo::RunObserver&, const std::stop_token& stop) {
          for (int number = 1; number <= rows && !stop.stop_requested(); ++number) {
            if (asTheRun) {
              window.LandlineFilter();
              window.DuplicateFilter();
            }
            window.AppendRow(MakeRow(number));
            if (asTheRun) window.ShowCount(std::to_string(number + 1) + "\xCC\xF5\xD0\xC5\xCF\xA2");
          }
          return varnelo::RunSummary{};
        };
    auto* window = new varnelo::MainWindow({}, dialogs);
    window->show();
    QApplication::processEvents();

    QEventLoop loop;
    QObject::connect(&window->runs(), &varnelo::RunController::RunEnded, &loop, &QEventLoop::quit);
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
      longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
      sinceTick.restart();
    });

    const auto begin = std::chrono::steady_clock::now();
    heartbeat.start();
    sinceTick.start();
    window->runs().Start(run);
    loop.exec();
    longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
    const auto end = std::chrono::steady_clock::now();
    heartbeat.stop();

    if (window->results().rowCount() != rows) state.SkipWithError("rows were lost");
    const double iterationSeconds = std::chrono::duration<double>(end - begin).count();
    state.SetIterationTime(iterationSeconds);
    seconds += iterationSeconds;
    worstStallMs = std::max(worstStallMs, static_cast<double>(longestGapNs) / 1e6);
    delete window;
  }
  state.counters["rows_per_s"] =
      static_cast<double>(rows) * static_cast<double>(state.iterations()) / seconds;
  state.counters["max_stall_ms"] = worstStallMs;
}

// Resident memory of the process now and at its peak since the last reset, in MB.
double StatusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
  }
  return 0;
}

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The longest the window thread went without serving its events, in ms, from
// act (run from the event loop) until done() holds.
double LongestStallMs(const std::function<void()>& act, const std::function<bool()>& done) {
  QEventLoop loop;
  QElapsedTimer sinceTick;
  qint64 longestGapNs = 0;
  bool acted = false;
  QTimer heartbeat;
  heartbeat.setInterval(1);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
    sinceTick.restart();
    if (acted && done()) loop.quit();
  });
  QTimer::singleShot(5, [&] {
    act();
    acted = true;
  });
  heartbeat.start();
  sinceTick.start();
  loop.exec();
  heartbeat.stop();
  return static_cast<double>(longestGapNs) / 1e6;
}

// A shown window whose list holds rows rows made by make, all announced to
// the view.
varnelo::MainWindow* FilledWindow(NoDialogs& dialogs, int rows, ResultRow (*make)(int) = MakeRow) {
  auto* window = new varnelo::MainWindow({}, dialogs);
  window->show();
  std::vector<ResultRow> batch;
  for (int number = 1; number <= rows; ++number) {
    batch.push_back(make(number));
    if (batch.size() == 8192) window->results().AppendRows(std::exchange(batch, {}));
  }
  window->results().AppendRows(std::move(batch));
  window->results().ShowAppendedRows();
  QApplication::processEvents();
  return window;
}

enum class WindowAct { kExport, kXlsxExport, kXlsExport, kDuplicateFilter, kClear };

// One thing the window does to a full list, with the longest stall it caused;
// for the export also the memory it took on top of the list, for 清空数据 (with
// the duplicate filter used before) the memory the list itself took, from the
// first round: run it alone (--benchmark_filter=ClearList) for a true figure.
void ActOnFullList(benchmark::State& state, WindowAct act) {
  const int rows = static_cast<int>(state.range(0));
  const auto work = std::filesystem::temp_directory_path() /
                    ("varnelo-window-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work);
  NoDialogs dialogs;
  const bool workbook = act == WindowAct::kXlsxExport || act == WindowAct::kXlsExport;
  const auto target = work / (act == WindowAct::kXlsxExport  ? "rows.xlsx"
                              : act == WindowAct::kXlsExport ? "rows.xls"
                                                             : "rows.txt");
  dialogs.savePath = QString::fromStdString(target.string());
  double worstStallMs = 0;
  double extraMb = 0;
  double listMb = 0;
  const char* error = nullptr;  // reported after the loop, where timing may stop
  for (auto _ : state) {
    state.PauseTiming();
    const double empty = StatusMegabytes("VmRSS:");
    varnelo::MainWindow* window = FilledWindow(dialogs, rows);
    const double full = StatusMegabytes("VmRSS:");
    if (listMb == 0) listMb = full - empty;
    ResetPeakMemory();
    state.ResumeTiming();
    double stall = 0;
    switch (act) {
      case WindowAct::kExport:
      case WindowAct::kXlsxExport:
      case WindowAct::kXlsExport:
        stall = LongestStallMs(
            [&] {
              window->exports().Run(workbook ? varnelo::ExportKind::kSpreadsheet
                                             : varnelo::ExportKind::kText);
            },
            [&] { return !window->exports().running(); });
        extraMb = std::max(extraMb, StatusMegabytes("VmHWM:") - full);
        if (!std::filesystem::exists(target) || std::filesystem::file_size(target) == 0) {
          error = "no export";
        }
        break;
      case WindowAct::kDuplicateFilter:
        stall = LongestStallMs(
            [&] {
              if (window->results().HasTelephone("0")) error = "wrong answer";
            },
            [] { return true; });
        break;
      case WindowAct::kClear:
        // As with 过滤重复数据 checked: the duplicate filter has been asked.
        // The question about the unexported rows is answered Yes.
        state.PauseTiming();
        window->results().HasTelephone("0");
        dialogs.answerYes = true;
        state.ResumeTiming();
        stall = LongestStallMs(
            [&] { window->findChild<QAbstractButton*>(QStringLiteral("按钮_清空"))->click(); },
            [] { return true; });
        if (window->results().rowCount() != 0) error = "not cleared";
        break;
    }
    worstStallMs = std::max(worstStallMs, stall);
    state.PauseTiming();
    delete window;
    state.ResumeTiming();
  }
  std::filesystem::remove_all(work);
  if (error != nullptr) state.SkipWithError(error);
  state.counters["max_stall_ms"] = worstStallMs;
  if (act == WindowAct::kExport || workbook) state.counters["export_extra_mb"] = extraMb;
  if (act == WindowAct::kClear) state.counters["list_mb"] = listMb;
}

void ExportStart(benchmark::State& state) { ActOnFullList(state, WindowAct::kExport); }
// The workbooks: .xlsx (0) or .xls (1), whose shared strings it must hold.
void WorkbookExport(benchmark::State& state) {
  ActOnFullList(state, state.range(1) == 0 ? WindowAct::kXlsxExport : WindowAct::kXlsExport);
}
void DuplicateFilterFirstUse(benchmark::State& state) {
  ActOnFullList(state, WindowAct::kDuplicateFilter);
}
void ClearList(benchmark::State& state) { ActOnFullList(state, WindowAct::kClear); }
BENCHMARK(ExportStart)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(WorkbookExport)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(DuplicateFilterFirstUse)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ClearList)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A row as a real collection's look: UTF-8, shop names from a few words and a
// number, addresses that share their city and district and differ further on.
ResultRow MakeVariedRow(int number) {
  static const char* const kWords[] = {"好又多", "便民", "华润万家", "美宜佳", "天天", "永辉"};
  static const char* const kKinds[] = {"超市", "便利店", "生鲜", "酒店", "奶茶"};
  static const char* const kRoads[] = {"天河路", "体育西路", "黄埔大道", "中山大道", "珠江新城"};
  const unsigned mixed = static_cast<unsigned>(number) * 2654435761u;
  return {std::to_string(number),
          std::string(kWords[mixed % 6]) + kKinds[(mixed >> 8) % 5] + "(" +
              std::to_string(mixed % 10007) + "店)",
          std::to_string(13800000000LL + (mixed % 100000000)),
          std::string("广东省广州市天河区") + kRoads[(mixed >> 16) % 5] +
              std::to_string(mixed % 997) + "号",
          "天河区",
          "12613745.21，2631120.47"};
}

enum class ListAct { kSearch, kSortName, kSortAddress, kSortNumber };

// A search or a sort of a shown list of rows rows (UTF-8, varied): the time
// from the act to the list showing its answer, and the longest the window
// thread stalled meanwhile (the same 1 ms heartbeat).
void SearchOrSortList(benchmark::State& state, ListAct act) {
  const int rows = static_cast<int>(state.range(0));
  NoDialogs dialogs;
  double worstStallMs = 0;
  double worstAnswerMs = 0;
  double worstApplyMs = 0;
  int shown = -1;
  for (auto _ : state) {
    state.PauseTiming();
    auto* window = FilledWindow(dialogs, rows, MakeVariedRow);
    varnelo::ResultView& view = window->shown();
    // The window thread's own share of the answer: taking the new order,
    // from the view's notice before it to the one after.
    std::chrono::steady_clock::time_point applyBegin;
    QObject::connect(&view, &varnelo::ResultView::orderAboutToChange,
                     [&] { applyBegin = std::chrono::steady_clock::now(); });
    QObject::connect(&view, &varnelo::ResultView::orderChanged, [&] {
      worstApplyMs = std::max(worstApplyMs, std::chrono::duration<double, std::milli>(
                                                std::chrono::steady_clock::now() - applyBegin)
                                                .count());
    });
    state.ResumeTiming();
    std::chrono::steady_clock::time_point begin;
    const double stall = LongestStallMs(
        [&] {
          begin = std::chrono::steady_clock::now();
          switch (act) {
            case ListAct::kSearch:
              view.SetSearch(QStringLiteral("美宜佳生鲜"));
              view.SearchNow();
              break;
            case ListAct::kSortName:
              view.sort(varnelo::kColumnName, Qt::AscendingOrder);
              break;
            case ListAct::kSortAddress:
              view.sort(varnelo::kColumnAddress, Qt::DescendingOrder);
              break;
            case ListAct::kSortNumber:
              view.sort(varnelo::kColumnNumber, Qt::DescendingOrder);
              break;
          }
        },
        [&] { return !view.working(); });
    const double answerMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    worstStallMs = std::max(worstStallMs, stall);
    worstAnswerMs = std::max(worstAnswerMs, answerMs);
    shown = view.rowCount();
    state.PauseTiming();
    delete window;
    state.ResumeTiming();
  }
  if (act != ListAct::kSearch && shown != rows) state.SkipWithError("rows were lost");
  state.counters["answer_ms"] = worstAnswerMs;
  state.counters["apply_ms"] = worstApplyMs;
  state.counters["max_stall_ms"] = worstStallMs;
  state.counters["shown"] = shown;
}
// The worker's share alone: OrderRows over a snapshot of rows rows, CPU time.
void OrderRowsAlone(benchmark::State& state) {
  varnelo::ResultStore store;
  for (int number = 1; number <= static_cast<int>(state.range(0)); ++number) {
    store.Append(MakeVariedRow(number));
  }
  const varnelo::RowQuery queries[] = {{.text = "美宜佳生鲜"},
                                       {.sortColumn = varnelo::kColumnName},
                                       {.sortColumn = varnelo::kColumnAddress, .descending = true},
                                       {.sortColumn = varnelo::kColumnNumber, .descending = true}};
  const varnelo::RowQuery& query = queries[state.range(1)];
  const std::atomic<bool> stop{false};
  const varnelo::ResultSnapshot snapshot = store.Snapshot();
  for (auto _ : state) {
    auto order = varnelo::OrderRows(snapshot, query, stop);
    benchmark::DoNotOptimize(order);
  }
}
BENCHMARK(OrderRowsAlone)
    ->ArgNames({"rows", "query"})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 2})
    ->Args({1'000'000, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void ListSearch(benchmark::State& state) { SearchOrSortList(state, ListAct::kSearch); }
void ListSortName(benchmark::State& state) { SearchOrSortList(state, ListAct::kSortName); }
void ListSortAddress(benchmark::State& state) { SearchOrSortList(state, ListAct::kSortAddress); }
void ListSortNumber(benchmark::State& state) { SearchOrSortList(state, ListAct::kSortNumber); }
// Deleting rows from a shown list of 1,000,000: one row, or 10,000 spread
// over it (every 100th), the longest stall of the window thread from the
// deletion to the list showing it.
void ListDelete(benchmark::State& state) {
  const int rows = 1'000'000;
  const int deleted = static_cast<int>(state.range(0));
  NoDialogs dialogs;
  double worstStallMs = 0;
  int shown = -1;
  for (auto _ : state) {
    state.PauseTiming();
    auto* window = FilledWindow(dialogs, rows, MakeVariedRow);
    varnelo::StoredRows gone;
    for (int i = 0; i < deleted; ++i) gone.push_back(static_cast<uint32_t>(i * (rows / deleted)));
    state.ResumeTiming();
    worstStallMs = std::max(
        worstStallMs, LongestStallMs([&] { window->results().Delete(gone); }, [] { return true; }));
    shown = window->shown().rowCount();
    state.PauseTiming();
    delete window;
    state.ResumeTiming();
  }
  if (shown != rows - deleted) state.SkipWithError("wrong rows shown");
  state.counters["max_stall_ms"] = worstStallMs;
}
BENCHMARK(ListDelete)->Arg(1)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(ListSearch)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ListSortName)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ListSortAddress)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ListSortNumber)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A journal of rows rows left by a session that did not end normally, put back
// into a new window: time from the restore question answered Yes to the rows
// in the list, the memory it took and the longest the window thread stalled
// meanwhile.
void RestoreJournal(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto work = std::filesystem::temp_directory_path() /
                    ("varnelo-restore-bench-" + std::to_string(::getpid()));
  const auto made = work / "made.sqlite";
  {
    std::filesystem::create_directories(work);
    varnelo::StoreOpening opening =
        varnelo::CreateCollectionStore(made, varnelo::CollectionSetup{.platform = "baidu"});
    varnelo::PageRecord page;
    page.keyword.keyword = "k";
    for (int number = 1; number <= rows;) {
      page.page = (number - 1) / 20 + 1;
      page.rows.clear();
      for (int i = 0; i < 20 && number <= rows; ++i) {
        page.rows.push_back({.item = i, .cells = MakeRow(number++)});
      }
      if (!opening.store->RecordPage(page).ok()) {
        state.SkipWithError("cannot make the journal");
        return;
      }
    }
  }
  NoDialogs dialogs;
  dialogs.holdAnswer = true;
  double seconds = 0;
  double peakAbove = 0;
  double worstStallMs = 0;
  int round = 0;
  for (auto _ : state) {
    const auto root = work / ("journal-" + std::to_string(round++));
    const auto session = root / "session-20260101-000000-000-1";
    std::filesystem::create_directories(session);
    std::filesystem::copy_file(made, session / "collection-0001.sqlite");
    const double before = StatusMegabytes("VmRSS:");
    ResetPeakMemory();
    auto* window = new varnelo::MainWindow(
        {}, dialogs,
        varnelo::WindowSettings{.journalFolder = QString::fromStdString(root.string())});
    window->show();
    QApplication::processEvents();
    if (!dialogs.held) state.SkipWithError("no restore question");
    std::chrono::steady_clock::time_point begin;
    const double stall = LongestStallMs(
        [&] {
          begin = std::chrono::steady_clock::now();
          std::exchange(dialogs.held, {})(true);
        },
        [&] { return window->results().rowCount() == rows; });
    const auto end = std::chrono::steady_clock::now();
    worstStallMs = std::max(worstStallMs, stall);
    peakAbove = std::max(peakAbove, StatusMegabytes("VmHWM:") - before);
    if (window->results().rowCount() != rows) state.SkipWithError("rows were lost");
    const double iterationSeconds = std::chrono::duration<double>(end - begin).count();
    state.SetIterationTime(iterationSeconds);
    seconds += iterationSeconds;
    delete window;
    std::filesystem::remove_all(root);
  }
  std::filesystem::remove_all(work);
  state.counters["rows_per_s"] =
      static_cast<double>(rows) * static_cast<double>(state.iterations()) / seconds;
  state.counters["peak_mb_above_start"] = peakAbove;
  state.counters["max_stall_ms"] = worstStallMs;
}
BENCHMARK(RestoreJournal)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The window thread's own share of one event-loop turn while rows stream in,
// measured apart from the event loop: appending a batch of 2,048 rows to the
// list's storage (what a journal restore hands over at a time) up to
// 1,000,000 rows, and repainting the shown list of a full window. Median and
// longest of each: on a shared machine the longest also holds whatever the
// machine took from the thread meanwhile, as a plain loop shows.
void WindowTurnParts(benchmark::State& state) {
  constexpr size_t kBatch = 2048;
  const size_t rows = static_cast<size_t>(state.range(0));
  auto medianAndMax = [](std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return std::pair{ms[ms.size() / 2], ms.back()};
  };
  std::vector<double> batchMs;
  std::vector<double> paintMs;
  for (auto _ : state) {
    varnelo::ResultStore store;
    std::vector<ResultRow> batch;
    for (size_t first = 0; first < rows; first += kBatch) {
      batch.clear();
      for (size_t row = first; row < std::min(rows, first + kBatch); ++row) {
        batch.push_back(MakeRow(static_cast<int>(row + 1)));
      }
      const auto begin = std::chrono::steady_clock::now();
      for (const ResultRow& row : batch) store.Append(row);
      batchMs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
              .count());
    }
    NoDialogs dialogs;
    varnelo::MainWindow* window = FilledWindow(dialogs, static_cast<int>(rows));
    auto* list = window->findChild<QTableView*>(QStringLiteral("超级列表框1"));
    for (int i = 0; i < 40; ++i) {
      const auto begin = std::chrono::steady_clock::now();
      list->viewport()->repaint();
      paintMs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
              .count());
    }
    delete window;
  }
  const auto [batchMedian, batchMax] = medianAndMax(batchMs);
  const auto [paintMedian, paintMax] = medianAndMax(paintMs);
  state.counters["batch_median_ms"] = batchMedian;
  state.counters["batch_max_ms"] = batchMax;
  state.counters["paint_median_ms"] = paintMedian;
  state.counters["paint_max_ms"] = paintMax;
}
BENCHMARK(WindowTurnParts)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void AsTheRun(benchmark::State& state) { RowsThroughBridge(state, true); }
void RowsOnly(benchmark::State& state) { RowsThroughBridge(state, false); }

BENCHMARK(AsTheRun)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(RowsOnly)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
