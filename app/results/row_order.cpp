#include "app/results/row_order.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace varnelo {
namespace {

// A key holds this many bytes of a cell: enough for most shop names and for
// the part of an address after what all addresses share, so that the rows'
// text is seldom read again once the keys are made.
constexpr size_t kKeyWords = 4;
constexpr size_t kKeyBytes = kKeyWords * 8;
// How often the long loops look at the stop flag.
constexpr size_t kStopCheckRows = 4096;

char Lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A row as the sort sees it: up to kKeyBytes of its cell from some offset, as
// big-endian numbers (zero beyond the cell's end), and its place in the list.
struct Keyed {
  std::array<uint64_t, kKeyWords> key{};
  uint32_t row = 0;
};

uint64_t BigEndian(std::string_view bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) {
    value <<= 8;
    if (i < bytes.size()) value |= static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

void TextKey(Keyed& keyed, std::string_view cell, size_t offset) {
  std::string_view part = offset < cell.size() ? cell.substr(offset) : std::string_view();
  for (uint64_t& word : keyed.key) {
    word = BigEndian(part);
    part = part.size() > 8 ? part.substr(8) : std::string_view();
  }
}

// 编号's number, or the largest key for a cell that is none (empty, not all
// digits, too long), which then sort after the numbered ones.
uint64_t NumberKey(std::string_view cell) {
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  if (cell.empty() || cell.size() > 18) return kNone;
  uint64_t value = 0;
  for (const char c : cell) {
    if (c < '0' || c > '9') return kNone;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

class Sorter {
 public:
  Sorter(const ResultSnapshot& rows, size_t column, bool descending, const std::atomic<bool>& stop)
      : rows_(rows), column_(column), descending_(descending), stop_(stop) {}

  bool Sort(std::vector<Keyed>& keyed) {
    if (column_ == kColumnNumber) {
      for (size_t i = 0; i < keyed.size(); ++i) {
        if (i % kStopCheckRows == 0 && stop_) return false;
        keyed[i].key = {NumberKey(Cell(keyed[i].row)), 0, 0, 0};
      }
      SortRange(keyed.begin(), keyed.end());
      // The rows without a number are ordered by their text.
      Keyed none;
      none.key[0] = std::numeric_limits<uint64_t>::max();
      const auto unnumbered = std::equal_range(
          keyed.begin(), keyed.end(), none,
          [this](const Keyed& a, const Keyed& b) { return Before(a.key[0], b.key[0]); });
      if (unnumbered.second - unnumbered.first > 1) {
        return SortText(unnumbered.first, unnumbered.second, 0);
      }
      return !stop_;
    }
    return SortText(keyed.begin(), keyed.end(), 0);
  }

 private:
  using Iterator = std::vector<Keyed>::iterator;

  std::string_view Cell(uint32_t row) const { return rows_.StoredCell(row, column_); }

  bool Before(uint64_t a, uint64_t b) const { return descending_ ? b < a : a < b; }

  // By key in the chosen direction, then by place in the list.
  void SortRange(Iterator begin, Iterator end) const {
    if (descending_) {
      std::sort(begin, end, [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? b.key < a.key : a.row < b.row;
      });
    } else {
      std::sort(begin, end, [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : a.row < b.row;
      });
    }
  }

  // The bytes from offset on that every cell of [begin, end) shares: real
  // addresses share their province, city and district, names their chain's
  // name, and a key made of those would tell no row apart.
  size_t SharedBytes(Iterator begin, Iterator end, size_t offset) const {
    const std::string_view first = Cell(begin->row);
    if (first.size() <= offset) return 0;
    std::string_view shared = first.substr(offset);
    size_t counted = 0;
    for (Iterator it = begin + 1; it != end && !shared.empty(); ++it) {
      if (++counted % kStopCheckRows == 0 && stop_) return 0;
      const std::string_view cell = Cell(it->row);
      const std::string_view rest = cell.size() > offset ? cell.substr(offset) : std::string_view();
      size_t same = 0;
      while (same < shared.size() && same < rest.size() && shared[same] == rest[same]) ++same;
      shared = shared.substr(0, same);
    }
    return shared.size();
  }

  // Sorts [begin, end) by the cells' bytes from offset on; the rows in it
  // agree on every byte before offset.
  bool SortText(Iterator begin, Iterator end, size_t offset) {
    if (stop_) return false;
    offset += SharedBytes(begin, end, offset);
    bool longer = false;  // some cell goes on past this key
    size_t counted = 0;
    for (Iterator it = begin; it != end; ++it) {
      if (++counted % kStopCheckRows == 0 && stop_) return false;
      const std::string_view cell = Cell(it->row);
      TextKey(*it, cell, offset);
      longer = longer || cell.size() > offset + kKeyBytes;
    }
    SortRange(begin, end);
    if (!longer) return !stop_;
    // Rows whose keys agree are told apart by their next bytes.
    for (Iterator first = begin; first != end;) {
      Iterator last = first + 1;
      while (last != end && last->key == first->key) ++last;
      if (last - first > 1 && !SortText(first, last, offset + kKeyBytes)) return false;
      first = last;
    }
    return !stop_;
  }

  const ResultSnapshot& rows_;
  const size_t column_;
  const bool descending_;
  const std::atomic<bool>& stop_;
};

}  // namespace

RowMatcher::RowMatcher(std::string_view text) {
  text_.reserve(text.size());
  for (const char c : text) {
    letters_ = letters_ || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    text_ += Lowered(c);
  }
}

bool RowMatcher::Contains(std::string_view cell) const {
  if (!letters_) return cell.find(text_) != std::string_view::npos;
  // Bytes of other characters are never A-Z, so lowering them changes
  // nothing: a match never starts inside a multi-byte character's bytes
  // unless the text itself does.
  return std::search(cell.begin(), cell.end(), text_.begin(), text_.end(),
                     [](char a, char b) { return Lowered(a) == b; }) != cell.end();
}

bool RowMatcher::Matches(std::string_view name, std::string_view telephone,
                         std::string_view address) const {
  return text_.empty() || Contains(name) || Contains(telephone) || Contains(address);
}

std::optional<StoredRows> OrderRows(const ResultSnapshot& rows, const RowQuery& query,
                                    const std::atomic<bool>& stop, size_t storedLimit) {
  const RowMatcher matcher(query.text);
  std::vector<Keyed> keyed;
  StoredRows shown;
  const bool sorted =
      query.sortColumn >= 0 && query.sortColumn < static_cast<int>(kResultColumnCount);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i % kStopCheckRows == 0 && stop) return std::nullopt;
    if (rows.StoredIndex(i) >= storedLimit) break;  // stored rows come in list order
    if (!matcher.empty() &&
        !matcher.Matches(rows.Cell(i, kColumnName), rows.Cell(i, kColumnTelephone),
                         rows.Cell(i, kColumnAddress))) {
      continue;
    }
    const auto stored = static_cast<uint32_t>(rows.StoredIndex(i));
    if (sorted) {
      keyed.push_back(Keyed{.row = stored});
    } else {
      shown.push_back(stored);
    }
  }
  if (!sorted) return shown;
  Sorter sorter(rows, static_cast<size_t>(query.sortColumn), query.descending, stop);
  if (!sorter.Sort(keyed)) return std::nullopt;
  shown.reserve(keyed.size());
  for (const Keyed& k : keyed) shown.push_back(k.row);
  return shown;
}

}  // namespace varnelo
