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
// The same text appended to `out`, without a string of its own: for writers of long files.
void appendFixedDecimalText(std::string& out, double value, int fractionDigits);

// fixedDecimalText without the trailing zeros of the fraction, and without the point when nothing
// is left after it (12.0 → "12", 0.00120 → "0.0012", 100.0 → "100").
std::string trimmedFixedDecimalText(double value, int fractionDigits);

// The one strict number scanner. The whole text must be the number; the
// grammars the files and formats differ in are options.
struct IntegerGrammar {
  bool hexadecimal = false;  // also digits 0-9a-fA-F after "0x" or "0X" ("0x1F" → 31, "-0x10")
  bool trimSpaces = false;   // ASCII white space around the number is ignored
};

// An optional "+" or "-" followed by digits; none for anything else and for
// values outside the 64-bit range.
std::optional<std::int64_t> scanInteger(std::string_view text, IntegerGrammar grammar = {});

struct DecimalGrammar {
  bool trimSpaces = false;        // ASCII white space around the number is ignored
  bool namedNonFinite = false;    // "NaN", "Infinity", "-Infinity" (exactly so spelt)
  bool overflowToInfinity = false;  // a value too large reads as ±infinity instead of none
};

// An optional sign, digits with an optional fraction (".5" and "5." too) and
// an optional exponent ("e", "E", optional sign, digits); never "inf", "nan",
// hexadecimal or a trailing rest. A value too small to represent reads as ±0.
std::optional<double> scanDecimal(std::string_view text, DecimalGrammar grammar = {});

// An optional "+" or "-" followed by decimal digits and nothing else ("01" → 1, "-7" → −7);
// none for anything else ("2.0", " 1", "") and for values outside the 64-bit range.
inline std::optional<std::int64_t> parseDecimalInteger(std::string_view text) { return scanInteger(text); }

// Like parseDecimalInteger, and also hexadecimal digits after "0x" or "0X" ("0x1F" → 31, "-0x10").
inline std::optional<std::int64_t> parseIntegerText(std::string_view text) {
  return scanInteger(text, {.hexadecimal = true});
}

}  // namespace quorvane
