/*
 * Keeps result rows as blocks of concatenated UTF-8 cells with their end offsets. Append fills the
 * last block and counts the row's telephone in a sharded open-addressing index. Delete and
 * MarkExported set bits per row, and Delete also lowers the telephone's count. Snapshot shares
 * full blocks and copies only the growing last one. Clear hands the old blocks and shards to a
 * thread that frees them, and the destructor waits for that thread.
 */
#include "app/results/result_store.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

#include "app/background_thread.h"

namespace varnelo {
namespace {

constexpr size_t kFirstSlots = 16;

uint32_t TelephoneHash(std::string_view telephone) {
  // The high half is folded into the low half because ShardOf picks the shard from the top
  // kShardBits bits and FindSlot picks the slot from the low bits.
  const uint64_t hash = std::hash<std::string_view>{}(telephone);
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

std::string_view ResultBlock::Cell(size_t row, size_t column) const {
  // Cells are stored row by row. Row 2, column 3 is cell 2 * 6 + 3 = 15, and its text runs from
  // cellEnds[14] to cellEnds[15]. Cell 0 starts at offset 0.
  const size_t cell = row * kResultColumnCount + column;
  const size_t begin = cell == 0 ? 0 : cellEnds[cell - 1];
  return std::string_view(text).substr(begin, cellEnds[cell] - begin);
}

std::string_view ResultSnapshot::StoredCell(size_t stored, size_t column) const {
  // stored_ is the list's size when the snapshot was taken, so rows appended later are never read
  // through it.
  if (stored >= stored_ || column >= kResultColumnCount) return {};
  return blocks_[stored / ResultBlock::kRowsPerBlock]->Cell(stored % ResultBlock::kRowsPerBlock,
                                                            column);
}

ResultStore::~ResultStore() {
  // Each freeing thread joins the one before it, so joining the last one waits for them all.
  if (freeing_.joinable()) freeing_.join();
}

void ResultStore::Append(const ResultRow& row) {
  // A new block starts at every multiple of kRowsPerBlock; row 4096 opens the second block. The
  // reserve covers a full block, so cellEnds never reallocates.
  if (size_ % ResultBlock::kRowsPerBlock == 0) {
    auto block = std::make_shared<ResultBlock>();
    block->cellEnds.reserve(ResultBlock::kRowsPerBlock * kResultColumnCount);
    blocks_.push_back(std::move(block));
  }
  ResultBlock& block = *blocks_.back();
  for (const std::string& cell : row) {
    block.text += cell;
    block.cellEnds.push_back(block.text.size());
  }
  ++size_;
  // A full block never changes again (snapshots share it), so it gives back
  // its spare room now.
  if (size_ % ResultBlock::kRowsPerBlock == 0) block.text.shrink_to_fit();
  // Indexed after size_ counts the new row, so that Cell accepts its index.
  IndexTelephone(size_ - 1);
}

void ResultStore::Clear() {
  // A million rows take a while to give back; the window does not wait for
  // it, nor for an earlier Clear's freeing, which the new thread waits for.
  freeing_ = std::thread(
      [earlier = std::move(freeing_), blocks = std::exchange(blocks_, {}),
       shards = std::exchange(shards_, std::vector<Shard>(size_t{1} << kShardBits))]() mutable {
        LowerThisThreadsPriority();
        blocks.clear();
        shards.clear();
        if (earlier.joinable()) earlier.join();
      });
  size_ = 0;
  deleted_.clear();
  exported_.clear();
  deletedCount_ = 0;
  // Clearing counts as a deletion, so a reader comparing deletions() sees that rows went.
  ++deletions_;
}

void ResultStore::SetBit(std::vector<uint64_t>& bits, size_t row) {
  // The vector grows to cover the row; row 130 is bit 2 of word 2.
  if (row / 64 >= bits.size()) bits.resize(row / 64 + 1);
  bits[row / 64] |= uint64_t{1} << (row % 64);
}

void ResultStore::Delete(std::span<const uint32_t> rows) {
  for (const uint32_t row : rows) {
    // Skipping makes deletedCount_ and the telephone counts change only once per row.
    if (row >= size_ || IsDeleted(row)) continue;
    SetBit(deleted_, row);
    ++deletedCount_;
    // The slot itself stays in place; once its count reaches zero, HasTelephone answers false for
    // that telephone.
    if (Slot* slot = TelephoneSlot(Cell(row, kColumnTelephone)); slot != nullptr) --slot->rows;
  }
  // Counted once per call, even when every row was skipped.
  ++deletions_;
}

void ResultStore::MarkExported(size_t count) {
  // Whole words are filled, and the rest are set bit by bit. A count of 130 fills words 0 and 1,
  // then sets rows 128 and 129.
  count = std::min(count, size_);
  if (exported_.size() < (count + 63) / 64) exported_.resize((count + 63) / 64);
  std::fill(exported_.begin(), exported_.begin() + static_cast<std::ptrdiff_t>(count / 64),
            ~uint64_t{0});
  for (size_t row = count / 64 * 64; row < count; ++row) SetBit(exported_, row);
}

void ResultStore::MarkExported(std::span<const uint32_t> rows) {
  for (const uint32_t row : rows) {
    if (row < size_) SetBit(exported_, row);
  }
}

size_t ResultStore::UnexportedCount() const {
  size_t done = 0;  // rows written by an export or deleted, counted once
  const size_t words = (size_ + 63) / 64;
  for (size_t word = 0; word < words; ++word) {
    uint64_t bits = (word < exported_.size() ? exported_[word] : 0) |
                    (word < deleted_.size() ? deleted_[word] : 0);
    // Bits past size_ in the last word are masked off. With 70 rows, only the low 6 bits of word 1
    // count.
    if (word == words - 1 && size_ % 64 != 0) bits &= (uint64_t{1} << (size_ % 64)) - 1;
    done += static_cast<size_t>(std::popcount(bits));
  }
  return size_ - done;
}

std::string_view ResultStore::Cell(size_t row, size_t column) const {
  if (row >= size_ || column >= kResultColumnCount) return {};
  return blocks_[row / ResultBlock::kRowsPerBlock]->Cell(row % ResultBlock::kRowsPerBlock, column);
}

ResultRow ResultStore::Row(size_t row) const {
  ResultRow cells;
  for (size_t column = 0; column < kResultColumnCount; ++column) {
    cells[column] = std::string(Cell(row, column));
  }
  return cells;
}

ResultSnapshot ResultStore::Snapshot() const {
  ResultSnapshot snapshot;
  snapshot.stored_ = size_;
  snapshot.blocks_.reserve(blocks_.size());
  for (const std::shared_ptr<ResultBlock>& block : blocks_) {
    const bool full = block->cellEnds.size() == ResultBlock::kRowsPerBlock * kResultColumnCount;
    // The last block still grows: the snapshot keeps a copy of it as it is.
    snapshot.blocks_.push_back(full ? block : std::make_shared<const ResultBlock>(*block));
  }
  // Without deletions the selection stays null, so each row read is its own stored index.
  if (deletedCount_ > 0) {
    auto live = std::make_shared<StoredRows>();
    live->reserve(size_ - deletedCount_);
    for (size_t row = 0; row < size_; ++row) {
      if (!IsDeleted(row)) live->push_back(static_cast<uint32_t>(row));
    }
    snapshot.rows_ = std::move(live);
  }
  return snapshot;
}

ResultSnapshot ResultStore::Snapshot(std::shared_ptr<const StoredRows> rows) const {
  ResultSnapshot snapshot = Snapshot();
  // The given indexes replace any list of live rows, so exactly those rows are read, in that
  // order.
  snapshot.rows_ = std::move(rows);
  return snapshot;
}

size_t ResultStore::FindSlot(const Shard& shard, std::string_view telephone, uint32_t hash) const {
  const size_t mask = shard.table.size() - 1;
  // The probe is linear and wraps with the mask. It always ends, because a table is never more
  // than half used, and callers check that the table is non-empty.
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& at = shard.table[slot];
    if (at.rowPlusOne == 0) return slot;
    // The hash is compared first, so the text of the slot's first row is read only when the hashes
    // match.
    if (at.hash == hash && Cell(at.rowPlusOne - 1, kColumnTelephone) == telephone) return slot;
  }
}

void ResultStore::Grow(Shard& shard) {
  std::vector<Slot> old =
      std::exchange(shard.table, std::vector<Slot>(std::max(kFirstSlots, shard.table.size() * 2)));
  const size_t mask = shard.table.size() - 1;
  for (const Slot& entry : old) {
    if (entry.rowPlusOne == 0) continue;
    size_t slot = entry.hash & mask;
    while (shard.table[slot].rowPlusOne != 0) slot = (slot + 1) & mask;
    shard.table[slot] = entry;
  }
}

ResultStore::Slot* ResultStore::TelephoneSlot(std::string_view telephone) {
  const uint32_t hash = TelephoneHash(telephone);
  Shard& shard = ShardOf(hash);
  // An empty table has never indexed anything, and FindSlot needs a non-empty table.
  if (shard.table.empty()) return nullptr;
  Slot& slot = shard.table[FindSlot(shard, telephone, hash)];
  return slot.rowPlusOne != 0 ? &slot : nullptr;
}

void ResultStore::IndexTelephone(size_t row) {
  const std::string_view telephone = Cell(row, kColumnTelephone);
  const uint32_t hash = TelephoneHash(telephone);
  Shard& shard = ShardOf(hash);
  // A table grows before it would pass half full. With 16 slots and 8 used, (8 + 1) * 2 = 18 > 16,
  // so it grows to 32. A shard's first append takes it from 0 to 16 slots.
  if ((shard.used + 1) * 2 > shard.table.size()) Grow(shard);
  Slot& slot = shard.table[FindSlot(shard, telephone, hash)];
  // A new telephone records this row as its own; a telephone already present only gains a count.
  if (slot.rowPlusOne == 0) {
    slot = Slot{.rowPlusOne = static_cast<uint32_t>(row + 1), .hash = hash, .rows = 0};
    ++shard.used;
  }
  ++slot.rows;
}

bool ResultStore::HasTelephone(std::string_view telephone) const {
  const uint32_t hash = TelephoneHash(telephone);
  const Shard& shard = ShardOf(hash);
  if (shard.table.empty()) return false;
  const Slot& slot = shard.table[FindSlot(shard, telephone, hash)];
  // A slot whose count fell to zero means every row with that telephone was deleted.
  return slot.rowPlusOne != 0 && slot.rows > 0;
}

}  // namespace varnelo
