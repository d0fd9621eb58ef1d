#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::session {

namespace csv_detail {

// The number of set bits of every byte value.
inline constexpr auto kBitCounts = [] {
  std::array<uint8_t, 256> counts{};
  for (unsigned i = 0; i < 256; ++i) counts[i] = static_cast<uint8_t>(std::popcount(i));
  return counts;
}();

}  // namespace csv_detail

// The cells of one CSV data line, kept as byte offsets into the line: no quoting, no escaping and no
// trimming, so a cell is exactly the bytes between two commas. Reused for every line of a decode; the
// readers parse the common number forms straight from the bytes.
class CsvCells {
 public:
  CsvCells() { ends_.resize(kInitialSlots); }

  // Records the cells of `line`; n commas give n + 1 cells, an empty line one empty cell.
  void split(std::string_view line);
  // Records the cells of the line at the start of `text`, which ends at its first LF (the LF not part of it),
  // and gives that line's length; npos when `text` holds no LF, the cells then being unspecified. One pass
  // finds both the commas and the line end.
  size_t splitLine(std::string_view text);

  size_t count() const { return count_; }
  std::string_view raw(size_t index) const {
    if (index >= count_) return {};
    // Slot 0 holds the end "before" the first cell, so every cell begins one past the end before it.
    const uint32_t begin = ends_[index] + 1;
    return std::string_view(line_.data() + begin, ends_[index + 1] - begin);
  }

  // None outside the cells, for an empty cell or for text that is not an integer in the 64-bit range.
  std::optional<int64_t> integer(size_t index) const;
  // integer() into `value`, false (value untouched) where that gives none: a row loop's times, spared the
  // optional's trip through memory.
  bool readInteger(size_t index, int64_t& value) const;
  // None outside the cells, for an empty cell or for text that is not a number ("NaN" and "Infinity" are).
  std::optional<double> decimal(size_t index) const;
  // Exactly "true" or "false"; anything else is none.
  std::optional<bool> boolean(size_t index) const;
  // Whether the cell exists and is exactly that one character.
  bool isChar(size_t index, char c) const {
    std::string_view cell = raw(index);
    return index < count_ && cell.size() == 1 && cell[0] == c;
  }
  // The cell as UTF-8 text, malformed sequences replaced; "" outside the cells.
  std::string text(size_t index) const;

 private:
  static constexpr size_t kInitialSlots = 128;
  // Room for a whole block's commas (up to 16, each written whether it is there or not) and the line end.
  static constexpr size_t kBlockSlots = 18;

  // Starts a line: slot 0 is the end before the first cell, one before byte 0 (0 - 1 wraps, + 1 gives 0).
  void start() {
    ends_[0] = UINT32_MAX;
    count_ = 0;
  }
  // Makes sure a block's commas and the line end fit after the cells so far.
  uint32_t* slotsForBlock() {
    if (count_ + kBlockSlots >= ends_.size()) ends_.resize(ends_.size() * 2);
    return ends_.data() + 1 + count_;
  }
  // Records the commas of one sixteen-byte block, bit k of `mask` a comma at `base` + k. Four slots are
  // written at a time whether or not that many commas are there; only `count_` says how many are. Bits
  // 16-31 are set so that no bit scan ever meets zero (the slots past the commas get ends of 16 and more).
  [[gnu::always_inline]] void addCommas(unsigned mask, uint32_t base) {
    uint32_t* out = slotsForBlock();
    // Without a popcount instruction in the baseline instruction set std::popcount is a library call: two
    // table reads instead.
    const int n = csv_detail::kBitCounts[mask & 0xFF] + csv_detail::kBitCounts[(mask >> 8) & 0xFF];
    mask |= 0xFFFF0000u;
    for (int k = 0; k < n; k += 4) {
      out[k] = base + static_cast<uint32_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      out[k + 1] = base + static_cast<uint32_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      out[k + 2] = base + static_cast<uint32_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      out[k + 3] = base + static_cast<uint32_t>(__builtin_ctz(mask));
      mask &= mask - 1;
    }
    count_ += static_cast<size_t>(n);
  }
  void addEnd(uint32_t end) {
    *slotsForBlock() = end;
    ++count_;
  }

  std::string_view line_;
  // ends_[i + 1] is where cell i ends (a comma or the line's end); the slots past count_ + 1 are scratch.
  std::vector<uint32_t> ends_;
  size_t count_ = 0;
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

namespace csv_detail {

inline uint64_t eightBytes(const char* p) {
  uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
  return bytes;
}

// Whether the eight bytes at p are all ASCII digits.
inline bool areEightDigits(const char* p) {
  const uint64_t v = eightBytes(p);
  return ((v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) == 0x3333333333333333;
}

// The number the eight digits at p spell, the first the most significant: pairs, then fours, then all
// eight are combined in one register.
inline uint64_t eightDigitsValue(const char* p) {
  uint64_t v = eightBytes(p) - 0x3030303030303030;
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

}  // namespace csv_detail

// The plain form of an integer cell, read inline: an optional "-" and 1 to 18 digits. False for anything
// else (an empty cell included), which parseCsvInteger reads; for this form both give the same value.
inline bool readCsvPlainInteger(std::string_view text, int64_t& value) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (p == end) return false;
  const bool negative = *p == '-';
  p += negative ? 1 : 0;
  const auto digits = end - p;
  if (digits < 1 || digits > 18) return false;
  uint64_t magnitude = 0;
  // Timestamps have 16 digits: eight at a time while eight remain.
  while (end - p >= 8 && csv_detail::areEightDigits(p)) {
    magnitude = magnitude * 100'000'000 + csv_detail::eightDigitsValue(p);
    p += 8;
  }
  for (; p < end; ++p) {
    const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (d > 9) return false;
    magnitude = magnitude * 10 + d;
  }
  const auto signedValue = static_cast<int64_t>(magnitude);
  value = negative ? -signedValue : signedValue;
  return true;
}

// A plain decimal cell read inline: an optional "-", 1 to 19 digits with at most one "." between two of
// them. Gives how many digits it has, 0 for anything else (an empty cell included).
inline int readCsvWideDecimal(std::string_view text, CsvDecimalDigits& digits) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (p == end) return 0;
  const bool negative = *p == '-';
  p += negative ? 1 : 0;
  // Nineteen digits and the dot at most: below 10^19 the digits fit 64 bits.
  if (end - p > 20 || end == p) return 0;
  uint64_t mantissa = 0;
  const char* dot = nullptr;
  for (const char* q = p; q < end;) {
    // A receiver's coordinates and timestamps have runs of eight digits and more: eight at a time.
    if (end - q >= 8 && csv_detail::areEightDigits(q)) {
      mantissa = mantissa * 100'000'000 + csv_detail::eightDigitsValue(q);
      q += 8;
      continue;
    }
    const unsigned d = static_cast<unsigned char>(*q) - static_cast<unsigned>('0');
    if (d <= 9) {
      mantissa = mantissa * 10 + d;
    } else if (*q == '.' && dot == nullptr) {
      dot = q;
    } else {
      return 0;
    }
    ++q;
  }
  const auto length = static_cast<int>(end - p);
  const int fraction = dot == nullptr ? 0 : static_cast<int>(end - dot) - 1;
  // A dot needs a digit on both sides; a dot-free cell of 20 digits is one too many.
  if (dot != nullptr ? (dot == p || fraction == 0) : length > 19) return 0;
  digits = CsvDecimalDigits{mantissa, fraction, negative};
  return dot == nullptr ? length : length - 1;
}

// The common form of a decimal cell, read inline: an optional "-", 1 to 15 digits with at most one "."
// between two of them. False for anything else, an empty cell included.
inline bool readCsvPlainDecimal(std::string_view text, CsvDecimalDigits& digits) {
  const int digitCount = readCsvWideDecimal(text, digits);
  return digitCount > 0 && digitCount <= 15;
}

namespace csv_detail {

// magnitude / divisor rounded to the nearest double (ties to even), for magnitudes of 2^53 and more.
double roundedQuotient(uint64_t magnitude, uint64_t divisor);

}  // namespace csv_detail

// The correctly rounded double of digits of up to 19 digits (fractionDigits 0 … 19): the very value
// std::from_chars gives for their text, without reading the text again.
inline double csvDecimalValue(const CsvDecimalDigits& digits) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
  constexpr uint64_t kLargestExact = uint64_t{1} << 53;
  const uint64_t m = digits.magnitude;
  double value = 0;
  if (digits.fractionDigits == 0) {
    // The conversion itself rounds to nearest.
    value = static_cast<double>(m);
  } else if (m <= kLargestExact) {
    // Both operands are exact doubles (10^19 too), so one division gives the correctly rounded value.
    value = static_cast<double>(m) / kPowers[digits.fractionDigits];
  } else {
    static constexpr uint64_t kIntPowers[] = {1,
                                       10,
                                       100,
                                       1000,
                                       10000,
                                       100000,
                                       1000000,
                                       10000000,
                                       100000000,
                                       1000000000,
                                       10000000000,
                                       100000000000,
                                       1000000000000,
                                       10000000000000,
                                       100000000000000,
                                       1000000000000000,
                                       10000000000000000,
                                       100000000000000000,
                                       1000000000000000000,
                                       10000000000000000000u};
    value = csv_detail::roundedQuotient(m, kIntPowers[digits.fractionDigits]);
  }
  return digits.negative ? -value : value;
}

inline bool CsvCells::readInteger(size_t index, int64_t& value) const {
  if (index >= count_) return false;
  const std::string_view cell = raw(index);
  if (readCsvPlainInteger(cell, value)) return true;
  const std::optional<int64_t> parsed = parseCsvInteger(cell);
  if (parsed) value = *parsed;
  return parsed.has_value();
}

inline std::optional<int64_t> CsvCells::integer(size_t index) const {
  if (index >= count_) return std::nullopt;
  const std::string_view cell = raw(index);
  int64_t value = 0;
  if (readCsvPlainInteger(cell, value)) return value;
  return parseCsvInteger(cell);
}

// Microsecond timestamps beyond ±100,000,000 days from the epoch cannot be dates; such a value fails the
// whole decode with std::range_error.
int64_t checkedMicros(int64_t micros);

// Elapsed milliseconds beyond the same ±100,000,000 days fail the decode the same way: rows keep their
// timestamp as an offset from elapsed × 1000, which has to stay a number.
int64_t checkedElapsedMs(int64_t elapsedMs);

}  // namespace quorvane::session
