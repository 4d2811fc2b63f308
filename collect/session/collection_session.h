#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>

#include "collect/collection_run.h"
#include "store/collection_store.h"
#include "store/postgres/shared_collection_store.h"

namespace varnelo {

class RunWindow;

// A collection run with everything its front hands it: the platform, the
// window, the journal, the settings and the observer.
using CollectFunction =
    std::function<RunSummary(MapService, RunWindow&, const RunHooks&, std::stop_token)>;

// The platform as a collection's setup names it ("baidu", "amap"), and back.
std::string_view PlatformName(MapService service);
std::optional<MapService> ServiceNamed(std::string_view name);

class CollectionSession;

struct [[nodiscard]] SessionOpening {
  std::shared_ptr<CollectionSession> session;  // null on failure
  StoreStatus status;
};

// One collection from its making to its last run, as both fronts handle it:
// the store that keeps it (or none), its setup, the runs over it, the rows a
// stopped run kept after the window stopped taking them, how its last run
// ended and whether it can be continued.
//
// The desktop window shares a session with the worker that runs it; the
// window touches it only while no run of it is going.
class CollectionSession {
 public:
  // A collection kept nowhere: its runs give their rows to the window only,
  // and nothing of it can be continued.
  static std::shared_ptr<CollectionSession> Unkept(const CollectionSetup& setup);
  // A new collection kept in a store at path.
  static SessionOpening Create(const std::filesystem::path& path, const CollectionSetup& setup,
                               StoreFileAccess access = StoreFileAccess::kUmask);
  // The collection a store at path holds, to be continued.
  static SessionOpening Open(const std::filesystem::path& path);
  // A collection shared by several workers on a PostgreSQL server: created
  // with this setup, or joined when it exists with the same one; a null setup
  // joins it as it is (to continue it).
  static SessionOpening Share(const SharedCollectionAddress& address, const CollectionSetup* setup,
                              const SharedStoreSettings& settings);
  // A collection whose store is already open (a restore read it).
  static SessionOpening Adopt(std::unique_ptr<CollectionStore> store, std::filesystem::path path);

  CollectionSession(const CollectionSession&) = delete;
  CollectionSession& operator=(const CollectionSession&) = delete;

  MapService service() const { return service_; }
  bool kept() const { return store_ != nullptr; }
  // The store's file, or for a shared collection its name and server (without
  // a password).
  const std::filesystem::path& path() const { return path_; }
  // Shared with other workers: its jobs are claimed, not gone through.
  bool shared() const { return kept() && store_->Jobs() != nullptr; }
  // What the collection searches: as it was set up, or as the store keeps it
  // (the latest keyword list the window's run read).
  const CollectionSetup& setup() const { return kept() ? store_->Setup() : setup_; }

  // Where a run takes its inputs from: the window's boxes as they are now
  // (a new collection), or the collection's own setup (continuing it).
  enum class Inputs { kWindow, kStored };

  // One run over the collection, on the calling thread; the journal is the
  // session's store. Runs of one session never overlap.
  RunSummary Run(const CollectFunction& collect, RunWindow& window, RunHooks hooks,
                 std::stop_token stop, Inputs inputs);

  // Rows the collection keeps, deleted ones included (positions run below it).
  int64_t RowCount();
  // Rows the collection keeps that are not deleted.
  int64_t LiveRowCount();
  // The kept rows that are not deleted, from position `from` on, in order: all
  // of them for an output.
  StoreStatus ReadRows(const std::function<void(ResultRow&&)>& take, int64_t from = 0);
  // Every kept row from position `from` on, deleted ones marked: those a
  // stopped run kept after its window stopped taking rows.
  StoreStatus ReadKeptRows(const std::function<void(KeptRow&&)>& take, int64_t from = 0);
  // Marks the rows at these positions (among the kept rows, from 0) deleted,
  // so that no output, restore or continued run sees them again. Not while a
  // run of the collection goes.
  StoreStatus DeleteRows(std::span<const int64_t> positions);
  // The hosts its searches asked (empty: the platforms' own), and keeping them.
  SearchHosts hosts() const { return kept() ? store_->Hosts() : SearchHosts{}; }
  StoreStatus KeepHosts(const SearchHosts& hosts);
  // Keeps how the last run ended and learns whether anything is left to ask.
  StoreStatus RecordEnd(RunEnd end);
  // Kept, and its last run did not finish or left pages open.
  bool CanContinue() const { return kept() && continuable_; }

 private:
  CollectionSession(MapService service, CollectionSetup setup,
                    std::unique_ptr<CollectionStore> store, std::filesystem::path path);
  // Reads how the last run ended and whether pages are open.
  void LearnWhereItStands();

  MapService service_;
  CollectionSetup setup_;  // for a collection kept nowhere
  std::unique_ptr<CollectionStore> store_;
  std::filesystem::path path_;
  bool continuable_ = false;
};

}  // namespace varnelo
