/*
 * A Qt table model over a ResultStore. AppendRows puts rows into the store at once and asks the
 * throttle for Announce. Announce tells views of every row stored since the last announcement with
 * one insertion. rowCount reports only announced rows. Clear cancels a pending announcement,
 * resets, and starts a new epoch. Delete keeps each row's place and passes the ascending, distinct
 * indexes it marked to rowsDeleted.
 */
#include "app/results/result_model.h"

#include <algorithm>
#include <limits>

#include "app/shared/box_text.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

// Column titles by header section; headerData indexes this only after checking the section is
// below kResultColumnCount.
const QString kTitles[kResultColumnCount] = {u"编号"_s,     u"店铺名"_s, u"联系电话"_s,
                                             u"联系地址"_s, u"区域"_s,   u"详细坐标"_s};

// Qt addresses rows with int; rows beyond that could never be shown.
constexpr size_t kMaxRows = static_cast<size_t>(std::numeric_limits<int>::max());

}  // namespace

ResultModel::ResultModel(QObject* parent)
    : QAbstractTableModel(parent), announce_(kAnnounceIntervalMs, [this] { Announce(); }) {}

int ResultModel::rowCount(const QModelIndex& parent) const {
  // The count views were told of, not the store's size, so a view never reads a row before its
  // insertion was announced.
  return parent.isValid() ? 0 : announced_;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kResultColumnCount);
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  return FromSystemText(Cell(index.row(), index.column()));
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(kResultColumnCount)) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) return kTitles[section];
  if (role == Qt::TextAlignmentRole) return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

void ResultModel::AppendRows(std::vector<ResultRow> rows) {
  // When the store already holds kMaxRows rows, room is 0: every row is dropped and nothing is
  // requested.
  const size_t room = kMaxRows - store_.size();
  if (rows.size() > room) rows.resize(room);
  if (rows.empty()) return;
  for (const ResultRow& row : rows) store_.Append(row);
  announce_.Request();
}

void ResultModel::Announce() {
  const int stored = static_cast<int>(store_.size());
  // With nothing new, no empty insertion is announced. With 10 announced and 13 stored, rows 10 to
  // 12 are announced.
  if (stored == announced_) return;
  beginInsertRows({}, announced_, stored - 1);
  announced_ = stored;
  endInsertRows();
}

void ResultModel::Clear() {
  // Cancelled first, so an announcement requested for the old rows cannot run after the reset.
  announce_.Cancel();
  beginResetModel();
  store_.Clear();
  ++epoch_;
  announced_ = 0;
  endResetModel();
}

std::string_view ResultModel::Cell(int row, int column) const {
  // Negative indexes read as an empty cell; the store answers indexes past its end the same way.
  if (row < 0 || column < 0) return {};
  return store_.Cell(static_cast<size_t>(row), static_cast<size_t>(column));
}

ResultRow ResultModel::Row(int row) const {
  if (row < 0) return {};
  return store_.Row(static_cast<size_t>(row));
}

std::vector<ResultRow> ResultModel::Rows() const {
  std::vector<ResultRow> rows;
  rows.reserve(store_.size());
  for (size_t row = 0; row < store_.size(); ++row) rows.push_back(store_.Row(row));
  return rows;
}

void ResultModel::Delete(const StoredRows& rows) {
  StoredRows sorted;
  for (const uint32_t row : rows) {
    // Out-of-range and already deleted rows are dropped before sorting. With 10 rows, {7, 3, 7,
    // 99} becomes {3, 7}.
    if (row < store_.size() && !store_.IsDeleted(row)) sorted.push_back(row);
  }
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // With nothing left, no deletion is counted and no signal is sent.
  if (sorted.empty()) return;
  store_.Delete(sorted);
  emit rowsDeleted(sorted);
}

bool ResultModel::HasTelephone(std::string_view telephone) const {
  return store_.HasTelephone(telephone);
}

}  // namespace varnelo
