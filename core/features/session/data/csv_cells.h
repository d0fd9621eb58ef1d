#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::session {

// The cells of one CSV data line, kept as byte offsets into the line: no quoting, no escaping and no
// trimming, so a cell is exactly the bytes between two commas. Reused for every line of a decode; the
// readers parse the common number forms straight from the bytes.
class CsvCells {
 public:
  CsvCells() { ends_.reserve(64); }

  // Records the cells of `line`; n commas give n + 1 cells, an empty line one empty cell.
  void split(std::string_view line);

  size_t count() const { return ends_.size(); }
  std::string_view raw(size_t index) const {
    if (index >= ends_.size()) return {};
    const uint32_t begin = index == 0 ? 0 : ends_[index - 1] + 1;
    return line_.substr(begin, ends_[index] - begin);
  }

  // None outside the cells, for an empty cell or for text that is not an integer in the 64-bit range.
  std::optional<int64_t> integer(size_t index) const;
  // None outside the cells, for an empty cell or for text that is not a number ("NaN" and "Infinity" are).
  std::optional<double> decimal(size_t index) const;
  // Exactly "true" or "false"; anything else is none.
  std::optional<bool> boolean(size_t index) const;
  // Whether the cell exists and is exactly that one character.
  bool isChar(size_t index, char c) const {
    std::string_view cell = raw(index);
    return index < ends_.size() && cell.size() == 1 && cell[0] == c;
  }
  // The cell as UTF-8 text, malformed sequences replaced; "" outside the cells.
  std::string text(size_t index) const;

 private:
  std::string_view line_;
  std::vector<uint32_t> ends_;
};

// The number forms of the CSV files, shared with the header and custom-field readers.
std::optional<int64_t> parseCsvInteger(std::string_view text);
std::optional<double> parseCsvDecimal(std::string_view text);

// A plain decimal's digits: ±magnitude / 10^fractionDigits.
struct CsvDecimalDigits {
  uint64_t magnitude = 0;
  int fractionDigits = 0;
  bool negative = false;
};

// The common form of a decimal cell: an optional "-", 1 to 15 digits with at most one "." between two of
// them. Anything else is none; parseCsvDecimal reads it.
std::optional<CsvDecimalDigits> scanCsvDecimalDigits(std::string_view text);

// Microsecond timestamps beyond ±100,000,000 days from the epoch cannot be dates; such a value fails the
// whole decode with std::range_error.
int64_t checkedMicros(int64_t micros);

// Elapsed milliseconds beyond the same ±100,000,000 days fail the decode the same way: rows keep their
// timestamp as an offset from elapsed × 1000, which has to stay a number.
int64_t checkedElapsedMs(int64_t elapsedMs);

}  // namespace quorvane::session
