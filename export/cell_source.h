#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "text/result_row.h"

namespace varnelo {

// A list read cell by cell instead of as one array of rows, so a long list
// kept in another form is written without a copy: cell(row, column) for every
// row below rows, valid while the export runs. Every export takes one.
struct CellSource {
  size_t rows = 0;
  std::function<std::string_view(size_t row, size_t column)> cell;
};

// The cells of an array of rows, which must outlive the source.
inline CellSource CellsOf(std::span<const ResultRow> rows) {
  return {.rows = rows.size(), .cell = [rows](size_t row, size_t column) {
            return std::string_view(rows[row][column]);
          }};
}

}  // namespace varnelo
