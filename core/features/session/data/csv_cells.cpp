#include "core/features/session/data/csv_cells.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/platform/text/number_text.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane::session {
namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The slow path of the cell readers: spaces around the number, "+", exponents,
// "NaN" and "Infinity", and out-of-range values as ±infinity.
constexpr DecimalGrammar kCsvDecimalGrammar{.trimSpaces = true, .namedNonFinite = true, .overflowToInfinity = true};

uint64_t eightBytes(const char* p) {
  uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// Whether the eight bytes at p are all ASCII digits.
bool areEightDigits(const char* p) {
  const uint64_t v = eightBytes(p);
  return ((v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) == 0x3333333333333333;
}

// The number the eight digits at p spell, the first the most significant: pairs, then fours, then all
// eight are combined in one register.
uint64_t eightDigitsValue(const char* p) {
  uint64_t v = eightBytes(p) - 0x3030303030303030;
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

std::optional<int64_t> parseGeneralInteger(std::string_view text) {
  return scanInteger(text, {.trimSpaces = true});
}

std::optional<double> parseGeneralDecimal(std::string_view text) { return scanDecimal(text, kCsvDecimalGrammar); }

}  // namespace

void CsvCells::split(std::string_view line) {
  line_ = line;
  ends_.clear();
  const char* data = line.data();
  const auto size = static_cast<uint32_t>(line.size());
  uint32_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: one compare gives a bit per comma.
  const __m128i comma = _mm_set1_epi8(',');
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
    while (mask != 0) {
      ends_.push_back(i + static_cast<uint32_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < size; ++i) {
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
    uint64_t value = 0;
    const char* q = p;
    // Timestamps have 16 digits: eight at a time while eight remain.
    while (end - q >= 8 && areEightDigits(q)) {
      value = value * 100'000'000 + eightDigitsValue(q);
      q += 8;
    }
    for (; q < end; ++q) {
      const unsigned d = static_cast<unsigned char>(*q) - '0';
      if (d > 9) break;
      value = value * 10 + d;
    }
    if (q == end) {
      const auto signedValue = static_cast<int64_t>(value);
      return negative ? -signedValue : signedValue;
    }
  }
  return parseGeneralInteger(text);
}

std::optional<CsvDecimalDigits> scanCsvDecimalDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char* p = text.data();
  const char* end = p + text.size();
  const bool negative = *p == '-';
  if (negative) ++p;
  if (end - p > 16) return std::nullopt;
  uint64_t mantissa = 0;
  const char* q = p;
  for (; q < end; ++q) {
    const unsigned d = static_cast<unsigned char>(*q) - '0';
    if (d > 9) break;
    mantissa = mantissa * 10 + d;
  }
  const auto intDigits = static_cast<int>(q - p);
  int fraction = 0;
  if (q < end && *q == '.') {
    const char* fractionStart = ++q;
    for (; q < end; ++q) {
      const unsigned d = static_cast<unsigned char>(*q) - '0';
      if (d > 9) break;
      mantissa = mantissa * 10 + d;
    }
    fraction = static_cast<int>(q - fractionStart);
    if (fraction == 0) return std::nullopt;
  }
  const int digits = intDigits + fraction;
  if (q != end || intDigits < 1 || digits > 15) return std::nullopt;
  return CsvDecimalDigits{mantissa, fraction, negative};
}

std::optional<double> parseCsvDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (const auto digits = scanCsvDecimalDigits(text)) {
    // Both operands are exact doubles, so one division gives the correctly rounded value.
    const double value = static_cast<double>(digits->magnitude) / kPowersOfTen[digits->fractionDigits];
    return digits->negative ? -value : value;
  }
  const char* p = text.data();
  const char* end = p + text.size();
  const bool negative = *p == '-';
  if (negative) ++p;
  // Longer plain numbers (a receiver's 17-digit latitude): from_chars rounds them correctly; only text it
  // does not take whole, or that over- or underflows, goes to the general reader.
  if (p < end && (static_cast<unsigned>(static_cast<unsigned char>(*p) - '0') <= 9 || *p == '.')) {
    double value = 0;
    const auto [stop, error] = std::from_chars(p, end, value);
    if (error == std::errc() && stop == end && std::isfinite(value)) return negative ? -value : value;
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
  return toValidUtf8(raw(index));
}

int64_t checkedMicros(int64_t micros) {
  constexpr int64_t kLimit = 8'640'000'000'000'000'000;
  if (micros > kLimit || micros < -kLimit) {
    throw std::range_error("Timestamp out of range: " + std::to_string(micros) + " microseconds");
  }
  return micros;
}

int64_t checkedElapsedMs(int64_t elapsedMs) {
  constexpr int64_t kLimit = 8'640'000'000'000'000;
  if (elapsedMs > kLimit || elapsedMs < -kLimit) {
    throw std::range_error("Elapsed time out of range: " + std::to_string(elapsedMs) + " milliseconds");
  }
  return elapsedMs;
}

}  // namespace quorvane::session
