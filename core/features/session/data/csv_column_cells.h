#pragma once

#include <cstddef>
#include <string_view>

#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/session/data/csv_cells.h"

// Cells read straight into the columns of a table being built: no row struct in between, and a plain
// decimal goes to its column as digits. A column gets exactly what add() of cells.decimal(index) or
// cells.integer(index) would give it; the common forms (an empty cell, plain digits) are read inline and
// only the rest goes through the general readers.
namespace quorvane::session {

inline void addCsvDecimal(samples::SampleDoubleColumnBuilder& column, std::string_view cell) {
  if (cell.empty()) {
    column.addNull();
  } else if (CsvDecimalDigits digits; const int digitCount = readCsvWideDecimal(cell, digits)) {
    // Up to 15 digits the column takes the digits; a longer one (a receiver's 17-digit latitude) its value.
    if (digitCount <= 15) {
      column.addDecimal(digits.magnitude, digits.fractionDigits, digits.negative);
    } else {
      column.add(csvDecimalValue(digits));
    }
  } else {
    column.add(parseCsvDecimal(cell));
  }
}

inline void addCsvDecimal(samples::SampleDoubleColumnBuilder& column, const CsvCells& cells, std::size_t index) {
  addCsvDecimal(column, cells.raw(index));
}

inline void addCsvInteger(samples::SampleIntColumnBuilder& column, std::string_view cell) {
  if (cell.empty()) {
    column.addNull();
  } else if (std::int64_t value = 0; readCsvPlainInteger(cell, value)) {
    column.addValue(value);
  } else {
    column.add(parseCsvInteger(cell));
  }
}

inline void addCsvInteger(samples::SampleIntColumnBuilder& column, const CsvCells& cells, std::size_t index) {
  addCsvInteger(column, cells.raw(index));
}

}  // namespace quorvane::session
