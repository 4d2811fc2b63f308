#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/collection_store.h"
#include "text/result_row.h"

namespace varnelo {

// Reads the rows of journalled collections on a thread of its own and hands
// them to the thread that made it in batches, in order, so that a journal of a
// million rows never holds the window up. One batch waits at a time: the
// reading pauses rather than pile a journal up in memory, and the window, which
// takes every waiting batch in one go, never takes more than a few ms' worth.
class JournalRestorer final : public QObject {
 public:
  // Both called on the thread that made the restorer: rows for each batch
  // (every kept row, the deleted ones marked, so that each keeps its place),
  // then done once, after the last batch.
  JournalRestorer(std::function<void(std::vector<KeptRow>)> rows, std::function<void()> done);
  // Stops the reading where it is and waits for its thread.
  ~JournalRestorer() override;

  static constexpr size_t kBatchRows = 2048;

  void Start(std::vector<std::filesystem::path> collections);

  // Once done was called: the newest collection that could be opened (null if
  // none), its path, the rows it keeps (deleted ones included), and the rows
  // of all of them that were not deleted.
  std::unique_ptr<CollectionStore> TakeNewest() { return std::move(newest_); }
  const std::filesystem::path& newestPath() const { return newestPath_; }
  int64_t newestRows() const { return newestRows_; }
  int64_t restoredRows() const { return restoredRows_; }
  // Why collections could not be read whole, one line each.
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  void Read(const std::vector<std::filesystem::path>& collections);
  // Hands a batch over, first waiting while too many are still waiting.
  void Send(std::vector<KeptRow> batch);
  void Received();

  std::function<void(std::vector<KeptRow>)> rows_;
  std::function<void()> done_;
  std::mutex mutex_;
  std::condition_variable room_;
  int waiting_ = 0;  // batches sent, not yet received
  std::atomic<bool> stop_{false};
  std::thread thread_;

  // The worker's until done, the owner's after.
  std::unique_ptr<CollectionStore> newest_;
  std::filesystem::path newestPath_;
  int64_t newestRows_ = 0;
  int64_t restoredRows_ = 0;
  std::vector<std::string> failures_;
};

}  // namespace varnelo
