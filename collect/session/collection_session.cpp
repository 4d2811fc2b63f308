/*
 * Ties a collection to its store, or to none: the factories open or create a store and hand it to
 * Adopt, which checks the platform and reads where the last run stopped. Runs plug the store into
 * the hooks as journal and, when shared, as job board; row and host calls forward to the store and
 * return zero or a default status when nothing is kept. RecordEnd and LearnWhereItStands keep the
 * continuable flag in step with the store.
 */
#include "collect/session/collection_session.h"

#include <utility>

#include "collect/session/stored_inputs_window.h"

namespace varnelo {

std::string_view PlatformName(MapService service) {
  // Any service other than Amap is named baidu.
  return service == MapService::kAmap ? "amap" : "baidu";
}

std::optional<MapService> ServiceNamed(std::string_view name) {
  if (name == "baidu") return MapService::kBaidu;
  if (name == "amap") return MapService::kAmap;
  return std::nullopt;
}

CollectionSession::CollectionSession(MapService service, CollectionSetup setup,
                                     std::unique_ptr<CollectionStore> store,
                                     std::filesystem::path path)
    : service_(service),
      setup_(std::move(setup)),
      store_(std::move(store)),
      path_(std::move(path)) {}

std::shared_ptr<CollectionSession> CollectionSession::Unkept(const CollectionSetup& setup) {
  // A setup naming no known platform runs as Baidu.
  const MapService service = ServiceNamed(setup.platform).value_or(MapService::kBaidu);
  // The constructor is private, so make_shared cannot reach it; a null store marks the session
  // unkept.
  return std::shared_ptr<CollectionSession>(new CollectionSession(service, setup, nullptr, {}));
}

SessionOpening CollectionSession::Create(const std::filesystem::path& path,
                                         const CollectionSetup& setup, StoreFileAccess access) {
  StoreOpening opening = CreateCollectionStore(path, setup, access);
  // A failed opening passes on the store's own status with no session.
  if (!opening.store) return {nullptr, std::move(opening.status)};
  return Adopt(std::move(opening.store), path);
}

SessionOpening CollectionSession::Open(const std::filesystem::path& path) {
  StoreOpening opening = OpenCollectionStore(path);
  if (!opening.store) return {nullptr, std::move(opening.status)};
  return Adopt(std::move(opening.store), path);
}

SessionOpening CollectionSession::Share(const SharedCollectionAddress& address,
                                        const CollectionSetup* setup,
                                        const SharedStoreSettings& settings) {
  StoreOpening opening = setup != nullptr ? CreateOrJoinSharedCollection(address, *setup, settings)
                                          : JoinSharedCollection(address, settings);
  if (!opening.store) return {nullptr, std::move(opening.status)};
  // The path kept names the shared collection rather than a file.
  return Adopt(std::move(opening.store), ShownSharedCollection(address));
}

SessionOpening CollectionSession::Adopt(std::unique_ptr<CollectionStore> store,
                                        std::filesystem::path path) {
  const std::optional<MapService> service = ServiceNamed(store->Setup().platform);
  // An unknown platform fails the whole adoption, reported against the path.
  if (!service) {
    return {nullptr,
            StoreStatus::Failed(StoreProblem::kWrongFile,
                                path.string() + ": unknown platform " + store->Setup().platform)};
  }
  std::shared_ptr<CollectionSession> session(
      new CollectionSession(*service, {}, std::move(store), std::move(path)));
  session->LearnWhereItStands();
  return {std::move(session), {}};
}

RunSummary CollectionSession::Run(const CollectFunction& collect, RunWindow& window, RunHooks hooks,
                                  std::stop_token stop, Inputs inputs) {
  hooks.journal = store_.get();
  // Jobs() gives a board only for a shared store; an unkept session hands a null journal as well.
  hooks.board = kept() ? store_->Jobs() : nullptr;
  if (inputs == Inputs::kWindow) return collect(service_, window, hooks, std::move(stop));
  // The wrapper copies the setup and answers the input reads from it, passing everything else to
  // the real window.
  StoredInputsWindow stored(window, setup());
  return collect(service_, stored, hooks, std::move(stop));
}

int64_t CollectionSession::RowCount() { return kept() ? store_->RowCount() : 0; }

StoreStatus CollectionSession::ReadRows(const std::function<void(ResultRow&&)>& take,
                                        int64_t from) {
  // Nothing kept returns a default status without calling back.
  if (!kept()) return {};
  return store_->ReadRows(take, from);
}

int64_t CollectionSession::LiveRowCount() { return kept() ? store_->LiveRowCount() : 0; }

StoreStatus CollectionSession::ReadKeptRows(const std::function<void(KeptRow&&)>& take,
                                            int64_t from) {
  if (!kept()) return {};
  return store_->ReadKeptRows(take, from);
}

StoreStatus CollectionSession::DeleteRows(std::span<const int64_t> positions) {
  if (!kept()) return {};
  return store_->DeleteRows(positions);
}

StoreStatus CollectionSession::KeepHosts(const SearchHosts& hosts) {
  if (!kept()) return {};
  return store_->KeepHosts(hosts);
}

StoreStatus CollectionSession::RecordEnd(RunEnd end) {
  if (!kept()) return {};
  StoreStatus status = store_->SetLastEnd(RunEndName(end));
  // Re-reading after the write makes CanContinue reflect what the store now holds.
  LearnWhereItStands();
  // An end that could not be kept leaves the collection open to continuing:
  // asking again costs requests, never rows.
  if (!status.ok()) continuable_ = true;
  return status;
}

void CollectionSession::LearnWhereItStands() {
  StoreResult<std::string> lastEnd = store_->LastEnd();
  StoreResult<std::vector<OpenPage>> open = store_->OpenPages();
  // What cannot be read counts as not done.
  continuable_ = !lastEnd.ok() || !open.ok() || lastEnd.value() != RunEndName(RunEnd::kFinished) ||
                 !open.value().empty();
}

}  // namespace varnelo
