#pragma once

// Sector times for a session's overlays: from the track catalogue's curated split lines, else from the split
// lines the session analysis estimates, with all-time references from earlier sessions only over curated
// lines and a complete history. Sessions of 6,000 GPS plus OBD samples or more are timed on a worker thread of
// their own; failures come back as values. The export dialogs use the same computation with their own scope.

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/features/lap_timing/data/live_sector_history_loader.h"
#include "core/features/lap_timing/domain/sector_split_lines.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session_video/domain/session_video_sector_timing.h"
#include "core/features/session_video/domain/session_video_sector_timing_basis.h"
#include "core/features/tracks/domain/test_track.h"

namespace quorvane::desktop {

// From this many GPS plus OBD samples on, the timing runs on its own worker thread.
inline constexpr std::size_t kSectorTimingWorkerThreshold = 6000;

// One computation's input. The sample tables are shared read-only, never copied.
struct SectorTimingRequest {
  SessionRecordingSummary session;
  std::shared_ptr<const samples::GpsSampleList> gpsSamples;
  std::shared_ptr<const samples::TelemetrySampleList> obdSamples;
  CoastProfile coastProfile = CoastProfile::empty();
  VehicleType vehicleType = VehicleType::car;
  std::vector<TrackSectorSplitLine> curatedSplitLines;
  std::shared_ptr<const TrackCornerReference> cornerReference;
  bool includeOptimalLap = false;
};

struct SectorTimingResult {
  std::optional<session_video::SessionVideoSectorTimingSnapshot> snapshot;
  std::size_t lineCount = 0;
  std::string source = "none";  // "curated", "estimated" or "none"
  std::vector<TrackSectorSplitLine> historyLines;  // lines an all-time record may be claimed over
  std::vector<TrackSectorSplitLine> splitLines;
  std::optional<lap_timing::SessionOptimalLapAnalysis> optimalLap;
};

struct DesktopSectorTiming {
  bool failed = false;
  std::vector<TrackSectorSplitLine> historyLines;
  std::optional<lap_timing::SessionOptimalLapAnalysis> optimalLap;
  std::optional<session_video::SessionVideoSectorTimingSnapshot> snapshot;
  std::vector<TrackSectorSplitLine> splitLines;
};

// The timing itself: pure, on the main loop or on the worker.
SectorTimingResult buildSectorTiming(const SectorTimingRequest& request);

// What the resolution reads besides the session; tests replace the parts.
struct SectorTimingEnvironment {
  std::function<QCoro::Task<std::vector<TestTrackPtr>>()> loadCatalog;
  std::function<SectorTimingResult(const SectorTimingRequest&)> build = buildSectorTiming;
  // Starts the worker thread; throws std::system_error when it cannot.
  std::function<std::jthread(std::function<void()>)> startWorker;
};
// The shared track catalogue, the timing above and a plain thread.
SectorTimingEnvironment defaultSectorTimingEnvironment();

// Never fails: a failure is reported ("sector_overlay_timing_failed") and gives `failed`.
QCoro::Task<DesktopSectorTiming> resolveDesktopSectorTimingSnapshot(std::string scope,
                                                                    playback::SessionPlaybackData::Ptr playback,
                                                                    SessionRecordingSummary session,
                                                                    bool includeOptimalLap = false,
                                                                    SectorTimingEnvironment environment = {});

// The snapshot with all-time references when the history over exactly sectors − 1 lines is complete; the
// same snapshot otherwise, also when the history cannot be loaded ("sector_all_time_history_failed").
QCoro::Task<session_video::SessionVideoSectorTimingSnapshot> withDesktopSectorHistory(
    std::shared_ptr<lap_timing::LiveSectorHistoryLoader> loader, std::vector<TrackSectorSplitLine> historyLines,
    std::string scope, SessionRecordingSummary session, session_video::SessionVideoSectorTimingSnapshot snapshot);

// The split lines an all-time record may be claimed over: the basis's own lines when there are exactly one
// fewer than its sectors; none otherwise.
std::vector<TrackSectorSplitLine> sectorHistoryLinesFor(
    const std::optional<session_video::SessionVideoSectorTimingBasis>& basis);

}  // namespace quorvane::desktop
