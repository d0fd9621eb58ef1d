/*
 * Builds what an overlay draws for one session and one target: the texts and numbers of a moment
 * in frameAt, and the outline, route and traces that hold for the whole footage. Results are kept
 * in Lazy: lazy() prepares the delta engine, presence flags and sectors in one go, while geometry,
 * traces and texts are each made on first request. outline() and route() both normalise through
 * bounds(), which puts them in one coordinate frame. Corners and track texts follow the revision
 * of the track catalog and are made again when it changes. Corner markers are detected once in a
 * coroutine and labelled in a separate step.
 */
#include "core/features/video_overlay/presentation/session_video_overlay_frame_source.h"

#include "core/features/gps/domain/gps_derived_acceleration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/video_export/presentation/day_optimal_geometry.h"
#include "core/features/playback/presentation/playback_corner_speed_markers.h"
#include "core/platform/async/next_turn.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/features/session/domain/lap_time_format.h"
#include "core/features/session/domain/session_history_grouping.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/features/tracks/domain/track_corner_reference.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_overlay {

namespace frame_source {

constexpr double kStandardGravity = 9.80665;
constexpr std::int64_t kRouteInterpolationGapMs = 3'000;

using TargetType = session_video::SessionVideoExportTargetType;

// The check comes before the rounding because llround has no defined result for NaN or infinity.
// 49.6 gives "50%".
std::string formatPercent(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return std::string(kMissingOverlayValue);
  return std::to_string(static_cast<long long>(std::llround(*value))) + "%";
}

std::string formatTwoDecimals(double value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

struct RouteFix {
  std::int64_t ms = 0;
  double latitude = 0;
  double longitude = 0;
  std::optional<double> speedKph;
};

// Both ends are inclusive. A range whose last time lies before its first is empty, and the trace
// loops then add no point.
struct TraceRange {
  std::int64_t firstMs = 0;
  std::int64_t lastMs = 0;
};

// The telemetry span the target draws: a lap's own, or that of its stitched pieces; none for a whole video.
std::optional<TraceRange> targetWindow(const SessionVideoOverlayTarget& target) {
  // The target's own lap times win over its segments; when they are incomplete or reversed, the
  // segments decide.
  if (target.lapStartedAtMs && target.lapEndedAtMs && *target.lapStartedAtMs <= *target.lapEndedAtMs) {
    return TraceRange{*target.lapStartedAtMs, *target.lapEndedAtMs};
  }
  if (target.segments.empty()) return std::nullopt;
  TraceRange range{target.segments.front().telemetryStartMs, target.segments.front().telemetryEndMs};
  // The pieces may come in any telemetry order, so each one can widen the range. Pieces at
  // 50000–60000 and 10000–20000 give 10000–60000, including the stretch between them that no piece
  // uses.
  for (const auto& segment : target.segments) {
    range.firstMs = std::min(range.firstMs, segment.telemetryStartMs);
    range.lastMs = std::max(range.lastMs, segment.telemetryEndMs);
  }
  return range;
}

// From the session's start to `endMs`, or, when that passes the bound, the target's own window: a session
// over a day long still draws the lap it is made for. A whole video of such a span is refused.
TraceRange traceRange(std::int64_t endMs, const SessionVideoOverlayTarget& target, const char* what) {
  constexpr std::int64_t limit = SessionVideoOverlayFrameSource::kMaxTraceSpanMs;
  constexpr std::int64_t step = SessionVideoOverlayFrameSource::kTraceStepMs;
  if (endMs <= limit) return {0, endMs};
  if (auto window = targetWindow(target)) {
    // Rounding the start down to a whole step keeps the points on the grid of a trace that begins
    // at 0. Were the step 100 ms, a lap from 12345 would start at 12300.
    window->firstMs = std::max<std::int64_t>(window->firstMs, 0) / step * step;
    window->lastMs = std::min(window->lastMs, endMs);
    // The window begins after the last sample. Returning an end one step before the start makes
    // the range empty, so the trace has no points and nothing is thrown.
    if (window->lastMs < window->firstMs) return {window->firstMs, window->firstMs - step};
    if (window->lastMs - window->firstMs <= limit) return *window;
  }
  throw std::runtime_error(std::string("The session's ") + what + " spans more than 24 hours; a sample time is wrong.");
}

}  // namespace frame_source

// What has been worked out so far. The fields up to the sectors are filled by lazy(), apart from
// optional ones that may stay unset; the later ones are filled by the method that needs them. For
// the geometry and the traces, an unset optional means not made yet, and an empty vector means
// made with nothing to draw.
struct SessionVideoOverlayFrameSource::Lazy {
  bool built = false;
  std::vector<SessionLapSummary> timedLaps;
  std::unique_ptr<lap_timing::RecordedLapDeltaEngine> engine;
  std::int64_t sessionEndMs = 0;
  std::optional<SessionLapSummary> settledBest;
  std::int64_t optimalLapDurationMs = 0;
  std::optional<lap_timing::ResolvedDeltaReference> optimalReference;
  std::string optimalDeltaLabel;
  std::optional<std::string> allTimeBestMetric;
  bool hasRpm = false;
  bool hasGear = false;
  bool hasDriverDemand = false;
  bool hasHeartRate = false;
  std::int64_t heartRateHoldMs = 3'000;
  std::vector<std::int64_t> heartRateTimes;
  std::unique_ptr<SessionVideoSectorOverlay> sectors;
  std::map<std::string, std::string> deltaLabels;
  std::optional<std::vector<frame_source::RouteFix>> fixes;
  std::optional<std::vector<TrackOutlinePoint>> outlineGeometry;
  std::optional<SessionVideoGeoBounds> bounds;
  std::optional<std::vector<SessionVideoRoutePoint>> route;
  std::optional<std::vector<SessionVideoOutlinePoint>> outline;
  std::optional<std::vector<SessionVideoHeartRateTracePoint>> heartRateTrace;
  std::optional<std::vector<SessionVideoInputTracePoint>> inputTrace;
  std::optional<std::int64_t> cornersRevision;
  std::vector<TrackNamedCorner> corners;
  TrackCornerReferencePtr cornerReference;
  std::optional<std::int64_t> textRevision;
  std::optional<overlay_layouts::SessionVideoLayoutDocument> textLayout;
  std::optional<SessionVideoTrackOverlayText> text;
  // The outer optional tells whether the search has run, the inner one whether it found a speed,
  // so a session without any speed is not searched again.
  std::optional<std::optional<double>> maxSpeed;
  // Read from the GPS track for rows without an accelerometer; made on first need.
  std::optional<gps::GpsDerivedAcceleration> derivedAcceleration;
};

SessionVideoOverlayFrameSource::SessionVideoOverlayFrameSource(SessionVideoOverlayLabels labels,
                                                               playback::SessionPlaybackData::Ptr data,
                                                               SessionRecordingSummary session,
                                                               SessionVideoOverlayTarget target,
                                                               SessionVideoOverlayFrameSourceOptions options)
    : labels_(std::move(labels)),
      data_(std::move(data)),
      session_(std::move(session)),
      target_(std::move(target)),
      options_(std::move(options)),
      lazy_(std::make_unique<Lazy>()),
      chaseMarkers_(std::make_shared<ChaseMarkers>()) {}

SessionVideoOverlayFrameSource::~SessionVideoOverlayFrameSource() = default;

// Shared with a running detection, which may outlive the source.
struct SessionVideoOverlayFrameSource::ChaseMarkers {
  std::optional<SharedFuture<CornerMarkerList>> pending;  // the one detection, started on first use
  // The list the labels were made from, compared by pointer and not by content.
  CornerMarkerList labelledFrom;
  std::optional<std::int64_t> labelledRevision;
  CornerMarkerList labelled;
};

// The order of the steps matters. The engine must exist before the settled best lap and the
// optimal reference are asked of it at the session's end, and the optimal lap's duration must be
// final before the sector overlay takes it.
SessionVideoOverlayFrameSource::Lazy& SessionVideoOverlayFrameSource::lazy() {
  auto& l = *lazy_;
  if (l.built) return l;
  l.built = true;
  using frame_source::TargetType;
  for (const auto& lap : session_.laps) {
    if (lap.type == SessionLapType::timed) l.timedLaps.push_back(lap);
  }
  std::stable_sort(l.timedLaps.begin(), l.timedLaps.end(), [](const auto& a, const auto& b) {
    return a.startedAtMs != b.startedAtMs ? a.startedAtMs < b.startedAtMs : a.endedAtMs < b.endedAtMs;
  });
  const auto& reference = options_.deltaReference;
  // Without a delta reference in the options, the engine measures against the session best and
  // carries no lap over from elsewhere.
  l.engine = std::make_unique<lap_timing::RecordedLapDeltaEngine>(
      reference ? reference->carriedOver : std::nullopt, data_->gpsSamples(), session_.laps,
      reference ? reference->selection : lap_timing::kSessionBestDeltaReference, session_);
  // The latest end of any lap, whatever the order of the list; 0 for a session without laps.
  for (const auto& lap : session_.laps) l.sessionEndMs = std::max(l.sessionEndMs, lap.endedAtMs);
  l.settledBest = l.engine->bestCompletedLapAt(l.sessionEndMs);
  if (options_.compositeLapDurationMs) {
    l.optimalLapDurationMs = *options_.compositeLapDurationMs;
  } else {
    // Sums the pieces and not the span they cover: 10000–42500 and 80000–111000 give 32500 + 31000
    // = 63500 ms. Pieces shorter than 1 ms are left out, so a reversed one cannot shorten the
    // total.
    for (const auto& segment : target_.segments) {
      if (segment.telemetryEndMs - segment.telemetryStartMs >= 1) {
        l.optimalLapDurationMs += segment.telemetryEndMs - segment.telemetryStartMs;
      }
    }
  }
  if (target_.type == TargetType::optimalLap) {
    if (options_.compositeDeltaReference) {
      const auto& composite = *options_.compositeDeltaReference;
      // A composite reference needs a positive lap time and a profile of at least two points. One
      // that falls short leaves no reference at all, without a fallback to the engine's, and
      // optimalDeltaSecondsAt then gives none.
      if (composite.carriedOver && composite.carriedOver->lap.durationMs > 0 && composite.carriedOver->profile &&
          composite.carriedOver->profile->points().size() >= 2) {
        l.optimalReference = lap_timing::ResolvedDeltaReference{composite.selection, composite.carriedOver->lap,
                                                                composite.carriedOver->profile,
                                                                composite.carriedOver->session};
      }
    } else {
      l.optimalReference = l.engine->deltaReferenceAt(l.sessionEndMs);
    }
  }
  l.optimalDeltaLabel = labels_.delta;
  if (!options_.suppressOptimalDelta && l.optimalReference) {
    if (const auto* entry = labels_.deltaByReferenceKind.find(lap_timing::nameOf(l.optimalReference->selection.kind()))) {
      l.optimalDeltaLabel = *entry;
    }
  }
  if (options_.allTimeBestLapDurationMs) {
    l.allTimeBestMetric = labelledMetric(labels_.allTimeBest, formatLapDurationMs(*options_.allTimeBestLapDurationMs));
  }
  // These flags hold for the whole session. A metric recorded at any time is present on each
  // frame, with the missing text where the moment has no reading; one that was never recorded is
  // left out of the frame.
  if (const auto& obd = data_->obdSamples()) {
    for (std::size_t i = 0; i < obd->size(); ++i) {
      const auto row = (*obd)[i];
      l.hasRpm = l.hasRpm || row.rpm().has_value();
      l.hasGear = l.hasGear || row.selectedGear().has_value();
      l.hasDriverDemand = l.hasDriverDemand || row.acceleratorPedalPositionPercent() ||
                          row.relativeThrottlePositionPercent() || row.throttlePositionPercent();
      if (l.hasRpm && l.hasGear && l.hasDriverDemand) break;
    }
  }
  if (const auto& heartRate = data_->heartRateSamples(); heartRate && !heartRate->empty()) {
    l.hasHeartRate = true;
    // The times match the samples index for index, and heartRateAt relies on this when it uses an
    // index found here to read the sample itself.
    l.heartRateTimes.reserve(heartRate->size());
    for (std::size_t i = 0; i < heartRate->size(); ++i) l.heartRateTimes.push_back((*heartRate)[i].elapsedMs());
    l.heartRateHoldMs = data_->heartRateHoldWindow().count();
    AppLog::of("video_overlay")
        .debug("Resolved heart-rate hold window from recorded cadence.",
               LogFields{{"sampleCount", static_cast<std::int64_t>(l.heartRateTimes.size())},
                         {"holdWindowMs", l.heartRateHoldMs},
                         {"spanMs", l.heartRateTimes.back() - l.heartRateTimes.front()}});
  }
  l.sectors = std::make_unique<SessionVideoSectorOverlay>(session_, options_.sectorTimingSnapshot, labels_,
                                                          target_.type == TargetType::optimalLap,
                                                          l.optimalLapDurationMs);
  return l;
}

namespace frame_source {

// The end of a lap is exclusive, so a shared boundary belongs to the lap that starts there. With
// laps 0–60000 and 60000–121000, t = 60000 gives the second, and so does 130000, since the last
// lap is held after its end. Before the first lap and in a gap between laps there is none.
std::optional<SessionLapSummary> lapAt(const std::vector<SessionLapSummary>& laps, std::int64_t t) {
  if (laps.empty()) return std::nullopt;
  for (const auto& lap : laps) {
    if (lap.startedAtMs <= t && t < lap.endedAtMs) return lap;
  }
  if (t >= laps.back().endedAtMs) return laps.back();
  return std::nullopt;
}

}  // namespace frame_source

// For a lap target the lap is built from the target's own fields, and a target lacking one of them
// gives none. Other targets look the lap up among the session's laps.
std::optional<SessionLapSummary> SessionVideoOverlayFrameSource::lapForFrame(std::int64_t t) const {
  if (target_.type != frame_source::TargetType::lap) return frame_source::lapAt(session_.laps, t);
  if (!target_.lapNumber || !target_.lapStartedAtMs || !target_.lapEndedAtMs || !target_.lapDurationMs) {
    return std::nullopt;
  }
  SessionLapSummary lap;
  lap.number = *target_.lapNumber;
  lap.startedAtMs = *target_.lapStartedAtMs;
  lap.endedAtMs = *target_.lapEndedAtMs;
  lap.durationMs = *target_.lapDurationMs;
  lap.type = SessionLapType::timed;
  // Footage around the target lap shows the timed lap driven at that moment. If there is none, or
  // it is not a timed one, the target lap stays. The end counts as inside here, so the last frame
  // does not jump to the next lap.
  if (t < lap.startedAtMs || t > lap.endedAtMs) {
    if (auto at = frame_source::lapAt(session_.laps, t); at && at->type == SessionLapType::timed) return at;
  }
  return lap;
}

// Clamped, the time rests at zero before the lap and at the full lap time after it. Otherwise a
// sign marks time outside the lap: for a lap from 10000 to 70000, t = 8500 gives "-" with 1500 ms
// and t = 71000 gives "+" with 1000 ms.
std::string SessionVideoOverlayFrameSource::lapTimeLabel(const std::optional<SessionLapSummary>& lap, std::int64_t t,
                                                         bool clamp) const {
  if (!lap) return std::string(kMissingOverlayValue);
  // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
  // its bounds are reversed.
  if (clamp) return formatLapDurationMs(std::clamp<std::int64_t>(t - lap->startedAtMs, 0, std::max<std::int64_t>(lap->durationMs, 0)));
  if (t < lap->startedAtMs) return "-" + formatLapDurationMs(lap->startedAtMs - t);
  if (t > lap->endedAtMs) return "+" + formatLapDurationMs(t - lap->endedAtMs);
  return formatLapDurationMs(t - lap->startedAtMs);
}

// The reference is looked up at the lap's start, so the label stays the same throughout the lap.
// The key joins number and start time, which keeps laps with the same number apart.
const std::string& SessionVideoOverlayFrameSource::deltaLabelForLap(const std::optional<SessionLapSummary>& lap) {
  if (!lap || labels_.deltaByReferenceKind.empty()) return labels_.delta;
  auto& l = lazy();
  const auto key = std::to_string(lap->number) + ":" + std::to_string(lap->startedAtMs);
  if (const auto found = l.deltaLabels.find(key); found != l.deltaLabels.end()) return found->second;
  std::string label = labels_.delta;
  if (const auto reference = l.engine->deltaReferenceAt(lap->startedAtMs)) {
    if (const auto* entry = labels_.deltaByReferenceKind.find(lap_timing::nameOf(reference->selection.kind()))) {
      label = *entry;
    }
  }
  return l.deltaLabels.emplace(key, std::move(label)).first->second;
}

// Here `elapsed` is the place in the stitched lap and `t` the moment in the source lap being
// shown. The two ends need no source lap: the delta starts at 0 and finishes as the difference of
// the full times, so an optimal lap of 88000 ms against 89200 ms ends at -1.2.
std::optional<double> SessionVideoOverlayFrameSource::optimalDeltaSecondsAt(const std::optional<SessionLapSummary>& lap,
                                                                            std::int64_t elapsed, std::int64_t t) {
  auto& l = lazy();
  if (options_.suppressOptimalDelta || !l.optimalReference) return std::nullopt;
  if (elapsed < 1) return 0.0;
  if (elapsed >= l.optimalLapDurationMs) {
    const auto referenceMs = l.optimalReference->lap.durationMs;
    if (referenceMs <= 0) return std::nullopt;
    return static_cast<double>(l.optimalLapDurationMs - referenceMs) / 1000.0;
  }
  if (!lap) return std::nullopt;
  const auto delta =
      l.engine->displayDeltaSecondsAgainst(*lap, *l.optimalReference, std::max(t, lap->startedAtMs));
  if (!delta) return std::nullopt;
  // The source lap's delta is moved by the difference between stitched and source elapsed time.
  // With a lap started at 100000, t = 130000, elapsed 29400 and a delta of +0.5, the result is 0.5
  // + (29400 - 30000) / 1000 = -0.1.
  return *delta + static_cast<double>(elapsed - (t - lap->startedAtMs)) / 1000.0;
}

// Lists the timed laps finished by t, newest first and at most five. Equal end times put the
// higher lap number first. The pointers refer to the list in Lazy, which does not change once it
// is built.
std::vector<SessionVideoLapLogEntry> SessionVideoOverlayFrameSource::lapLogEntriesAt(
    std::int64_t t, const std::optional<SessionLapSummary>& best) {
  std::vector<const SessionLapSummary*> done;
  for (const auto& lap : lazy().timedLaps) {
    if (lap.endedAtMs <= t) done.push_back(&lap);
  }
  std::stable_sort(done.begin(), done.end(), [](const auto* a, const auto* b) {
    return a->endedAtMs != b->endedAtMs ? a->endedAtMs > b->endedAtMs : a->number > b->number;
  });
  if (done.size() > 5) done.resize(5);
  std::vector<SessionVideoLapLogEntry> entries;
  for (const auto* lap : done) {
    SessionVideoLapLogEntry entry{std::to_string(lap->number), formatLapDurationMs(lap->durationMs),
                                  std::string(kMissingOverlayValue)};
    if (best) {
      // Positive when the lap was slower than the best: 91250 against 90000 gives +1250 ms, and
      // the best lap itself gives 0.
      const auto difference = lap->durationMs - best->durationMs;
      entry.delta = formatSignedSeconds(std::chrono::milliseconds(difference));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A reading is held for a limited time, so a lost signal shows as missing instead of freezing on
// the last value. With a hold of 3000 ms, a reading at 10000 still counts at 13000 but no longer
// at 13001.
std::optional<std::int64_t> SessionVideoOverlayFrameSource::heartRateAt(std::int64_t vehicleMs) {
  auto& l = lazy();
  const auto index = lastIndexAtOrBefore(l.heartRateTimes, vehicleMs);
  if (!index || vehicleMs - l.heartRateTimes[*index] > l.heartRateHoldMs) return std::nullopt;
  return (*data_->heartRateSamples())[*index].heartRateBpm();
}

// Uses lazy_ directly, since nothing here needs the engine; the route and the outline can
// therefore be made without building it. A result is given whenever the session has at least one
// positioned fix, because the first and last fixes are held beyond their times.
std::optional<SessionVideoOverlayFrameSource::RoutePosition> SessionVideoOverlayFrameSource::routePositionAt(std::int64_t t) {
  auto& l = *lazy_;
  if (!l.fixes) {
    std::vector<frame_source::RouteFix> fixes;
    if (const auto& rows = data_->positionedGpsSamples()) {
      fixes.reserve(rows->size());
      for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto row = (*rows)[i];
        // Both coordinates are read without a check, which relies on positionedGpsSamples holding
        // only rows that have them.
        fixes.push_back({gps::routeRowPlaybackMs(rows, i), *row.latitude(), *row.longitude(), row.speedKph()});
      }
    }
    // The search below needs times in order; a repaired timeline may not give them.
    std::stable_sort(fixes.begin(), fixes.end(), [](const auto& a, const auto& b) { return a.ms < b.ms; });
    l.fixes = std::move(fixes);
  }
  const auto& fixes = *l.fixes;
  if (fixes.empty()) return std::nullopt;
  if (t <= fixes.front().ms) return RoutePosition{fixes.front().latitude, fixes.front().longitude, fixes.front().speedKph};
  const auto after = std::upper_bound(fixes.begin(), fixes.end(), t, [](std::int64_t v, const auto& f) { return v < f.ms; });
  const auto& a = *(after - 1);
  // Across a gap of more than three seconds the position waits at the earlier fix, so the marker
  // does not glide along a straight line that nobody drove.
  if (after == fixes.end() || after->ms - a.ms > frame_source::kRouteInterpolationGapMs || after->ms == a.ms) {
    return RoutePosition{a.latitude, a.longitude, a.speedKph};
  }
  const auto& b = *after;
  // The share of the way from a to b: for fixes at 1000 and 2000, t = 1250 gives 0.25, and speeds
  // of 80 and 100 give 85. If only one of the fixes has a speed, that speed is used unchanged.
  const double f = static_cast<double>(t - a.ms) / static_cast<double>(b.ms - a.ms);
  std::optional<double> speed = a.speedKph && b.speedKph ? std::optional(*a.speedKph + (*b.speedKph - *a.speedKph) * f)
                                                         : (a.speedKph ? a.speedKph : b.speedKph);
  return RoutePosition{a.latitude + (b.latitude - a.latitude) * f, a.longitude + (b.longitude - a.longitude) * f, speed};
}

const std::vector<TrackNamedCorner>& SessionVideoOverlayFrameSource::curatedCorners() {
  // Corners handed in through the options bypass the catalog altogether, and cornerReference then
  // stays empty.
  if (options_.namedCorners) return *options_.namedCorners;
  auto& l = *lazy_;
  const auto catalog = RuntimeTrackCatalog::shared();
  const auto revision = catalog->revision();
  // Corners and reference are cleared before the search, so a track that is gone from the new
  // catalog leaves nothing of the old revision behind. The revision is unset at first, which makes
  // the first call load them.
  if (l.cornersRevision != revision) {
    l.cornersRevision = revision;
    l.corners.clear();
    l.cornerReference = nullptr;
    const bool byLayout = session_.layoutId && !session_.layoutId->empty();
    for (const auto& track : catalog->tracks()) {
      if (track->id != session_.trackId) continue;
      // Without a layout id, the first catalog entry of the track decides, whichever layout it
      // describes.
      if (byLayout && track->layoutId != session_.layoutId) continue;
      l.corners = track->namedCorners;
      l.cornerReference = track->cornerReference;
      break;
    }
  }
  return l.corners;
}

// A corner with both turn and name uses the turn as its label: turn "3" named "Hairpin" gives "T3"
// and "Hairpin". If the name is empty or just "T3", the general corner label goes with "T3";
// without a turn it goes with the name.
std::pair<std::string, std::string> sessionVideoCornerMetric(const TrackNamedCorner& corner,
                                                             const SessionVideoOverlayLabels& labels) {
  if (corner.turn) {
    const auto turn = "T" + *corner.turn;
    if (!corner.name.empty() && corner.name != turn) return {turn, corner.name};
    return {labels.corner, turn};
  }
  return {labels.corner, corner.name};
}

std::optional<std::string> SessionVideoOverlayFrameSource::cornerAt(std::int64_t t) {
  const auto& corners = curatedCorners();
  if (corners.empty()) return std::nullopt;
  const auto position = routePositionAt(t);
  if (!position) return std::nullopt;
  const auto corner = curatedCornerNear(corners, position->latitude, position->longitude);
  if (!corner) return std::nullopt;
  const auto [label, value] = sessionVideoCornerMetric(*corner, labels_);
  return labelledMetric(label, value);
}

// A channel without any data is dropped, so the result can be shorter than `ids`; each value
// therefore carries its id.
std::vector<std::pair<std::string, std::string>> SessionVideoOverlayFrameSource::channelValuesAt(
    const std::vector<std::string>& ids, const std::optional<samples::SessionGpsSample>& gps, std::int64_t vehicleMs) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& id : ids) {
    if (auto reading = channelReader().readAt(id, gps, vehicleMs, labels_.recordedChannelLabels)) {
      values.emplace_back(id, labelledMetric(reading->first, reading->second));
    }
  }
  return values;
}

// One reader serves all frames, because the series and matches it has already worked out are lost
// with it.
SessionOverlayChannelReader& SessionVideoOverlayFrameSource::channelReader() {
  if (!channelReader_) channelReader_ = std::make_unique<SessionOverlayChannelReader>(data_);
  return *channelReader_;
}

std::vector<std::string> SessionVideoOverlayFrameSource::unrecordedOverlayChannelIds(const std::vector<std::string>& ids) {
  return unrecordedOverlayChannelIdsOf(*data_, channelReader(), ids);
}

std::vector<std::string> unrecordedOverlayChannelIdsOf(const playback::SessionPlaybackData& data,
                                                       SessionOverlayChannelReader& reader,
                                                       const std::vector<std::string>& ids) {
  // Stays unset until the rev-lights id turns up, so a list without that id costs no scan of the
  // OBD rows, and one that repeats it costs a single scan.
  std::optional<bool> hasRpm;
  std::vector<std::string> out;
  for (const auto& id : ids) {
    bool recorded = false;
    if (id == overlay_layouts::kRevLightsChannelId) {
      // The revs of the rev-lights bar come from the OBD rows, as the frames' revs do.
      if (!hasRpm) {
        hasRpm = false;
        if (const auto& obd = data.obdSamples()) {
          for (std::size_t i = 0; i < obd->size() && !*hasRpm; ++i) hasRpm = (*obd)[i].rpm().has_value();
        }
      }
      recorded = *hasRpm;
    } else {
      recorded = reader.records(id);
    }
    if (!recorded) out.push_back(id);
  }
  return out;
}

// One non-empty list among GPS, OBD and heart rate is enough for an end time. With none of them
// the answer is none and not a duration of zero, so a caller can tell the two apart.
std::optional<std::int64_t> SessionVideoOverlayFrameSource::recordedDataEndMs() const {
  if (!data_) return std::nullopt;
  const bool any = (data_->gpsSamples() && !data_->gpsSamples()->empty()) ||
                   (data_->obdSamples() && !data_->obdSamples()->empty()) ||
                   (data_->heartRateSamples() && !data_->heartRateSamples()->empty());
  if (!any) return std::nullopt;
  return data_->sampleDuration().count();
}

// Works on two clocks: `t` is used for GPS, laps, sectors and the brake estimate, while OBD, heart
// rate and extra channels are read at the vehicle time derived from it. The request can replace
// the times stamped on the frame, the elapsed lap time and the channel list, but not the moment
// that is read.
SessionVideoOverlayFrame SessionVideoOverlayFrameSource::frameAt(std::int64_t t, const SessionVideoFrameRequest& request) {
  using frame_source::TargetType;
  auto& l = lazy();
  const auto gps = data_->gpsAtInterpolated(std::chrono::duration<double, std::milli>(static_cast<double>(t)));
  const auto vehicle = data_->vehicleElapsedAt(std::chrono::duration<double, std::milli>(static_cast<double>(t)));
  const auto vehicleMs = static_cast<std::int64_t>(vehicle.count());
  const auto obd = data_->obdAtInterpolated(vehicle);
  const auto heartRateBpm = l.hasHeartRate ? heartRateAt(vehicleMs) : std::nullopt;

  std::optional<double> speedKph;
  // Speed comes from the interpolated route first, so it moves in step with the map position, then
  // from the GPS sample, and from OBD only when neither has one.
  if (const auto position = routePositionAt(t); position && position->speedKph) speedKph = position->speedKph;
  if (!speedKph && gps) speedKph = gps->speedKph();
  if (!speedKph && obd && obd->speedKph()) speedKph = static_cast<double>(*obd->speedKph());

  const auto sensorBrake = obd ? obd->brakePositionPercent() : std::nullopt;
  // The estimate is asked for only when the sensor has no reading at this moment, and the label
  // changes with the source, so an estimated figure is marked as such.
  const auto estimatedBrake =
      sensorBrake ? std::nullopt : data_->estimatedBrakeSeries().percentAt(std::chrono::microseconds(t * 1000));
  const auto brakePercent = sensorBrake ? sensorBrake : estimatedBrake;
  const auto& brakeLabel = !sensorBrake && estimatedBrake ? labels_.brakeEstimated : labels_.brake;

  const auto demand = obd ? data_->driverDemandFor(obd) : std::nullopt;
  const auto& demandLabel = demand && demand->estimated              ? labels_.throttleEstimated
                            : obd && obd->acceleratorPedalPositionPercent() ? labels_.pedal
                                                                            : labels_.throttle;

  const auto lap = lapForFrame(t);
  const bool optimal = target_.type == TargetType::optimalLap;
  // Only an optimal lap with a given elapsed time counts as stitched. Without that time its delta
  // and sectors are read from the source lap, as for any other target.
  const bool composed = optimal && request.lapElapsedMsOverride;
  std::optional<double> deltaSeconds;
  if (composed) deltaSeconds = optimalDeltaSecondsAt(lap, *request.lapElapsedMsOverride, t);
  else if (lap) deltaSeconds = l.engine->displayDeltaSecondsAt(*lap, std::max(t, lap->startedAtMs));

  auto ax = gps ? gps->accelerationXMetresPerSecondSquared() : std::nullopt;
  auto ay = gps ? gps->accelerationYMetresPerSecondSquared() : std::nullopt;
  // One measured axis is enough to keep the sensor's values; the derived forces step in only when
  // both are absent. They are computed once from all GPS rows and then looked up by time.
  if (gps && !ax && !ay) {
    // A device without an accelerometer: the forces come from the track itself.
    if (!l.derivedAcceleration) l.derivedAcceleration = gps::GpsDerivedAcceleration::fromRows(data_->gpsSamples());
    const auto derived = l.derivedAcceleration->at(t);
    ax = derived.longitudinalMetresPerSecondSquared;
    ay = derived.lateralMetresPerSecondSquared;
  }
  const auto gx = ax ? std::optional(*ax / frame_source::kStandardGravity) : std::nullopt;
  const auto gy = ay ? std::optional(*ay / frame_source::kStandardGravity) : std::nullopt;
  // A missing axis counts as 0 in the total, and with both missing there is no total.
  // Accelerations of 3 and 4 m/s² give 5 / 9.80665, shown as "0.51 g".
  const auto gTotal = gx || gy ? std::optional(std::hypot(gx.value_or(0), gy.value_or(0))) : std::nullopt;

  // An ordinary video shows the best lap known at that moment, so the figure can improve as it
  // plays. An optimal lap shows the best of the whole session from its first frame, unless the
  // options replace it.
  const auto best = optimal ? l.settledBest : l.engine->bestCompletedLapAt(t);
  std::string bestText = best ? formatLapDurationMs(best->durationMs) : std::string(kMissingOverlayValue);
  if (optimal && options_.optimalSessionBestLapDurationMsOverride) {
    bestText = formatLapDurationMs(*options_.optimalSessionBestLapDurationMsOverride);
  }
  auto sectors = composed ? l.sectors->optimalAt(*request.lapElapsedMsOverride) : l.sectors->at(lap, t);

  SessionVideoOverlayFrame frame;
  frame.videoMs = request.videoMs.value_or(t);
  frame.telemetryMs = request.emittedTelemetryMs.value_or(t);
  frame.speed = labelledMetric(labels_.speed, formatSpeedWithUnit(data_->speedUnit(), speedKph));
  frame.speedKph = speedKph;
  if (l.hasRpm) {
    frame.revs = labelledMetric(labels_.revs, obd && obd->rpm() ? std::to_string(*obd->rpm()) : std::string(kMissingOverlayValue));
  }
  if (l.hasGear) frame.gear = labelledMetric(labels_.gear, formatGear(obd ? obd->selectedGear() : std::nullopt));
  if (l.hasHeartRate) {
    frame.heartRate = labelledMetric(labels_.heartRate, heartRateBpm ? std::to_string(*heartRateBpm) + " bpm"
                                                                     : std::string(kMissingOverlayValue));
    frame.heartRateBpm = heartRateBpm;
  }
  if (l.hasDriverDemand) {
    frame.throttle = labelledMetric(demandLabel, frame_source::formatPercent(demand ? std::optional(demand->percent) : std::nullopt));
    if (demand) frame.throttlePercent = demand->percent;
  }
  frame.brake = labelledMetric(brakeLabel, frame_source::formatPercent(brakePercent));
  frame.brakePercent = brakePercent;
  frame.gForceX = gx;
  frame.gForceY = gy;
  frame.gForce = labelledMetric(labels_.gForce, gTotal ? frame_source::formatTwoDecimals(*gTotal) + " g"
                                                       : std::string(kMissingOverlayValue));
  std::string lapName = std::string(kMissingOverlayValue);
  // Checked before the lap's type, so a stitched lap keeps its own name whichever source lap is
  // playing.
  if (optimal) lapName = labels_.optimalLapShort;
  else if (lap && lap->type == SessionLapType::out) lapName = labels_.outLap;
  else if (lap && lap->type == SessionLapType::inLap) lapName = labels_.inLap;
  else if (lap && lap->type == SessionLapType::clockFault) lapName = labels_.clockFaultLap;
  else if (lap) lapName = std::to_string(lap->number);
  frame.lap = labelledMetric(labels_.lap, lapName);
  frame.lapTime = labelledMetric(
      labels_.lapTime, request.lapElapsedMsOverride
                           ? formatLapDurationMs(std::max<std::int64_t>(*request.lapElapsedMsOverride, 0))
                           : lapTimeLabel(lap, t, target_.type == TargetType::lap));
  frame.delta = labelledMetric(optimal ? l.optimalDeltaLabel : deltaLabelForLap(lap), formatLapDeltaSeconds(deltaSeconds));
  frame.lapIsTimed = optimal || (lap && lap->type == SessionLapType::timed);
  frame.sessionBestLap = labelledMetric(labels_.sessionBest, bestText);
  frame.allTimeBestLap = l.allTimeBestMetric;
  if (!optimal) frame.lapLog = lapLogEntriesAt(t, best);
  frame.sectorComparisons = std::move(sectors.comparisons);
  frame.sectorProgress = std::move(sectors.progress);
  frame.channelValues = channelValuesAt(request.channelIds ? *request.channelIds : options_.overlayChannelIds, gps, vehicleMs);
  frame.corner = cornerAt(t);
  return frame;
}

// OBD speeds count only when no GPS row has one; the two sources are not mixed. Rounding follows
// the conversion to the display unit: 201.4 km/h shown in mph is about 125.1 and gives 125.
std::optional<double> SessionVideoOverlayFrameSource::maxDisplaySpeed() {
  auto& l = *lazy_;
  if (l.maxSpeed) return *l.maxSpeed;
  std::optional<double> max;
  if (const auto& rows = data_->gpsSamples()) {
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const auto speed = (*rows)[i].speedKph();
      if (speed && (!max || *speed > *max)) max = speed;
    }
  }
  if (!max) {
    if (const auto& obd = data_->obdSamples()) {
      for (std::size_t i = 0; i < obd->size(); ++i) {
        const auto speed = (*obd)[i].speedKph();
        if (speed && (!max || static_cast<double>(*speed) > *max)) max = static_cast<double>(*speed);
      }
    }
  }
  if (max) max = std::round(fromKph(data_->speedUnit(), *max));
  l.maxSpeed = max;
  return max;
}

// Keeps one result, valid for an equal layout and an unchanged catalog revision. The layout is
// stored as a copy and compared by content, so an equal layout in another object still hits, while
// changing between two layouts resolves the texts each time.
std::optional<SessionVideoTrackOverlayText> SessionVideoOverlayFrameSource::trackOverlayTextFor(
    const overlay_layouts::SessionVideoLayoutDocument& layout) {
  auto& l = *lazy_;
  const auto catalog = RuntimeTrackCatalog::shared();
  const auto revision = catalog->revision();
  if (l.textLayout && *l.textLayout == layout && l.textRevision == revision) return l.text;
  const auto source = SessionVideoTrackTextSource::forSession(
      session_, *catalog, target_.type != frame_source::TargetType::optimalLap);
  l.text = resolveSessionVideoTrackOverlayText(labels_, layout, source);
  l.textLayout = layout;
  l.textRevision = revision;
  return l.text;
}

// A day's lap brings shared bounds, which give its source sessions the same scale and position on
// the map. Otherwise the bounds cover the best lap's outline and every positioned fix, so the
// route fits even where it leaves that lap.
const SessionVideoGeoBounds& SessionVideoOverlayFrameSource::bounds() {
  auto& l = *lazy_;
  if (l.bounds) return *l.bounds;
  if (options_.dayOptimalSharedGeometry) return *(l.bounds = options_.dayOptimalSharedGeometry->bounds);
  // outline() dereferences this field without a check of its own, so it has to be filled on each
  // path that computes the bounds from the session.
  if (!l.outlineGeometry) l.outlineGeometry = video_export::bestLapOutlineOf(*data_, session_);
  std::vector<TrackOutlinePoint> positions;
  if (const auto& rows = data_->positionedGpsSamples()) {
    positions.reserve(rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const auto row = (*rows)[i];
      positions.push_back({*row.latitude(), *row.longitude()});
    }
  }
  return *(l.bounds = SessionVideoGeoBounds::over(positions, *l.outlineGeometry));
}

const std::vector<SessionVideoOutlinePoint>& SessionVideoOverlayFrameSource::outline() {
  auto& l = *lazy_;
  if (l.outline) return *l.outline;
  // This call must come before the points are chosen: without shared geometry it is what fills
  // outlineGeometry. With unusable bounds the outline stays empty, and that empty result is kept
  // too.
  const auto& fit = bounds();
  const auto& points = options_.dayOptimalSharedGeometry ? options_.dayOptimalSharedGeometry->outline
                                                         : *l.outlineGeometry;
  std::vector<SessionVideoOutlinePoint> out;
  if (fit.usable) {
    for (const auto& p : points) {
      const auto [x, y] = fit.normalize(p.latitude, p.longitude);
      out.push_back({x, y});
    }
  }
  return *(l.outline = std::move(out));
}

const std::vector<SessionVideoRoutePoint>& SessionVideoOverlayFrameSource::route() {
  auto& l = *lazy_;
  if (l.route) return *l.route;
  const auto& fit = bounds();
  std::vector<SessionVideoRoutePoint> out;
  const auto& rows = data_->positionedGpsSamples();
  if (fit.usable && rows) {
    out.reserve(rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const auto row = (*rows)[i];
      const auto ms = gps::routeRowPlaybackMs(rows, i);
      // The position is asked for as frameAt does for the same time, so a marker placed from it
      // lies on the drawn line. Rows that share a playback time get the same point.
      const auto position = routePositionAt(ms);
      const auto [x, y] = position ? fit.normalize(position->latitude, position->longitude)
                                   : fit.normalize(*row.latitude(), *row.longitude());
      out.push_back({ms, x, y});
    }
  }
  return *(l.route = std::move(out));
}

// Runs to the last sample of any kind, not just of the heart rate. Steps without a current reading
// stay in the list as empty points, so gaps in the signal can be seen in the trace.
const std::vector<SessionVideoHeartRateTracePoint>& SessionVideoOverlayFrameSource::heartRateTrace() {
  auto& l = lazy();
  if (l.heartRateTrace) return *l.heartRateTrace;
  std::vector<SessionVideoHeartRateTracePoint> out;
  if (l.hasHeartRate) {
    std::int64_t end = l.heartRateTimes.back();
    if (const auto& g = data_->gpsSamples(); g && !g->empty()) end = std::max(end, g->back().elapsedMs());
    if (const auto& o = data_->obdSamples(); o && !o->empty()) end = std::max(end, o->back().elapsedMs());
    // This can throw for a very long session. The trace is then not stored, so the next call tries
    // again.
    const auto range = frame_source::traceRange(end, target_, "heart-rate trace");
    for (std::int64_t step = range.firstMs; step <= range.lastMs; step += kTraceStepMs) {
      const auto vehicle = data_->vehicleElapsedAt(std::chrono::duration<double, std::milli>(static_cast<double>(step)));
      out.push_back({step, heartRateAt(static_cast<std::int64_t>(vehicle.count()))});
    }
  }
  return *(l.heartRateTrace = std::move(out));
}

// Makes the same choices as frameAt, a brake sensor before the estimate and the same driver
// demand, so the trace agrees with the figures shown beside it.
SessionVideoInputTracePoint SessionVideoOverlayFrameSource::inputsAt(std::int64_t ms) {
  auto& l = lazy();
  const auto time = std::chrono::duration<double, std::milli>(static_cast<double>(ms));
  const auto obd = data_->obdAtInterpolated(data_->vehicleElapsedAt(time));
  SessionVideoInputTracePoint point{ms, std::nullopt, std::nullopt};
  point.brakePercent = obd ? obd->brakePositionPercent() : std::nullopt;
  if (!point.brakePercent) point.brakePercent = data_->estimatedBrakeSeries().percentAt(std::chrono::microseconds(ms * 1000));
  if (l.hasDriverDemand && obd) {
    if (const auto demand = data_->driverDemandFor(obd)) point.throttlePercent = demand->percent;
  }
  return point;
}

const std::vector<SessionVideoInputTracePoint>& SessionVideoOverlayFrameSource::inputTrace() {
  auto& l = lazy();
  if (l.inputTrace) return *l.inputTrace;
  std::vector<SessionVideoInputTracePoint> out;
  std::int64_t end = 0;
  if (const auto& g = data_->gpsSamples(); g && !g->empty()) end = std::max<std::int64_t>(g->back().elapsedMs(), 0);
  if (const auto& o = data_->obdSamples(); o && !o->empty()) end = std::max(end, o->back().elapsedMs());
  // Without a sample later than time 0 there is no span to draw, and the trace is kept as empty.
  if (end >= 1) {
    const auto range = frame_source::traceRange(end, target_, "input trace");
    bool any = false;
    for (std::int64_t step = range.firstMs; step <= range.lastMs; step += kTraceStepMs) {
      auto point = inputsAt(step);
      any = any || point.throttlePercent || point.brakePercent;
      out.push_back(point);
    }
    // If no step has a throttle or brake value, the points are dropped, so an empty list means
    // that there are no inputs. A single value is enough to keep them all, the empty ones
    // included.
    if (!any) out.clear();
  }
  return *(l.inputTrace = std::move(out));
}

namespace frame_source {

// Runs on by itself once started; the list goes to every waiter of `done`.
QCoro::Task<void> detectChaseMapCornerMarkers(playback::SessionPlaybackData::Ptr data,
                                              Completer<SessionVideoOverlayFrameSource::CornerMarkerList> done) {
  co_await nextTurn();
  const auto rows = data->positionedGpsSamples();
  const std::size_t count = rows ? rows->size() : 0;
  std::vector<corners::CornerSpeedMarker> found;
  // A failure is stored and logged below instead of leaving the coroutine, because `done` has to
  // be completed on each path; otherwise its waiters would never resume. They receive an empty
  // list, as they do with fewer than three fixes.
  std::exception_ptr failure;
  if (count >= 3) {
    try {
      found = co_await WorkerPool::shared().run(cornerSpeedMarkerDetectionFor(*data, rows, /*singleLapScope=*/false));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    found.clear();
    AppLog::of("video_overlay_mapbox_chase_preview")
        .warning("Corner marker detection failed; preview continuing without labels",
                 {{"errorType", db::errorTypeName(failure)},
                  {"sampleCount", static_cast<std::int64_t>(count)},
                  {"vehicle", std::string(nameOf(data->vehicleType()))}});
  }
  done.complete(std::make_shared<const std::vector<corners::CornerSpeedMarker>>(std::move(found)));
}

}  // namespace frame_source

QCoro::Task<SessionVideoOverlayFrameSource::CornerMarkerList> SessionVideoOverlayFrameSource::loadChaseMapCornerMarkers() {
  // This copy keeps the shared state alive while the coroutine is suspended, even if the frame
  // source is destroyed in the meantime.
  auto state = chaseMarkers_;
  if (!state->pending) {
    Completer<CornerMarkerList> done;
    // Stored before the detection starts, so a second call during the run waits for the same
    // result. It is never reset: later calls get the first list, also when that is empty after a
    // failure.
    state->pending = done.future();
    frame_source::detectChaseMapCornerMarkers(data_, done);
  }
  const auto pending = *state->pending;
  co_return co_await pending.wait();
}

SessionVideoOverlayFrameSource::CornerMarkerList SessionVideoOverlayFrameSource::labelChaseMapCornerMarkers(
    const CornerMarkerList& markers) {
  auto& state = *chaseMarkers_;
  const auto revision = RuntimeTrackCatalog::shared()->revision();
  // Labels are reused for the same marker list and catalog revision. A null list is labelled as an
  // empty one and also gives a non-null result, so it is remembered in the same way.
  if (state.labelled && state.labelledFrom == markers && state.labelledRevision == revision) return state.labelled;
  // Must run before cornerReference is read below, because it is this call that brings the field
  // up to date with the catalog.
  const auto& named = curatedCorners();
  const std::vector<corners::CornerSpeedMarker> none;
  auto labelled = std::make_shared<const std::vector<corners::CornerSpeedMarker>>(
      corners::labelCornerSpeedMarkers(markers ? *markers : none, session_.laps, named, lazy_->cornerReference));
  // Logged only when labels are newly made, since a repeated request returns earlier.
  if (!named.empty() && !labelled->empty()) {
    const auto withName = std::count_if(labelled->begin(), labelled->end(), [](const auto& m) { return m.name.has_value(); });
    AppLog::of("video_overlay_mapbox_chase_preview")
        .debug("Chase map corner boxes named.",
               {{"named", static_cast<std::int64_t>(withName)},
                {"unnamed", static_cast<std::int64_t>(labelled->size()) - static_cast<std::int64_t>(withName)}});
  }
  state.labelledFrom = markers;
  state.labelledRevision = revision;
  state.labelled = labelled;
  return labelled;
}

}  // namespace quorvane::video_overlay
