#include "cli/collect_command.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/console_window.h"
#include "cli/output.h"
#include "collect/collection_run.h"
#include "store/collection_store.h"
#include "text/code_page.h"

namespace varnelo::cli {
namespace {

constexpr size_t kFailedPagesShown = 10;

void Complain(const Console& console, const std::string& message) {
  std::fprintf(console.err, "varnelo-collect: %s\n", message.c_str());
}

std::vector<std::string> Utf8Lines(const std::vector<std::string>& gbkLines) {
  std::vector<std::string> lines;
  lines.reserve(gbkLines.size());
  for (const std::string& line : gbkLines) lines.push_back(GbkToUtf8(line));
  return lines;
}

std::vector<std::string> GbkLines(const std::vector<std::string>& utf8Lines) {
  std::vector<std::string> lines;
  lines.reserve(utf8Lines.size());
  for (const std::string& line : utf8Lines) lines.push_back(Utf8ToGbk(line));
  return lines;
}

CollectionSetup SetupOf(const CliOptions& options) {
  return CollectionSetup{.platform = options.platform == Platform::kBaidu ? "baidu" : "amap",
                         .cityLines = GbkLines(options.cityLines),
                         .keywords = GbkLines(options.keywords),
                         .mobileOnly = options.mobileOnly,
                         .dedupe = options.dedupe};
}

// A resumed collection searches what it was set up with.
void TakeSetup(const CollectionSetup& setup, CliOptions& options) {
  options.platform = setup.platform == "amap" ? Platform::kAmap : Platform::kBaidu;
  options.cityLines = Utf8Lines(setup.cityLines);
  options.keywords = Utf8Lines(setup.keywords);
  options.mobileOnly = setup.mobileOnly;
  options.dedupe = setup.dedupe;
}

void PrintSummary(const Console& console, const CliOptions& options, const RunSummary& summary) {
  if (!options.quiet) {
    std::fprintf(console.err, "pages asked: %lld, rows: %lld, retries: %lld, failed pages: %lld\n",
                 static_cast<long long>(summary.tally.pagesAsked),
                 static_cast<long long>(summary.tally.rows),
                 static_cast<long long>(summary.tally.retries),
                 static_cast<long long>(summary.tally.failedPages));
  }
  if (summary.failedPages.empty()) return;
  std::fprintf(console.err, "pages without rows (city | keyword | page | reason):\n");
  for (size_t i = 0; i < summary.failedPages.size() && i < kFailedPagesShown; ++i) {
    const FailedPage& page = summary.failedPages[i];
    std::fprintf(console.err, "  %s | %s | %d | %s\n", GbkToUtf8(page.cityLine).c_str(),
                 GbkToUtf8(page.keyword).c_str(), page.page, page.reason.c_str());
  }
  if (summary.failedPages.size() > kFailedPagesShown) {
    std::fprintf(console.err, "  ... and %zu more\n",
                 summary.failedPages.size() - kFailedPagesShown);
  }
  if (options.store) {
    std::fprintf(console.err, "their rows are missing; --resume --store %s asks them again\n",
                 options.store->string().c_str());
  }
}

std::vector<ResultRow> StoredRows(CollectionStore& store, std::string& error) {
  std::vector<ResultRow> rows;
  error = store.ReadRows([&](ResultRow&& row) { rows.push_back(std::move(row)); });
  return rows;
}

}  // namespace

int RunCollectCommand(CliOptions options, const PlaceSearch& search, const Console& console,
                      std::stop_token stop, const std::function<int()>& stopSignal) {
  std::unique_ptr<CollectionStore> store;
  if (options.store && options.resume) {
    StoreOpening opening = OpenCollectionStore(*options.store);
    if (!opening.store) {
      Complain(console, opening.error + " (see varnelo-collect --help)");
      return kExitUsage;
    }
    store = std::move(opening.store);
    TakeSetup(store->Setup(), options);
  } else if (options.store && HoldsCollection(*options.store)) {
    Complain(console, options.store->string() +
                          " already holds a collection; add --resume to continue it "
                          "(see varnelo-collect --help)");
    return kExitUsage;
  }

  if (const std::string problem = CheckOutputTarget(options); !problem.empty()) {
    Complain(console, problem + " (see varnelo-collect --help)");
    return kExitUsage;
  }

  if (options.store && !store) {
    StoreOpening opening = CreateCollectionStore(*options.store, SetupOf(options));
    if (!opening.store) {
      Complain(console, "cannot keep the collection: " + opening.error);
      return kExitUsage;
    }
    store = std::move(opening.store);
  }

  ConsoleWindow window(options, console.err, console.errIsTerminal, console.answersFd, stop);
  if (store && options.dedupe) {
    std::vector<std::string> telephones;
    store->ReadRows([&](ResultRow&& row) { telephones.push_back(row[kColumnTelephone]); });
    window.KnowTelephones(std::move(telephones));
  }

  RunHooks hooks;
  hooks.settings.retries = options.retries;
  hooks.settings.pause = std::chrono::milliseconds(options.pauseMs);
  hooks.journal = store.get();
  hooks.observer = &window;
  const MapService service =
      options.platform == Platform::kBaidu ? MapService::kBaidu : MapService::kAmap;
  const RunSummary summary = Collect(service, window, search, hooks, stop);
  window.FinishProgress();
  if (store) store->SetLastEnd(RunEndName(summary.end));
  if (summary.end == RunEnd::kStopped) std::fputs("interrupted\n", console.err);
  if (summary.end == RunEnd::kFailed) {
    Complain(console, "the collection could not be kept, the run ended: " + summary.error);
  }

  // What was collected is written however the run ended; with a store, all of
  // the collection's rows.
  std::string readError;
  const std::vector<ResultRow> rows = store ? StoredRows(*store, readError) : window.TakeRows();
  std::string error = readError.empty()
                          ? WriteOutput(options, rows)
                          : "cannot read " + options.store->string() + ": " + readError;
  PrintSummary(console, options, summary);
  if (!error.empty()) {
    Complain(console, error);
    if (store) {
      Complain(console, "the rows are kept in " + options.store->string() +
                            "; --resume --store it with another -o writes them");
    } else if (const auto rescue = WriteRescueCsv(rows); !rescue.empty()) {
      Complain(console, "the rows were written to " + rescue.string());
    } else {
      Complain(console, "the rows could not be written anywhere");
    }
    return kExitOutputFailed;
  }

  switch (summary.end) {
    case RunEnd::kStopped:
      return stopSignal && stopSignal() == SIGTERM ? kExitTerminated : kExitInterrupted;
    case RunEnd::kDeclined:
      return kExitDeclined;
    case RunEnd::kFailed:
      return kExitOutputFailed;
    case RunEnd::kFinished:
      break;
  }
  return summary.tally.failedPages == 0 ? kExitDone : kExitPagesFailed;
}

}  // namespace varnelo::cli
