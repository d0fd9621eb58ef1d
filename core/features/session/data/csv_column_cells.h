#pragma once

#include <cstddef>

#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/session/data/csv_cells.h"

// Cells read straight into the columns of a table being built: no row struct in between, and a plain
// decimal goes to its column as digits. A column gets exactly what add() of cells.decimal(index) or
// cells.integer(index) would give it.
namespace quorvane::session {

inline void addCsvDecimal(samples::SampleDoubleColumnBuilder& column, const CsvCells& cells, std::size_t index) {
  const std::string_view cell = cells.raw(index);
  if (const auto digits = scanCsvDecimalDigits(cell)) {
    column.addDecimal(digits->magnitude, digits->fractionDigits, digits->negative);
  } else {
    column.add(parseCsvDecimal(cell));
  }
}

inline void addCsvInteger(samples::SampleIntColumnBuilder& column, const CsvCells& cells, std::size_t index) {
  column.add(parseCsvInteger(cells.raw(index)));
}

}  // namespace quorvane::session
