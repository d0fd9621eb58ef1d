#pragma once

// Text forms of doubles used in files, JSON and logs. `shortestDoubleText` writes the shortest
// digits that read back as the same double, with ".0" on whole numbers and an exponent below 1e-6
// and from 1e21 on ("51.0", "-0.1285413", "1e-7", "1.5e+21"). `fixedDecimalText` writes exactly N
// digits after the point, rounding the double's exact value with ties away from zero
// (0.0625 → "0.063"; printf would round that tie to even). Both write "NaN", "Infinity" and
// "-Infinity" for the non-finite values, and keep the sign of −0.0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

std::string shortestDoubleText(double value);

// `fractionDigits` is clamped to 0..100.
std::string fixedDecimalText(double value, int fractionDigits);

// fixedDecimalText without the trailing zeros of the fraction, and without the point when nothing
// is left after it (12.0 → "12", 0.00120 → "0.0012", 100.0 → "100").
std::string trimmedFixedDecimalText(double value, int fractionDigits);

// An optional "+" or "-" followed by decimal digits and nothing else ("01" → 1, "-7" → −7);
// none for anything else ("2.0", " 1", "") and for values outside the 64-bit range.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

// Like parseDecimalInteger, and also hexadecimal digits after "0x" or "0X" ("0x1F" → 31, "-0x10").
std::optional<std::int64_t> parseIntegerText(std::string_view text);

}  // namespace quorvane
