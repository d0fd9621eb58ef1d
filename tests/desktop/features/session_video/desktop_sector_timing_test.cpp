/*
 * Checks how sector timing for a session is resolved: where the work runs, how failures are handed
 * back, and when all-time history may be added. A scripted environment replaces the catalog, the
 * timing build and, in one case, the start of the worker, so the result is known and the thread
 * that ran it is recorded. The size of the playback data picks the thread; the outcome is read
 * from the returned value, the logged records and the reported events. The history tests use a
 * session list that is not confirmed complete and expect the snapshot back unchanged.
 */
#include "desktop/features/session_video/desktop_sector_timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "desktop/features/session_video/desktop_sector_history_repository.h"
#include "tests/support/fake_track_layout_catalog.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/sample_tables.h"

namespace quorvane::desktop {
namespace {

using testing::await;
// Passed to the resolver and used again to find its log records, so the two sides have to agree.
constexpr const char* kScope = "desktop_session_video";

// The rows hold default values. The timing build is scripted and never reads them, so only the two
// counts matter.
playback::SessionPlaybackData::Ptr playbackWith(std::size_t gpsRows, std::size_t obdRows) {
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = testing::gpsTableOf(std::vector<samples::GpsSampleFields>(gpsRows));
  inputs.obdSamples = testing::obdTableOf(std::vector<samples::TelemetrySampleFields>(obdRows));
  return playback::SessionPlaybackData::make(std::move(inputs));
}

SessionRecordingSummary session() {
  SessionRecordingSummary record;
  record.id = "s1";
  record.trackId = "ring";
  return record;
}

// Serves as both the scripted result and the expected value. Every call builds a new object, so
// the checks compare contents.
session_video::SessionVideoSectorTimingSnapshot threeSectors() {
  return session_video::SessionVideoSectorTimingSnapshot(3, {{1, {10'000'000, 20'000'000, 30'000'000}}},
                                                         {10'000'000, 20'000'000, 30'000'000},
                                                         {10'000'000, 20'000'000, 30'000'000});
}

bool reported(const testing::RecordingObservability& observed, const std::string& name) {
  const auto& events = observed.events();
  return std::any_of(events.begin(), events.end(), [&](const auto& event) { return event.name == name; });
}

// A timing that records the thread it ran on and gives a fixed snapshot (or throws).
struct ScriptedTiming {
  // Written on the worker and read by the test thread, hence atomic.
  std::atomic<bool> ranOffMainThread{false};
  bool throws = false;
  bool workerStarts = true;
  // Taken when the struct is created, which must therefore happen on the test's own thread for the
  // comparison to mean anything.
  std::thread::id main = std::this_thread::get_id();

  // The build function captures this, so the struct has to outlive the run it is handed to.
  SectorTimingEnvironment environment() {
    SectorTimingEnvironment e;
    e.loadCatalog = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return std::vector<TestTrackPtr>{}; };
    e.build = [this](const SectorTimingRequest&) {
      // Recorded before the throw, so that the failing case can still tell where the build ran.
      ranOffMainThread = std::this_thread::get_id() != main;
      if (throws) throw std::runtime_error("analysis failed");
      SectorTimingResult result;
      result.snapshot = threeSectors();
      result.source = "estimated";
      return result;
    };
    if (!workerStarts) {
      e.startWorker = [](std::function<void()>) -> std::jthread {
        // The same kind of exception that std::jthread throws when the system cannot give it a
        // thread.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      };
    }
    return e;
  }
};

TEST(DesktopSectorTimingTest, SixThousandSamplesMoveTheTimingOntoItsWorker) {
  // GPS and OBD rows count together: 3000 + 2999 = 5999 stays on the calling thread, while 3000 +
  // 3000 = 6000 moves to the worker just as 6000 GPS rows alone do.
  const struct {
    std::size_t gps, obd;
    bool isolated;
  } cases[] = {{5'999, 0, false}, {3'000, 2'999, false}, {6'000, 0, true}, {3'000, 3'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gps + c.obd);
    testing::RecordingObservability observed;
    ScriptedTiming timing;
    const auto result =
        await(resolveDesktopSectorTimingSnapshot(kScope, playbackWith(c.gps, c.obd), session(), false, timing.environment()));
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.snapshot, threeSectors());
    EXPECT_EQ(timing.ranOffMainThread.load(), c.isolated);
    const auto logged = observed.recordsOf(kScope, "Sector overlay timing resolved.");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].payload->fields->find("isolated")->toText(), c.isolated ? "true" : "false");
    EXPECT_EQ(logged[0].payload->fields->find("workUnits")->toText(), std::to_string(c.gps + c.obd));
  }
}

TEST(DesktopSectorTimingTest, FailuresComeBackAsValuesAndAnUnstartableWorkerRunsInline) {
  {
    SCOPED_TRACE("a throw on the worker");
    testing::RecordingObservability observed;
    ScriptedTiming timing;
    timing.throws = true;
    const auto result =
        await(resolveDesktopSectorTimingSnapshot(kScope, playbackWith(6'000, 0), session(), false, timing.environment()));
    EXPECT_TRUE(result.failed);
    EXPECT_FALSE(result.snapshot);
    EXPECT_TRUE(timing.ranOffMainThread);
    // The event may arrive only once the loop has run, so it is waited for and not checked
    // straight away.
    EXPECT_TRUE(testing::runLoopUntil([&] { return reported(observed, "sector_overlay_timing_failed"); }));
    // A build that throws on the worker is a failed timing, not a missing worker; the two are
    // reported under different names.
    EXPECT_FALSE(reported(observed, "sector_overlay_timing_worker_unavailable"));
  }
  {
    SCOPED_TRACE("no worker");
    testing::RecordingObservability observed;
    ScriptedTiming timing;
    timing.workerStarts = false;
    const auto result =
        await(resolveDesktopSectorTimingSnapshot(kScope, playbackWith(6'000, 0), session(), false, timing.environment()));
    // The size asks for a worker, but when none starts the build runs on the calling thread and
    // the caller still gets a full result. The event below is the trace that remains.
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.snapshot, threeSectors());
    EXPECT_FALSE(timing.ranOffMainThread);
    EXPECT_TRUE(testing::runLoopUntil([&] { return reported(observed, "sector_overlay_timing_worker_unavailable"); }));
  }
  {
    SCOPED_TRACE("no GPS");
    testing::RecordingObservability observed;
    ScriptedTiming timing;
    // 9000 OBD rows would be enough for the worker, yet without GPS there is nothing to time: no
    // snapshot, no failure and no "resolved" record.
    const auto result =
        await(resolveDesktopSectorTimingSnapshot(kScope, playbackWith(0, 9'000), session(), false, timing.environment()));
    EXPECT_FALSE(result.failed);
    EXPECT_FALSE(result.snapshot);
    EXPECT_TRUE(observed.recordsOf(kScope, "Sector overlay timing resolved.").empty());
  }
}

TEST(DesktopSectorTimingTest, HistoryLinesNeedOneFewerCuratedLineThanSectors) {
  const TrackSectorSplitLine line{};
  // The snapshot has three sectors throughout and only the number of lines varies. Three sectors
  // have two boundaries between them, so two lines fit, and one, three or none give an empty list.
  const auto basis = [&](std::size_t lines) {
    return std::optional<session_video::SessionVideoSectorTimingBasis>(
        session_video::SessionVideoSectorTimingBasis{threeSectors(), std::vector<TrackSectorSplitLine>(lines, line)});
  };
  EXPECT_EQ(sectorHistoryLinesFor(basis(2)).size(), 2u);
  EXPECT_TRUE(sectorHistoryLinesFor(basis(1)).empty());
  EXPECT_TRUE(sectorHistoryLinesFor(basis(3)).empty());
  EXPECT_TRUE(sectorHistoryLinesFor(basis(0)).empty());
  EXPECT_TRUE(sectorHistoryLinesFor(std::nullopt).empty());
}

TEST(DesktopSectorTimingTest, AnUnconfirmedSessionListClaimsNoAllTimeReference) {
  testing::RecordingObservability observed;
  int listed = 0;
  auto repository = std::make_shared<DesktopSectorHistoryRepository>(DesktopSectorHistoryRepository::Library{
      .confirmComplete = []() -> QCoro::Task<bool> { co_return false; },
      .loadSessions = [&]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
        // Shows whether the list was read at all; the check for zero after the throw proves that
        // completeness is asked about first.
        ++listed;
        co_return std::vector<SessionRecordingSummary>{};
      },
      .loadGpsSamples = [](SessionRecordingSummary) -> QCoro::Task<samples::GpsSampleListPtr> { co_return samples::GpsSampleListPtr{}; }});
  try {
    await(repository->loadSessions());
    ADD_FAILURE() << "an unconfirmed list was given out";
  } catch (const SectorHistoryListIncomplete& error) {
    EXPECT_STREQ(error.what(),
                 "The session list is not confirmed complete; an all-time sector record cannot be claimed from it.");
  }
  EXPECT_EQ(listed, 0);

  auto loader = std::make_shared<lap_timing::LiveSectorHistoryLoader>(
      repository, std::make_shared<const testing::FakeTrackLayoutCatalog>());
  const TrackSectorSplitLine line{};
  const auto snapshot = threeSectors();
  // The loader sits on the same repository, whose refusal must not reach the caller as an
  // exception: the snapshot comes back as it was, with no claim of complete history.
  const auto result = await(withDesktopSectorHistory(loader, {line, line}, kScope, session(), snapshot));
  EXPECT_EQ(result, snapshot);
  EXPECT_FALSE(result.allTimeHistoryComplete());
  // Lines that do not bound the snapshot's sectors never reach the loader.
  EXPECT_EQ(await(withDesktopSectorHistory(loader, {line}, kScope, session(), snapshot)), snapshot);
}

}  // namespace
}  // namespace quorvane::desktop
