/*
 * Checks how the columns an import has no other use for become extra channels. The constructor
 * settles the columns from the header, taking out used positions, bookkeeping names and repeated
 * ids; addRow then collects readings against those columns, and build turns them into channels and
 * reports dropped columns as a warning.
 */
#include "core/features/session_import/domain/import_extra_channel_collector.h"

#include <gtest/gtest.h>

namespace quorvane::session_import {
namespace {

using Warnings = std::vector<ImportWarning>;

TEST(ImportExtraChannelCollectorTest, BookkeepingColumnsAreNeverCandidates) {
  const CsvRow header{"Lap (#)", "Time [s]", "Latitude", "Predicted Lap Time", "predictedDelta", "  ", "(mm)",
                      "Sample Number", "GPS_Update", "Oil Temp"};
  const ImportExtraChannelCollector collector(header, {});
  ASSERT_EQ(collector.columns().size(), 1u);
  EXPECT_EQ(collector.columns()[0].id, "oil_temp");
  // Skipped columns are not counted as dropped; that count is for repeated ids and columns over
  // the cap.
  EXPECT_EQ(collector.dropped(), 0);
}

TEST(ImportExtraChannelCollectorTest, IdsUnitsAndDuplicates) {
  const CsvRow header{"Speed",        "Oil Temp (C)", "oil temp [c]", "OIL TEMP (c)", "Boost (psi)",
                      "Channel (12)", "Wide (unit here)", "Brake (bar )", "Water (\xC2\xB0" "C)"};
  const ImportExtraChannelCollector collector(header, {0});
  const auto& columns = collector.columns();
  // Nine headers, less Speed, whose position 0 is passed in as taken, and less two repeats of
  // oil_temp_c, leave six. The first spelling wins and gives the unit, and position stays the
  // index in the header.
  ASSERT_EQ(columns.size(), 6u);
  EXPECT_EQ(columns[0].id, "oil_temp_c");
  EXPECT_EQ(columns[0].unit, "C");
  EXPECT_EQ(columns[0].position, 1);
  EXPECT_EQ(columns[1].id, "boost_psi");
  EXPECT_EQ(columns[1].unit, "psi");
  EXPECT_EQ(columns[2].id, "channel_12");
  EXPECT_EQ(columns[2].unit, "");  // digits only
  EXPECT_EQ(columns[3].id, "wide_unit_here");
  EXPECT_EQ(columns[3].unit, "");  // more than 8 characters
  EXPECT_EQ(columns[4].unit, "bar");
  EXPECT_EQ(columns[5].unit, "\xC2\xB0" "C");
  EXPECT_EQ(collector.dropped(), 2);  // the two other spellings of oil temp
}

TEST(ImportExtraChannelCollectorTest, HooksDecideColumnsAndUnits) {
  const CsvRow header{"A", "B", "C"};
  std::vector<std::string> seen;
  // The first hook runs during construction, once per column from the left, and a false answer
  // removes the column. The unit hook's text is trimmed.
  const ImportExtraChannelCollector collector(
      header, {},
      [&](int position, std::string_view lower) {
        seen.emplace_back(lower);
        return position != 1;
      },
      [](int position) -> std::optional<std::string> {
        if (position == 0) return std::string("  kPa ");
        return std::nullopt;
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(collector.columns().size(), 2u);
  EXPECT_EQ(collector.columns()[0].unit, "kPa");
  EXPECT_EQ(collector.columns()[1].id, "c");
}

TEST(ImportExtraChannelCollectorTest, RowsAndTheCap) {
  CsvRow header;
  for (int i = 0; i < 70; ++i) header.push_back("Channel " + std::to_string(i));
  ImportExtraChannelCollector collector(header, {});
  CsvRow row;
  for (int i = 0; i < 70; ++i) row.push_back(i == 3 ? "NaN" : i == 4 ? "-" : i == 5 ? "" : std::to_string(i));
  collector.addRow(200, row);
  collector.addRow(100, CsvRow{"7", "8"});
  Warnings warnings;
  const auto channels = collector.build(warnings);
  // Cells 3 to 5 hold no number, so those channels are left out without adding to the warning,
  // which counts the 6 columns past the cap.
  ASSERT_EQ(channels.size(), 61u);  // 64 kept columns, three of which never read
  // The row at 200 was added before the one at 100, yet the readings come out in time order.
  EXPECT_EQ(channels[0], (ParsedImportExtraChannel{"channel_0", "", {100, 200}, {7, 0}}));
  EXPECT_EQ(channels[2].id, "channel_2");
  EXPECT_EQ(channels[3].id, "channel_6");
  EXPECT_EQ(channels.back().id, "channel_63");
  EXPECT_EQ(warnings, (Warnings{{ImportWarningKind::extraChannelsDropped, 6, std::nullopt}}));

  Warnings none;
  EXPECT_TRUE(ImportExtraChannelCollector(CsvRow{"x"}, {}).build(none).empty());
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace quorvane::session_import
