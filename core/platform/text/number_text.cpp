#include "core/platform/text/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>

namespace quorvane {
namespace {

std::string nonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Infinity" : "Infinity";
}

// The common case of long files (up to 9 decimals, moderate magnitudes) in integer arithmetic: the double is
// m × 2^e exactly, so |value| × 10^N is the 128-bit m × 10^N shifted by e, and the shifted-out bits decide the
// rounding exactly (half away from zero) without to_chars' general printf path. Larger results are left to it.
bool appendFixedDecimalQuickly(std::string& out, double value, int digits) {
  static constexpr std::uint64_t kPowers[] = {1,      10,      100,      1000,      10000,
                                              100000, 1000000, 10000000, 100000000, 1000000000};
  if (digits > 9) return false;
  using Wide = unsigned __int128;
  const auto bits = std::bit_cast<std::uint64_t>(value) & ~(std::uint64_t{1} << 63);
  const auto exponentBits = static_cast<int>(bits >> 52);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (exponentBits != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = exponentBits - 1075;
  }
  const Wide scaled = static_cast<Wide>(mantissa) * kPowers[digits];
  std::uint64_t units = 0;
  if (exponent >= 0) {
    if (exponent > 10 || (scaled << exponent) >> 64 != 0) return false;
    units = static_cast<std::uint64_t>(scaled << exponent);
  } else if (-exponent < 128) {
    const int shift = -exponent;
    const Wide whole = scaled >> shift;
    if (whole >> 63 != 0) return false;
    const Wide rest = scaled - (whole << shift);
    units = static_cast<std::uint64_t>(whole) + (rest >= (static_cast<Wide>(1) << (shift - 1)) ? 1 : 0);
  }
  char buffer[40];
  char* const end = buffer + sizeof buffer;
  char* at = end;
  for (int i = 0; i < digits; ++i) {
    *--at = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  if (digits > 0) *--at = '.';
  do {
    *--at = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  if (std::signbit(value)) *--at = '-';
  out.append(at, end);
  return true;
}

}  // namespace

std::string shortestDoubleText(double value) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // value = 0.d1d2…dk × 10^n
  const int n = std::atoi(std::string(scientific.substr(e + 1)).c_str()) + 1;
  const int k = static_cast<int>(digits.size());

  std::string out = value < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    const int exponent = n - 1;
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
  }
  return out;
}

void appendFixedDecimalText(std::string& out, double value, int fractionDigits) {
  if (!std::isfinite(value)) {
    out += nonFiniteText(value);
    return;
  }
  const int digits = std::clamp(fractionDigits, 0, 100);
  if (appendFixedDecimalQuickly(out, value, digits)) return;
  char buffer[512];
  // A double lies exactly halfway between two N-digit decimals only when it is an odd multiple of
  // 2^-(N+1). to_chars rounds such ties to even; write them with N+1 digits instead (exact, ending
  // in 5) and round the magnitude up by hand.
  const double scaled = std::ldexp(std::fabs(value), digits + 1);
  const bool tie = scaled == std::floor(scaled) && std::fmod(scaled, 2.0) == 1.0;
  if (!tie) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    out.append(buffer, result.ptr);
    return;
  }
  // Two places in front for a carried "1" and the sign.
  char* const first = buffer + 2;
  const auto result =
      std::to_chars(first, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, digits + 1);
  char* end = result.ptr - 1;  // the 5
  if (digits == 0) --end;      // the point
  char* begin = first;
  char* at = end;
  for (; at > begin; --at) {
    if (at[-1] == '.') continue;
    if (at[-1] != '9') {
      ++at[-1];
      break;
    }
    at[-1] = '0';
  }
  if (at == begin) *--begin = '1';
  if (std::signbit(value)) *--begin = '-';
  out.append(begin, end);
}

std::string fixedDecimalText(double value, int fractionDigits) {
  std::string text;
  appendFixedDecimalText(text, value, fractionDigits);
  return text;
}

namespace {

std::optional<std::int64_t> parseUnsignedDigits(std::string_view digits, int base, bool negative) {
  if (digits.empty()) return std::nullopt;
  // Accumulate as a negative number so that the 64-bit minimum fits.
  std::int64_t value = 0;
  const std::int64_t floor = std::numeric_limits<std::int64_t>::min();
  for (const char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (value < (floor + d) / base) return std::nullopt;
    value = value * base - d;
  }
  if (negative) return value;
  if (value == floor) return std::nullopt;
  return -value;
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimAsciiSpaces(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int64_t> scanInteger(std::string_view text, IntegerGrammar grammar) {
  if (grammar.trimSpaces) text = trimAsciiSpaces(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (grammar.hexadecimal && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return parseUnsignedDigits(text.substr(2), 16, negative);
  }
  return parseUnsignedDigits(text, 10, negative);
}

namespace {

// Whole numbers of up to 15 digits and the powers of ten up to 10^15 are exact doubles.
constexpr std::size_t kExactDigits = 15;
constexpr std::array<double, kExactDigits + 1> kExactPowersOfTen{
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

std::optional<double> scanDecimal(std::string_view text, DecimalGrammar grammar) {
  if (grammar.trimSpaces) text = trimAsciiSpaces(text);
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const auto signedValue = [negative](double value) { return negative ? -value : value; };
  if (grammar.namedNonFinite) {
    if (body == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (body == "Infinity") return signedValue(std::numeric_limits<double>::infinity());
  }
  // Plain short numbers ("52.1234567", "100", ".5"), the bulk of every file read: digits and at most one
  // point, 15 digits at most, read in one tight loop. Anything else takes the full road below.
  {
    std::uint64_t plain = 0;
    std::size_t digits = 0;
    std::size_t digitsBeforePoint = body.size();
    std::size_t k = 0;
    for (; k < body.size() && digits <= kExactDigits; ++k) {
      const char c = body[k];
      if (isDigit(c)) {
        plain = plain * 10 + static_cast<std::uint64_t>(c - '0');
        ++digits;
      } else if (c == '.' && digitsBeforePoint == body.size()) {
        digitsBeforePoint = digits;
      } else {
        break;
      }
    }
    if (k == body.size() && digits > 0 && digits <= kExactDigits) {
      const std::size_t fractionDigits = digitsBeforePoint == body.size() ? 0 : digits - digitsBeforePoint;
      return signedValue(static_cast<double>(plain) / kExactPowersOfTen[fractionDigits]);
    }
  }
  // The whole shape is checked first: from_chars alone would take "inf" and "nan" and stop early on "12abc".
  std::size_t i = 0;
  std::size_t integerDigits = 0;
  std::size_t fractionDigits = 0;
  // The power of ten of the first significant digit, to tell overflow from underflow.
  std::optional<long long> leadingPower;
  long long leadingZerosAfterPoint = 0;
  // The digits as one whole number while they fit: most readings take the exact short road below.
  std::uint64_t mantissa = 0;
  while (i < body.size() && isDigit(body[i])) {
    if (!leadingPower && body[i] != '0') leadingPower = 0;
    if (leadingPower) ++*leadingPower;
    if (integerDigits < kExactDigits) mantissa = mantissa * 10 + static_cast<std::uint64_t>(body[i] - '0');
    ++integerDigits;
    ++i;
  }
  if (leadingPower) --*leadingPower;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) {
      if (!leadingPower) {
        if (body[i] != '0') {
          leadingPower = -(leadingZerosAfterPoint + 1);
        } else {
          ++leadingZerosAfterPoint;
        }
      }
      if (integerDigits + fractionDigits < kExactDigits) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(body[i] - '0');
      }
      ++fractionDigits;
      ++i;
    }
  }
  if (integerDigits == 0 && fractionDigits == 0) return std::nullopt;
  // At most 15 digits and no exponent: the whole number and the power of ten are both exact doubles, so
  // one division rounds correctly and gives what from_chars gives.
  if (i == body.size() && integerDigits + fractionDigits <= kExactDigits) {
    return signedValue(static_cast<double>(mantissa) / kExactPowersOfTen[fractionDigits]);
  }
  long long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      negativeExponent = body[i] == '-';
      ++i;
    }
    std::size_t exponentDigits = 0;
    while (i < body.size() && isDigit(body[i])) {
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
    if (!leadingPower || *leadingPower + exponent < 0) return signedValue(0.0);  // too small: reads as zero
    if (grammar.overflowToInfinity) return signedValue(std::numeric_limits<double>::infinity());
    return std::nullopt;
  }
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  if (!std::isfinite(value) && !grammar.overflowToInfinity) return std::nullopt;
  return signedValue(value);
}

std::string trimmedFixedDecimalText(double value, int fractionDigits) {
  std::string text = fixedDecimalText(value, fractionDigits);
  if (text.find('.') == std::string::npos) return text;
  const std::size_t lastKept = text.find_last_not_of('0');
  if (lastKept == text.size() - 1) return text;
  text.erase(text[lastKept] == '.' ? lastKept : lastKept + 1);
  return text;
}

}  // namespace quorvane
