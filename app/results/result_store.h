#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The rows of a results list as they were at one moment, readable from any
// thread while the list goes on growing or is cleared: full blocks never change
// and are shared with the list, only a partly filled last block is copied.
class ResultSnapshot {
 public:
  size_t size() const { return size_; }
  std::string_view Cell(size_t row, size_t column) const;

 private:
  friend class ResultStore;
  std::vector<std::shared_ptr<const ResultBlock>> blocks_;
  size_t size_ = 0;
};

// The rows of the results list, UTF-8, appended at the end and cleared
// as a whole. Growing the list never moves more than one block, and the blocks
// a Clear lets go of are freed on a thread of their own.
class ResultStore {
 public:
  ResultStore() = default;
  ResultStore(const ResultStore&) = delete;
  ResultStore& operator=(const ResultStore&) = delete;
  ~ResultStore();

  size_t size() const { return size_; }
  void Append(const ResultRow& row);
  void Clear();

  std::string_view Cell(size_t row, size_t column) const;
  ResultRow Row(size_t row) const;
  ResultSnapshot Snapshot() const;

  // True when a row has exactly this telephone. The index behind it grows with
  // every row appended, so the first question costs no more than any other.
  bool HasTelephone(std::string_view telephone) const;

 private:
  // One slot of the telephone index: a row with a telephone no earlier row
  // had, and that telephone's hash, so growing never hashes a text again and
  // most probes skip the comparison.
  struct Slot {
    uint32_t rowPlusOne = 0;  // 0: empty
    uint32_t hash = 0;
  };
  // The index is split by hash into shards that grow one at a time, so no
  // single append moves more than a small part of it: a single table of a
  // million telephones took tens of milliseconds of the window thread to grow.
  struct Shard {
    std::vector<Slot> table;  // open addressing, a power of two, at most half used
    size_t used = 0;
  };
  static constexpr size_t kShardBits = 8;

  void IndexTelephone(size_t row);
  Shard& ShardOf(uint32_t hash) { return shards_[hash >> (32 - kShardBits)]; }
  const Shard& ShardOf(uint32_t hash) const { return shards_[hash >> (32 - kShardBits)]; }
  // The slot of shard holding telephone, or the empty slot where it belongs.
  size_t FindSlot(const Shard& shard, std::string_view telephone, uint32_t hash) const;
  static void Grow(Shard& shard);

  std::vector<std::shared_ptr<ResultBlock>> blocks_;
  size_t size_ = 0;
  std::vector<Shard> shards_ = std::vector<Shard>(size_t{1} << kShardBits);
  std::thread freeing_;
};

}  // namespace varnelo
