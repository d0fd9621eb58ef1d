#include "core/features/session/data/synthetic_gear_fill_slices.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>

#include "tests/support/main_loop.h"
#include "tests/support/obd_gear_drive.h"

namespace quorvane::session {
namespace {

SessionRecordingSummary missingFirstGear() { return testing::summaryWithYoungLadder({85, 62, 49, 40, 33}, 6); }

// Other work on the loop: a call that posts itself again each time it runs. Posted calls run in the order they
// were posted, and a paused fill goes on from a posted call too, so between two resumptions of the fill this
// runs exactly once, whatever the machine's load (a zero timer races the posted calls instead, and a loop left
// turning after the fill ended would add turns the fill never gave).
class LoopTurnCounter {
 public:
  LoopTurnCounter() { post(); }
  LoopTurnCounter(const LoopTurnCounter&) = delete;
  LoopTurnCounter& operator=(const LoopTurnCounter&) = delete;

  void stop() { stopped_ = true; }
  int turns() const { return turns_; }

 private:
  void post() {
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          if (stopped_) return;
          ++turns_;
          post();
        },
        Qt::QueuedConnection);
  }

  QObject context_;  // destroying it drops the call still queued
  int turns_ = 0;
  bool stopped_ = false;
};

// The sliced fill, with the counter stopped the moment the fill ends rather than when the test's loop next
// looks.
QCoro::Task<samples::TelemetrySampleListPtr> fillCountingTurns(samples::TelemetrySampleListPtr rows,
                                                                SessionRecordingSummary summary,
                                                                std::chrono::microseconds budget,
                                                                LoopTurnCounter* counter) {
  auto filling = fillMissingSyntheticGearsInSlices(std::move(rows), std::move(summary), budget);
  auto filled = co_await std::move(filling);
  counter->stop();
  co_return filled;
}

// Over an hour whose ladder moves, the sliced fill gives what the synchronous one gives, whatever the slice
// length, and hands the event loop turns while it works.
TEST(FillMissingSyntheticGearsInSlices, EqualsTheSynchronousFillAndYieldsBetweenSlices) {
  const auto rows = testing::obdRowsOf(testing::generateObdGearDrive());
  const auto summary = missingFirstGear();
  const auto direct = fillMissingSyntheticGears(rows, summary);
  ASSERT_NE(direct, rows);

  for (const auto budget : {std::chrono::microseconds(0), std::chrono::microseconds(6000)}) {
    LoopTurnCounter counter;
    const auto sliced = testing::await(fillCountingTurns(rows, summary, budget, &counter));
    const int turns = counter.turns();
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
