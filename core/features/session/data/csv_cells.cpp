#include "core/features/session/data/csv_cells.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quorvane::session {
namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<int64_t> parseGeneralInteger(std::string_view text) {
  text = trimSpaces(text);
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parseGeneralDecimal(std::string_view text) {
  text = trimSpaces(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // Only plain digits, a point and an exponent from here on: from_chars would also take "inf" and "nan".
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow alike; tell them apart by the exponent's sign.
    const size_t e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

void CsvCells::split(std::string_view line) {
  line_ = line;
  ends_.clear();
  const char* data = line.data();
  const auto size = static_cast<uint32_t>(line.size());
  for (uint32_t i = 0; i < size; ++i) {
    if (data[i] == ',') ends_.push_back(i);
  }
  ends_.push_back(size);
}

std::optional<int64_t> parseCsvInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char* p = text.data();
  const char* end = p + text.size();
  const bool negative = *p == '-';
  if (negative) ++p;
  const auto digits = end - p;
  if (digits >= 1 && digits <= 18) {
    int64_t value = 0;
    const char* q = p;
    for (; q < end; ++q) {
      const unsigned d = static_cast<unsigned char>(*q) - '0';
      if (d > 9) break;
      value = value * 10 + d;
    }
    if (q == end) return negative ? -value : value;
  }
  return parseGeneralInteger(text);
}

std::optional<double> parseCsvDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char* p = text.data();
  const char* end = p + text.size();
  const bool negative = *p == '-';
  if (negative) ++p;
  if (end - p <= 16) {
    uint64_t mantissa = 0;
    int digits = 0;
    int intDigits = -1;
    const char* q = p;
    for (; q < end; ++q) {
      const unsigned d = static_cast<unsigned char>(*q) - '0';
      if (d <= 9) {
        mantissa = mantissa * 10 + d;
        ++digits;
      } else if (*q == '.' && intDigits < 0) {
        intDigits = digits;
      } else {
        break;
      }
    }
    const bool wellFormed = q == end && digits >= 1 && digits <= 15 &&
                            (intDigits < 0 || (intDigits >= 1 && digits > intDigits));
    if (wellFormed) {
      // Both operands are exact doubles, so one division gives the correctly rounded value.
      const int fraction = intDigits < 0 ? 0 : digits - intDigits;
      const double value = static_cast<double>(mantissa) / kPowersOfTen[fraction];
      return negative ? -value : value;
    }
  }
  return parseGeneralDecimal(text);
}

std::optional<int64_t> CsvCells::integer(size_t index) const {
  if (index >= ends_.size()) return std::nullopt;
  return parseCsvInteger(raw(index));
}

std::optional<double> CsvCells::decimal(size_t index) const {
  if (index >= ends_.size()) return std::nullopt;
  return parseCsvDecimal(raw(index));
}

std::optional<bool> CsvCells::boolean(size_t index) const {
  std::string_view cell = raw(index);
  if (index >= ends_.size()) return std::nullopt;
  if (cell == "true") return true;
  if (cell == "false") return false;
  return std::nullopt;
}

std::string CsvCells::text(size_t index) const {
  if (index >= ends_.size()) return {};
  return sanitizeUtf8(raw(index));
}

std::string sanitizeUtf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    if (length == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // A truncated or broken sequence is replaced once, and decoding resumes at the offending byte.
    size_t taken = 1;
    bool valid = true;
    for (; taken < length; ++taken) {
      if (i + taken >= n) {
        valid = false;
        break;
      }
      const auto b = static_cast<unsigned char>(bytes[i + taken]);
      const unsigned char low = taken == 1 ? lo : 0x80;
      const unsigned char high = taken == 1 ? hi : 0xBF;
      if (b < low || b > high) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      i += taken;
    }
  }
  return out;
}

int64_t checkedMicros(int64_t micros) {
  constexpr int64_t kLimit = 8'640'000'000'000'000'000;
  if (micros > kLimit || micros < -kLimit) {
    throw std::range_error("Timestamp out of range: " + std::to_string(micros) + " microseconds");
  }
  return micros;
}

}  // namespace quorvane::session
