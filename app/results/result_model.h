#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/results/result_store.h"
#include "app/shared/throttle.h"
#include "text/result_row.h"

namespace varnelo {

// The rows of the results list 超级列表框1 as a table model: the six columns of
// ResultRow, held as UTF-8 and converted only for the cells a view asks for.
// Rows are only ever appended at the end or cleared all at once; a deleted row
// keeps its place here (ResultView, which the list shows, leaves it out), so
// that a row's index stays its place in the collection it came from.
//
// Appended rows belong to the list at once (Cell, Row, Rows, HasTelephone see
// them), but views hear of them at most every kAnnounceIntervalMs: a view lays
// out and repaints itself for each insertion, and a run that adds rows one at a
// time would otherwise keep the window thread painting.
class ResultModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ResultModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  static constexpr int kAnnounceIntervalMs = 25;

  void AppendRows(std::vector<ResultRow> rows);
  // Tells the views of every appended row now.
  void ShowAppendedRows() { announce_.RunNow(); }
  void Clear();
  // Which list this is: Clear starts a new one. Whatever was counted of the
  // rows of one list (what an export wrote) does not count for the next.
  uint64_t epoch() const { return epoch_; }

  // Every row of the list, shown or about to be, deleted ones included.
  int size() const { return static_cast<int>(store_.size()); }
  // The rows that are not deleted.
  int liveSize() const { return static_cast<int>(store_.size() - store_.deletedCount()); }

  // Deletes rows by their index; views hear of it through rowsDeleted.
  void Delete(const StoredRows& rows);
  bool IsDeleted(int row) const { return row >= 0 && store_.IsDeleted(static_cast<size_t>(row)); }
  // Every deletion counts up, so a reader can tell whether rows went meanwhile.
  uint64_t deletions() const { return store_.deletions(); }

  // Rows written by an export: the first `count`, or a selection.
  void MarkExported(size_t count) { store_.MarkExported(count); }
  void MarkExported(const StoredRows& rows) { store_.MarkExported(rows); }
  // Rows that are not deleted and that no export has written.
  qsizetype UnexportedCount() const { return static_cast<qsizetype>(store_.UnexportedCount()); }

  // Reading back by column index, as the exports do; any row below size().
  std::string_view Cell(int row, int column) const;
  ResultRow Row(int row) const;
  std::vector<ResultRow> Rows() const;
  // The rows not deleted as they are now, for another thread to read while
  // the list goes on; or the rows at these indexes, in this order.
  ResultSnapshot Snapshot() const { return store_.Snapshot(); }
  ResultSnapshot Snapshot(std::shared_ptr<const StoredRows> rows) const {
    return store_.Snapshot(std::move(rows));
  }
  bool HasTelephone(std::string_view telephone) const;

 signals:
  // Rows were deleted (their indexes, ascending).
  void rowsDeleted(const varnelo::StoredRows& rows);

 private:
  void Announce();

  ResultStore store_;
  uint64_t epoch_ = 0;
  int announced_ = 0;  // the rows views know of
  Throttle announce_;
};

}  // namespace varnelo
