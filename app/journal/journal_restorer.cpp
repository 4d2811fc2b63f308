/*
 * A worker thread reads each store in turn and hands its rows to the owner's thread through queued
 * calls. A mutex and a condition variable keep the worker at most one unreceived batch ahead. The
 * destructor raises stop_, which either ends the wait or ends the reading.
 */
#include "app/journal/journal_restorer.h"

#include <utility>

#include "app/background_thread.h"

namespace varnelo {
namespace {

// At most this many batches are queued and not yet received. At 1, the worker reads the next batch
// while the window handles the current one.
constexpr int kMostWaiting = 1;

// Thrown through the store's reading to leave it when the restorer goes.
struct Stopped {};

}  // namespace

JournalRestorer::JournalRestorer(std::function<void(std::vector<KeptRow>)> rows,
                                 std::function<void()> done)
    : rows_(std::move(rows)), done_(std::move(done)) {}

JournalRestorer::~JournalRestorer() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void JournalRestorer::Start(std::vector<std::filesystem::path> collections) {
  // The worker owns its own copy of the paths.
  thread_ = std::thread([this, collections = std::move(collections)] {
    LowerThisThreadsPriority();
    try {
      Read(collections);
    } catch (const Stopped&) {
      return;
    }
    // The join runs on the owner's thread and finds the worker finished or nearly so. done_
    // follows every queued batch, since queued calls run in order.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (thread_.joinable()) thread_.join();
          done_();
        },
        Qt::QueuedConnection);
  });
}

void JournalRestorer::Read(const std::vector<std::filesystem::path>& collections) {
  for (const std::filesystem::path& path : collections) {
    StoreOpening opening = OpenCollectionStore(path);
    if (!opening.store) {
      failures_.push_back(opening.status.message());
      continue;
    }
    std::vector<KeptRow> batch;
    int64_t count = 0;
    int64_t live = 0;
    // For example, 5000 rows arrive as batches of 2048, 2048 and 904.
    const StoreStatus read = opening.store->ReadKeptRows([&](KeptRow&& row) {
      if (!row.deleted) ++live;
      batch.push_back(std::move(row));
      ++count;
      if (batch.size() == kBatchRows) Send(std::exchange(batch, {}));
    });
    if (!batch.empty()) Send(std::move(batch));
    restoredRows_ += live;
    if (!read.ok()) {
      // Its rows so far are in the list; it is not one to continue.
      failures_.push_back(read.message());
      continue;
    }
    // The newest collection can be continued where it ended.
    newest_ = std::move(opening.store);
    newestPath_ = path;
    newestRows_ = count;
  }
}

void JournalRestorer::Send(std::vector<KeptRow> batch) {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return stop_ || waiting_ < kMostWaiting; });
    if (stop_) throw Stopped{};
    ++waiting_;
  }
  QMetaObject::invokeMethod(
      this,
      [this, batch = std::move(batch)]() mutable {
        // The slot is freed before rows_ runs, so the worker can already read the next batch.
        Received();
        rows_(std::move(batch));
      },
      Qt::QueuedConnection);
}

void JournalRestorer::Received() {
  {
    const std::lock_guard lock(mutex_);
    --waiting_;
  }
  room_.notify_one();
}

}  // namespace varnelo
