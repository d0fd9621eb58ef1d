/*
 * Resolves a target into a clip, computes the overlay frames for it and assembles both into one
 * export spec. The static queries and buildAsync feed the clip resolution from the same
 * clipInputsOf, so for the same main camera a yes or no given beforehand rests on the same
 * footage, alignment and laps as the build itself. In buildAsync the order is fixed: clip first,
 * then the frame source, then the frames, then the stamping and pre-roll that read those frames,
 * then the log, and last the spec, into which the frames are moved. Worker and inline fallback
 * both end in overlayFramesFor, one with a source built from copied inputs and the other with the
 * caller's own source.
 */
#include "core/features/video_overlay/presentation/session_video_overlay_timeline_builder.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "core/features/overlay_layouts/domain/intro_title_timeline.h"
#include "core/features/session_export/domain/export_file_name.h"
#include "core/features/session_video/domain/session_video_footage.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/features/tracks/data/shared_track_catalog.h"
#include "core/features/tracks/domain/find_catalog_track.h"
#include "core/features/video_export/data/export_camera_sources.h"
#include "core/features/video_export/data/spliced_source_contexts.h"
#include "core/features/video_export/presentation/session_video_alignment_for.h"
#include "core/features/video_export/presentation/video_export_log.h"
#include "core/features/video_overlay/domain/overlay_refresh.h"
#include "core/features/video_overlay/presentation/session_video_track_text.h"
#include "core/features/video_overlay/presentation/spliced_overlay_frames.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::video_overlay {

using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportFailureReason;
using session_video::SessionVideoExportPrimarySource;
using session_video::SessionVideoExportSpec;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;
using session_video::SessionVideoSegment;

namespace {


// The input trace before a clip reaches this far back, in steps of its trace.
constexpr std::int64_t kInputPreRollReachMs = 4100;

// The inputs come by value, so the coroutine owns them while it is suspended, and they are moved
// on into the pool's call.
QCoro::Task<OverlayFrameList> framesOnSharedPool(OverlayFrameWorkerInputs inputs) {
  co_return co_await WorkerPool::shared().run(&SessionVideoOverlayTimelineBuilder::overlayFramesForInputs,
                                              std::move(inputs));
}

}  // namespace

playback::SessionPlaybackData::Ptr SessionVideoOverlayTimelineBuilder::workerCopyOf(const playback::SessionPlaybackData& data) {
  return playback::SessionPlaybackData::make(inputsOf(data));
}

// The worker's data is made from this list alone, while the inline fallback reads the original. An
// input left out here would therefore be missing only from frames built on the worker.
playback::SessionPlaybackData::Inputs SessionVideoOverlayTimelineBuilder::inputsOf(const playback::SessionPlaybackData& data) {
  return {.gpsSamples = data.gpsSamples(),
          .gpsSpeedAlignment = data.gpsSpeedAlignment(),
          .gpsBrakeEstimate = data.gpsBrakeEstimate(),
          .obdSamples = data.obdSamples(),
          .heartRateSamples = data.heartRateSamples(),
          .videoSegments = data.videoSegments(),
          .videoFilePath = data.videoFilePath(),
          .speedUnit = data.speedUnit(),
          .displayUnits = data.displayUnits(),
          .coastProfile = data.coastProfile(),
          .vehicleType = data.vehicleType(),
          .isSyntheticGearCalibrating = data.isSyntheticGearCalibrating(),
          .canBusChannels = data.canBusChannels(),
          .sessionWindow = data.sessionWindow()};
}

namespace {

video_export::ExportFootage footageOf(const playback::SessionPlaybackData& data) { return {data.videoSegments(), data.videoFilePath()}; }

// Shared by every clip question of the builder, so that the clip, its unfilmed spans, its
// handovers and its cuts are all worked out from identical inputs. A change here shifts all of
// them together.
video_export::ExportClipInputs clipInputsOf(const std::optional<std::string>& mainCameraSourceId, const playback::SessionPlaybackData& data,
                              const SessionRecordingSummary& summary) {
  return {.mainCameraSourceId = mainCameraSourceId,
          .footage = footageOf(data),
          .alignment = video_export::alignmentFor(mainCameraSourceId, data, &summary),
          .sessionId = summary.id,
          .laps = summary.laps,
          .sessionLengthMs = SessionVideoOverlayTimelineBuilder::sessionLengthMs(data, summary)};
}

// The layout keeps its main camera as a plain string, while the clip resolution takes an optional:
// an empty string becomes no camera instead of a camera whose id is empty.
std::optional<std::string> nonEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional(text);
}

LogValue orNull(const std::optional<std::int64_t>& value) { return value ? LogValue(*value) : LogValue(); }

// The named corners of the session's catalogue track among `tracks`; empty without one.
std::vector<TrackNamedCorner> namedCornersOf(const std::vector<TestTrackPtr>& tracks,
                                             const SessionRecordingSummary& summary) {
  // The lookup needs both the track id and the layout id of the summary. A session whose track is
  // not found gets an empty list, the same result as a track without named corners.
  const auto track = findCatalogTrack(tracks, summary.trackId, summary.layoutId);
  return track ? track->namedCorners : std::vector<TrackNamedCorner>{};
}

// The catalogue's tracks for the corner names: the runtime catalogue's, else the shared catalogue loaded now;
// none (a warning) when loading fails.
QCoro::Task<std::optional<std::vector<TestTrackPtr>>> loadExportTrackCatalog() {
  auto tracks = RuntimeTrackCatalog::shared()->tracks();
  if (!tracks.empty()) co_return tracks;
  // settle hands a failure back as a value, so a catalogue that cannot be loaded costs the corner
  // names and not the whole export.
  auto loaded = co_await settle(loadSharedTrackCatalog());
  if (loaded.failed()) {
    video_export::videoExportLog().warning("Track catalogue unavailable; exporting without corner names.",
                        {{"error_type", db::errorTypeName(loaded.error)}});
    co_return std::nullopt;
  }
  co_return std::move(*loaded.value);
}

// The clock field holds the number of labels and stays null unless the track date, its clock and
// the labels are all present, which keeps "no clock" apart from a clock with zero labels.
LogFields trackTextLogFields(const std::optional<SessionVideoTrackOverlayText>& texts,
                             const SessionVideoLayoutDocument& layout) {
  const bool trackDate = texts && texts->trackDate;
  LogValue clockSeconds;
  if (trackDate && texts->trackDate->clock && texts->trackDate->clock->labels) {
    clockSeconds = LogValue(static_cast<std::int64_t>(texts->trackDate->clock->labels->size()));
  }
  return {{"trackDate", trackDate},
          {"trackClockSeconds", clockSeconds},
          {"introTitleMs", orNull(overlay_layouts::introTimelineBakeWindowMs(layout))}};
}

}  // namespace

// The default is settled here once, so buildAsync can call frameWorker_ without checking whether
// it is empty.
SessionVideoOverlayTimelineBuilder::SessionVideoOverlayTimelineBuilder(FrameWorker frameWorker)
    : frameWorker_(frameWorker ? std::move(frameWorker) : FrameWorker(&framesOnSharedPool)) {}

std::int64_t SessionVideoOverlayTimelineBuilder::sessionLengthMs(const playback::SessionPlaybackData& data,
                                                                 const SessionRecordingSummary& summary) {
  // The division drops the part below a millisecond: a span of 2,500,999 microseconds counts as
  // 2500 ms. The samples win when they run longer than the recorded span.
  const std::int64_t recorded =
      summary.instantOf(summary.stoppedAt).microsecondsSince(summary.instantOf(summary.startedAt)) / 1000;
  return std::max<std::int64_t>(recorded, data.sampleDuration().count());
}

SessionVideoOverlayTarget SessionVideoOverlayTimelineBuilder::overlayTargetOf(const SessionVideoExportTarget& target) {
  SessionVideoOverlayTarget overlay{.type = target.type,
                                    .lapNumber = target.lapNumber,
                                    .lapStartedAtMs = target.lapStartedAtMs,
                                    .lapEndedAtMs = target.lapEndedAtMs,
                                    .lapDurationMs = target.lapDurationMs};
  // The segments keep their order and only their telemetry bounds; the frame source gets nothing
  // else about them.
  for (const auto& segment : target.segments) overlay.segments.push_back({segment.telemetryStartMs, segment.telemetryEndMs});
  return overlay;
}

QCoro::Task<std::vector<corners::CornerSpeedMarker>> SessionVideoOverlayTimelineBuilder::labelExportCornerMarkers(
    SessionRecordingSummary summary, std::vector<corners::CornerSpeedMarker> markers) {
  // Both arguments are held by value because the coroutine may be suspended while the catalogue
  // loads.
  if (markers.empty()) co_return markers;
  const auto catalog = co_await loadExportTrackCatalog();
  const auto track = catalog ? findCatalogTrack(*catalog, summary.trackId, summary.layoutId) : nullptr;
  // Labelling runs even when the catalogue or the track is unavailable, then with no named corners
  // and a null corner reference. The markers still pass through the same function, with the
  // session's laps.
  auto named = corners::labelCornerSpeedMarkers(markers, summary.laps,
                                                track ? track->namedCorners : std::vector<TrackNamedCorner>{},
                                                track ? track->cornerReference : nullptr);
  const auto withName = std::count_if(named.begin(), named.end(), [](const auto& marker) { return marker.name; });
  video_export::videoExportLog().debug("Chase map corner boxes named.",
                    {{"named", withName},
                     {"unnamed", static_cast<std::int64_t>(named.size()) - withName},
                     {"curated", track ? track->namedCorners.size() : std::size_t{0}}});
  co_return named;
}

video_export::VideoExportClip SessionVideoOverlayTimelineBuilder::clipFor(const std::optional<std::string>& mainCameraSourceId,
                                                            const playback::SessionPlaybackData& data,
                                                            const SessionRecordingSummary& summary,
                                                            const SessionVideoExportTarget& target) {
  return video_export::clipFor(clipInputsOf(mainCameraSourceId, data, summary), target);
}

std::optional<SessionVideoExportFailureReason> SessionVideoOverlayTimelineBuilder::failureReasonForTarget(
    const std::optional<std::string>& mainCameraSourceId, const playback::SessionPlaybackData& data,
    const SessionRecordingSummary& summary, const SessionVideoExportTarget& target) {
  // Resolves the whole clip and throws it away, so the answer cannot drift from the real
  // resolution. Only SessionVideoExportFailure counts as an answer; any other exception goes on to
  // the caller.
  try {
    clipFor(mainCameraSourceId, data, summary, target);
    return std::nullopt;
  } catch (const SessionVideoExportFailure& failure) {
    return failure.reason();
  }
}

std::vector<video_export::TelemetrySpan> SessionVideoOverlayTimelineBuilder::unfilmedSpansOfTarget(
    const std::optional<std::string>& mainCameraSourceId, const playback::SessionPlaybackData& data,
    const SessionRecordingSummary& summary, const SessionVideoExportTarget& target) {
  return video_export::unfilmedSpansOf(clipInputsOf(mainCameraSourceId, data, summary), target);
}

std::vector<session_video::SessionVideoCameraHandover> SessionVideoOverlayTimelineBuilder::cameraHandoversOfTarget(
    const std::optional<std::string>& mainCameraSourceId, const playback::SessionPlaybackData& data,
    const SessionRecordingSummary& summary, const SessionVideoExportTarget& target) {
  return video_export::cameraHandoversOf(clipInputsOf(mainCameraSourceId, data, summary), target);
}

std::vector<video_export::SessionVideoStitchedCut> SessionVideoOverlayTimelineBuilder::stitchedCutsForTarget(
    const std::optional<std::string>& mainCameraSourceId, const playback::SessionPlaybackData& data,
    const SessionRecordingSummary& summary, const SessionVideoExportTarget& target) {
  // Other targets return before any clip inputs are built, so asking about them costs no alignment
  // work and cannot fail.
  if (!target.isStitched()) return {};
  return video_export::stitchedCutsForTarget(clipInputsOf(mainCameraSourceId, data, summary), target);
}

bool SessionVideoOverlayTimelineBuilder::coversTelemetryWindow(std::int64_t phoneClockLagMs,
                                                               std::int64_t telemetryEndMs,
                                                               std::int64_t telemetryStartMs,
                                                               const std::optional<std::string>& footageId,
                                                               const std::optional<std::string>& alignmentId,
                                                               const std::vector<SessionVideoSegment>& segments,
                                                               std::int64_t referenceOffsetMs) {
  // The empty check must come first, because the next statement reads segments.front(). A window
  // of no length, or one that ends before it starts, counts as not covered.
  if (segments.empty() || telemetryStartMs >= telemetryEndMs) return false;
  // The alignment and source lookups take playback data, so a bare instance is made that holds the
  // segments and nothing else of a session.
  const auto data = playback::SessionPlaybackData::make({.videoSegments = segments, .videoFilePath = segments.front().localPath});
  const auto alignment = video_export::alignmentFor(std::nullopt, *data, nullptr,
                                      {.videoAlignmentFootageId = footageId,
                                       .videoAlignmentId = alignmentId,
                                       .videoTelemetryOffsetMs = referenceOffsetMs})
                             .withPhoneClockLag(phoneClockLagMs);
  // Moves telemetry times onto the footage timeline. With a reference offset of 2000 and an anchor
  // start of 500 the base is 2500, so a window of 10000 to 70000 requires footage from 12500 to
  // 72500.
  const std::int64_t base = alignment.referenceOffsetMs() + alignment.fields().referenceAnchorStartMs;
  try {
    // The source found is dropped: returning at all means the window is covered, and a thrown
    // refusal means it is not. Refusals are an expected answer here, so their logging is switched
    // off.
    sourceForClip(alignment, std::nullopt, base, footageOf(*data),
                  {.requiredStartMs = telemetryStartMs + base,
                   .requiredEndMs = telemetryEndMs + base,
                   .clipStartMs = telemetryStartMs,
                   .clipEndMs = telemetryEndMs,
                   .logRefusal = false});
    return true;
  } catch (const SessionVideoExportFailure&) {
    return false;
  }
}

bool SessionVideoOverlayTimelineBuilder::layoutOwnBackgroundMirror(const SessionVideoLayoutDocument& layout,
                                                                   const std::vector<SessionVideoSegment>& segments) {
  // An exclusive or: the result is true when just one of the layout and the background clip is
  // mirrored. If both are mirrored it is false.
  const auto* background = session_video::sessionVideoSegmentMatchingSource(segments, layout.mainCameraSourceId);
  return layout.mainCameraMirrorImage != (background && background->mirrorImage);
}

bool SessionVideoOverlayTimelineBuilder::layoutShowsCurrentCorner(const SessionVideoLayoutDocument& layout) {
  // A hidden widget does not count, so a layout that merely contains one neither loads the
  // catalogue nor gets named corners.
  return std::any_of(layout.widgets.begin(), layout.widgets.end(), [](const auto& widget) {
    return widget.visible && widget.type == OverlayWidgetType::currentCorner;
  });
}

OverlayFrameList SessionVideoOverlayTimelineBuilder::overlayFramesFor(const video_export::VideoExportClip& clip,
                                                                      SessionVideoOverlayFrameSource& source) {
  // A stitched clip is made of several telemetry windows, which the single loop below cannot walk.
  if (clip.isStitched()) return stitchedOverlayFramesFor(clip, source);
  OverlayFrameList frames;
  // Past the last recorded sample the lookups would hold its values: those frames show none instead.
  const auto dataEndMs = source.recordedDataEndMs();
  // Shared by the loop and the exact end frame, so both follow the same two rules. A moment whose
  // video position is negative lies before the footage and is dropped. The comparison with the
  // data end is strict: a frame exactly on the last recorded sample still shows its values.
  const auto keepFrameAt = [&](std::int64_t t) {
    auto frame = source.frameAt(t, {.videoMs = clip.sourceVideoPositionMsFor(t)});
    if (frame.videoMs < 0) return;
    frames.push_back(dataEndMs && t > *dataEndMs ? pastRecordedDataFrame(std::move(frame)) : std::move(frame));
  };
  // Steps from the window's start, so the end is hit only when the length is a multiple of the
  // interval. A window of 0 to 100 at 33 ms gives 0, 33, 66 and 99, and the check after the loop
  // adds 100. A window of 0 to 99 already ends on its last step and gets no duplicate.
  for (std::int64_t t = clip.telemetryStartMs; t <= clip.telemetryEndMs; t += kExportOverlayFrameIntervalMs) {
    keepFrameAt(t);
  }
  if (frames.empty() || frames.back().telemetryMs < clip.telemetryEndMs) keepFrameAt(clip.telemetryEndMs);
  // Footage that runs on after the clip's telemetry (an open-ended whole video) holds the last frame in
  // force to its end: that frame must not be the last recorded moment.
  if (!frames.empty() && !clip.clipEndMs && clip.sourceVideoEndMs &&
      *clip.sourceVideoEndMs > frames.back().videoMs + kExportOverlayFrameIntervalMs) {
    // The tail is one interval after the last frame, and the condition above demands footage
    // beyond that point. With a last frame at video time 99 the tail stands at 132, and it is
    // added only if the footage ends at 133 or later.
    auto tail = pastRecordedDataFrame(frames.back());
    tail.videoMs += kExportOverlayFrameIntervalMs;
    tail.telemetryMs += kExportOverlayFrameIntervalMs;
    // Nor may the map keep the car there: the tail stands past the route's end by the map's own rule, as the
    // stage's frames do once the footage runs on.
    auto route = source.route();
    // Sorts a copy by time before the map's rule is applied to it; points with equal times keep
    // their order.
    std::stable_sort(route.begin(), route.end(), [](const auto& a, const auto& b) { return a.telemetryMs < b.telemetryMs; });
    // Only ever moves the tail later. If the tail stands at 10033 and the map shows the car until
    // 10200, it becomes 10201; if the car is gone by 9000, it stays at 10033. The video time is
    // left alone.
    if (const auto until = routeShowsCarUntilMs(route)) tail.telemetryMs = std::max(tail.telemetryMs, *until + 1);
    frames.push_back(std::move(tail));
  }
  return frames;
}

OverlayFrameList SessionVideoOverlayTimelineBuilder::overlayFramesForInputs(const OverlayFrameWorkerInputs& inputs) {
  // Builds the source on the worker, so whatever it caches belongs to that thread. These options
  // must match the ones buildAsync gives its own source, or worker frames and inline frames would
  // differ for the same export.
  SessionVideoOverlayFrameSource source(inputs.labels, inputs.data, inputs.summary, overlayTargetOf(inputs.target),
                                        {.allTimeBestLapDurationMs = inputs.allTimeBestLapDurationMs,
                                         .deltaReference = inputs.deltaReference,
                                         .sectorTimingSnapshot = inputs.sectorTimingSnapshot,
                                         .overlayChannelIds = inputs.overlayChannelIds,
                                         .namedCorners = inputs.curatedCorners});
  return overlayFramesFor(inputs.clip, source);
}

OverlayFrameList SessionVideoOverlayTimelineBuilder::framesWithExportElapsed(const OverlayFrameList& frames,
                                                                             std::int64_t clipStartMs,
                                                                             const SessionVideoLayoutDocument& layout) {
  const auto window = overlay_layouts::introTimelineBakeWindowMs(layout);
  // Without an intro window no frame is stamped and the list comes back as it was.
  if (!window || frames.empty()) return frames;
  OverlayFrameList stamped = frames;
  for (auto& frame : stamped) {
    const std::int64_t intoClip = frame.videoMs - clipStartMs;
    // Stopping at the first frame past the window relies on ascending video times. With a clip
    // start of 5000 and a window of 3000, the frame at 5033 gets 33, while one at exactly 8000
    // gets no stamp and ends the loop.
    if (intoClip >= *window) break;
    // A frame placed slightly before the clip start counts as the very start instead of carrying a
    // negative time.
    frame.exportElapsedMs = std::max<std::int64_t>(0, intoClip);
  }
  return stamped;
}

OverlayPreRoll SessionVideoOverlayTimelineBuilder::preRollFor(std::int64_t firstTelemetryMs,
                                                              SessionVideoOverlayFrameSource& source,
                                                              const std::function<std::int64_t(std::int64_t)>& runUpVideoMs) {
  OverlayPreRoll preRoll;
  // A clip that begins at the session's first moment or before it has nothing recorded ahead of
  // it, so both traces stay empty.
  if (firstTelemetryMs < 1) return preRoll;
  std::optional<std::int64_t> lastTaken;
  for (const auto& point : source.heartRateTrace()) {
    // Leaving at the first point inside the clip relies on the trace being in time order.
    if (point.elapsedMs >= firstTelemetryMs) break;
    // Keeps a point only when the value changes: readings of 120, 120, 121 give two points. A
    // missing reading is skipped without resetting the last value, so 120, none, 120 gives just
    // one.
    if (!point.heartRateBpm || point.heartRateBpm == lastTaken) continue;
    lastTaken = point.heartRateBpm;
    preRoll.heartRate.push_back({runUpVideoMs(point.elapsedMs), *point.heartRateBpm});
  }
  const std::int64_t step = SessionVideoOverlayFrameSource::kTraceStepMs;
  const std::int64_t reach = firstTelemetryMs - kInputPreRollReachMs;
  // Rounds the reach up to a whole multiple of the step, so the points lie on a grid counted from
  // zero and none is older than the reach. If the step were 100, a first frame at 10050 would
  // reach back to 5950 and start at 6000. A first frame at 3000 would reach below zero and start
  // at 0.
  const std::int64_t start = reach <= 0 ? 0 : (reach + step - 1) / step * step;
  bool anyValue = false;
  for (std::int64_t t = start; t < firstTelemetryMs; t += step) {
    const auto point = source.inputsAt(t);
    anyValue = anyValue || point.throttlePercent || point.brakePercent;
    preRoll.inputs.push_back({runUpVideoMs(t), point.throttlePercent, point.brakePercent});
  }
  // Points are collected even where throttle and brake are both missing, which keeps gaps inside
  // the trace. If no point has a value, the list is emptied, so the spec carries no trace made of
  // gaps alone.
  if (!anyValue) preRoll.inputs.clear();
  return preRoll;
}

QCoro::Task<SessionVideoExportSpec> SessionVideoOverlayTimelineBuilder::buildAsync(
    SessionVideoExportBuildRequest request) const {
  // These references point into the request held in the coroutine's own frame, so they stay valid
  // across the awaits below. The data pointer must be set, since it is dereferenced here.
  const auto& layout = request.layout;
  const auto& data = *request.data;
  const auto& summary = request.summary;
  const auto& target = request.target;

  std::optional<std::vector<TestTrackPtr>> catalog;
  // Loaded only when the current corner is shown, so other layouts never wait for the catalogue. A
  // failed load leaves this empty and the build goes on without names.
  if (layoutShowsCurrentCorner(layout)) catalog = co_await loadExportTrackCatalog();

  // The preparation runs here, on the calling thread; its failure ends the build before any worker starts.
  const auto mainCamera = nonEmpty(layout.mainCameraSourceId);
  const auto clipInputs = clipInputsOf(mainCamera, data, summary);
  const auto clip = video_export::clipFor(clipInputs, target);
  const auto cameraSources =
      cameraSourcesFor(clip, layout, video_export::alignmentFor(mainCamera, data, &summary), clipInputs.footage);
  std::vector<TrackNamedCorner> namedCorners;
  if (layoutShowsCurrentCorner(layout)) {
    namedCorners = catalog ? namedCornersOf(*catalog, summary) : std::vector<TrackNamedCorner>{};
  }
  const auto channelIds = overlay_layouts::overlayChannelIdsOf(layout.widgets);
  // Lives to the end of the build: it supplies the curated corners, the inline frames if the
  // worker fails, the pre-roll, and the route and outline of the spec.
  SessionVideoOverlayFrameSource source(request.labels, request.data, summary, overlayTargetOf(target),
                                        {.allTimeBestLapDurationMs = request.allTimeBestLapDurationMs,
                                         .deltaReference = request.deltaReference,
                                         .sectorTimingSnapshot = request.sectorTimingSnapshot,
                                         .overlayChannelIds = channelIds,
                                         .namedCorners = namedCorners});
  const auto textSource = SessionVideoTrackTextSource::forSession(
      summary, *RuntimeTrackCatalog::shared(), target.type != SessionVideoExportTargetType::optimalLap);
  const auto texts = resolveSessionVideoTrackOverlayText(
      request.labels, layout, textSource,
      SessionVideoClockSpan{.endMs = clip.telemetryEndMs, .startMs = clip.telemetryStartMs});

  // The frames on a worker that shares nothing with this thread; inline after a report when it fails.
  OverlayFrameList frames;
  std::exception_ptr workerFailure;
  // Bound to named locals first: g++ 12 destroys a braced temporary inside a co_await expression twice.
  OverlayFrameWorkerInputs workerInputs{.allTimeBestLapDurationMs = request.allTimeBestLapDurationMs,
                                        .deltaReference = request.deltaReference,
                                        .labels = request.labels,
                                        .data = workerCopyOf(data),
                                        .sectorTimingSnapshot = request.sectorTimingSnapshot,
                                        .summary = summary,
                                        .target = target,
                                        .clip = clip,
                                        .overlayChannelIds = channelIds,
                                        .curatedCorners = source.curatedCorners()};
  // A coroutine cannot await inside a catch handler, so the exception is only stored here, and it
  // is reported after the block. The try covers both a worker that throws when called and one that
  // fails while running.
  try {
    auto working = frameWorker_(std::move(workerInputs));
    frames = co_await std::move(working);
  } catch (...) {
    workerFailure = std::current_exception();
  }
  if (workerFailure) {
    auto reporting = AppObservability::recordNonFatal(
        workerFailure, StackTrace{"SessionVideoOverlayTimelineBuilder.buildAsync"},
        "Background overlay frame build failed; the frames were built inline.", "video_export",
        "overlay_frames_worker_failed");
    co_await std::move(reporting);
    // The worker's inputs have been moved away by now, so this uses the local clip and source,
    // which were never handed over.
    frames = overlayFramesFor(clip, source);
  }

  // The render description: frames on the export's clock, mirroring, pre-rolls.
  const bool mirror = layoutOwnBackgroundMirror(layout, data.videoSegments());
  // Done after the worker and fallback paths meet, so the frames get their export time whichever
  // path built them.
  frames = framesWithExportElapsed(frames, clip.clipStartMs, layout);
  OverlayPreRoll preRoll;
  if (!frames.empty()) {
    // The run-up ends at the first frame that was kept, which can be later than the clip's
    // telemetry start when frames before the footage were dropped. Without frames there is no such
    // moment and no pre-roll.
    preRoll = preRollFor(frames.front().telemetryMs, source, [&](std::int64_t t) { return clip.runUpVideoMsFor(t); });
  }

  std::vector<SessionVideoExportPrimarySource> primarySources = clip.primarySources;
  std::set<std::pair<bool, int>> cutPictures;
  if (!clip.cuts.empty()) {
    // A clip with cuts replaces the chapter plan by one source per cut, placed on the output
    // timeline. Leaving the chapters in would list the footage twice.
    primarySources.clear();
    for (const auto& cut : clip.cuts) {
      // The layout's own mirror and the cut's recorded one cancel out: if both are set, the cut is
      // drawn unmirrored. Each cut is decided separately because cuts can come from differently
      // mirrored pictures.
      const bool cutMirror = mirror != cut.picture.mirror;
      // The set keeps distinct pairs of mirror and rotation; only its size is used, for the log.
      cutPictures.emplace(cutMirror, cut.picture.quarterTurns);
      primarySources.push_back({.path = cut.path,
                                .timelineStartMs = cut.outputStartMs,
                                .timelineEndMs = cut.outputEndMs(),
                                .sourceStartMs = cut.sourceStartMs,
                                .sourceEndMs = cut.sourceEndMs,
                                .orientation = session_video::SessionVideoPictureOrientation{
                                    cut.picture.quarterTurns, cutMirror}});
    }
  }

  // True for a whole video with no lap range and with the in and out laps left out. It is only
  // logged and changes nothing in the spec.
  const bool timedLapsOnly =
      target.type == SessionVideoExportTargetType::wholeVideo && !target.lapRange && !target.includeInAndOutLaps;
  // Must stay ahead of the spec, because frames is moved away there and its count and first and
  // last times are read here. The chapter figures come from the clip's plan, not from the list the
  // cuts may have replaced.
  LogFields fields{
      {"target", std::string(session_video::nameOf(target.type))},
      {"timedLapsOnly", timedLapsOnly},
      {"lapNumber", orNull(target.lapNumber)},
      {"lapRangeFirst", target.lapRange ? LogValue(target.lapRange->firstLapNumber) : LogValue()},
      {"lapRangeLast", target.lapRange ? LogValue(target.lapRange->lastLapNumber) : LogValue()},
      {"lapStartedAtMs", orNull(target.lapStartedAtMs)},
      {"telemetryStartMs", clip.telemetryStartMs},
      {"telemetryEndMs", clip.telemetryEndMs},
      {"offsetMs", clip.offsetMs},
      {"primaryAlignment", clip.primaryAlignment},
      {"referenceSegmentStartMs", clip.referenceSegmentStartMs},
      {"chosenSegmentStartMs", clip.chosenSegmentStartMs},
      {"clipStartMs", clip.clipStartMs},
      {"clipEndMs", orNull(clip.clipEndMs)},
      {"frameCount", frames.size()},
      {"framesFirstVideoMs", frames.empty() ? LogValue() : LogValue(frames.front().videoMs)},
      {"framesLastVideoMs", frames.empty() ? LogValue() : LogValue(frames.back().videoMs)},
      {"segmentCount", data.videoSegments().size()},
      {"primaryChapterCount", clip.primarySources.size()},
      {"stitchedSegmentCount", clip.stitchedSegments.size()},
      {"primaryPlanStartMs",
       clip.primarySources.empty() ? LogValue() : LogValue(clip.primarySources.front().timelineStartMs)},
      {"primaryPlanEndMs", clip.primarySources.empty() ? LogValue() : LogValue(clip.primarySources.back().timelineEndMs)},
      {"cutPictures", cutPictures.size()}};
  for (const auto& [key, value] : trackTextLogFields(texts, layout)) fields.set(key, value);
  fields.set("currentCornerWidget", layoutShowsCurrentCorner(layout));
  fields.set("currentCornerCurated", source.curatedCorners().size());
  video_export::videoExportLog().info("overlay timeline built", std::move(fields));

  const std::string sessionKey = summary.storageKey();
  std::vector<SessionVideoAudioWindow> audioWindows;
  // Each window holds a start in session telemetry and a length, not an end. A clip without
  // stitched segments needs one window; a stitched one gets a window per segment.
  if (clip.stitchedSegments.empty()) {
    std::int64_t end = 0;
    // The end is taken from the most definite value available: the clip's own end, then the end of
    // the source footage, then the last chapter's end. Only with no chapters at all is it derived
    // from telemetry.
    if (clip.clipEndMs) {
      end = *clip.clipEndMs;
    } else if (clip.sourceVideoEndMs) {
      end = *clip.sourceVideoEndMs;
    } else if (clip.primarySources.empty()) {
      // Carries the telemetry end onto the chosen segment's timeline. With a telemetry end of
      // 60000, an offset of 2000, a reference start of 1000 and a chosen start of 500, the end is
      // 62500; a clip start of 5000 then gives a length of 57500.
      end = clip.telemetryEndMs + clip.offsetMs + clip.referenceSegmentStartMs - clip.chosenSegmentStartMs;
    } else {
      end = clip.primarySources.back().timelineEndMs;
    }
    audioWindows.push_back({sessionKey, clip.telemetryStartMs, end - clip.clipStartMs});
  } else {
    for (const auto& segment : clip.stitchedSegments) {
      audioWindows.push_back({sessionKey, segment.telemetryStartMs, segment.telemetryEndMs - segment.telemetryStartMs});
    }
  }

  SessionVideoExportSpec spec;
  spec.sourceVideoPath = clip.sourceVideoPath;
  spec.outputFileName = session_export::exportFileName(summary.id, target);
  spec.clipStartMs = clip.clipStartMs;
  spec.clipEndMs = clip.clipEndMs;
  spec.telemetryOffsetMs = clip.offsetMs;
  // The list is moved into shared, read-only storage, so copies of the spec can share it. Nothing
  // after this line may read frames.
  spec.frames = std::make_shared<const OverlayFrameList>(std::move(frames));
  spec.route = source.route();
  spec.outline = source.outline();
  spec.primaryVideoSources = std::move(primarySources);
  // An empty key list is passed as none. The layout's mirror goes along unmerged, since each cut
  // carries its own picture.
  spec.joinTransitions = joinTransitionsForCuts(
      clip.cuts, clip.cutFootageKeys.empty() ? std::nullopt : std::optional(clip.cutFootageKeys), mirror);
  spec.videoSources = cameraSources;
  spec.heartRatePreRoll = std::move(preRoll.heartRate);
  spec.inputPreRoll = std::move(preRoll.inputs);
  spec.layout = request.layoutMap;
  spec.inputTelemetryLabel = request.labels.telemetry;
  spec.heartRateLabel = request.labels.heartRateShort;
  spec.peakHeartRateLabel = request.labels.peakHeartRate;
  spec.lapTimeLogLabel = request.labels.lapTimeLog;
  spec.trackText = texts;
  spec.revLightsMaxRpm = summary.carMaxRpm;
  spec.audioWindows = std::move(audioWindows);
  co_return spec;
}

}  // namespace quorvane::video_overlay
