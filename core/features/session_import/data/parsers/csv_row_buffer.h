#pragma once

#include <string_view>

#include "core/features/session_import/domain/import_csv.h"

namespace quorvane::session_import {

// splitCsvRow into a row kept from line to line, so that reading a long file does not allocate a row and its
// cells for every line. Lines with quotes go through splitCsvRow itself; the cells are the same.
void splitCsvRowInto(std::string_view line, CsvRow& cells);

}  // namespace quorvane::session_import
