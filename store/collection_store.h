#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/collection_journal.h"

namespace varnelo {

// What a collection searches: the run's inputs as they were when it began.
// Texts are code page 936, like the window's.
struct CollectionSetup {
  std::string platform;                // "baidu" or "amap"
  std::vector<std::string> cityLines;  // in order
  std::vector<std::string> keywords;   // in order; an empty keyword is searched too
  bool mobileOnly = false;             // the landline filter
  bool dedupe = false;                 // the duplicate filter

  bool operator==(const CollectionSetup&) const = default;
};

// A page whose last asking failed or met the rate limit: its keyword's rows
// after it are missing until the collection is continued.
struct OpenPage {
  std::string cityLine;  // code page 936
  std::string keyword;   // code page 936
  int page = 0;
  PageEnd end = PageEnd::kFailed;
  int attempts = 0;
  std::string reason;
};

// One collection kept on disk: its setup, every page asked and every row. The
// run sees it only as a CollectionJournal; the front ends also read it back.
class CollectionStore : public CollectionJournal {
 public:
  virtual const CollectionSetup& Setup() const = 0;
  // The rows kept, in the order the run added them, from the one at index
  // `from` (0: all). Returns the reason when reading failed part way, empty on
  // success.
  virtual std::string ReadRows(const std::function<void(ResultRow&&)>& take, int64_t from = 0) = 0;
  // The pages still open, in the order they were asked.
  virtual std::vector<OpenPage> OpenPages() = 0;
  // How the collection's last run ended, as its front end names it ("finished",
  // "stopped", ...); empty while none has ended. Returns the reason when it
  // could not be kept, empty on success.
  virtual std::string SetLastEnd(std::string_view end) = 0;
  virtual std::string LastEnd() = 0;
};

struct StoreOpening {
  std::unique_ptr<CollectionStore> store;  // null on failure
  std::string error;                       // why, in English
};

// A new collection in a file that holds none yet (a missing or empty file).
StoreOpening CreateCollectionStore(const std::filesystem::path& path, const CollectionSetup& setup);
// The collection a file already holds.
StoreOpening OpenCollectionStore(const std::filesystem::path& path);
// True when the file exists and holds a collection.
bool HoldsCollection(const std::filesystem::path& path);

}  // namespace varnelo
