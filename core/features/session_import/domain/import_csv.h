#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::session_import {

// The CSV reading every logger parser shares, for detection as well as for parsing, so that all formats
// treat quoting, blanks and bad numbers alike. Positions are 0-based column indexes; none stands for no
// column.

using CsvRow = std::vector<std::string>;

// The lines of a text (LF, CR and CR LF each end one; a line end at the very end starts no further line;
// empty lines inside are kept). With a limit, only the first `headCharLimit` characters are split. The views
// point into `text`.
std::vector<std::string_view> splitLines(std::string_view text, std::optional<size_t> headCharLimit = {});

// The lines of a text that hold more than white space, one at a time, with the line ends of splitLines
// and untrimmed. Nothing is kept per line, so a file of mostly empty lines costs no memory; a copy goes on
// from the same place.
class NonBlankLines {
 public:
  explicit NonBlankLines(std::string_view text) : text_(text) {}

  std::optional<std::string_view> next();
  // How many lines next() would still give.
  size_t countRemaining() const;

 private:
  std::string_view text_;
  size_t position_ = 0;
  // Where the first "\n" at or after `position_` lies (the text's size without one); npos before the first
  // search, and stale once the lines have passed it.
  size_t lineFeed_ = std::string_view::npos;
};

// Whether `line`, a line of `text` (a view into it, trimmed or not), is the text's last line cut off inside
// its row, as a copy, upload or logger that stopped part way leaves it: no line break follows it in the text,
// and it holds fewer than `wholeCells` cells (`cells`, as split) or a quote in it is never closed. Its last
// value may be half written, so the row is no reading at all. A last line with every cell and its quotes
// closed is whole: its writer may have left out the final line break, and a last unquoted number cut short
// cannot be told from a whole one.
bool isCutOffLastLine(std::string_view text, std::string_view line, size_t cells, size_t wholeCells);

// The trimmed cells of one line. Double quotes switch quoting on and off (a doubled quote inside a quoted
// stretch is one quote); commas inside quotes belong to the cell. Never fewer than one cell.
CsvRow splitCsvRow(std::string_view line);

// The cells of one line as views, in a row kept from line to line, so that reading a long file makes no
// string per cell. The cells of a plain line point into the line (which must outlive them); a line with
// quotes is unquoted into the row's own storage. Reading a new line replaces the cells.
class CsvCells {
 public:
  CsvCells() = default;
  CsvCells(const CsvCells&) = delete;
  CsvCells& operator=(const CsvCells&) = delete;

  // The cells splitCsvRow gives for the line.
  void splitCsv(std::string_view line);
  // The cells between runs of ASCII white space (none for a blank line).
  void splitOnWhitespace(std::string_view line);

  size_t size() const { return cells_.size(); }
  std::string_view operator[](size_t i) const { return cells_[i]; }
  // A copy that owns its cells.
  CsvRow toRow() const { return CsvRow(cells_.begin(), cells_.end()); }

 private:
  std::vector<std::string_view> cells_;
  CsvRow unquoted_;
};

// A decimal number in the usual notation (optional sign, digits, optional fraction, optional exponent);
// none for anything else and for values that are not finite. A value too small to represent reads as 0.
std::optional<double> parseImportNumber(std::string_view text);

// The cell at the position as a finite number; none outside the row, for a blank cell or anything else.
std::optional<double> cellDouble(const CsvRow& row, std::optional<int> position);
// The trimmed cell; none outside the row or when blank.
std::optional<std::string> cellString(const CsvRow& row, std::optional<int> position);

// The same for a row of views; `cellText` gives the trimmed cell as a view into the row.
std::optional<double> cellDouble(const CsvCells& row, std::optional<int> position);
std::optional<std::string_view> cellText(const CsvCells& row, std::optional<int> position);

// Key → trimmed header text, for every key whose position names a non-blank header of the row.
std::map<std::string, std::string> matchedColumnNames(const CsvRow& header,
                                                      const std::vector<std::pair<std::string, std::optional<int>>>& keys);

}  // namespace quorvane::session_import
