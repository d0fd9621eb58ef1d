/*
 * Splits one line at its commas into trimmed cells, overwriting the strings the row already holds.
 */
#include "core/features/session_import/data/parsers/csv_row_buffer.h"

#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

void splitCsvRowInto(std::string_view line, CsvRow& cells) {
  if (line.find('"') != std::string_view::npos) {
    cells = splitCsvRow(line);
    return;
  }
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    const std::string_view cell =
        trimText(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (count < cells.size()) {
      cells[count].assign(cell.data(), cell.size());
    } else {
      cells.emplace_back(cell);
    }
    ++count;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // After a five-cell line, a three-cell one would leave two old cells behind; an empty line still
  // gives one empty cell.
  cells.resize(count);
}

}  // namespace quorvane::session_import
