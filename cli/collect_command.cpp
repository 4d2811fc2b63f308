#include "cli/collect_command.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/console_window.h"
#include "cli/output.h"
#include "collect/city_plan.h"
#include "collect/collection_run.h"
#include "collect/place_search.h"
#include "collect/session/collection_session.h"
#include "store/collection_store.h"

namespace varnelo::cli {
namespace {

constexpr size_t kFailedPagesShown = 10;

void Complain(const Console& console, const std::string& message) {
  std::fprintf(console.err, "varnelo-collect: %s\n", message.c_str());
}

MapService ServiceOf(const CliOptions& options) {
  return options.platform == Platform::kAmap ? MapService::kAmap : MapService::kBaidu;
}

CollectionSetup SetupOf(const CliOptions& options) {
  return CollectionSetup{.platform = std::string(PlatformName(ServiceOf(options))),
                         .cityLines = options.cityLines,
                         .keywords = options.keywords,
                         .mobileOnly = options.mobileOnly,
                         .dedupe = options.dedupe};
}

// A resumed collection searches what it was set up with.
void TakeSetup(const CollectionSession& session, CliOptions& options) {
  const CollectionSetup& setup = session.setup();
  options.platform = session.service() == MapService::kAmap ? Platform::kAmap : Platform::kBaidu;
  options.cityLines = setup.cityLines;
  options.keywords = setup.keywords;
  options.mobileOnly = setup.mobileOnly;
  options.dedupe = setup.dedupe;
}

// The hosts the run asks: those the options name, and with --resume, for a
// platform they do not name, those kept with the collection.
SearchHosts HostsFor(const CliOptions& options, const CollectionSession* resumed) {
  SearchHosts hosts{.amap = options.amapHost, .baidu = options.baiduHost};
  if (resumed != nullptr) {
    const SearchHosts kept = resumed->hosts();
    if (hosts.amap.empty()) hosts.amap = kept.amap;
    if (hosts.baidu.empty()) hosts.baidu = kept.baidu;
  }
  return hosts;
}

PlaceSearchHosts PlaceSearchHostsOf(const SearchHosts& hosts) {
  PlaceSearchHosts search;
  if (!hosts.amap.empty()) search.amap = hosts.amap;
  if (!hosts.baidu.empty()) search.baidu = hosts.baidu;
  return search;
}

// The collection the options name: in a store file, made or continued, or
// shared on a PostgreSQL server, made, joined or continued.
SessionOpening OpenSession(const CliOptions& options, const std::stop_token& stop) {
  if (options.sharedStore.empty()) {
    return options.resume ? CollectionSession::Open(*options.store)
                          : CollectionSession::Create(*options.store, SetupOf(options));
  }
  const SharedStoreSettings settings{.lease = std::chrono::seconds(options.leaseSeconds),
                                     .maxWait = std::chrono::minutes(options.maxWaitMinutes),
                                     .stop = stop};
  const SharedCollectionAddress address{.conninfo = options.sharedStore,
                                        .collection = options.collection};
  const CollectionSetup setup = SetupOf(options);
  return CollectionSession::Share(address, options.resume ? nullptr : &setup, settings);
}

// A store the user named wrongly, one another process holds or one that is
// damaged is a usage error; one that cannot be written is a failure to keep.
int ExitStatusOf(StoreProblem problem) {
  switch (problem) {
    case StoreProblem::kWrongFile:
    case StoreProblem::kHeld:
    case StoreProblem::kDamaged:
      return kExitUsage;
    case StoreProblem::kNone:
    case StoreProblem::kUnwritable:
    case StoreProblem::kFailed:
    case StoreProblem::kLeaseLost:
      break;
  }
  return kExitOutputFailed;
}

// The output must not land on the store or the files SQLite keeps beside it:
// writing it there would destroy the collection.
std::string OutputOverStore(const CliOptions& options) {
  if (!options.output || !options.store) return {};
  std::error_code ec;
  const std::filesystem::path output = std::filesystem::weakly_canonical(*options.output, ec);
  for (const std::filesystem::path& file : StoreFiles(*options.store)) {
    const std::filesystem::path storeFile = std::filesystem::weakly_canonical(file, ec);
    if (output == storeFile || std::filesystem::equivalent(*options.output, file, ec)) {
      return "the output " + options.output->string() + " would overwrite the store " +
             options.store->string();
    }
  }
  return {};
}

// 6668 as "6,668".
std::string Thousands(int64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0 && digits[at - 1] != '-'; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

// Lines that cannot be searched are named, each with why. A new collection
// with such lines is refused before anything is asked; a stored one goes on
// without them.
bool CheckCityLines(const Console& console, const CliOptions& options, bool refuse) {
  const CityPlan plan = PlanCities(ServiceOf(options), options.cityLines);
  for (const BadCityLine& bad : plan.bad) {
    Complain(console, "city line " + std::to_string(bad.index + 1) + " \"" + bad.line +
                          "\": " + bad.reason + (refuse ? "" : "; it is not searched"));
  }
  if (refuse && plan.bad.empty() && plan.searched() == 0) {
    Complain(console, "no city line to search: every city line is blank");
    return false;
  }
  if (refuse && !plan.bad.empty()) {
    Complain(console,
             "nothing was asked; correct or remove the lines above (see varnelo-collect "
             "--help)");
    return false;
  }
  return true;
}

void PrintSummary(const Console& console, const CliOptions& options, const RunSummary& summary) {
  if (!options.quiet) {
    std::fprintf(console.err, "pages asked: %lld, rows: %lld, retries: %lld, failed pages: %lld\n",
                 static_cast<long long>(summary.tally.pagesAsked),
                 static_cast<long long>(summary.tally.rows),
                 static_cast<long long>(summary.tally.retries),
                 static_cast<long long>(summary.tally.failedPages));
  }
  if (!options.quiet && !summary.lanes.empty()) {
    std::fprintf(console.err, "lanes (proxy | pages | failures | rests | state):\n");
    for (const LaneReport& lane : summary.lanes) {
      std::string state = LaneStateName(lane.state);
      if (!lane.droppedBecause.empty()) state += " (" + lane.droppedBecause + ")";
      std::fprintf(console.err, "  %s | %lld | %lld | %d | %s\n", lane.proxy.c_str(),
                   static_cast<long long>(lane.pages), static_cast<long long>(lane.failures),
                   lane.rests, state.c_str());
    }
  }
  if (summary.failedPages.empty()) return;
  const bool lanes = !summary.lanes.empty();
  std::fprintf(console.err, "pages without rows (city | keyword | page | reason%s):\n",
               lanes ? " | lane" : "");
  for (size_t i = 0; i < summary.failedPages.size() && i < kFailedPagesShown; ++i) {
    const FailedPage& page = summary.failedPages[i];
    std::fprintf(console.err, "  %s | %s | %d | %s%s%s\n", page.cityLine.c_str(),
                 page.keyword.c_str(), page.page, page.reason.c_str(), lanes ? " | " : "",
                 lanes ? page.lane.c_str() : "");
  }
  if (summary.failedPages.size() > kFailedPagesShown) {
    std::fprintf(console.err, "  ... and %zu more\n",
                 summary.failedPages.size() - kFailedPagesShown);
  }
  if (options.store) {
    std::fprintf(console.err, "their rows are missing; --resume --store %s asks them again\n",
                 options.store->string().c_str());
  } else if (!options.sharedStore.empty()) {
    std::fprintf(console.err,
                 "their rows are missing; a worker started with the same --store and "
                 "--collection asks them again\n");
  }
}

}  // namespace

int RunCollectCommand(CliOptions options, const Console& console, const std::stop_token& stop,
                      const std::function<int()>& stopSignal) {
  for (const std::string& problem : {OutputOverStore(options), CheckOutputTarget(options)}) {
    if (!problem.empty()) {
      Complain(console, problem + " (see varnelo-collect --help)");
      return kExitUsage;
    }
  }

  if (!options.resume && !CheckCityLines(console, options, true)) return kExitUsage;

  // The collection: kept in the store (made, or continued with --resume) and
  // held by this process until it ends, or kept nowhere.
  std::shared_ptr<CollectionSession> session;
  if (options.store || !options.sharedStore.empty()) {
    SessionOpening opening = OpenSession(options, stop);
    if (!opening.session) {
      std::string message = opening.status.message();
      if (opening.status.problem() == StoreProblem::kWrongFile && !options.resume &&
          message.ends_with("already holds a collection")) {
        message += "; add --resume to continue it";
      }
      Complain(console, message + " (see varnelo-collect --help)");
      return ExitStatusOf(opening.status.problem());
    }
    session = std::move(opening.session);
    if (options.resume) TakeSetup(*session, options);
  } else {
    session = CollectionSession::Unkept(SetupOf(options));
  }
  if (options.resume) static_cast<void>(CheckCityLines(console, options, false));

  // The hosts go with the collection, so that --resume asks the same ones
  // without being told again; hosts given again replace them.
  const SearchHosts hosts = HostsFor(options, options.resume ? session.get() : nullptr);
  if (const StoreStatus kept = session->KeepHosts(hosts); !kept.ok()) {
    Complain(console, kept.message());
    return kExitOutputFailed;
  }
  const PlaceSearch search(PlaceSearchHostsOf(hosts), nullptr,
                           ConnectionSettings{.platformTls = options.platformTls});

  // With a store the output is read back from it, so the window need not
  // hold the rows as well.
  ConsoleWindow window(options, console.err, console.errIsTerminal, console.answersFd, stop,
                       !session->kept());
  // The duplicate filter sees the rows an earlier run kept (a shared
  // collection's filter is applied as its rows are read, in search order).
  if (session->kept() && !session->shared() && options.dedupe && session->RowCount() > 0) {
    std::vector<std::string> telephones;
    const StoreStatus read = session->ReadRows(
        [&](ResultRow&& row) { telephones.push_back(std::move(row[kColumnTelephone])); });
    if (!read.ok()) {
      Complain(console, read.message());
      return kExitOutputFailed;
    }
    window.KnowTelephones(std::move(telephones));
  }

  RunHooks hooks;
  hooks.settings.retries = options.retries;
  hooks.settings.pause = std::chrono::milliseconds(options.pauseMs);
  hooks.observer = &window;
  // Each proxy is a lane of its own; without proxies the run keeps its one
  // connection.
  for (const ProxyEndpoint& proxy : options.proxies) {
    hooks.lanes.push_back(ConnectionSettings{
        .proxy = proxy, .platformTls = options.platformTls, .proxyTls = options.proxyTls});
  }
  hooks.maxWait = std::chrono::minutes(options.maxWaitMinutes);
  const CollectFunction collect = [&search](MapService service, RunWindow& runWindow,
                                            const RunHooks& runHooks, std::stop_token runStop) {
    return Collect(service, runWindow, search, runHooks, std::move(runStop));
  };
  const RunSummary summary =
      session->Run(collect, window, hooks, stop, CollectionSession::Inputs::kWindow);
  window.FinishProgress();
  if (const StoreStatus ended = session->RecordEnd(summary.end); !ended.ok()) {
    Complain(console, ended.message());
  }
  if (summary.end == RunEnd::kStopped) std::fputs("interrupted\n", console.err);
  if (summary.end == RunEnd::kFailed) {
    Complain(console, "the run ended: " + summary.error);
  }

  // What was collected is written however the run ended; with a store, every
  // row of the collection, the earlier runs' and any this run kept after a
  // Ctrl-C took the rest of a page from the window.
  std::vector<ResultRow> rows;
  std::string error;
  if (session->kept()) {
    const StoreStatus read =
        session->ReadRows([&](ResultRow&& row) { rows.push_back(std::move(row)); });
    if (!read.ok()) error = read.message();
  } else {
    rows = window.TakeRows();
  }
  if (error.empty()) error = WriteOutput(options, rows);
  PrintSummary(console, options, summary);
  if (error.empty() && !options.quiet) {
    std::string wrote = "wrote " + Thousands(static_cast<int64_t>(rows.size())) + " rows to " +
                        (options.output ? options.output->string() : "standard output");
    if (session->kept()) {
      wrote += " (the collection's; this run added " + Thousands(summary.tally.rows) + ")";
    }
    std::fprintf(console.err, "%s\n", wrote.c_str());
  }
  if (!error.empty()) {
    Complain(console, error);
    if (session->kept()) {
      Complain(console, "the rows are kept in " + session->path().string() +
                            "; --resume with the same --store" +
                            (session->shared() ? " and --collection" : "") +
                            " and another -o writes them");
    } else if (const auto rescue = WriteRescueCsv(rows, options); !rescue.empty()) {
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
  // A shared collection's pages may have failed on another worker: its rows
  // are missing from this output too.
  if (summary.tally.failedPages == 0 && session->shared() && session->CanContinue()) {
    Complain(console,
             "pages of the collection failed on other workers: their rows are missing; a worker "
             "started with the same --store and --collection asks them again");
    return kExitPagesFailed;
  }
  return summary.tally.failedPages == 0 ? kExitDone : kExitPagesFailed;
}

}  // namespace varnelo::cli
