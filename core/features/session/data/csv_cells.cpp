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

// The slow path of the cell readers: spaces around the number, "+", exponents,
// "NaN" and "Infinity", and out-of-range values as ±infinity.
constexpr DecimalGrammar kCsvDecimalGrammar{.trimSpaces = true, .namedNonFinite = true, .overflowToInfinity = true};

std::optional<int64_t> parseGeneralInteger(std::string_view text) {
  return scanInteger(text, {.trimSpaces = true});
}

std::optional<double> parseGeneralDecimal(std::string_view text) { return scanDecimal(text, kCsvDecimalGrammar); }

}  // namespace

void CsvCells::split(std::string_view line) {
  line_ = line;
  start();
  const char* data = line.data();
  const auto size = static_cast<uint32_t>(line.size());
  uint32_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: one compare gives a bit per comma.
  const __m128i comma = _mm_set1_epi8(',');
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
    if (mask != 0) addCommas(mask, i);
  }
#endif
  for (; i < size; ++i) {
    if (data[i] == ',') addEnd(i);
  }
  addEnd(size);
}

size_t CsvCells::splitLine(std::string_view text) {
  start();
  const char* data = text.data();
  const size_t size = text.size();
  size_t i = 0;
  const auto finish = [&](size_t lineEnd) {
    line_ = std::string_view(data, lineEnd);
    addEnd(static_cast<uint32_t>(lineEnd));
    return lineEnd;
  };
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
    const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    // Only the commas before the block's first LF belong to the line.
    if (lfs != 0) commas &= (lfs & (0u - lfs)) - 1;
    if (commas != 0) addCommas(commas, static_cast<uint32_t>(i));
    if (lfs != 0) return finish(i + static_cast<size_t>(std::countr_zero(lfs)));
  }
#endif
  for (; i < size; ++i) {
    if (data[i] == ',') {
      addEnd(static_cast<uint32_t>(i));
    } else if (data[i] == '\n') {
      return finish(i);
    }
  }
  return std::string_view::npos;
}

std::optional<int64_t> parseCsvInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  if (readCsvPlainInteger(text, value)) return value;
  return parseGeneralInteger(text);
}

std::optional<CsvDecimalDigits> scanCsvDecimalDigits(std::string_view text) {
  CsvDecimalDigits digits;
  if (readCsvPlainDecimal(text, digits)) return digits;
  return std::nullopt;
}

std::optional<double> parseCsvDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (CsvDecimalDigits digits; readCsvWideDecimal(text, digits) > 0) return csvDecimalValue(digits);
  const char* p = text.data();
  const char* end = p + text.size();
  const bool negative = *p == '-';
  if (negative) ++p;
  // Longer plain numbers: from_chars rounds them correctly; only text it does not take whole, or that
  // over- or underflows, goes to the general reader.
  if (p < end && (static_cast<unsigned>(static_cast<unsigned char>(*p) - '0') <= 9 || *p == '.')) {
    double value = 0;
    const auto [stop, error] = std::from_chars(p, end, value);
    if (error == std::errc() && stop == end && std::isfinite(value)) return negative ? -value : value;
  }
  return parseGeneralDecimal(text);
}

std::optional<double> CsvCells::decimal(size_t index) const {
  if (index >= count_) return std::nullopt;
  return parseCsvDecimal(raw(index));
}

std::optional<bool> CsvCells::boolean(size_t index) const {
  std::string_view cell = raw(index);
  if (index >= count_) return std::nullopt;
  if (cell == "true") return true;
  if (cell == "false") return false;
  return std::nullopt;
}

std::string CsvCells::text(size_t index) const {
  if (index >= count_) return {};
  return toValidUtf8(raw(index));
}

namespace csv_detail {

double roundedQuotient(uint64_t magnitude, uint64_t divisor) {
  // The quotient is taken with 63 or 64 bits: the magnitude shifted so that it has 63 bits more than the
  // divisor. That shift keeps the dividend under 2^127 and the quotient under 2^64.
  const int shift = 63 + std::bit_width(divisor) - std::bit_width(magnitude);
  const unsigned __int128 dividend = static_cast<unsigned __int128>(magnitude) << shift;
  uint64_t quotient = 0;
  uint64_t remainder = 0;
#if defined(__x86_64__)
  // One divide instruction gives both; the dividend's high half is below the divisor, so the quotient fits.
  __asm__("divq %[d]"
          : "=a"(quotient), "=d"(remainder)
          : "a"(static_cast<uint64_t>(dividend)), "d"(static_cast<uint64_t>(dividend >> 64)), [d] "rm"(divisor));
#else
  quotient = static_cast<uint64_t>(dividend / divisor);
  remainder = static_cast<uint64_t>(dividend % divisor);
#endif
  // Keep 53 bits; what is dropped, with the remainder, decides the rounding (ties to even).
  const int dropped = std::bit_width(quotient) - 53;
  const uint64_t half = uint64_t{1} << (dropped - 1);
  const uint64_t rest = quotient & ((uint64_t{1} << dropped) - 1);
  uint64_t kept = quotient >> dropped;
  if (rest > half || (rest == half && (remainder != 0 || (kept & 1) != 0))) ++kept;
  // The value is kept × 2^(dropped − shift), between 2^-11 and 2^61: a normal double, so the scaling by a
  // power of two is exact.
  const int exponent = dropped - shift;
  const double scale = std::bit_cast<double>(static_cast<uint64_t>(1023 + exponent) << 52);
  return static_cast<double>(kept) * scale;
}

}  // namespace csv_detail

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
