#include "core/features/session_import/domain/import_csv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/features/session_import/domain/import_text.h"
#include "core/platform/text/number_text.h"

namespace quorvane::session_import {

std::vector<std::string_view> splitLines(std::string_view text, std::optional<size_t> headCharLimit) {
  if (headCharLimit) text = utf16Prefix(text, *headCharLimit);
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::optional<std::string_view> NonBlankLines::next() {
  while (position_ < text_.size()) {
    const size_t start = position_;
    // The line ends at the first "\n" or "\r": both found by memchr, the "\r" only before the "\n". The next
    // "\n" is kept until the lines pass it, so text that ends its lines with "\r" alone is searched once.
    const char* const data = text_.data();
    if (lineFeed_ == std::string_view::npos || lineFeed_ < start) {
      const auto* newline = static_cast<const char*>(std::memchr(data + start, '\n', text_.size() - start));
      lineFeed_ = newline == nullptr ? text_.size() : static_cast<size_t>(newline - data);
    }
    const size_t lineFeed = lineFeed_;
    const auto* carriage = static_cast<const char*>(std::memchr(data + start, '\r', lineFeed - start));
    const size_t end = carriage == nullptr ? lineFeed : static_cast<size_t>(carriage - data);
    position_ = end;
    if (position_ < text_.size()) {
      position_ += (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') ? 2 : 1;
    }
    const std::string_view line = text_.substr(start, end - start);
    if (!trimText(line).empty()) return line;
  }
  return std::nullopt;
}

size_t NonBlankLines::countRemaining() const {
  NonBlankLines rest = *this;
  size_t count = 0;
  while (rest.next()) ++count;
  return count;
}

bool isCutOffLastLine(std::string_view text, std::string_view line, size_t cells, size_t wholeCells) {
  // Only white space of the line itself may follow it: a line break, even before blank lines, ends it whole.
  const char* const textEnd = text.data() + text.size();
  for (const char* at = line.data() + line.size(); at < textEnd; ++at) {
    if (*at == '\n' || *at == '\r') return false;
  }
  if (cells < wholeCells) return true;
  // Quotes switch quoting on and off (a doubled one twice): an odd count leaves the last quoted cell open.
  return std::count(line.begin(), line.end(), '"') % 2 != 0;
}

CsvRow splitCsvRow(std::string_view line) {
  CsvRow cells;
  std::string cell;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        cell.push_back('"');
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      cells.emplace_back(trimText(cell));
      cell.clear();
    } else {
      cell.push_back(c);
    }
  }
  cells.emplace_back(trimText(cell));
  return cells;
}

namespace {

// The cell without white space at its ends. A cell that starts and ends with a plain ASCII character other
// than white space is returned as it is (no-break spaces and byte-order marks start with bytes above 0x7F).
std::string_view trimmedCell(std::string_view cell) {
  if (cell.empty()) return cell;
  const auto first = static_cast<unsigned char>(cell.front());
  const auto last = static_cast<unsigned char>(cell.back());
  if (first > ' ' && first < 0x80 && last > ' ' && last < 0x80) return cell;
  return trimText(cell);
}

}  // namespace

void CsvCells::splitCsv(std::string_view line) {
  cells_.clear();
  if (line.empty()) {
    cells_.emplace_back();
    return;
  }
  if (std::memchr(line.data(), '"', line.size()) != nullptr) {
    unquoted_ = splitCsvRow(line);
    cells_.assign(unquoted_.begin(), unquoted_.end());
    return;
  }
  const char* at = line.data();
  const char* const end = at + line.size();
  while (true) {
    const auto* comma = static_cast<const char*>(std::memchr(at, ',', static_cast<size_t>(end - at)));
    const char* const cellEnd = comma == nullptr ? end : comma;
    cells_.push_back(trimmedCell(std::string_view(at, static_cast<size_t>(cellEnd - at))));
    if (comma == nullptr) break;
    at = comma + 1;
  }
}

void CsvCells::splitOnWhitespace(std::string_view line) {
  cells_.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isAsciiSpace(line[i])) ++i;
    if (i >= line.size()) break;
    const size_t start = i;
    while (i < line.size() && !isAsciiSpace(line[i])) ++i;
    cells_.push_back(trimmedCell(line.substr(start, i - start)));
  }
}

std::optional<double> parseImportNumber(std::string_view text) {
  // A constant grammar: one built per call is stored byte by byte and read back whole, which stalls.
  static constexpr DecimalGrammar kGrammar{};
  return scanDecimal(text, kGrammar);
}

std::optional<double> cellDouble(const CsvRow& row, std::optional<int> position) {
  if (!position || *position < 0 || static_cast<size_t>(*position) >= row.size()) return std::nullopt;
  const std::string_view cell = trimText(row[static_cast<size_t>(*position)]);
  if (cell.empty()) return std::nullopt;
  return parseImportNumber(cell);
}

std::optional<double> cellDouble(const CsvCells& row, std::optional<int> position) {
  if (!position || *position < 0 || static_cast<size_t>(*position) >= row.size()) return std::nullopt;
  const std::string_view cell = row[static_cast<size_t>(*position)];
  if (cell.empty()) return std::nullopt;
  return parseImportNumber(cell);
}

std::optional<std::string_view> cellText(const CsvCells& row, std::optional<int> position) {
  if (!position || *position < 0 || static_cast<size_t>(*position) >= row.size()) return std::nullopt;
  const std::string_view cell = row[static_cast<size_t>(*position)];
  if (cell.empty()) return std::nullopt;
  return cell;
}

std::optional<std::string> cellString(const CsvRow& row, std::optional<int> position) {
  if (!position || *position < 0 || static_cast<size_t>(*position) >= row.size()) return std::nullopt;
  const std::string_view cell = trimText(row[static_cast<size_t>(*position)]);
  if (cell.empty()) return std::nullopt;
  return std::string(cell);
}

std::map<std::string, std::string> matchedColumnNames(
    const CsvRow& header, const std::vector<std::pair<std::string, std::optional<int>>>& keys) {
  std::map<std::string, std::string> names;
  for (const auto& [key, position] : keys) {
    if (auto text = cellString(header, position)) names.emplace(key, std::move(*text));
  }
  return names;
}

}  // namespace quorvane::session_import
