#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/result_row.h"

namespace varnelo {

// Rows in UTF-8, kRowsPerBlock to a block: one text buffer plus the
// end offsets of its cells, so a million rows cost a few hundred allocations.
struct ResultBlock {
  static constexpr size_t kRowsPerBlock = 4096;

  std::string text;
  std::vector<size_t> cellEnds;  // kResultColumnCount per row, offsets into text

  std::string_view Cell(size_t row, size_t column) const;
};

// A selection of stored rows, by their index in the store, in the order they
// are to be read.
using StoredRows = std::vector<uint32_t>;

// Some rows of a results list as they were at one moment, readable from any
// thread while the list goes on growing or is cleared: full blocks never change
// and are shared with the list, only a partly filled last block is copied.
// Its rows are the list's rows that were not deleted, in the list's order, or
// a selection of them in an order of their own.
class ResultSnapshot {
 public:
  // The rows to read.
  size_t size() const { return rows_ ? rows_->size() : stored_; }
  std::string_view Cell(size_t row, size_t column) const {
    return row < size() ? StoredCell(StoredIndex(row), column) : std::string_view();
  }
  // Where the row-th row to read is in the list.
  size_t StoredIndex(size_t row) const { return rows_ ? (*rows_)[row] : row; }
  // Any row the list held, by its index in the list.
  std::string_view StoredCell(size_t stored, size_t column) const;
  // Every row the list held, deleted ones included.
  size_t storedSize() const { return stored_; }
  // The selection, or null when the rows are all of the list's rows.
  const std::shared_ptr<const StoredRows>& selection() const { return rows_; }

 private:
  friend class ResultStore;
  std::vector<std::shared_ptr<const ResultBlock>> blocks_;
  size_t stored_ = 0;
  std::shared_ptr<const StoredRows> rows_;
};

// The rows of the results list, UTF-8, appended at the end and cleared
// as a whole. Growing the list never moves more than one block, and the blocks
// a Clear lets go of are freed on a thread of their own.
//
// A deleted row keeps its place (and index) until the list is cleared, so
// that every row stays where a collection's store has it; the list shows it no
// more, the exports leave it out and the duplicate filter forgets its
// telephone.
class ResultStore {
 public:
  ResultStore() = default;
  ResultStore(const ResultStore&) = delete;
  ResultStore& operator=(const ResultStore&) = delete;
  ~ResultStore();

  // Every row, deleted ones included.
  size_t size() const { return size_; }
  size_t deletedCount() const { return deletedCount_; }
  void Append(const ResultRow& row);
  void Clear();
  // Marks the rows deleted; rows deleted already or past the end are skipped.
  void Delete(std::span<const uint32_t> rows);
  bool IsDeleted(size_t row) const { return Bit(deleted_, row); }
  // Counts every deletion ever made, so a reader can tell whether rows went
  // since it last looked.
  uint64_t deletions() const { return deletions_; }

  // Marks rows as written by an export: the first `count`, or a selection.
  void MarkExported(size_t count);
  void MarkExported(std::span<const uint32_t> rows);
  // Rows not deleted that no export has written.
  size_t UnexportedCount() const;

  std::string_view Cell(size_t row, size_t column) const;
  ResultRow Row(size_t row) const;
  // The rows not deleted as they are now.
  ResultSnapshot Snapshot() const;
  // The rows at these indexes, in this order.
  ResultSnapshot Snapshot(std::shared_ptr<const StoredRows> rows) const;

  // True when a row that is not deleted has exactly this telephone. The index
  // behind it grows with every row appended, so the first question costs no
  // more than any other.
  bool HasTelephone(std::string_view telephone) const;

 private:
  // One slot of the telephone index: the first row with a telephone no
  // earlier row had, that telephone's hash, so growing never hashes a text
  // again and most probes skip the comparison, and how many rows not deleted
  // have it.
  struct Slot {
    uint32_t rowPlusOne = 0;  // 0: empty
    uint32_t hash = 0;
    uint32_t rows = 0;
  };
  // The index is split by hash into shards that grow one at a time, so no
  // single append moves more than a small part of it: a single table of a
  // million telephones took tens of milliseconds of the window thread to grow.
  struct Shard {
    std::vector<Slot> table;  // open addressing, a power of two, at most half used
    size_t used = 0;
  };
  static constexpr size_t kShardBits = 8;

  static bool Bit(const std::vector<uint64_t>& bits, size_t row) {
    return row / 64 < bits.size() && (bits[row / 64] >> (row % 64) & 1) != 0;
  }
  static void SetBit(std::vector<uint64_t>& bits, size_t row);
  void IndexTelephone(size_t row);
  Slot* TelephoneSlot(std::string_view telephone);
  Shard& ShardOf(uint32_t hash) { return shards_[hash >> (32 - kShardBits)]; }
  const Shard& ShardOf(uint32_t hash) const { return shards_[hash >> (32 - kShardBits)]; }
  // The slot of shard holding telephone, or the empty slot where it belongs.
  size_t FindSlot(const Shard& shard, std::string_view telephone, uint32_t hash) const;
  static void Grow(Shard& shard);

  std::vector<std::shared_ptr<ResultBlock>> blocks_;
  size_t size_ = 0;
  std::vector<uint64_t> deleted_;   // a bit per row, grown as rows are deleted
  std::vector<uint64_t> exported_;  // a bit per row, grown as rows are exported
  size_t deletedCount_ = 0;
  uint64_t deletions_ = 0;
  std::vector<Shard> shards_ = std::vector<Shard>(size_t{1} << kShardBits);
  std::thread freeing_;
};

}  // namespace varnelo
