#include "core/platform/text/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorvane {
namespace {

std::string nonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Infinity" : "Infinity";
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

std::string fixedDecimalText(double value, int fractionDigits) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  const int digits = std::clamp(fractionDigits, 0, 100);
  char buffer[512];
  // A double lies exactly halfway between two N-digit decimals only when it is an odd multiple of
  // 2^-(N+1). to_chars rounds such ties to even; write them with N+1 digits instead (exact, ending
  // in 5) and round the magnitude up by hand.
  const double scaled = std::ldexp(std::fabs(value), digits + 1);
  const bool tie = scaled == std::floor(scaled) && std::fmod(scaled, 2.0) == 1.0;
  if (!tie) {
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    return std::string(buffer, result.ptr);
  }
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::fixed, digits + 1);
  std::string text(buffer, result.ptr);
  text.pop_back();  // the 5
  if (digits == 0) text.pop_back();  // the point
  int i = static_cast<int>(text.size()) - 1;
  for (; i >= 0; --i) {
    if (text[i] == '.') continue;
    if (text[i] != '9') {
      ++text[i];
      break;
    }
    text[i] = '0';
  }
  if (i < 0) text.insert(text.begin(), '1');
  if (std::signbit(value)) text.insert(text.begin(), '-');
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

std::optional<std::int64_t> parseSignedInteger(std::string_view text, bool allowHex) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return parseUnsignedDigits(text.substr(2), 16, negative);
  }
  return parseUnsignedDigits(text, 10, negative);
}

}  // namespace

std::string trimmedFixedDecimalText(double value, int fractionDigits) {
  std::string text = fixedDecimalText(value, fractionDigits);
  if (text.find('.') == std::string::npos) return text;
  const std::size_t lastKept = text.find_last_not_of('0');
  if (lastKept == text.size() - 1) return text;
  text.erase(text[lastKept] == '.' ? lastKept : lastKept + 1);
  return text;
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  return parseSignedInteger(text, false);
}

std::optional<std::int64_t> parseIntegerText(std::string_view text) {
  return parseSignedInteger(text, true);
}

}  // namespace quorvane
