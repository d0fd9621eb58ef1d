#pragma once

// What the overlay shows at telemetry time t of one session. The live preview asks at the playhead, an
// export once per frame interval over a whole clip. Everything that does not depend on t (laps, delta
// engine, sector plans, geometry, traces, display maxima) is computed once on first use and kept for the
// life of the source; a caller with other inputs builds a new source. Used from one thread at a time; an
// export worker builds its own source from the same inputs and passes the curated corners it read before.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/lap_timing/domain/delta_reference.h"
#include "core/features/lap_timing/domain/recorded_lap_delta_engine.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/video_overlay/domain/session_video_geo_bounds.h"
#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "core/features/video_overlay/presentation/session_overlay_channel_reader.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/video_overlay/presentation/session_video_sector_overlay.h"
#include "core/features/video_overlay/presentation/session_video_track_text.h"
#include "core/features/session_video/domain/session_video_export_job_metadata.h"
#include "core/features/tracks/domain/track_named_corner.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"

namespace quorvane::video_overlay {

// What the frames are made for: the whole video, one lap, or a composed optimal lap of stitched pieces.
struct SessionVideoOverlayTarget {
  session_video::SessionVideoExportTargetType type = session_video::SessionVideoExportTargetType::wholeVideo;
  std::optional<std::int64_t> lapNumber;
  std::optional<std::int64_t> lapStartedAtMs;
  std::optional<std::int64_t> lapEndedAtMs;
  std::optional<std::int64_t> lapDurationMs;
  struct Segment {
    std::int64_t telemetryStartMs = 0;
    std::int64_t telemetryEndMs = 0;
  };
  std::vector<Segment> segments;
};

// Outline and fitting shared by every session of a day-optimal video, so their routes line up.
struct SessionVideoSharedGeometry {
  std::vector<TrackOutlinePoint> outline;
  SessionVideoGeoBounds bounds;
};

struct SessionVideoOverlayFrameSourceOptions {
  std::optional<std::int64_t> allTimeBestLapDurationMs;
  std::optional<lap_timing::PreparedDeltaReference> deltaReference;
  std::optional<session_video::SessionVideoSectorTimingSnapshot> sectorTimingSnapshot;
  std::vector<std::string> overlayChannelIds;
  // When given, replaces the track catalogue's corners.
  std::optional<std::vector<TrackNamedCorner>> namedCorners;
  std::optional<SessionVideoSharedGeometry> dayOptimalSharedGeometry;
  std::optional<std::int64_t> optimalSessionBestLapDurationMsOverride;
  std::optional<lap_timing::PreparedDeltaReference> compositeDeltaReference;
  bool suppressOptimalDelta = false;
  std::optional<std::int64_t> compositeLapDurationMs;
};

struct SessionVideoFrameRequest {
  std::optional<std::int64_t> videoMs;
  std::optional<std::int64_t> emittedTelemetryMs;
  std::optional<std::int64_t> lapElapsedMsOverride;
  std::optional<std::vector<std::string>> channelIds;
};

class SessionVideoOverlayFrameSource {
 public:
  // A route or trace over a span above this is refused: one bogus sample time must not make billions of
  // points.
  static constexpr std::int64_t kMaxTraceSpanMs = 24LL * 3600 * 1000;
  static constexpr std::int64_t kTraceStepMs = 100;

  SessionVideoOverlayFrameSource(SessionVideoOverlayLabels labels, playback::SessionPlaybackData::Ptr data,
                                 SessionRecordingSummary session, SessionVideoOverlayTarget target,
                                 SessionVideoOverlayFrameSourceOptions options = {});
  ~SessionVideoOverlayFrameSource();

  SessionVideoOverlayFrame frameAt(std::int64_t t, const SessionVideoFrameRequest& request = {});

  // The named corners used for the corner label: the given ones, else the catalogue's for the session's
  // track (again whenever the catalogue's revision changed).
  const std::vector<TrackNamedCorner>& curatedCorners();
  // The track/date and intro texts for a layout; live clock labels unless the target is an optimal lap.
  std::optional<SessionVideoTrackOverlayText> trackOverlayTextFor(const overlay_layouts::SessionVideoLayoutDocument& layout);

  std::optional<double> maxDisplaySpeed();
  double maxDisplayRevs() const { return static_cast<double>(session_.carMaxRpm); }
  // The time of the last recorded sample (GPS, OBD or heart rate); none for a session without samples.
  std::optional<std::int64_t> recordedDataEndMs() const;

  const SessionVideoGeoBounds& bounds();
  const std::vector<SessionVideoRoutePoint>& route();
  const std::vector<SessionVideoOutlinePoint>& outline();
  const std::vector<SessionVideoHeartRateTracePoint>& heartRateTrace();
  const std::vector<SessionVideoInputTracePoint>& inputTrace();
  SessionVideoInputTracePoint inputsAt(std::int64_t ms);

  // The ids, in order, the session has no data for. Reads the channels alone, none of the frames' laps,
  // delta or sectors.
  std::vector<std::string> unrecordedOverlayChannelIds(const std::vector<std::string>& ids);

  // (latitude, longitude, speed) on the positioned rows at playback time t: interpolated between fixes at
  // most 3 s apart, else the earlier fix; the first fix before it; none without fixes.
  struct RoutePosition {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> speedKph;
  };
  std::optional<RoutePosition> routePositionAt(std::int64_t t);

  using CornerMarkerList = std::shared_ptr<const std::vector<corners::CornerSpeedMarker>>;
  // The session's corner speed markers for the chase map, detected once over every positioned row (never as
  // a closed loop) on a worker; every caller gets the same list. Empty with fewer than three positioned rows
  // or when detection fails (logged).
  QCoro::Task<CornerMarkerList> loadChaseMapCornerMarkers();
  // The markers with the names of the session's catalogue corners; the same list again while the markers
  // and the catalogue's revision stay the same.
  CornerMarkerList labelChaseMapCornerMarkers(const CornerMarkerList& markers);

 private:
  struct Lazy;
  std::optional<SessionLapSummary> lapForFrame(std::int64_t t) const;
  std::string lapTimeLabel(const std::optional<SessionLapSummary>& lap, std::int64_t t, bool clamp) const;
  const std::string& deltaLabelForLap(const std::optional<SessionLapSummary>& lap);
  std::optional<double> optimalDeltaSecondsAt(const std::optional<SessionLapSummary>& lap, std::int64_t elapsed,
                                              std::int64_t t);
  std::vector<SessionVideoLapLogEntry> lapLogEntriesAt(std::int64_t t, const std::optional<SessionLapSummary>& best);
  std::optional<std::int64_t> heartRateAt(std::int64_t vehicleMs);
  std::optional<std::string> cornerAt(std::int64_t t);
  std::vector<std::pair<std::string, std::string>> channelValuesAt(const std::vector<std::string>& ids,
                                                                   const std::optional<samples::SessionGpsSample>& gps,
                                                                   std::int64_t vehicleMs);
  Lazy& lazy();
  SessionOverlayChannelReader& channelReader();
  struct ChaseMarkers;

  SessionVideoOverlayLabels labels_;
  playback::SessionPlaybackData::Ptr data_;
  SessionRecordingSummary session_;
  SessionVideoOverlayTarget target_;
  SessionVideoOverlayFrameSourceOptions options_;
  std::unique_ptr<Lazy> lazy_;
  std::unique_ptr<SessionOverlayChannelReader> channelReader_;
  std::shared_ptr<ChaseMarkers> chaseMarkers_;
};

// The ids, in order, of `ids` that `data` has no data for, read with `reader` (made over the same data): the
// rev lights' revs from the OBD rows, as the frames' revs are. What the frame source answers, without one.
std::vector<std::string> unrecordedOverlayChannelIdsOf(const playback::SessionPlaybackData& data,
                                                       SessionOverlayChannelReader& reader,
                                                       const std::vector<std::string>& ids);

// The labelled corner: "T3" and the name when the name is its own, else the corner word and "T3" or the name.
std::pair<std::string, std::string> sessionVideoCornerMetric(const TrackNamedCorner& corner,
                                                             const SessionVideoOverlayLabels& labels);

}  // namespace quorvane::video_overlay
