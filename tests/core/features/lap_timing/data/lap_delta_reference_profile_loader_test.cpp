/*
 * Loads a reference lap's profile from a scripted session source and compares it with one built
 * directly from the same GPS rows. The source counts requests for other streams, which the loader
 * must not make, and can be told to fail.
 */
#include "core/features/lap_timing/data/lap_delta_reference_profile_loader.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/samples/domain/sample_list.h"
#include "tests/support/main_loop.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;

class GpsOnlySource : public session::SessionStreamSource {
 public:
  explicit GpsOnlySource(samples::GpsSampleListPtr rows) : rows_(std::move(rows)) {}
  int otherLoads = 0;
  bool fail = false;

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary) override {
    // Being thrown inside a coroutine, the error is kept in the task and reaches whoever awaits
    // it.
    if (fail) throw std::runtime_error("gps unreadable");
    co_return samples::GpsSampleListPtr(rows_);
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    // The three other streams share this counter, so one check covers them all.
    ++otherLoads;
    co_return samples::TelemetrySampleListPtr{};
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    ++otherLoads;
    co_return samples::HeartRateSampleListPtr{};
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    ++otherLoads;
    co_return session::SessionCanBusChannelData{};
  }

 private:
  samples::GpsSampleListPtr rows_;
};

TEST(LapDeltaReferenceProfileLoader, LoadsTheGpsRowsAndBuildsTheLapProfile) {
  const auto track = testing::SyntheticTrack::circuit();
  const auto generated = testing::generateSyntheticSession(track);
  const auto laps = recomputeRecordedLaps(generated.rows(), track.startFinishLine(), 0us);
  SessionLapSummary timed;
  // Takes the first timed lap, since the recording may also hold laps of other types.
  for (const auto& lap : laps) {
    if (lap.type == SessionLapType::timed) {
      timed = lap;
      break;
    }
  }
  GpsOnlySource source(generated.rows());
  SessionRecordingSummary summary;
  summary.id = "earlier";
  summary.laps = laps;
  const auto load = testing::await(loadLapDeltaReferenceProfile(source, summary, timed));
  EXPECT_EQ(load.gpsRowCount, static_cast<std::int64_t>(generated.rows()->size()));
  ASSERT_TRUE(load.profile);
  // The points are compared by value against a profile made without the loader, so the loader may
  // add nothing of its own.
  EXPECT_EQ(load.profile->points(), LapDeltaReferenceLap::fromGpsSamples(timed, generated.rows())->points());
  EXPECT_EQ(source.otherLoads, 0);

  source.fail = true;
  // A read failure has to reach the caller as an exception, not as a load without a profile.
  EXPECT_THROW(testing::await(loadLapDeltaReferenceProfile(source, summary, timed)), std::runtime_error);
}

}  // namespace
}  // namespace quorvane::lap_timing
