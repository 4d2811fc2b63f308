#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/collection_journal.h"
#include "store/job_board.h"

namespace varnelo {

// What a collection searches: the run's inputs as they were when it began.
// Texts are UTF-8, as the store keeps them.
struct CollectionSetup {
  std::string platform{};                // "baidu" or "amap"
  std::vector<std::string> cityLines{};  // in order
  std::vector<std::string> keywords{};   // in order; an empty keyword is searched too
  bool mobileOnly = false;               // the landline filter
  bool dedupe = false;                   // the duplicate filter

  bool operator==(const CollectionSetup&) const = default;
};

// The hosts a collection's place search asked, when not the platforms' own
// (a test server, a proxy): kept so that continuing it asks the same ones.
struct SearchHosts {
  std::string amap{};   // empty: the platform's own host
  std::string baidu{};  // empty: the platform's own host

  bool operator==(const SearchHosts&) const = default;
};

// A kept row as the window reads it back: with whether the user deleted it, so
// that every kept row keeps its place in the list.
struct KeptRow {
  ResultRow cells{};
  bool deleted = false;
};

// A page whose last asking failed or met the rate limit: its keyword's rows
// after it are missing until the collection is continued.
struct OpenPage {
  std::string cityLine;  // UTF-8
  std::string keyword;   // UTF-8
  int page = 0;
  PageEnd end = PageEnd::kFailed;
  int attempts = 0;
  std::string reason;
};

// One collection kept on disk: its setup, every page asked and every row. The
// run sees it only as a CollectionJournal; the front ends also read it back.
//
// A store is held by one process for its whole life: while it is open, every
// other attempt to open the same file is refused (StoreProblem::kHeld), and the
// hold ends with the store or with the process, however it ends.
class CollectionStore : public CollectionJournal {
 public:
  virtual const CollectionSetup& Setup() const = 0;
  // Rows are addressed by their position among the kept rows in the order the
  // run added them (from 0), deleted rows included: a deletion never moves
  // another row's position. RowCount() counts them all, so row numbers go on
  // past deleted rows.

  // The rows kept and not deleted, in order, from position `from` (0: all). A
  // failure part way leaves the rows taken so far taken.
  virtual StoreStatus ReadRows(const std::function<void(ResultRow&&)>& take, int64_t from = 0) = 0;
  // Every kept row from position `from`, deleted ones included and marked.
  virtual StoreStatus ReadKeptRows(const std::function<void(KeptRow&&)>& take,
                                   int64_t from = 0) = 0;
  // Marks the rows at these positions deleted: outputs, restores and the
  // duplicate filter of a continued run no longer see them. Positions past
  // the kept rows fail the whole call; rows deleted already stay so.
  virtual StoreStatus DeleteRows(std::span<const int64_t> positions) = 0;
  // Kept rows that are not deleted.
  virtual int64_t LiveRowCount() = 0;
  // The hosts the collection's searches asked, as last kept.
  virtual const SearchHosts& Hosts() const = 0;
  virtual StoreStatus KeepHosts(const SearchHosts& hosts) = 0;
  // The pages still open, in the order they were asked.
  virtual StoreResult<std::vector<OpenPage>> OpenPages() = 0;
  // How the collection's last run ended, as its front end names it ("finished",
  // "stopped", ...); empty while none has ended.
  virtual StoreStatus SetLastEnd(std::string_view end) = 0;
  virtual StoreResult<std::string> LastEnd() = 0;
  // A collection shared by several workers hands its jobs out; one that a
  // single process holds has none to hand (null).
  virtual JobBoard* Jobs() { return nullptr; }
};

struct [[nodiscard]] StoreOpening {
  std::unique_ptr<CollectionStore> store;  // null on failure
  StoreStatus status;                      // why not
};

// Who may read a new store's files: whoever the user's umask lets (a store the
// user named), or the user alone (the window's journal), whatever the umask.
enum class StoreFileAccess { kUmask, kOwnerOnly };

// A new collection in a file that holds none yet (a missing or empty file).
StoreOpening CreateCollectionStore(const std::filesystem::path& path, const CollectionSetup& setup,
                                   StoreFileAccess access = StoreFileAccess::kUmask);
// The collection a file already holds, checked for damage before it is used.
StoreOpening OpenCollectionStore(const std::filesystem::path& path);

// The files a store at `path` consists of while it is open: the database and
// the log and index SQLite keeps beside it.
std::vector<std::filesystem::path> StoreFiles(const std::filesystem::path& path);

}  // namespace varnelo
