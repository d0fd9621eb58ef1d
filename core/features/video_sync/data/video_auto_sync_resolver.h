#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/session_telemetry_sample.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/video_sync/data/gopro_gps_sync_detector.h"
#include "core/features/video_sync/data/rpm_sync_detector.h"
#include "core/features/video_sync/data/slate_search_chapter.h"
#include "core/features/video_sync/data/slate_sync_detector.h"
#include "core/features/video_sync/domain/video_auto_sync_outcome.h"
#include "core/platform/async/async_context.h"
#include "core/platform/time/date_time.h"

namespace quorvane::video_sync {

// One automatic sync run over one camera recording (a clip, or a clip with its chapter files).
struct VideoAutoSyncRequest {
  using ObdLoader = std::function<QCoro::Task<std::vector<samples::SessionTelemetrySample>>()>;
  using GpsLoader = std::function<QCoro::Task<samples::GpsSampleListPtr>()>;
  // Called with no outcome when a method starts and with its outcome when it ends.
  using OnMethod = std::function<void(VideoAutoSyncMethod, const std::optional<VideoAutoSyncMethodOutcome>&)>;

  bool anchorIsApproximate = false;
  std::optional<std::int64_t> clipDurationMs{};
  std::string clipPath{};  // the recording's first file
  std::optional<DateTime> anchor{};  // where on the session's clock the clip is believed to start
  ObdLoader loadObdSamples{};  // none: the engine-sound method fails
  VideoAutoSyncMode mode = VideoAutoSyncMode::onDemand;
  OnMethod onMethod{};
  SessionRecordingSummary session{};
  std::set<VideoAutoSyncMethod> skippedMethods{};
  std::vector<SlateSearchChapter> chapters{};  // the first chapter is the clip itself
  // Given when the anchor comes from a corroborated capture window.
  std::optional<std::chrono::milliseconds> corroboratedSearchTolerance{};
  std::optional<std::int64_t> diagnosticOffsetMs{};  // the offset in force, for the engine-sound diagnostics
  std::optional<DateTime> fallbackClipStartWallClock{};
  GpsLoader loadGpsSamples{};  // none: the GoPro GPS method has no session GPS
  std::optional<std::chrono::milliseconds> rpmWholeClipScanBudget{};
  std::optional<std::chrono::milliseconds> unanchoredScanBudget{};
};

// What the resolver reads of a clip's embedded GoPro GPS track: whether there is one, and the UTC instant at
// which the clip started by its first locked fixes (none without). Both are asked on a worker.
struct ClipGpsFacts {
  std::function<bool(const std::string& path)> hasEmbeddedGps;
  std::function<std::optional<DateTime>(const std::string& path)> firstFixUtcAtStart;

  // The MP4 movie-box readers.
  static ClipGpsFacts fromMp4Files();
};

// Finds where a camera recording lies on a session's timeline without the user: audible chirp slates, then the
// GoPro GPS track, then the engine sound, each tier leaving an outcome. In automatic mode the first method that
// applies ends the run; on demand every method runs and the first that applies gives the result. One resolver
// serves overlapping runs: it keeps nothing of a run but the engine-sound detector it made on first use.
class VideoAutoSyncResolver {
 public:
  // Without a slate detector neither chirps nor the engine sound are searched.
  VideoAutoSyncResolver(std::shared_ptr<const SlateSyncDetector> slateSyncDetector,
                        std::shared_ptr<const GoProGpsSyncDetector> goProGpsSyncDetector,
                        ClipGpsFacts clipGps = ClipGpsFacts::fromMp4Files());

  // Every file of the run is read inside its own clip audio reuse scope. Tier failures are logged and recorded;
  // the run itself fails only for a failure outside every tier.
  QCoro::Task<VideoAutoSyncBreakdown> resolveDetailed(AsyncContext context, VideoAutoSyncRequest request) const;

  // The engine-sound detector over the slate detector's audio extractor, made on first use; none without a slate
  // detector.
  std::shared_ptr<const RpmSyncDetector> rpmSyncDetector() const;
  bool hasRpmDetector() const { return slateSyncDetector_ != nullptr; }
  QCoro::Task<bool> clipHasEmbeddedGps(std::string path) const;

  const std::shared_ptr<const SlateSyncDetector>& slateSyncDetector() const { return slateSyncDetector_; }

  // The clip followed by the chapters after the first.
  static std::vector<std::string> audioPaths(const std::string& clipPath, const std::vector<SlateSearchChapter>& chapters);

 private:
  struct Run;
  struct Pass;

  QCoro::Task<VideoAutoSyncBreakdown> resolveInScopes(AsyncContext context, VideoAutoSyncRequest request) const;
  QCoro::Task<VideoAutoSyncBreakdown> resolveAround(const AsyncContext& context, const VideoAutoSyncRequest& request,
                                                    Run& run, const Pass& pass) const;

  std::shared_ptr<const SlateSyncDetector> slateSyncDetector_;
  std::shared_ptr<const GoProGpsSyncDetector> goProGpsSyncDetector_;
  ClipGpsFacts clipGps_;
  mutable std::shared_ptr<const RpmSyncDetector> rpmSyncDetector_;
};

}  // namespace quorvane::video_sync
