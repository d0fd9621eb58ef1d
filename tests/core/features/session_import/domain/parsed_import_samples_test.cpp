#include "core/features/session_import/domain/parsed_import_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvane::session_import {
namespace {

ParsedImportSample at(std::int64_t elapsedMs) { return {.elapsedMs = elapsedMs}; }

ParsedImportSample fixAt(std::int64_t elapsedMs, double latitude, double longitude) {
  return {.elapsedMs = elapsedMs, .latitude = latitude, .longitude = longitude};
}

// Rows of which each field first turns up at a different row, the way a logger's channels start late.
std::vector<ParsedImportSample> staggeredRows() {
  std::vector<ParsedImportSample> rows{at(0), fixAt(40, 47.0, 8.0), at(80), fixAt(120, 47.1, 8.1)};
  rows[2].rpm = 3000;
  rows[3].differential = false;
  rows[3].speedKph = 0.0;
  rows[1].accelX = -0.0;
  return rows;
}

TEST(ParsedImportSamplesTest, ReadsBackEveryRowAsAppended) {
  const auto rows = staggeredRows();
  ParsedImportSamples samples;
  samples.reserve(2);  // fewer than the rows: the columns grow past it
  for (const auto& row : rows) samples.push_back(row);

  ASSERT_EQ(samples.size(), rows.size());
  EXPECT_EQ(samples.rows(), rows);
  const ParsedImportSamples& read = samples;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(read[i], rows[i]) << i;
    EXPECT_EQ(read.hasGps(i), rows[i].hasGps()) << i;
  }
  // A field no row carries holds no column; one that turns up late holds an entry for every row.
  EXPECT_FALSE(samples.column(&ParsedImportSample::coolant).isHeld());
  EXPECT_EQ(samples.column(&ParsedImportSample::rpm).values().size(), rows.size());
  // Present values that read as false or zero stay present.
  EXPECT_EQ(samples.back().differential, false);
  EXPECT_EQ(samples.back().speedKph, 0.0);
}

// Appending rows held elsewhere makes the columns pushing them one by one makes, a field only one side
// carries included (absent on the other side's rows, held only when a row has it).
TEST(ParsedImportSamplesTest, AppendedRowsAreThoseOfPushingEachRow) {
  const auto rows = staggeredRows();
  for (std::size_t split = 0; split <= rows.size(); ++split) {
    ParsedImportSamples front;
    ParsedImportSamples back;
    for (std::size_t i = 0; i < rows.size(); ++i) (i < split ? front : back).push_back(rows[i]);
    ParsedImportSamples pushed;
    for (const auto& row : rows) pushed.push_back(row);

    front.append(back);
    SCOPED_TRACE(split);
    EXPECT_EQ(front.rows(), rows);
    EXPECT_EQ(front.column(&ParsedImportSample::rpm).values().size(), rows.size());
    EXPECT_EQ(front.column(&ParsedImportSample::differential).values().size(), rows.size());
    EXPECT_EQ(front.column(&ParsedImportSample::accelX).values().size(), rows.size());
    EXPECT_FALSE(front.column(&ParsedImportSample::coolant).isHeld());
    EXPECT_EQ(front.elapsedMs().size(), rows.size());
  }
}

TEST(ParsedImportSamplesTest, ListsAndInitializerListsMakeTheSameColumns) {
  const auto rows = staggeredRows();
  const ParsedImportSamples fromList(rows);
  const ParsedImportSamples fromBraces{rows[0], rows[1], rows[2], rows[3]};
  EXPECT_EQ(fromList, fromBraces);
  EXPECT_EQ(std::vector<ParsedImportSample>(fromList.begin(), fromList.end()), rows);
}

TEST(ParsedImportSamplesTest, ARowChangedInPlaceChangesOnlyThatRow) {
  ParsedImportSamples samples(staggeredRows());
  samples[1].coolant = 90;
  samples[0].elapsedMs = 5;
  samples[2].rpm.reset();

  auto expected = staggeredRows();
  expected[1].coolant = 90;
  expected[0].elapsedMs = 5;
  expected[2].rpm.reset();
  EXPECT_EQ(samples.rows(), expected);
}

TEST(ParsedImportSamplesTest, InsertPlacesARowBetweenOthers) {
  ParsedImportSamples samples(staggeredRows());
  ParsedImportSample inserted = at(60);
  inserted.gear = 2;
  samples.insert(samples.begin() + 2, inserted);

  auto expected = staggeredRows();
  expected.insert(expected.begin() + 2, inserted);
  EXPECT_EQ(samples.rows(), expected);
}

TEST(ParsedImportSamplesTest, EqualityReadsAColumnOfAbsentValuesAsNoColumn) {
  const ParsedImportSamples plain{at(0), at(40)};
  ParsedImportSamples touched{at(0), at(40)};
  touched[0].brake = 1.0;  // every field now holds a column
  touched[0].brake.reset();
  EXPECT_EQ(plain, touched);

  touched[1].brake = 2.0;
  EXPECT_NE(plain, touched);
  EXPECT_NE(plain, (ParsedImportSamples{at(0), at(41)}));
}

TEST(ParsedImportSamplesTest, GatherKeepsChosenRowsAndMergesGroups) {
  // Rows 0 and 2 share a time; gathered in the order 2, 0 with 3 apart, they merge into one row whose
  // fields hold the last present value of the group.
  std::vector<ParsedImportSample> rows{fixAt(10, 47.0, 8.0), at(30), at(10)};
  rows[0].rpm = 1000;
  rows[2].rpm = 2000;
  rows[2].speedKph = 50.0;
  rows[1].coolant = 80;

  struct Case {
    const char* name;
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> groupStarts;
    std::vector<ParsedImportSample> expected;
  };
  ParsedImportSample merged = rows[2];
  merged.latitude = 47.0;
  merged.longitude = 8.0;
  merged.rpm = 1000;  // row 0 comes last in its group
  const std::vector<Case> cases = {
      {"kept rows only", {0, 1}, {}, {rows[0], rows[1]}},
      {"reordered", {2, 0, 1}, {}, {rows[2], rows[0], rows[1]}},
      {"merged groups", {2, 0, 1}, {0, 2, 3}, {merged, rows[1]}},
      {"nothing kept", {}, {0}, {}},
  };
  for (const auto& c : cases) {
    ParsedImportSamples samples(rows);
    samples.gather(c.order, c.groupStarts);
    EXPECT_EQ(samples.rows(), c.expected) << c.name;
  }

  // A field whose only values were left out holds no column afterwards.
  ParsedImportSamples samples(rows);
  const std::vector<std::uint32_t> withoutCoolant{0, 2};
  samples.gather(withoutCoolant, {});
  EXPECT_FALSE(samples.column(&ParsedImportSample::coolant).isHeld());
}

}  // namespace
}  // namespace quorvane::session_import
