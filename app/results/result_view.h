#pragma once

#include <QAbstractTableModel>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/results/result_store.h"
#include "app/results/row_order.h"

namespace varnelo {

class ResultModel;

// What the results list 超级列表框1 shows of the list's rows: the rows that are
// not deleted, those holding the search text when there is one, in the order
// of the column last sorted by or else in the list's own order.
//
// A new search or sort is worked out on a thread of its own over a snapshot of
// the rows, so that a million rows never hold the window up; meanwhile the
// list shows what it showed, and takes the new order in one step when it is
// ready. Rows that arrive while a search is on are shown at once when they
// hold its text; while a sort is on they come at the end, and the list sorts
// itself again once they have stopped coming for a second.
class ResultView final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Typing waits this long for the next key before the search starts.
  static constexpr int kSearchDelayMs = 250;
  // Rows arriving into a sorted list are sorted in this long after the last.
  static constexpr int kResortDelayMs = 1000;

  explicit ResultView(ResultModel& rows, QObject* parent = nullptr);
  // Stops the work still going and waits for its threads.
  ~ResultView() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // The header's click: a column and its direction, or -1 for the list's own
  // order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // Shows only the rows whose name, telephone or address hold text, once
  // typing has paused; an empty text shows every row.
  void SetSearch(const QString& text);
  // Starts a search typed meanwhile at once.
  void SearchNow();
  const QString& searchText() const { return searchText_; }
  bool searching() const { return !query_.text.empty(); }
  int sortColumn() const { return query_.sortColumn; }
  // A search or sort is being worked out, or waits for typing to pause.
  bool working() const { return !jobs_.empty() || searchDelay_.isActive(); }

  // Where a shown row is in the list (ResultModel's index).
  uint32_t StoredRow(int row) const;
  // The shown rows' indexes in the list, in the order shown.
  std::shared_ptr<const StoredRows> ShownRows() const;
  // The shown places of rows given by their index in the list, -1 for one not
  // shown.
  std::vector<int> ShownPlaces(const StoredRows& stored) const;

 signals:
  // Around a change of the whole order (a search or sort taking effect): the
  // window keeps the selection across it.
  void orderAboutToChange();
  void orderChanged();
  // working() changed.
  void workingChanged(bool working);

 private:
  struct Job;

  bool NeedsOrder() const;
  // Works the order out anew over the rows as they are.
  void Refresh();
  void Finished(Job* job, std::optional<StoredRows> order);
  void ReplaceOrder(StoredRows order);
  void RowsArrived(int first, int last);
  void RowsDeleted(const StoredRows& rows);
  void ListCleared();
  void StopJobs();
  void SetWorking();

  ResultModel& rows_;
  RowQuery query_;
  QString searchText_;
  // The shown rows: their indexes in the list, or, while identity_ holds, the
  // list's first identityCount_ rows as they are.
  StoredRows order_;
  bool identity_ = true;
  int identityCount_ = 0;
  uint64_t generation_ = 0;
  std::vector<std::unique_ptr<Job>> jobs_;
  QTimer searchDelay_;
  QTimer resortDelay_;
  bool wasWorking_ = false;
};

}  // namespace varnelo
