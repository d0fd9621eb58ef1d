/*
 * Cuts lists of rows into pieces, builds each piece alone, appends the pieces to a fresh builder
 * and compares the outcome with one builder fed every row. For the column types that take single
 * values, columnOf makes a piece and joinedAt joins two; offset columns and GPS tables need their
 * own helpers. Comparisons cover the storage form as well as the values, because a join that kept
 * the values but chose another width or scale would still be a different column. The last part
 * checks that a table still knows whether its rows are in time order after a join.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/sample_bool_column_builder.h"
#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/samples/domain/sample_offset_column_builder.h"

// Builders appending whole columns and tables, as a file decoded in pieces is joined: at every place the
// pieces can be cut, the joined column must be the one a single builder makes of all the values, in the same
// storage form, with every gap (null) and exceptional value where it was.
namespace quorvane::samples {
namespace {

using Reals = std::vector<std::optional<double>>;
using Integers = std::vector<std::optional<std::int64_t>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The integer column uses this number as its 64-bit null code, so a row holding it must be carried
// across a join as an exceptional row.
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();

// The range is half open, so from equal to to builds from no rows at all, which happens at the
// first and last cut.
template <typename Builder, typename Values>
auto columnOf(const Values& values, std::size_t from, std::size_t to) {
  Builder builder;
  for (std::size_t i = from; i < to; ++i) builder.add(values[i]);
  return builder.build();
}

// The values cut at `cut`, each side built alone and appended to a builder of no capacity hint, so its
// storage grows across the join.
template <typename Builder, typename Values>
auto joinedAt(const Values& values, std::size_t cut) {
  const auto first = columnOf<Builder>(values, 0, cut);
  const auto second = columnOf<Builder>(values, cut, values.size());
  Builder joined;
  // The row count goes along with the pointer because a piece without values can be a null
  // pointer, and then the count is the only record of how many null rows to add. Both pieces stay
  // alive until the appends are done.
  joined.append(first.get(), cut);
  joined.append(second.get(), values.size() - cut);
  return joined.build();
}

std::string bitsOf(std::optional<double> value) {
  return value ? std::to_string(std::bit_cast<std::uint64_t>(*value)) : "null";
}

std::vector<std::string> readBack(const SampleDoubleColumn::Ptr& column, std::size_t rows) {
  std::vector<std::string> out;
  // A missing column reads as null in every row, so it can be compared with a column that exists.
  for (std::size_t i = 0; i < rows; ++i) out.push_back(bitsOf(column ? (*column)[i] : std::nullopt));
  return out;
}

Reals nulls(std::size_t count) { return Reals(count, std::nullopt); }

Reals joined(std::initializer_list<Reals> parts) {
  Reals all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(SampleColumnAppend, RealColumnsJoinAsOneBuilderBuildsThemAtEveryCut) {
  // The lists are arranged so that the form a first piece would choose does not suit what follows:
  // eighteen times 2.0 needs no decimals, while the 0.125 after it needs three.
  const struct {
    const char* name;
    Reals values;
  } cases[] = {
      {"gaps before the first value", joined({nulls(20), {1.5, 2.25, std::nullopt, -0.0, 3.0}})},
      {"more decimals later", joined({Reals(18, 2.0), {0.125, std::nullopt, 0.5}})},
      {"a wider code later", joined({Reals(17, 1.5), {40000.5, std::nullopt, -1.5}})},
      {"floating point after a NaN", {0.1, 2.5, kNaN, std::nullopt, 1e300, -0.0, 7.0}},
      {"floating point from the start", joined({{1e300, kNaN}, nulls(17), {0.5}})},
      {"every row null", nulls(21)},
      {"gaps after the values", joined({{51.1234567, -0.7654321}, nulls(19)})},
  };
  for (const auto& c : cases) {
    const std::size_t rows = c.values.size();
    const auto whole = columnOf<SampleDoubleColumnBuilder>(c.values, 0, rows);
    // Cut 0 and cut rows are included, so each side is empty once.
    for (std::size_t cut = 0; cut <= rows; ++cut) {
      const auto column = joinedAt<SampleDoubleColumnBuilder>(c.values, cut);
      ASSERT_EQ(column == nullptr, whole == nullptr) << c.name << " cut at " << cut;
      EXPECT_EQ(readBack(column, rows), readBack(whole, rows)) << c.name << " cut at " << cut;
      // When every row is null there is no column on either side, so nothing more can be compared.
      if (!whole) continue;
      EXPECT_EQ(column->rowCount(), rows) << c.name << " cut at " << cut;
      EXPECT_EQ(column->kind(), whole->kind()) << c.name << " cut at " << cut;
      EXPECT_EQ(column->scale(), whole->scale()) << c.name << " cut at " << cut;
      EXPECT_EQ(column->exceptionalRows(), whole->exceptionalRows()) << c.name << " cut at " << cut;
    }
  }
}

TEST(SampleColumnAppend, IntegerBoolAndOffsetColumnsJoinAsOneBuilderBuildsThem) {
  const struct {
    const char* name;
    Integers values;
  } cases[] = {
      {"gaps then narrow values", {std::nullopt, std::nullopt, 5, -3, std::nullopt, 100}},
      {"a wide value later", {1, 2, std::nullopt, 3, std::int64_t{1} << 40, std::nullopt, -7}},
      {"the null code as a value", {7, kLowest, std::nullopt, kLowest, 8}},
      {"every row null", {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    Integers values = c.values;
    // Long enough that the joined builder's storage grows past its smallest capacity.
    for (int i = 0; i < 20; ++i) values.push_back(i % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(i));
    const std::size_t rows = values.size();
    const auto whole = columnOf<SampleIntColumnBuilder>(values, 0, rows);
    for (std::size_t cut = 0; cut <= rows; ++cut) {
      const auto column = joinedAt<SampleIntColumnBuilder>(values, cut);
      ASSERT_NE(column, nullptr) << c.name << " cut at " << cut;
      // In the wide-value case a cut before 1 << 40 joins an 8-bit piece to a 64-bit one, and the
      // result must still be as wide as the single builder's.
      EXPECT_EQ(column->width(), whole->width()) << c.name << " cut at " << cut;
      EXPECT_EQ(column->exceptionalRows(), whole->exceptionalRows()) << c.name << " cut at " << cut;
      for (std::size_t i = 0; i < rows; ++i) ASSERT_EQ((*column)[i], values[i]) << c.name << " cut " << cut << " row " << i;
    }
  }

  std::vector<std::optional<bool>> flags(19, std::nullopt);
  flags.insert(flags.end(), {true, std::nullopt, false, true});
  // At cuts up to 19 the first piece is nothing but nulls, so the joined column depends on the row
  // count passed to append to place the first true at row 19.
  for (std::size_t cut = 0; cut <= flags.size(); ++cut) {
    const auto column = joinedAt<SampleBoolColumnBuilder>(flags, cut);
    ASSERT_NE(column, nullptr) << "cut at " << cut;
    for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ((*column)[i], flags[i]) << "cut " << cut << " row " << i;
  }

  // Timestamps against elapsed times: the second piece's own base offset differs from the first's, and a
  // gap and a value far from the rest must come back exactly.
  const std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> stamps = {
      {std::nullopt, 0}, {1'700'000'000'000'040, 40}, {1'700'000'000'000'080, 80}, {std::nullopt, 120},
      {9'000'000'000'000'160, 160}, {1'700'000'000'000'200, 200}, {-5, 240}};
  for (std::size_t cut = 0; cut <= stamps.size(); ++cut) {
    // Each row adds a timestamp together with its elapsed time, so the one-argument helpers above
    // do not fit.
    const auto piece = [&](std::size_t from, std::size_t to) {
      SampleOffsetColumnBuilder builder;
      for (std::size_t i = from; i < to; ++i) builder.add(stamps[i].first, stamps[i].second);
      return builder.build();
    };
    const auto first = piece(0, cut);
    const auto second = piece(cut, stamps.size());
    SampleOffsetColumnBuilder builder;
    builder.append(first.get(), cut);
    builder.append(second.get(), stamps.size() - cut);
    const auto column = builder.build();
    ASSERT_NE(column, nullptr) << "cut at " << cut;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      // The elapsed time given here must be the one the row was added with, since the timestamp is
      // restored from it. Most differences are 1'700'000'000'000'000, but row 4 gives
      // 9'000'000'000'000'000 and row 6 gives -5 - 240 = -245.
      EXPECT_EQ(column->at(i, stamps[i].second), stamps[i].first) << "cut " << cut << " row " << i;
    }
  }
}

TEST(SampleColumnAppend, AColumnOfAnotherLengthIsRefused) {
  const auto column = columnOf<SampleDoubleColumnBuilder>(Reals{1.0, 2.0}, 0, 2);
  SampleDoubleColumnBuilder builder;
  // The stated count must match the column's own two rows; accepting 3 would shift every row
  // appended later.
  EXPECT_THROW(builder.append(column.get(), 3), std::invalid_argument);
}

// Makes each row depend on its index alone, so a piece and the whole table get identical rows.
// Many fields appear in some rows only: latitude is missing in rows 1, 5 and 9, speed starts at
// row 4, and satellite count and note occur once, so many pieces lack a column that the joined
// table needs.
GpsSampleFields gpsRow(int index) {
  GpsSampleFields row;
  row.elapsedMs = index == 5 ? 60 : index * 40;  // row 5 goes back in time
  // From row 7 on the timestamp is 7 microseconds off the step set by the elapsed time, so it
  // cannot be rebuilt from one fixed offset.
  row.timestamp = DateTime::fromEpochMicroseconds(1'717'236'000'000'000 + row.elapsedMs * 1000 + (index > 6 ? 7 : 0),
                                                  index != 3);
  if (index % 4 != 1) row.latitude = 50.4 + index * 1e-6;
  if (index >= 4) row.speedKph = index * 10.25;
  if (index == 6) row.satelliteCount = 12;
  row.isFreshPositionFix = index % 2 == 0 ? std::optional<bool>(true) : std::nullopt;
  if (index == 4) row.customFields["note"] = std::string("fourth");
  row.deliveryLagMs = index >= 7 ? 25 : 0;
  return row;
}

TEST(SampleTableAppend, GpsTablesJoinIntoTheTableOfAllTheirRows) {
  constexpr int kRows = 10;
  GpsSampleTableBuilder whole;
  for (int i = 0; i < kRows; ++i) whole.add(gpsRow(i));
  const auto expected = whole.build();
  const auto piece = [](int from, int to) {
    GpsSampleTableBuilder builder;
    for (int i = from; i < to; ++i) builder.add(gpsRow(i));
    return builder.build();
  };
  for (int cut = 0; cut <= kRows; ++cut) {
    // The second cut may equal the first or the row count, so empty pieces occur at the start, in
    // the middle and at the end.
    for (int second = cut; second <= kRows; ++second) {
      GpsSampleTableBuilder builder;
      // The braced list holds the three built tables for the whole loop, so each reference passed
      // to append stays valid.
      for (const auto& part : {piece(0, cut), piece(cut, second), piece(second, kRows)}) builder.append(*part);
      const auto table = builder.build();
      ASSERT_EQ(table->rowCount(), expected->rowCount()) << cut << "," << second;
      // Row 5 goes back from 160 to 60 ms. With a cut just before it both neighbouring pieces can
      // be in order by themselves, so append has to compare across the join.
      EXPECT_FALSE(table->isInReceiptOrder()) << cut << "," << second;
      // Only rows 7 to 9 have a lag other than 0, so many pieces have none, yet the joined table
      // must have a lag column exactly when the single one does.
      EXPECT_EQ(table->extras().deliveryLagColumn != nullptr, expected->extras().deliveryLagColumn != nullptr);
      for (int i = 0; i < kRows; ++i) {
        ASSERT_EQ(table->fieldsAt(static_cast<std::size_t>(i)), expected->fieldsAt(static_cast<std::size_t>(i)))
            << "cuts " << cut << "," << second << " row " << i;
      }
    }
  }
  // In order on both sides of the join, but going back across it.
  GpsSampleTableBuilder backwards;
  // Rows 6 and 7 are at 240 and 280 ms and rows 0 and 1 at 0 and 40, so the step back from 280 to
  // 0 exists only at the join. The opposite order below never steps back.
  backwards.append(*piece(6, 8));
  backwards.append(*piece(0, 2));
  EXPECT_FALSE(backwards.build()->isInReceiptOrder());
  GpsSampleTableBuilder forwards;
  forwards.append(*piece(0, 2));
  forwards.append(*piece(6, 8));
  EXPECT_TRUE(forwards.build()->isInReceiptOrder());
}

}  // namespace
}  // namespace quorvane::samples
