#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "store/collection_store.h"

namespace varnelo {

// Where a shared collection lives: a PostgreSQL server (a libpq connection
// URI) and the collection's name, which is its schema there.
struct SharedCollectionAddress {
  std::string conninfo{};    // postgresql://[user@]host[:port]/dbname[?...]
  std::string collection{};  // letters, digits and _, at most 40
};

struct SharedStoreSettings {
  // How long a claimed job stays this worker's without a heartbeat; the
  // heartbeat renews it every third of that.
  std::chrono::milliseconds lease{std::chrono::seconds(60)};
  // How long the server may be away (restarting, cut off) before a call gives
  // up; shorter outages are waited out, reconnecting with back-off.
  std::chrono::milliseconds maxWait{std::chrono::minutes(30)};
  // How long one exchange with the server may take.
  std::chrono::milliseconds deadline{std::chrono::seconds(30)};
  // Ends a wait for the server at once.
  std::stop_token stop{};
};

// Whether a --store text names a PostgreSQL server rather than a file.
bool IsSharedStoreAddress(std::string_view text);
// The name rule for a shared collection: an empty text when the name is
// good, or why not.
std::string CollectionNameProblem(std::string_view name);

// Creates the collection with this setup, or joins it when it exists with the
// same one; a collection of another setup is refused (kWrongFile) naming what
// differs. Two workers starting at once create it once.
StoreOpening CreateOrJoinSharedCollection(const SharedCollectionAddress& address,
                                          const CollectionSetup& setup,
                                          const SharedStoreSettings& settings);
// Joins a collection that exists (to continue it).
StoreOpening JoinSharedCollection(const SharedCollectionAddress& address,
                                  const SharedStoreSettings& settings);

// "collection NAME on postgresql://user@host/db": for messages, never a password.
std::string ShownSharedCollection(const SharedCollectionAddress& address);

}  // namespace varnelo
