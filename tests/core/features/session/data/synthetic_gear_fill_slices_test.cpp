#include "core/features/session/data/synthetic_gear_fill_slices.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "tests/support/main_loop.h"
#include "tests/support/obd_gear_drive.h"

namespace quorvane::session {
namespace {

SessionRecordingSummary missingFirstGear() { return testing::summaryWithYoungLadder({85, 62, 49, 40, 33}, 6); }

// Over an hour whose ladder moves, the sliced fill gives what the synchronous one gives, whatever the slice
// length, and hands the event loop turns while it works.
TEST(FillMissingSyntheticGearsInSlices, EqualsTheSynchronousFillAndYieldsBetweenSlices) {
  const auto rows = testing::obdRowsOf(testing::generateObdGearDrive());
  const auto summary = missingFirstGear();
  const auto direct = fillMissingSyntheticGears(rows, summary);
  ASSERT_NE(direct, rows);

  for (const auto budget : {std::chrono::microseconds(0), std::chrono::microseconds(6000)}) {
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start();
    const auto sliced = testing::await(fillMissingSyntheticGearsInSlices(rows, summary, budget));
    ticker.stop();
    ASSERT_EQ(sliced->size(), direct->size());
    for (std::size_t i = 0; i < sliced->size(); ++i) {
      ASSERT_EQ((*sliced)[i].selectedGear(), (*direct)[i].selectedGear()) << "row " << i;
    }
    // An empty budget pauses at every 512th row of both estimation passes.
    if (budget.count() == 0) {
      EXPECT_GE(turns, 2 * static_cast<int>(rows->size() / 512));
    }
  }
}

TEST(FillMissingSyntheticGearsInSlices, StandsAsideLikeTheSynchronousFill) {
  const auto rows = testing::obdRowsOf(testing::generateObdGearDrive({.sampleCount = 100}));
  EXPECT_EQ(testing::await(fillMissingSyntheticGearsInSlices(rows, SessionRecordingSummary{})), rows);
}

}  // namespace
}  // namespace quorvane::session
