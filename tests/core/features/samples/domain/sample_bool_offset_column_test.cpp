/*
 * Tests the columns for optional booleans and for integers stored relative to a reference. The
 * offset column keeps one base offset and a small residual per row, so reading a value needs the
 * same reference that was given when it was added. Both builders return null when they saw no
 * value but null, and both kinds of column can be sliced.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/features/samples/domain/sample_bool_column_builder.h"
#include "core/features/samples/domain/sample_offset_column_builder.h"

namespace quorvane::samples {
namespace {

using OptBool = std::optional<bool>;
using OptInt = std::optional<std::int64_t>;

// Nulls added before the first value must still occupy their rows; otherwise true would land in
// row 0 instead of row 2.
TEST(SampleBoolColumn, NullsBeforeTheFirstValueReadNull) {
  SampleBoolColumnBuilder nothing;
  nothing.add(std::nullopt);
  EXPECT_EQ(nothing.build(), nullptr);

  SampleBoolColumnBuilder builder;
  const std::vector<OptBool> values = {std::nullopt, std::nullopt, true, false, std::nullopt, true};
  for (const auto& v : values) builder.add(v);
  const auto column = builder.build();
  ASSERT_NE(column, nullptr);
  ASSERT_EQ(column->rowCount(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ((*column)[i], values[i]) << i;

  const auto tail = column->slice(3, 6);
  EXPECT_EQ(tail->rowCount(), 3u);
  EXPECT_EQ((*tail)[0], OptBool{false});
  EXPECT_EQ((*tail)[1], std::nullopt);
}

// The expected capacity fits growth by half plus 16: 16, 40, 76, 130. The built column reports one
// byte for each of its 100 rows and none for the spare capacity.
TEST(SampleBoolColumn, GrowsPastItsHint) {
  SampleBoolColumnBuilder builder(16);
  for (int i = 0; i < 100; ++i) builder.add(i % 3 == 0);
  EXPECT_EQ(builder.capacity(), 130u);
  const auto column = builder.build();
  EXPECT_EQ(column->storageBytes(), 100u);
  EXPECT_EQ((*column)[99], OptBool{true});
  EXPECT_EQ((*column)[98], OptBool{false});
}

// Each value is its reference plus 5, so the base offset takes up the whole difference and the
// residuals fit the smallest width.
TEST(SampleOffsetColumn, ValuesFollowingTheReferenceStoreZeroResiduals) {
  SampleOffsetColumnBuilder builder;
  const std::vector<std::int64_t> references = {1'000, 2'000, 3'000, 4'000};
  for (auto r : references) builder.add(r + 5, r);
  const auto column = builder.build();
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->baseOffset(), 5);
  EXPECT_EQ(column->residuals().width(), SampleIntWidth::bits8);
  for (std::size_t i = 0; i < references.size(); ++i) {
    EXPECT_EQ(column->residuals()[i], OptInt{0});
    EXPECT_EQ(column->at(i, references[i]), OptInt{references[i] + 5});
  }
}

TEST(SampleOffsetColumn, ValuesAsFarApartAsTheDateRangeComeBackExactly) {
  // Damaged files can hold timestamps at both ends of the date range; their differences pass 64 bits.
  constexpr std::int64_t kEdge = 8'640'000'000'000'000'000;
  // The first two rows differ from their references by about -8.65e18 and +8.65e18. Those offsets
  // lie 1.73e19 apart, past the signed 64-bit maximum of 9.22e18, yet each value must be restored
  // exactly.
  const std::vector<std::pair<std::int64_t, std::int64_t>> rows = {
      {-kEdge, 8'000'000'000'000'000}, {kEdge, -8'000'000'000'000'000}, {0, 0}, {kEdge, 0}, {-kEdge, 40'000}};
  SampleOffsetColumnBuilder builder;
  for (const auto& [value, reference] : rows) builder.add(value, reference);
  const auto column = builder.build();
  ASSERT_NE(column, nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(column->at(i, rows[i].second), OptInt{rows[i].first}) << i;
}

TEST(SampleOffsetColumn, NullRowsAndSlices) {
  // Microsecond wall-clock times against elapsed milliseconds × 1000.
  const std::int64_t epochMicros = 1'717'430'400'000'000;
  SampleOffsetColumnBuilder builder;
  builder.add(std::nullopt, 0);
  builder.add(epochMicros + 40'000, 40'000);
  // This row is 250 µs further from its reference than the one before, and that residual needs 16
  // bits.
  builder.add(epochMicros + 80'250, 80'000);
  builder.add(std::nullopt, 120'000);
  const auto column = builder.build();
  EXPECT_FALSE(column->hasValueAt(0));
  EXPECT_TRUE(column->hasValueAt(1));
  EXPECT_EQ(column->at(0, 0), std::nullopt);
  EXPECT_EQ(column->at(2, 80'000), OptInt{epochMicros + 80'250});
  EXPECT_EQ(column->residuals().width(), SampleIntWidth::bits16);

  // A slice keeps the base offset, so its residuals stay valid; row 0 still takes the reference of
  // the original row 2.
  const auto tail = column->slice(2, 4);
  EXPECT_EQ(tail->baseOffset(), column->baseOffset());
  EXPECT_EQ(tail->at(0, 80'000), OptInt{epochMicros + 80'250});
  EXPECT_FALSE(tail->hasValueAt(1));

  SampleOffsetColumnBuilder nulls;
  nulls.add(std::nullopt, 7);
  EXPECT_EQ(nulls.build(), nullptr);
}

}  // namespace
}  // namespace quorvane::samples
