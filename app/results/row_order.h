#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "app/results/result_store.h"

namespace varnelo {

// Tells whether a row holds a search text in its name, telephone or address.
// Letters A-Z match either case; every other character (Chinese text, digits)
// matches itself.
class RowMatcher {
 public:
  explicit RowMatcher(std::string_view text);

  bool empty() const { return text_.empty(); }
  bool Matches(std::string_view name, std::string_view telephone, std::string_view address) const;

 private:
  bool Contains(std::string_view cell) const;

  std::string text_;      // lowered A-Z
  bool letters_ = false;  // holds A-Z, so cells are compared without case
};

// What the list shows of its rows: those holding the search text, in the order
// of one column (ascending or descending), or in the list's own order.
struct RowQuery {
  std::string text{};   // UTF-8; empty: every row
  int sortColumn = -1;  // a ResultColumn; -1: the list's own order
  bool descending = false;
};

// The rows of the snapshot the query shows, as indexes into the list, in the
// order they are shown. 编号 sorts by its number (rows without one, by their
// text, beyond the largest number); the other columns by their UTF-8 bytes, which is the
// order of the characters' code points. Rows that compare equal keep the
// list's order, also when descending. Nothing when stop was raised first: a
// newer query has taken its place.
//
// A million rows take well under a second: the text is searched in place, and
// the sort compares 32-byte keys made from the cells after the bytes every
// cell shares (and the next 32 bytes only where those are equal), so it
// seldom reaches into the rows' text again.
// Rows at or past storedLimit in the list are left out (rows the view has not
// heard of yet).
std::optional<StoredRows> OrderRows(const ResultSnapshot& rows, const RowQuery& query,
                                    const std::atomic<bool>& stop,
                                    size_t storedLimit = static_cast<size_t>(-1));

}  // namespace varnelo
