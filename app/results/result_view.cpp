#include "app/results/result_view.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "app/background_thread.h"
#include "app/results/result_model.h"
#include "app/shared/box_text.h"

namespace varnelo {
namespace {

// Deletions that leave more separate runs of rows than this are shown as a new
// order in one step: each run told apart costs the view a pass over its rows.
constexpr size_t kMostRemovedRuns = 64;

}  // namespace

struct ResultView::Job {
  uint64_t generation = 0;
  size_t limit = 0;        // the rows of the list it works on: those below
  uint64_t deletions = 0;  // the list's deletions when it began
  std::atomic<bool> stop{false};
  std::thread thread;
};

ResultView::ResultView(ResultModel& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {
  searchDelay_.setSingleShot(true);
  searchDelay_.setInterval(kSearchDelayMs);
  connect(&searchDelay_, &QTimer::timeout, this, &ResultView::SearchNow);
  resortDelay_.setSingleShot(true);
  resortDelay_.setInterval(kResortDelayMs);
  connect(&resortDelay_, &QTimer::timeout, this, &ResultView::Refresh);

  identityCount_ = rows_.rowCount();
  connect(&rows_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { RowsArrived(first, last); });
  connect(&rows_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(&rows_, &QAbstractItemModel::modelReset, this, &ResultView::ListCleared);
  connect(&rows_, &ResultModel::rowsDeleted, this, &ResultView::RowsDeleted);
}

ResultView::~ResultView() {
  for (const std::unique_ptr<Job>& job : jobs_) job->stop = true;
  for (const std::unique_ptr<Job>& job : jobs_) job->thread.join();
}

int ResultView::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return identity_ ? identityCount_ : static_cast<int>(order_.size());
}

int ResultView::columnCount(const QModelIndex& parent) const { return rows_.columnCount(parent); }

QVariant ResultView::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  return FromSystemText(rows_.Cell(static_cast<int>(StoredRow(index.row())), index.column()));
}

QVariant ResultView::headerData(int section, Qt::Orientation orientation, int role) const {
  return rows_.headerData(section, orientation, role);
}

uint32_t ResultView::StoredRow(int row) const {
  return identity_ ? static_cast<uint32_t>(row) : order_[static_cast<size_t>(row)];
}

std::shared_ptr<const StoredRows> ResultView::ShownRows() const {
  if (!identity_) return std::make_shared<const StoredRows>(order_);
  auto all = std::make_shared<StoredRows>(static_cast<size_t>(identityCount_));
  for (size_t row = 0; row < all->size(); ++row) (*all)[row] = static_cast<uint32_t>(row);
  return all;
}

std::vector<int> ResultView::ShownPlaces(const StoredRows& stored) const {
  std::vector<int> places(stored.size(), -1);
  if (identity_) {
    for (size_t i = 0; i < stored.size(); ++i) {
      if (static_cast<int>(stored[i]) < identityCount_) places[i] = static_cast<int>(stored[i]);
    }
    return places;
  }
  std::unordered_map<uint32_t, size_t> wanted;
  for (size_t i = 0; i < stored.size(); ++i) wanted.emplace(stored[i], i);
  for (size_t row = 0; row < order_.size() && !wanted.empty(); ++row) {
    if (const auto found = wanted.find(order_[row]); found != wanted.end()) {
      places[found->second] = static_cast<int>(row);
      wanted.erase(found);
    }
  }
  return places;
}

void ResultView::SetSearch(const QString& text) {
  searchText_ = text;
  searchDelay_.start();
  SetWorking();
}

void ResultView::SearchNow() {
  searchDelay_.stop();
  std::string text = ToSystemText(searchText_);
  if (text == query_.text) {
    SetWorking();
    return;
  }
  query_.text = std::move(text);
  Refresh();
}

void ResultView::sort(int column, Qt::SortOrder order) {
  const int wanted = column >= 0 && column < columnCount() ? column : -1;
  const bool descending = wanted >= 0 && order == Qt::DescendingOrder;
  if (wanted == query_.sortColumn && descending == query_.descending) return;
  query_.sortColumn = wanted;
  query_.descending = descending;
  Refresh();
}

bool ResultView::NeedsOrder() const {
  return !query_.text.empty() || query_.sortColumn >= 0 || rows_.liveSize() != rows_.size();
}

void ResultView::StopJobs() {
  // Their threads end soon; each is joined when its result comes back.
  for (const std::unique_ptr<Job>& job : jobs_) job->stop = true;
  ++generation_;
}

void ResultView::Refresh() {
  resortDelay_.stop();
  StopJobs();
  if (!NeedsOrder()) {
    // Every row in the list's order: nothing to work out.
    if (!identity_) {
      emit orderAboutToChange();
      beginResetModel();
      order_ = StoredRows();
      order_.shrink_to_fit();
      identity_ = true;
      identityCount_ = rows_.rowCount();
      endResetModel();
      emit orderChanged();
    }
    SetWorking();
    return;
  }
  if (identity_) {
    // The same rows as explicit indexes, so that rows arriving meanwhile are
    // judged by the new search as they come.
    order_.resize(static_cast<size_t>(identityCount_));
    for (size_t row = 0; row < order_.size(); ++row) order_[row] = static_cast<uint32_t>(row);
    identity_ = false;
  }
  auto job = std::make_unique<Job>();
  job->generation = generation_;
  job->limit = static_cast<size_t>(rows_.rowCount());
  job->deletions = rows_.deletions();
  Job* raw = job.get();
  job->thread = std::thread([this, raw, snapshot = rows_.Snapshot(), query = query_] {
    LowerThisThreadsPriority();
    std::optional<StoredRows> order = OrderRows(snapshot, query, raw->stop, raw->limit);
    QMetaObject::invokeMethod(
        this, [this, raw, order = std::move(order)]() mutable { Finished(raw, std::move(order)); },
        Qt::QueuedConnection);
  });
  jobs_.push_back(std::move(job));
  SetWorking();
}

void ResultView::Finished(Job* job, std::optional<StoredRows> order) {
  const auto found = std::find_if(jobs_.begin(), jobs_.end(),
                                  [job](const std::unique_ptr<Job>& j) { return j.get() == job; });
  if (found == jobs_.end()) return;
  std::unique_ptr<Job> done = std::move(*found);
  jobs_.erase(found);
  done->thread.join();
  if (done->generation == generation_ && order) {
    StoredRows next = std::move(*order);
    // Rows that arrived meanwhile were judged as they came; they follow.
    for (const uint32_t row : order_) {
      if (row >= done->limit) next.push_back(row);
    }
    if (rows_.deletions() != done->deletions) {
      std::erase_if(next, [this](uint32_t row) { return rows_.IsDeleted(static_cast<int>(row)); });
    }
    const bool arrivedSorted =
        query_.sortColumn >= 0 && !next.empty() && next.back() >= done->limit;
    ReplaceOrder(std::move(next));
    if (arrivedSorted) resortDelay_.start();
  }
  SetWorking();
}

void ResultView::ReplaceOrder(StoredRows order) {
  emit orderAboutToChange();
  beginResetModel();
  order_ = std::move(order);
  identity_ = false;
  endResetModel();
  emit orderChanged();
}

void ResultView::RowsArrived(int first, int last) {
  if (identity_ && !NeedsOrder()) {
    beginInsertRows({}, identityCount_, identityCount_ + (last - first));
    identityCount_ = last + 1;
    endInsertRows();
    return;
  }
  if (identity_) {
    // Rows were deleted, or a search or sort is on, and no order was made
    // yet: the rows so far as they are.
    order_.resize(static_cast<size_t>(identityCount_));
    for (size_t row = 0; row < order_.size(); ++row) order_[row] = static_cast<uint32_t>(row);
    identity_ = false;
  }
  const RowMatcher matcher(query_.text);
  StoredRows shown;
  for (int row = first; row <= last; ++row) {
    // A restore hands over deleted rows too, so that each keeps its place.
    if (rows_.IsDeleted(row)) continue;
    if (!matcher.empty() &&
        !matcher.Matches(rows_.Cell(row, kColumnName), rows_.Cell(row, kColumnTelephone),
                         rows_.Cell(row, kColumnAddress))) {
      continue;
    }
    shown.push_back(static_cast<uint32_t>(row));
  }
  if (shown.empty()) return;
  const int at = static_cast<int>(order_.size());
  beginInsertRows({}, at, at + static_cast<int>(shown.size()) - 1);
  order_.insert(order_.end(), shown.begin(), shown.end());
  endInsertRows();
  if (query_.sortColumn >= 0) resortDelay_.start();
}

void ResultView::RowsDeleted(const StoredRows& rows) {
  if (rows.empty()) return;
  // Rows deleted before they were shown (a restore hands them over marked)
  // need nothing here: they are left out as they arrive.
  if (identity_ && rows.front() >= static_cast<uint32_t>(identityCount_)) return;
  if (identity_) {
    order_.resize(static_cast<size_t>(identityCount_));
    for (size_t row = 0; row < order_.size(); ++row) order_[row] = static_cast<uint32_t>(row);
    identity_ = false;
  }
  // The shown places that go, as runs of neighbouring places. The list has
  // marked them already, and no row shown was deleted before.
  std::vector<std::pair<int, int>> runs;  // first, last
  const auto gone = [this](uint32_t row) { return rows_.IsDeleted(static_cast<int>(row)); };
  for (size_t place = 0; place < order_.size(); ++place) {
    if (!gone(order_[place])) continue;
    const int at = static_cast<int>(place);
    if (!runs.empty() && runs.back().second == at - 1) {
      runs.back().second = at;
    } else {
      runs.emplace_back(at, at);
    }
  }
  if (runs.empty()) return;
  if (runs.size() > kMostRemovedRuns) {
    StoredRows kept;
    kept.reserve(order_.size());
    for (const uint32_t row : order_) {
      if (!gone(row)) kept.push_back(row);
    }
    ReplaceOrder(std::move(kept));
    return;
  }
  // From the last run back, so the earlier places stay where they are.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    beginRemoveRows({}, run->first, run->second);
    order_.erase(order_.begin() + run->first, order_.begin() + run->second + 1);
    endRemoveRows();
  }
}

void ResultView::ListCleared() {
  // beginResetModel ran when the list announced it.
  StopJobs();
  resortDelay_.stop();
  order_ = StoredRows();
  identity_ = !NeedsOrder();
  identityCount_ = 0;
  endResetModel();
  SetWorking();
}

void ResultView::SetWorking() {
  const bool now = working();
  if (now == wasWorking_) return;
  wasWorking_ = now;
  emit workingChanged(now);
}

}  // namespace varnelo
