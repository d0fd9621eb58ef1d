/*
 * Checks the conversions between numbers and text: shortest, fixed and trimmed forms for writing,
 * integer and decimal scans for reading. Hand-picked tables pin the layouts, the limits and the
 * refused texts. Seeded random loops then compare results with independent ones: strtod for the
 * shortest form, from_chars for scanned decimals and exactlyRounded() for fixed decimals.
 */
#include "core/platform/text/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quorvane {
namespace {

TEST(NumberTextTest, ShortestFormReadsBackAndUsesTheDecimalOrExponentLayout) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  // The plain layout covers 0.000001 as well as 1e20 and has at least one decimal, as in 51.0;
  // 1e-7 and 1e21 use the exponent, without an added .0 and with a plus sign when it is positive.
  const Case cases[] = {
      {51.0, "51.0"},
      {-0.1285413, "-0.1285413"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {100.0, "100.0"},
      {123456.789, "123456.789"},
      {0.000001, "0.000001"},
      {0.0000015, "0.0000015"},
      {1e-7, "1e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.2345e22, "1.2345e+22"},
      {123456789012345680000.0, "123456789012345680000.0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::nan(""), "NaN"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortestDoubleText(c.value), c.text);
  }
}

TEST(NumberTextTest, ShortestFormRoundTripsRandomDoubles) {
  std::mt19937_64 random(7);
  // Powers down to 1e-320 reach the subnormal doubles, which have fewer digits of precision; at
  // the top, 10 times 1e300 stays finite.
  std::uniform_int_distribution<int> exponent(-320, 300);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  for (int i = 0; i < 5'000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    const std::string text = shortestDoubleText(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(NumberTextTest, FixedFormRoundsExactTiesAwayFromZero) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int digits;
    const char* text;
  };
  // What counts is the stored double, not the decimal in the source. 0.0625 is exactly 1/16, a
  // true tie, and goes away from zero to 0.063; 9.9995 is stored slightly lower and gives 9.999. A
  // negative value keeps its sign even when the digits all become 0.
  const Case cases[] = {
      {0.0625, 3, "0.063"},      // exact tie: printf would give 0.062
      {-0.0625, 3, "-0.063"},
      {0.1875, 3, "0.188"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.5, 0, "1"},
      {9.5, 0, "10"},
      {99.9375, 3, "99.938"},
      {9.9995, 3, "9.999"},      // stored below the tie
      {999.5, 0, "1000"},
      {-9.75, 1, "-9.8"},
      {0.9375, 2, "0.94"},
      {1.5, 0, "2"},
      {0.125, 2, "0.13"},
      {0.375, 2, "0.38"},
      {1.0005, 3, "1.000"},      // 1.0005 is stored just below the tie
      {1.2345, 3, "1.234"},      // likewise
      {0.1235, 3, "0.123"},      // likewise
      {12.0, 3, "12.000"},
      {-0.5, 3, "-0.500"},
      {-0.0, 3, "-0.000"},
      {-0.0001, 3, "-0.000"},
      {0.0, 0, "0"},
      {123456789.123456789, 7, "123456789.1234568"},
      {51.12345675, 7, "51.1234568"},
      {std::nan(""), 3, "NaN"},
      {inf, 2, "Infinity"},
      {-inf, 2, "-Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fixedDecimalText(c.value, c.digits), c.text) << c.value << " to " << c.digits;
    std::string appended = "x,";
    appendFixedDecimalText(appended, c.value, c.digits);
    EXPECT_EQ(appended, std::string("x,") + c.text) << c.value << " to " << c.digits;
  }
}

TEST(NumberTextTest, TrimmedFixedFormDropsTrailingZerosAndALonePoint) {
  // Zeros are trimmed behind a decimal point only: 0.04 rounds to 0.0 and becomes 0, while 250
  // with no decimals keeps its last zero. The sign of -0.0 survives.
  const struct {
    double value;
    int digits;
    const char* text;
  } cases[] = {{12.0, 1, "12"}, {0.0012, 5, "0.0012"}, {100.0, 1, "100"}, {190.26, 1, "190.3"},
               {0.04, 1, "0"},  {12.5, 3, "12.5"},      {250, 0, "250"},   {-0.0, 1, "-0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(trimmedFixedDecimalText(c.value, c.digits), c.text) << c.value << " to " << c.digits;
  }
}

TEST(NumberTextTest, ParsesIntegerTexts) {
  EXPECT_EQ(parseDecimalInteger("42"), 42);
  EXPECT_EQ(parseDecimalInteger("-7"), -7);
  EXPECT_EQ(parseDecimalInteger("+7"), 7);
  EXPECT_EQ(parseDecimalInteger("01"), 1);
  EXPECT_EQ(parseDecimalInteger("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  // The minimum has no positive counterpart in 64 bits, so reading the digits as a positive int64
  // and negating them would fail here; the same digits without the minus are refused below.
  EXPECT_EQ(parseDecimalInteger("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  for (const char* bad : {"", "-", "2.0", " 1", "1 ", "1e3", "0x10", "9223372036854775808", "abc"}) {
    EXPECT_FALSE(parseDecimalInteger(bad).has_value()) << bad;
  }
  EXPECT_EQ(parseIntegerText("0x1F"), 31);
  EXPECT_EQ(parseIntegerText("0X1f"), 31);
  EXPECT_EQ(parseIntegerText("-0x10"), -16);
  EXPECT_EQ(parseIntegerText("42"), 42);
  EXPECT_FALSE(parseIntegerText("0x").has_value());
  EXPECT_FALSE(parseIntegerText("0xG").has_value());
  EXPECT_FALSE(parseIntegerText("4.2").has_value());
}

TEST(NumberTextTest, ScansIntegersWithSpacesOnlyWhenAsked) {
  EXPECT_FALSE(scanInteger(" 12 ").has_value());
  EXPECT_EQ(scanInteger(" 12\t", {.trimSpaces = true}), 12);
  EXPECT_EQ(scanInteger(" +12", {.trimSpaces = true}), 12);
  // Trimming touches the ends alone, so 1 2 stays refused, and a plus may not be followed by a
  // second sign.
  for (const char* bad : {"+-1", "+", " ", "1 2", "9223372036854775808"}) {
    EXPECT_FALSE(scanInteger(bad, {.trimSpaces = true}).has_value()) << bad;
  }
}

TEST(NumberTextTest, ScansDecimalsInEachGrammar) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> strict;  // the default grammar
    std::optional<double> loose;   // spaces, named non-finite values, overflow to infinity
  };
  const Case cases[] = {
      {"12.5", 12.5, 12.5},
      {"+.5", 0.5, 0.5},
      {"5.", 5.0, 5.0},
      {"-1e3", -1000.0, -1000.0},
      {"1E+2", 100.0, 100.0},
      {" 7 ", std::nullopt, 7.0},
      {"Infinity", std::nullopt, inf},
      {"-Infinity", std::nullopt, -inf},
      {"inf", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"12abc", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {"1.2.3", std::nullopt, std::nullopt},
      {"12.", 12.0, 12.0},
      {"-", std::nullopt, std::nullopt},
      {"-.", std::nullopt, std::nullopt},
      {"4807.038\n", std::nullopt, 4807.038},
      {"1e", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"1e999", std::nullopt, inf},
      {"-1e999", std::nullopt, -inf},
      // Too small reads as zero in every grammar, also when written without an exponent.
      {"1e-999", 0.0, 0.0},
      {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
       0.0, 0.0},
      {"0e999999", 0.0, 0.0},
  };
  // All three options are on at once: surrounding spaces, the exact names Infinity and NaN but not
  // inf or nan, and overflow, where 1e999 gives infinity instead of nothing.
  const DecimalGrammar loose{.trimSpaces = true, .namedNonFinite = true, .overflowToInfinity = true};
  for (const auto& c : cases) {
    EXPECT_EQ(scanDecimal(c.text), c.strict) << c.text;
    EXPECT_EQ(scanDecimal(c.text, loose), c.loose) << c.text;
  }
  // NaN equals nothing, itself included, so it cannot sit in the table.
  EXPECT_TRUE(std::isnan(scanDecimal("NaN", loose).value()));
  // -0.0 == 0.0 holds, so only the sign bit shows that the minus survived the underflow.
  EXPECT_TRUE(std::signbit(scanDecimal("-1e-999").value()));
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The exact decimal expansion of |value| cut to `digits` decimals and rounded half away from zero by hand.
std::string exactlyRounded(double value, int digits) {
  // For the values of the fixed-form test below, at most about 1e9, this is enough: 10 digits, a
  // point and 90 decimals. 90 also write such a value out in full, since a double near 1e-6 has
  // its lowest bit at 2^-72 and so ends within 72 decimals.
  char buffer[256];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, 90);
  std::string exact(buffer, result.ptr);
  const std::size_t point = exact.find('.');
  std::string kept = exact.substr(0, point + 1 + static_cast<std::size_t>(digits));
  // One digit decides: with the exact expansion at hand, 5 or more means at least half, and a tie
  // goes up too.
  const bool up = exact[point + 1 + static_cast<std::size_t>(digits)] >= '5';
  if (digits == 0) kept.pop_back();
  if (up) {
    int i = static_cast<int>(kept.size()) - 1;
    // Carries through nines and steps over the point. 9.96 to one decimal is cut to 9.9; both
    // nines turn to 0, i falls to -1 and a leading 1 makes 10.0.
    for (; i >= 0; --i) {
      if (kept[static_cast<std::size_t>(i)] == '.') continue;
      if (kept[static_cast<std::size_t>(i)] != '9') {
        ++kept[static_cast<std::size_t>(i)];
        break;
      }
      kept[static_cast<std::size_t>(i)] = '0';
    }
    if (i < 0) kept.insert(kept.begin(), '1');
  }
  return std::signbit(value) ? "-" + kept : kept;
}

// Long files write most numbers through a quick integer path; it must agree with the exact rounding everywhere,
// ties included.
// Short decimals take a road of their own; every one reads exactly as from_chars reads it, at and past the
// 15 digits that road takes, with leading zeros, signs and a negative zero.
TEST(NumberTextTest, ScannedDecimalsAgreeWithFromChars) {
  std::mt19937_64 random(11);
  // Up to 18 digits, so the texts fall on both sides of the 15-digit limit.
  std::uniform_int_distribution<int> digitCount(1, 18);
  std::uniform_int_distribution<int> digit(0, 9);
  std::vector<std::string> texts = {"-0.000", "000.000123456789012", "999999999999999", "9999999999999999",
                                    "0.1", "0.30000000000000004", "-51.3561234", "1700000000.040", "123456789.123456"};
  for (int i = 0; i < 20'000; ++i) {
    std::string text;
    const int digits = digitCount(random);
    std::uniform_int_distribution<int> point(0, digits);
    // 0 puts the point in front, as in .5, and a value equal to digits is not reached by the loop
    // and leaves an integer.
    const int pointAt = point(random);
    if (i % 3 == 0) text += '-';
    for (int d = 0; d < digits; ++d) {
      if (d == pointAt) text += '.';
      text += static_cast<char>('0' + digit(random));
    }
    texts.push_back(text);
  }
  for (const auto& text : texts) {
    const bool negative = text[0] == '-';
    double expected = 0;
    std::from_chars(text.data() + (negative ? 1 : 0), text.data() + text.size(), expected);
    if (negative) expected = -expected;
    const auto scanned = scanDecimal(text);
    ASSERT_TRUE(scanned) << text;
    // Compared as bits because == would take -0.0 for 0.0, as for the text -0.000.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*scanned), std::bit_cast<std::uint64_t>(expected)) << text;
  }
}

TEST(NumberTextTest, FixedFormAgreesWithExactRoundingAcrossMagnitudes) {
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> exponent(-6.0, 9.0);
  std::uniform_int_distribution<int> digits(0, 9);
  for (int i = 0; i < 200'000; ++i) {
    const int n = digits(random);
    double value = std::pow(10.0, exponent(random));
    // An odd multiple of 1/2^(n+1) has exactly n + 1 decimals, the last one 5, and so is a tie at
    // n. For n = 1 the steps are 1/4: 0.25 must give 0.3 and 0.75 must give 0.8.
    if (i % 3 == 0) value = std::round(value * std::pow(2.0, n + 1)) / std::pow(2.0, n + 1);  // many exact ties
    if (i % 2 == 0) value = -value;
    ASSERT_EQ(fixedDecimalText(value, n), exactlyRounded(value, n)) << value << " to " << n;
  }
}

}  // namespace
}  // namespace quorvane
