/*
 * Tests the compact storage of optional doubles. A builder keeps values as integer codes of 8, 16
 * or 32 bits with a shared power-of-ten scale, and rescales, widens or falls back to 64-bit
 * floating point as later values demand. Whatever form results, reading must return the exact bits
 * that were added. Most tests build a column with buildFrom and pass it to expectSameBits, while
 * the addDecimal tests compare two builders with each other.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/features/samples/domain/sample_double_column_builder.h"

namespace quorvane::samples {
namespace {

using OptReal = std::optional<double>;
using Kind = SampleDoubleStorageKind;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Returns null when the list is empty or holds only nulls, so callers that dereference the result
// must supply at least one value.
SampleDoubleColumn::Ptr buildFrom(const std::vector<OptReal>& values) {
  SampleDoubleColumnBuilder builder;
  for (const auto& v : values) builder.add(v);
  return builder.build();
}

// Presence is asserted first because the bits can only be compared when both sides hold a value.
// Comparing integers lets NaN equal itself and tells the two zeros apart.
void expectSameBits(const OptReal& read, const OptReal& value, std::size_t row, const char* reader) {
  ASSERT_EQ(read.has_value(), value.has_value()) << reader << ", row " << row;
  if (read) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(*value))
        << reader << ", row " << row << ": " << *read << " vs " << *value;
  }
}

// Compares bit for bit, so −0.0 differs from +0.0 and NaN payloads count; the
// checked read, the unchecked view and the whole-column decode all agree.
void expectSameBits(const SampleDoubleColumn& column, const std::vector<OptReal>& values) {
  ASSERT_EQ(column.rowCount(), values.size());
  // The output starts with a value the tests do not store, so a row that decodeInto skips shows
  // up, a null row included.
  std::vector<OptReal> decoded(values.size(), OptReal(12345.0));
  column.decodeInto(decoded);
  const SampleDoubleColumnView view(&column);
  for (std::size_t i = 0; i < values.size(); ++i) {
    expectSameBits(column[i], values[i], i, "checked read");
    expectSameBits(view[i], values[i], i, "view");
    expectSameBits(decoded[i], values[i], i, "decodeInto");
  }
}

// Gives the raw codes. std::get throws if the column uses another element type, so the call also
// checks the width.
template <typename T>
std::vector<T> codes(const SampleDoubleColumn& column) {
  return std::get<std::vector<T>>(column.storage());
}

// Finds the fewest decimals, from 0 to 7, that turn the value into a whole 32-bit code. For
// example 214.7483645 × 10^7 gives 2'147'483'645, which is accepted, while 1000.1234567 would need
// a code above 10^10. Whole values stop at 2'000'000'000.
TEST(SampleDoubleColumn, DecimalsOfAValue) {
  struct Case {
    double x;
    std::optional<int> decimals;
  };
  for (const auto& c : {Case{0.0, 0}, Case{-0.0, 0}, Case{12.0, 0}, Case{0.1, 1}, Case{-0.25, 2}, Case{51.5074123, 7},
                        Case{0.123456789, std::nullopt}, Case{2'000'000'000.0, 0}, Case{2'000'000'001.0, std::nullopt},
                        Case{kInf, std::nullopt}, Case{-kInf, std::nullopt}, Case{kNaN, std::nullopt},
                        // 7 decimals would need a code beyond the 32-bit range.
                        Case{1000.1234567, std::nullopt}, Case{214.7483645, 7}}) {
    EXPECT_EQ(sampleDecimalsOf(c.x), c.decimals) << c.x;
  }
}

// A view may wrap a null column: it tests false and reads null. decodeInto accepts fewer rows than
// the column has and fills them from the start, but throws when asked for more.
TEST(SampleDoubleColumn, ViewOfNoColumnReadsNullAndDecodeStaysInside) {
  const SampleDoubleColumnView none(nullptr);
  EXPECT_FALSE(none);
  EXPECT_EQ(none[0], std::nullopt);
  const auto column = buildFrom({1.5, 2.5});
  std::vector<OptReal> tooLong(3);
  EXPECT_THROW(column->decodeInto(tooLong), std::out_of_range);
  std::vector<OptReal> head(1);
  column->decodeInto(head);
  EXPECT_EQ(head, (std::vector<OptReal>{1.5}));
}

TEST(SampleDoubleColumn, OnlyNullsOrNothingBuildNoColumn) {
  EXPECT_EQ(buildFrom({}), nullptr);
  EXPECT_EQ(buildFrom({std::nullopt, std::nullopt, std::nullopt}), nullptr);
}

// Input values with the storage form and scale they must end in. The scale is not compared for
// float64 cases, so the 1.0 given there is only a filler.
struct FormCase {
  std::vector<OptReal> values;
  Kind kind;
  double scale;
};

class SampleDoubleColumnForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(SampleDoubleColumnForm, ChoosesTheSmallestExactForm) {
  const auto& c = GetParam();
  const auto column = buildFrom(c.values);
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->kind(), c.kind);
  if (c.kind != Kind::float64) {
    EXPECT_EQ(column->scale(), c.scale);
  }
  expectSameBits(*column, c.values);
}

// The first value alone picks the form. 12.6 at scale 10 would be code 126 and fit 8 bits, but
// 12.7 is code 127 and needs 16, because the ends of each width's range are kept for marks.
// Leading nulls do not influence the choice.
INSTANTIATE_TEST_SUITE_P(
    FirstValue, SampleDoubleColumnForm,
    ::testing::Values(FormCase{{0.1}, Kind::scaled8, 10.0}, FormCase{{126.0}, Kind::scaled8, 1.0},
                      FormCase{{127.0}, Kind::scaled16, 1.0}, FormCase{{12.7}, Kind::scaled16, 10.0},
                      FormCase{{32'766.0}, Kind::scaled16, 1.0}, FormCase{{32'767.0}, Kind::scaled32, 1.0},
                      FormCase{{51.5074123}, Kind::scaled32, 10'000'000.0}, FormCase{{0.123456789}, Kind::float64, 1.0},
                      FormCase{{3e9}, Kind::float64, 1.0}, FormCase{{kInf}, Kind::float64, 1.0},
                      FormCase{{0.0}, Kind::scaled8, 1.0}, FormCase{{-0.0}, Kind::scaled8, 1.0},
                      FormCase{{std::nullopt, std::nullopt, -4.5}, Kind::scaled8, 10.0}));

// Later values change a form already chosen. In the first case 0.1 is stored as 1 at scale 10,
// then 0.25 raises the scale to 100 and the codes become 10 and 25, still within 8 bits.
INSTANTIATE_TEST_SUITE_P(
    LaterValues, SampleDoubleColumnForm,
    ::testing::Values(
        // More decimals rescale the stored codes.
        FormCase{{0.1, 0.25}, Kind::scaled8, 100.0}, FormCase{{0.5, std::nullopt, -0.0, 0.001}, Kind::scaled16, 1000.0},
        // Reaching the width's limit widens.
        FormCase{{1.0, 12.7}, Kind::scaled16, 10.0}, FormCase{{0.1, 12.6}, Kind::scaled8, 10.0},
        FormCase{{1.0, -127.0}, Kind::scaled16, 1.0}, FormCase{{1.0, 2'147'483'646.0}, Kind::float64, 1.0},
        FormCase{{1.0, 2'000'000'000.0}, Kind::scaled32, 1.0},
        // Decimals times magnitude beyond 32 bits, too many decimals, huge
        // values, infinities and NaN all fall back to floating point.
        FormCase{{1000.5, 0.1234567}, Kind::float64, 1.0},
        FormCase{{1.5, std::nullopt, -0.0, 0.123456789}, Kind::float64, 1.0},
        FormCase{{2.0, 2'000'000'001.0}, Kind::float64, 1.0}, FormCase{{-3.25, -kInf, 7.0}, Kind::float64, 1.0},
        // Decimals never drop again, widths never narrow.
        FormCase{{0.001, 1.0, 2.0}, Kind::scaled16, 1000.0}, FormCase{{300.0, 1.0}, Kind::scaled16, 1.0}));

// Looks at the codes themselves, since correct reads alone would not show how values are stored.
TEST(SampleDoubleColumn, RescalingMultipliesEarlierCodes) {
  const auto column = buildFrom({0.1, 0.25});
  EXPECT_EQ(codes<std::int8_t>(*column), (std::vector<std::int8_t>{10, 25}));

  // In 16 bits, -32'768 marks null and -32'767 marks negative zero. Both marks must survive the
  // widening caused by 12.7 as marks; treating them as ordinary codes would turn them into
  // numbers.
  const auto wider = buildFrom({std::nullopt, 0.1, -0.0, 12.7});
  EXPECT_EQ(codes<std::int16_t>(*wider), (std::vector<std::int16_t>{-32'768, 1, -32'767, 127}));
}

// An integer code of 0 has no sign, so negative zero needs its own mark. The second list ends in
// floating point, where the mark must turn back into a real -0.0.
TEST(SampleDoubleColumn, SignOfZeroSurvivesEveryForm) {
  expectSameBits(*buildFrom({-0.0, 0.0, 1.5, -0.0}), {-0.0, 0.0, 1.5, -0.0});
  expectSameBits(*buildFrom({-0.0, 0.0, 0.123456789, -0.0, 0.0}), {-0.0, 0.0, 0.123456789, -0.0, 0.0});
}

// Floating-point storage marks null with NaN, so rows that truly hold NaN are listed in
// exceptionalRows, here 2 and 3. Without that list they would read as null.
TEST(SampleDoubleColumn, NaNIsAValueAndNullIsNot) {
  const double payloadNaN = std::bit_cast<double>(std::uint64_t{0x7ff8'0000'0000'1234});
  const auto column = buildFrom({1.25, std::nullopt, kNaN, payloadNaN, std::nullopt});
  ASSERT_EQ(column->kind(), Kind::float64);
  EXPECT_TRUE(std::isnan(*(*column)[2]));
  EXPECT_FALSE((*column)[1].has_value());
  EXPECT_FALSE((*column)[4].has_value());
  EXPECT_EQ(column->exceptionalRows(), (std::vector<std::size_t>{2, 3}));
  expectSameBits(*column, {1.25, std::nullopt, kNaN, payloadNaN, std::nullopt});
}

// Mixes decimals, nulls, zeros, NaN and infinities at random. The seed is fixed, so a failure can
// be repeated with the same values.
TEST(SampleDoubleColumn, EveryValueReadsBackBitForBit) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_int_distribution<std::int64_t> digits(-2'000'000'000, 2'000'000'000);
  std::uniform_int_distribution<int> decimals(0, 7);
  for (int run = 0; run < 200; ++run) {
    std::vector<OptReal> values;
    const int length = 1 + static_cast<int>(random() % 120);
    const int forms = 1 + static_cast<int>(random() % 10);  // later runs mix more forms
    for (int i = 0; i < length; ++i) {
      // The remainder limits which cases a run can reach: with forms at 1 only case 0 occurs, with
      // forms at 10 each case is possible.
      switch (pick(random) % forms) {
        case 0: values.push_back(static_cast<double>(digits(random) % 100) / 10.0); break;
        case 1: values.push_back(std::nullopt); break;
        case 2: values.push_back(static_cast<double>(digits(random) % 40'000) / 100.0); break;
        case 3: values.push_back(-0.0); break;
        case 4: values.push_back(static_cast<double>(digits(random)) / std::pow(10.0, decimals(random))); break;
        // The mask keeps the sign but clears the top and bottom exponent bits, so the result is
        // finite and its magnitude below 1. Such values seldom have a short decimal form.
        case 5: values.push_back(std::bit_cast<double>(random() & 0xbfef'ffff'ffff'ffffULL)); break;
        case 6: values.push_back(0.0); break;
        case 7: values.push_back(kNaN); break;
        case 8: values.push_back(-kInf); break;
        default: values.push_back(static_cast<double>(digits(random))); break;
      }
    }
    SampleDoubleColumnBuilder builder(static_cast<std::size_t>(random() % 40));
    for (const auto& v : values) builder.add(v);
    const auto column = builder.build();
    // A run that drew nothing but nulls has no column to read.
    if (!column) continue;
    expectSameBits(*column, values);
  }
}

// A decimal as text gives it: ±magnitude / 10^fractionDigits, or a null cell.
struct TextDecimal {
  // The digits as a whole number: magnitude 5 with 3 fraction digits and the negative flag stands
  // for -0.005. A negative zero keeps its sign through the flag.
  std::uint64_t magnitude = 0;
  int fractionDigits = 0;
  bool negative = false;
  bool null = false;
};

// addDecimal must leave the very column that add() of each decimal's correctly rounded double leaves:
// same form, scale, codes and exceptional rows.
void expectAddDecimalMatchesAdd(const std::vector<TextDecimal>& decimals, std::size_t capacityHint) {
  // Both builders get the same hint, and nulls go to both through add.
  SampleDoubleColumnBuilder direct(capacityHint);
  SampleDoubleColumnBuilder viaDouble(capacityHint);
  std::vector<OptReal> values;
  for (const auto& d : decimals) {
    if (d.null) {
      direct.add(std::nullopt);
      viaDouble.add(std::nullopt);
      values.push_back(std::nullopt);
      continue;
    }
    direct.addDecimal(d.magnitude, d.fractionDigits, d.negative);
    // The magnitudes used stay below 2^53 and the powers of ten reach at most 10^15, so both
    // operands are exact as doubles and the division rounds just once.
    const double value = static_cast<double>(d.magnitude) / std::pow(10.0, d.fractionDigits);
    viaDouble.add(d.negative ? -value : value);
    values.push_back(d.negative ? -value : value);
  }
  ASSERT_EQ(direct.rowCount(), viaDouble.rowCount());
  const auto a = direct.build();
  const auto b = viaDouble.build();
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a) return;
  EXPECT_EQ(a->kind(), b->kind());
  EXPECT_EQ(a->scale(), b->scale());
  // Byte for byte: floating-point storage marks null with NaN, which never compares equal.
  ASSERT_EQ(a->storage().index(), b->storage().index());
  std::visit(
      [&](const auto& codesA) {
        const auto& codesB = std::get<std::decay_t<decltype(codesA)>>(b->storage());
        ASSERT_EQ(codesA.size(), codesB.size());
        // The sizes were asserted equal just above, so the comparison stays within both arrays.
        EXPECT_EQ(std::memcmp(codesA.data(), codesB.data(), codesA.size() * sizeof codesA[0]), 0);
      },
      a->storage());
  EXPECT_EQ(a->exceptionalRows(), b->exceptionalRows());
  expectSameBits(*a, values);
}

// Runs chosen edge cases first, then random ones.
TEST(SampleDoubleColumn, DecimalDigitsStoreWhatTheirValueStores) {
  using D = TextDecimal;
  const std::vector<std::vector<D>> cases = {
      // Codes straight from the digits, fewer decimals than the column's, trailing zeros.
      {{1256, 3}, {152, 0}, {1520, 1}, {5, 3, true}, {0, 3}, {120, 2}},
      // Signed zeros: "0.000" is a code, "-0.0" the negative-zero mark.
      {{15, 1}, {0, 3}, {0, 1, true}, {0, 0}, {0, 2, true}},
      // The width's limit widens (12.6 fits 8 bits, 12.7 does not), more digits rescale.
      {{126, 1}, {126, 1, true}, {127, 1}, {1, 2}, {32767, 0}},
      // Values and codes at and past the largest scalable value.
      {{1, 0}, {2'000'000'000, 0}, {2'000'000'001, 0}},
      {{5, 1}, {2'000'000'0001, 1}, {2'147'483'6455, 1}},
      {{1, 1}, {2'147'483'645, 3}, {2'147'483'646, 3}},
      // Too many decimals, or fifteen digits, fall back to floating point, which then holds every value.
      {{1, 0}, {123456789, 9}, {152256, 3}, {0, 0, true}},
      {{999'999'999'999'999, 0}, {1, 1}},
      {{999'999'999'999'999, 15, true}, {7, 0}},
      // Leading nulls, then the first value.
      {{0, 0, false, true}, {0, 0, false, true}, {45, 1, true}, {0, 0, false, true}},
  };
  for (const auto& c : cases) {
    // The longest case has six rows, so a hint of 64 leaves no need to grow, while 0 and 2 make
    // the longer cases grow as they are filled.
    for (std::size_t hint : {0u, 2u, 64u}) expectAddDecimalMatchesAdd(c, hint);
  }

  std::mt19937_64 random(148);
  for (int run = 0; run < 300; ++run) {
    std::vector<D> decimals;
    const int length = 1 + static_cast<int>(random() % 100);
    for (int i = 0; i < length; ++i) {
      D d;
      // The cases aim at different limits: short decimals, up to fifteen digits, trailing zeros,
      // magnitudes around the 32-bit limits, zeros and nulls.
      switch (random() % 6) {
        case 0: d = {random() % 1000, static_cast<int>(random() % 4)}; break;
        case 1: d = {random() % 1'000'000'000'000'000, static_cast<int>(random() % 16)}; break;
        case 2: d = {(random() % 100) * 10, static_cast<int>(random() % 9)}; break;
        case 3: d = {random() % 2'200'000'000, static_cast<int>(random() % 8)}; break;
        case 4: d = {0, static_cast<int>(random() % 3)}; break;
        default: d.null = true; break;
      }
      d.negative = random() % 3 == 0;
      decimals.push_back(d);
    }
    expectAddDecimalMatchesAdd(decimals, random() % 40);
  }
}

// Lets growth and form changes meet in one build. At row 150 the value 0.001 forces scale 1000,
// where 74.5 becomes 74'500 and no longer fits 16 bits; at row 180 the value 1e-9 forces floating
// point.
TEST(SampleDoubleColumn, GrowthKeepsValuesAcrossFormChanges) {
  SampleDoubleColumnBuilder builder(20);
  std::vector<OptReal> values;
  for (int i = 0; i < 200; ++i) {
    OptReal v = i % 11 == 0 ? OptReal{} : OptReal{i * 0.5};
    if (i == 150) v = 0.001;
    if (i == 180) v = 1e-9;
    values.push_back(v);
    builder.add(v);
  }
  // Each growth adds half the capacity plus 16: 20, 46, 85, 143, 230. The form changes must not
  // alter this sequence.
  EXPECT_EQ(builder.capacity(), 20u + 10 + 16 + 23 + 16 + 42 + 16 + 71 + 16);
  const auto column = builder.build();
  EXPECT_EQ(column->kind(), Kind::float64);
  // Counts 8 bytes for each of the 200 rows, not for the 230 reserved.
  EXPECT_EQ(column->storageBytes(), 200u * 8);
  expectSameBits(*column, values);
}

TEST(SampleDoubleColumn, SliceKeepsFormAndExceptionalRowsInside) {
  const auto column = buildFrom({kNaN, 1.5, std::nullopt, kNaN, 0.123456789, kNaN});
  const auto middle = column->slice(1, 4);
  EXPECT_EQ(middle->kind(), Kind::float64);
  // Of the exceptional rows 0, 3 and 5 only row 3 lies in the slice, where it is renumbered to 2.
  EXPECT_EQ(middle->exceptionalRows(), (std::vector<std::size_t>{2}));
  expectSameBits(*middle, {1.5, std::nullopt, kNaN});
  EXPECT_TRUE(column->slice(1, 3)->exceptionalRows().empty());

  // The slice is not packed anew: it keeps scale 100 and with it the codes chosen for the whole
  // column.
  const auto scaled = buildFrom({0.5, std::nullopt, -0.0, 1.25})->slice(1, 4);
  EXPECT_EQ(scaled->kind(), Kind::scaled8);
  EXPECT_EQ(scaled->scale(), 100.0);
  expectSameBits(*scaled, {std::nullopt, -0.0, 1.25});
  EXPECT_THROW(column->slice(2, 7), std::out_of_range);
}

// Replacing yields a new column and leaves the source as it was, which is why the same column
// serves each call here.
TEST(SampleDoubleColumn, ReplacingRows) {
  const auto column = buildFrom({1.0, 2.0, std::nullopt, 4.0});

  expectSameBits(*column->replacing({}), {1.0, 2.0, std::nullopt, 4.0});
  // Row 9 does not exist in this column of four, and its entry is ignored. The value 0.125 also
  // needs three decimals, more than the column had.
  expectSameBits(*column->replacing({{1, std::nullopt}, {2, 0.125}, {9, 5.0}}), {1.0, std::nullopt, 0.125, 4.0});
  // With its last values replaced by null the column holds nothing, and the result is null, as it
  // is from the builder.
  EXPECT_EQ(column->replacing({{0, std::nullopt}, {1, std::nullopt}, {3, std::nullopt}}), nullptr);

  const auto toFloat = column->replacing({{3, 0.123456789}});
  EXPECT_EQ(toFloat->kind(), Kind::float64);
  expectSameBits(*toFloat, {1.0, 2.0, std::nullopt, 0.123456789});
}

}  // namespace
}  // namespace quorvane::samples
