#include "core/features/session_import/domain/import_csv.h"

#include <charconv>
#include <cmath>

#include "core/features/session_import/domain/import_text.h"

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

std::optional<double> parseImportNumber(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Validate the whole shape first: from_chars alone would accept "inf", "nan" and stop early on "12abc".
  size_t i = 0;
  size_t integerDigits = 0;
  size_t fractionDigits = 0;
  // Where the first significant digit sits, for telling overflow from underflow: its power of ten.
  std::optional<long long> leadingPower;
  long long leadingZerosAfterPoint = 0;
  while (i < body.size() && isAsciiDigit(body[i])) {
    if (!leadingPower && body[i] != '0') leadingPower = 0;
    if (leadingPower) ++*leadingPower;
    ++integerDigits;
    ++i;
  }
  if (leadingPower) --*leadingPower;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isAsciiDigit(body[i])) {
      if (!leadingPower) {
        if (body[i] != '0') {
          leadingPower = -(leadingZerosAfterPoint + 1);
        } else {
          ++leadingZerosAfterPoint;
        }
      }
      ++fractionDigits;
      ++i;
    }
  }
  if (integerDigits == 0 && fractionDigits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      negativeExponent = body[i] == '-';
      ++i;
    }
    size_t exponentDigits = 0;
    while (i < body.size() && isAsciiDigit(body[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
      ++exponentDigits;
      ++i;
    }
    if (exponentDigits == 0) return std::nullopt;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error == std::errc::result_out_of_range) {
    if (!leadingPower) return negative ? -0.0 : 0.0;
    if (*leadingPower + exponent < 0) return negative ? -0.0 : 0.0;  // too small: reads as zero
    return std::nullopt;                                             // too large: not finite
  }
  if (error != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::optional<double> cellDouble(const CsvRow& row, std::optional<int> position) {
  if (!position || *position < 0 || static_cast<size_t>(*position) >= row.size()) return std::nullopt;
  const std::string_view cell = trimText(row[static_cast<size_t>(*position)]);
  if (cell.empty()) return std::nullopt;
  return parseImportNumber(cell);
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
