/*
 * Checks how a session axis turns elapsed times into playback times and stays matched to the rows
 * of its table. The axis adds a row's optional offset to the elapsed time passed in, tells which
 * rows hold a fix, and is cut along with the table when that is sliced.
 */
#include "core/features/samples/domain/gps_session_axis.h"

#include <gtest/gtest.h>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/sample_bool_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"

namespace quorvane::samples {
namespace {

using samples::SampleBoolColumnBuilder;
using samples::SampleIntColumnBuilder;

TEST(GpsSessionAxis, TableSliceCarriesTheAxisRows) {
  SampleIntColumnBuilder offsets;
  SampleBoolColumnBuilder fixes;
  samples::GpsSampleTableBuilder builder;
  for (int i = 0; i < 6; ++i) {
    offsets.add(i == 3 ? std::nullopt : std::optional<std::int64_t>(i * 5));
    fixes.add(i % 2 == 0);
    builder.add(
        {.elapsedMs = i * 40, .timestamp = DateTime::fromEpochMicroseconds(1'717'236'000'000'000 + i * 40'000, true)});
  }
  const auto axis = std::make_shared<const GpsSessionAxis>(6, offsets.build(), fixes.build());
  const auto table = builder.build()->withSessionAxis(axis);

  EXPECT_EQ(axis->playbackMsAt(2, 80), 90);
  EXPECT_EQ(axis->playbackMsAt(3, 120), 120);  // no offset for the row
  EXPECT_TRUE(axis->isFixAt(4));

  // Rows 2 to 4 become window rows 0 to 2, so window row 2 reads the offset of row 4: 160 + 20 =
  // 180.
  const auto window = table->slice(2, 5)->sessionAxis();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->rowCount(), 3u);
  EXPECT_EQ(window->playbackMsAt(0, 80), 90);
  EXPECT_EQ(window->playbackMsAt(2, 160), 180);
  EXPECT_TRUE(window->isFixAt(0));
  EXPECT_FALSE(window->isFixAt(1));

  // Without columns the elapsed time comes back unchanged and row 1 is not a fix.
  const GpsSessionAxis bare(4, nullptr, nullptr);
  EXPECT_EQ(bare.playbackMsAt(1, 40), 40);
  EXPECT_FALSE(bare.isFixAt(1));
}

}  // namespace
}  // namespace quorvane::samples
