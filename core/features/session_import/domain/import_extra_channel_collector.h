#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/import_warning.h"
#include "core/features/session_import/domain/parsed_import_extra_channel.h"

namespace quorvane::session_import {

// Gathers, while a parser reads its rows, the numeric CSV columns it did not bind to a known field, and turns
// them into extra channels. Bookkeeping columns (lap, time, position, …) never become channels; at most 64
// columns are kept, and duplicates and columns beyond the cap are counted as dropped.
class ImportExtraChannelCollector {
 public:
  // Whether to consider a column: its position and its lower-cased, trimmed header.
  using IncludeColumn = std::function<bool(int position, std::string_view lowerCaseHeader)>;
  // The column's unit, when the format states it elsewhere than in the header.
  using UnitOf = std::function<std::optional<std::string>(int position)>;

  ImportExtraChannelCollector(const CsvRow& header, const std::set<int>& usedPositions, IncludeColumn includeColumn = {},
                              UnitOf unitOf = {});

  // The rows the file has at most: a column takes room for them at its first reading, so a long file's
  // columns are not grown by doubling (which holds two copies at once).
  void reserveRows(std::size_t rows) { expectedRows_ = rows; }

  // Appends the row's reading to every candidate column whose cell reads as a finite number. One call per row
  // the parser hands to finishing, in the same order, so the readings follow what finishing does to the rows.
  void addRow(std::int64_t elapsedMs, const CsvRow& cells);
  void addRow(std::int64_t elapsedMs, const CsvCells& cells);

  // Gives every reading the time finishing gave its row (`fixes` of finalizeSampleColumns) and leaves out
  // those of rows it left out (with no fixes: the rows before the start), so no channel mixes two stretches.
  void finishRows(const ImportClockFixes& fixes);

  // One channel per candidate column with at least one reading, in column order; adds an
  // extraChannelsDropped warning when columns were dropped. The second form hands the readings over
  // instead of copying them.
  std::vector<ParsedImportExtraChannel> build(std::vector<ImportWarning>& warnings) const&;
  std::vector<ParsedImportExtraChannel> build(std::vector<ImportWarning>& warnings) &&;

  struct Column {
    int position;
    std::string id;
    std::string unit;
    std::vector<std::int64_t> elapsedMs;
    std::vector<double> values;
    std::vector<bool> rowsRead;  // per row added: whether it gave this column a reading
  };
  const std::vector<Column>& columns() const { return columns_; }
  std::int64_t dropped() const { return dropped_; }

  // The unit a header states in a trailing parenthesis of 1 to 8 characters, "psi" in "Boost (psi)"; empty
  // when there is none or it is all digits.
  static std::string unitFromHeader(std::string_view trimmedHeader);

 private:
  template <typename Row>
  void addCells(std::int64_t elapsedMs, const Row& cells);

  std::vector<Column> columns_;
  std::int64_t dropped_ = 0;
  std::size_t expectedRows_ = 0;
};

}  // namespace quorvane::session_import
