/*
 * Builds nullable 64-bit integer columns row by row and checks that they read back unchanged at
 * the narrowest width that fits. Many cases go through buildFrom and then readAll, which reads a
 * column three ways and compares the results. One code in each width stands for null, so the
 * lowest number of a width does not fit in it. At 64 bits there is no wider form to move to, so
 * rows holding that number are listed as exceptional instead. A builder is good for one build, so
 * its row count, width and capacity are read first.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "core/features/samples/domain/sample_int_column_builder.h"

namespace quorvane::samples {
namespace {

using OptInt = std::optional<std::int64_t>;
// At 64 bits this number is also the null code, so a row that really holds it has to be marked
// separately to be told apart from a gap.
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Gives nullptr when the list holds no value at all, so a caller must check the pointer unless it
// knows that a value is present.
SampleIntColumn::Ptr buildFrom(const std::vector<OptInt>& values, std::size_t capacityHint = 0) {
  SampleIntColumnBuilder builder(capacityHint);
  for (const auto& v : values) builder.add(v);
  return builder.build();
}

// Every row through the checked read; the unchecked view and the whole-column
// decode must read the same.
std::vector<OptInt> readAll(const SampleIntColumn& column) {
  std::vector<OptInt> values;
  for (std::size_t i = 0; i < column.rowCount(); ++i) values.push_back(column[i]);
  std::vector<OptInt> viewed;
  const SampleIntColumnView view(&column);
  for (std::size_t i = 0; i < column.rowCount(); ++i) viewed.push_back(view[i]);
  EXPECT_EQ(viewed, values);
  // Prefilled with 99 so that a row decodeInto leaves unwritten, such as a skipped null, shows up
  // as a mismatch instead of passing as an empty optional.
  std::vector<OptInt> decoded(column.rowCount(), OptInt(99));
  column.decodeInto(decoded);
  EXPECT_EQ(decoded, values);
  return values;
}

TEST(SampleIntColumn, OnlyNullsOrNothingBuildNoColumn) {
  EXPECT_EQ(buildFrom({}), nullptr);
  EXPECT_EQ(buildFrom({std::nullopt, std::nullopt}), nullptr);
}

struct WidthCase {
  std::vector<OptInt> values;
  SampleIntWidth width;
};

class SampleIntColumnWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(SampleIntColumnWidth, NarrowestWidthHoldsEveryValue) {
  const auto& c = GetParam();
  const auto column = buildFrom(c.values);
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->width(), c.width);
  EXPECT_EQ(readAll(*column), c.values);
}

// The ranges are symmetric: 127 and -127 fit in 8 bits, but -128 is taken by the null code and
// moves to 16. The same step recurs at -32'768 and at -2'147'483'648.
INSTANTIATE_TEST_SUITE_P(Cases, SampleIntColumnWidth,
                         ::testing::Values(WidthCase{{0}, SampleIntWidth::bits8},
                                           WidthCase{{127, -127}, SampleIntWidth::bits8},
                                           WidthCase{{-128}, SampleIntWidth::bits16},
                                           WidthCase{{128}, SampleIntWidth::bits16},
                                           WidthCase{{32'767, -32'767}, SampleIntWidth::bits16},
                                           WidthCase{{-32'768}, SampleIntWidth::bits32},
                                           WidthCase{{2'147'483'647, -2'147'483'647}, SampleIntWidth::bits32},
                                           WidthCase{{-2'147'483'648LL}, SampleIntWidth::bits64},
                                           WidthCase{{1, kInt64Max}, SampleIntWidth::bits64},
                                           // Widening step by step keeps earlier values and nulls.
                                           WidthCase{{std::nullopt, 5, std::nullopt, 300, std::nullopt, 70'000,
                                                      std::nullopt, 5'000'000'000LL, std::nullopt},
                                                     SampleIntWidth::bits64},
                                           WidthCase{{std::nullopt, std::nullopt, -3}, SampleIntWidth::bits8}));

TEST(SampleIntColumn, InlineAddsBuildWhatAddBuilds) {
  // Each width's limits, widening after nulls and growth, and the 64-bit minimum (an exceptional row).
  const std::vector<std::vector<OptInt>> cases = {
      {std::nullopt, 127, -127, 128, std::nullopt, -128, 32'767, -32'768, 2'147'483'647, -2'147'483'648LL},
      {std::nullopt, std::nullopt, 5, std::nullopt, kInt64Max, kInt64Min, -kInt64Max, std::nullopt, kInt64Min},
      {kInt64Min, 1, 2, 3},
      {std::nullopt, std::nullopt},
  };
  for (const std::size_t hint : {std::size_t{0}, std::size_t{3}, std::size_t{64}}) {
    for (const auto& values : cases) {
      std::vector<OptInt> longer;
      // Five repeats turn the ten-row list into fifty rows, so hints 0 and 3 force growth past the
      // first allocation, while a hint of 64 has room for every row from the start.
      for (int repeat = 0; repeat < 5; ++repeat) longer.insert(longer.end(), values.begin(), values.end());
      SampleIntColumnBuilder inlineAdds(hint);
      for (const auto& v : longer) {
        if (v) {
          inlineAdds.addValue(*v);
        } else {
          inlineAdds.addNull();
        }
      }
      EXPECT_EQ(inlineAdds.rowCount(), longer.size());
      const auto built = inlineAdds.build();
      const auto expected = buildFrom(longer, hint);
      ASSERT_EQ(built == nullptr, expected == nullptr);
      // The all-null list gets here with two null pointers, which already agree and cannot be
      // dereferenced.
      if (!built) continue;
      EXPECT_EQ(built->width(), expected->width());
      EXPECT_EQ(readAll(*built), longer);
      EXPECT_EQ(built->exceptionalRows(), expected->exceptionalRows());
    }
  }
}

TEST(SampleIntColumn, SixtyFourBitMinimumIsAValueOnlyWhereAdded) {
  const auto column = buildFrom({1, std::nullopt, kInt64Min, 2'147'483'648LL, std::nullopt, kInt64Min});
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->width(), SampleIntWidth::bits64);
  EXPECT_EQ(readAll(*column),
            (std::vector<OptInt>{1, std::nullopt, kInt64Min, 2'147'483'648LL, std::nullopt, kInt64Min}));
  // The nulls in rows 1 and 4 share the stored code of the minimum, so this list is what tells
  // rows 2 and 5 apart from them.
  EXPECT_EQ(column->exceptionalRows(), (std::vector<std::size_t>{2, 5}));
}

TEST(SampleIntColumn, FirstAllocationAndGrowthFollowTheCapacityRule) {
  struct Case {
    std::size_t hint;
    std::size_t leadingNulls;
    std::size_t firstCapacity;
  };
  // The expected capacities fit the larger of the hint and the leading nulls plus 16: hint 16 with
  // 20 nulls gives 36, and hint 100 with 3 nulls stays at 100. Leading nulls are only counted, so
  // capacity is 0 until the first value arrives.
  for (const auto& c : {Case{0, 0, 16}, Case{5, 0, 16}, Case{100, 3, 100}, Case{16, 20, 36}, Case{40, 40, 56}}) {
    SampleIntColumnBuilder builder(c.hint);
    for (std::size_t i = 0; i < c.leadingNulls; ++i) builder.add(std::nullopt);
    EXPECT_EQ(builder.capacity(), 0u);
    builder.add(7);
    EXPECT_EQ(builder.capacity(), c.firstCapacity) << "hint " << c.hint << ", nulls " << c.leadingNulls;
  }

  SampleIntColumnBuilder builder;
  std::vector<std::size_t> capacities;
  for (int i = 0; i < 80; ++i) {
    builder.add(i);
    if (capacities.empty() || capacities.back() != builder.capacity()) capacities.push_back(builder.capacity());
  }
  // Each step is one and a half times the old capacity plus 16: 16 gives 24 + 16 = 40, then 60 +
  // 16 = 76, then 114 + 16 = 130.
  EXPECT_EQ(capacities, (std::vector<std::size_t>{16, 40, 76, 130}));
  const auto column = builder.build();
  EXPECT_EQ(column->rowCount(), 80u);
  EXPECT_EQ(column->storageBytes(), 80u);  // trimmed to the rows, one byte each
  EXPECT_EQ((*column)[79], 79);
}

TEST(SampleIntColumn, WideningAfterGrowthKeepsEveryRow) {
  SampleIntColumnBuilder builder;
  std::vector<OptInt> values;
  for (int i = 0; i < 50; ++i) values.push_back(i % 7 == 0 ? OptInt{} : OptInt{i - 25});
  // The earlier values lie between -25 and 24 and fit in 8 bits; 40'000 is beyond the 16-bit limit
  // of 32'767, so the stored rows are widened straight to 32 bits.
  values.push_back(40'000);
  values.push_back(std::nullopt);
  for (const auto& v : values) builder.add(v);
  EXPECT_EQ(builder.width(), SampleIntWidth::bits32);
  const auto column = builder.build();
  EXPECT_EQ(readAll(*column), values);
  EXPECT_EQ(column->storageBytes(), values.size() * 4);
}

TEST(SampleIntColumn, BuilderIsSpentByBuild) {
  SampleIntColumnBuilder builder;
  builder.add(1);
  EXPECT_NE(builder.build(), nullptr);
  // The first build took the rows, so the second finds none and answers as an unused builder does.
  EXPECT_EQ(builder.build(), nullptr);
}

TEST(SampleIntColumn, SliceCopiesRowsAndRenumbersExceptionalRows) {
  const auto column = buildFrom({kInt64Min, 9'000'000'000LL, std::nullopt, kInt64Min, 4, kInt64Min});
  // The end is exclusive, so this takes rows 1 to 4. Of the exceptional rows 0, 3 and 5 only row 3
  // lies inside, and it becomes 3 - 1 = 2.
  const auto middle = column->slice(1, 5);
  EXPECT_EQ(middle->width(), SampleIntWidth::bits64);
  EXPECT_EQ(readAll(*middle), (std::vector<OptInt>{9'000'000'000LL, std::nullopt, kInt64Min, 4}));
  EXPECT_EQ(middle->exceptionalRows(), (std::vector<std::size_t>{2}));

  const auto none = column->slice(1, 3);
  EXPECT_TRUE(none->exceptionalRows().empty());
  EXPECT_EQ(readAll(*none), (std::vector<OptInt>{9'000'000'000LL, std::nullopt}));

  // A slice starting and ending at the row count is valid and empty; a reversed range or an end
  // past the last row throws.
  EXPECT_EQ(column->slice(6, 6)->rowCount(), 0u);
  EXPECT_THROW(column->slice(4, 3), std::out_of_range);
  EXPECT_THROW(column->slice(0, 7), std::out_of_range);
  EXPECT_THROW((*column)[6], std::out_of_range);
}

// Unlike a builder without values, which yields nullptr, empty() yields a real column that can be
// asked for its row count and width.
TEST(SampleIntColumn, EmptyColumnHasNoRows) {
  const auto column = SampleIntColumn::empty();
  EXPECT_EQ(column->rowCount(), 0u);
  EXPECT_EQ(column->width(), SampleIntWidth::bits8);
}

}  // namespace
}  // namespace quorvane::samples
