#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnelo {

// Counts the rows of a worksheet part's XML fed to it in pieces of any size,
// and tells whether it ended with the closing tag, without keeping the text.
class SheetRowCounter {
 public:
  void Feed(std::string_view chunk);
  size_t rows() const { return rows_; }
  // True when the text fed so far ends with "</worksheet>" (and white space).
  bool closed() const;

 private:
  // The last few bytes, for a row end or closing tag cut by a piece's edge.
  std::string tail_;
  size_t rows_ = 0;
};

}  // namespace varnelo
