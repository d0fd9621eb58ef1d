#include "core/features/gps/domain/gps_row_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/samples/domain/gps_sample_table_builder.h"

namespace quorvane::gps {
namespace {

using samples::GpsDoubleChannel;
using samples::SessionGpsSample;

// Whole-column reads agree with reading row by row, for every storage form.
TEST(GpsRowColumnsTest, ColumnReadsMatchRowReads) {
  const std::vector<std::optional<double>> speeds{1.5, -0.0, std::nullopt, 12.25, -3.0};
  const std::vector<std::optional<double>> headings{std::nullopt, 359.1234567, 1e300, -0.0,
                                                    std::numeric_limits<double>::quiet_NaN()};
  const std::vector<std::optional<std::int64_t>> weeks{std::nullopt, 604799999, 5, std::nullopt,
                                                       std::numeric_limits<std::int64_t>::min()};
  samples::GpsSampleTableBuilder builder;
  for (std::size_t i = 0; i < speeds.size(); ++i) {
    samples::GpsSampleFields row;
    row.elapsedMs = static_cast<std::int64_t>(i) * 40 - 80;
    row.timestamp = DateTime::fromEpochMicroseconds(static_cast<std::int64_t>(i) * 40000, true);
    row.speedKph = speeds[i];
    row.headingDegrees = headings[i];
    row.gpsWeekTimeMs = weeks[i];
    builder.add(row);
  }
  const auto table = builder.build();
  const GpsRowColumns columns(*table->rows());
  ASSERT_EQ(columns.table(), table.get());
  const auto speed = columns.doubles(samples::GpsDoubleChannel::speedKph);
  const auto heading = columns.doubles(samples::GpsDoubleChannel::headingDegrees);
  const auto week = columns.gpsWeekTimeMs();
  const auto elapsed = columns.elapsedMs();
  EXPECT_TRUE(columns.doubles(samples::GpsDoubleChannel::latitude) == std::vector<std::optional<double>>(5));
  EXPECT_TRUE(columns.freshPositionFix().empty());
  for (std::size_t i = 0; i < speeds.size(); ++i) {
    const samples::SessionGpsSample row = (*table->rows())[i];
    ASSERT_EQ(speed[i].has_value(), row.speedKph().has_value()) << i;
    if (speed[i]) {
      EXPECT_EQ(*speed[i], *row.speedKph());
      EXPECT_EQ(std::signbit(*speed[i]), std::signbit(*row.speedKph()));
    }
    ASSERT_EQ(heading[i].has_value(), row.headingDegrees().has_value()) << i;
    if (heading[i] && !std::isnan(*heading[i])) {
      EXPECT_EQ(*heading[i], *row.headingDegrees());
    }
    EXPECT_EQ(week[i], row.gpsWeekTimeMs()) << i;
    EXPECT_EQ(elapsed[i], row.elapsedMs());
  }
  EXPECT_TRUE(heading[4].has_value() && std::isnan(*heading[4]));
}

}  // namespace
}  // namespace quorvane::gps
