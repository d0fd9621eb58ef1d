/*
 * Turns the plan of a day's optimal lap, with segments from several sessions, into a complete
 * export spec. Resolving the cuts comes first and fixes the output windows, and the frames, route,
 * pre-rolls and audio windows are then all derived from those windows so that they agree on
 * timing. Overlay frames are computed off the calling thread, with an inline computation as the
 * fallback. Footage that cannot serve the plan surfaces as an export failure exception, which a
 * separate check turns into a reason without building a spec.
 */
#include "core/features/video_export/presentation/day_optimal_timeline.h"

#include <algorithm>
#include <set>

#include "core/features/session_export/domain/export_file_name.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/features/video_export/data/spliced_source_contexts.h"
#include "core/features/video_export/presentation/day_optimal_geometry.h"
#include "core/features/video_export/presentation/session_video_alignment_for.h"
#include "core/features/video_export/presentation/video_export_log.h"
#include "core/features/video_overlay/presentation/session_video_overlay_timeline_builder.h"
#include "core/features/video_overlay/presentation/session_video_track_text.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::video_export {

using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportFailureReason;
using session_video::SessionVideoExportSpec;

namespace {


[[noreturn]] void refuse() { throw SessionVideoExportFailure(SessionVideoExportFailureReason::lapVideoUnavailable); }

// Taking the inputs by value lets the coroutine own them until the pool has finished.
QCoro::Task<std::vector<video_overlay::SessionVideoOverlayFrame>> framesOnWorkerPool(video_overlay::DayOptimalFrameInputs inputs) {
  co_return co_await WorkerPool::shared().run(&video_overlay::dayOptimalOverlayFramesFor, std::move(inputs));
}

// The worker's own copy of the contributors: the same immutable samples, none of this thread's caches.
video_overlay::DayOptimalExportSession contributorWorkerCopy(const video_overlay::DayOptimalExportSession& session) {
  // A contributor without data keeps its summary and a null data pointer.
  return {session.summary, session.data ? video_overlay::SessionVideoOverlayTimelineBuilder::workerCopyOf(*session.data) : nullptr};
}

}  // namespace

// Works in three passes: find a footage context for each segment, size the lead-in and trail-out,
// then walk the widened segments into cuts. The output order is the plan's order, although
// contexts are resolved per session.
DayOptimalResolvedCuts resolveDayOptimalCuts(const overlay_layouts::SessionVideoLayoutDocument* layout,
                                             const session_video::OptimalLapVideoPlan& plan,
                                             const video_overlay::DayOptimalContributors& sessions, bool layoutMirror) {
  std::vector<session_video::OptimalLapVideoSegment> segments;
  for (const auto& segment : plan.segments()) {
    // Segments of zero or negative length would add no output, so they are dropped before the
    // first and last are chosen for the lead-in and trail-out.
    if (segment.telemetryEndMs - segment.telemetryStartMs > 0) segments.push_back(segment);
  }
  if (segments.empty()) refuse();
  // Checked for every segment up front, because the code below dereferences the session keys
  // without testing them again.
  for (const auto& segment : segments) {
    if (!segment.sessionKey) refuse();
  }
  // Without a layout, or with an empty camera id in it, no particular camera is asked for.
  const std::optional<std::string> mainCamera =
      layout && !layout->mainCameraSourceId.empty() ? std::optional(layout->mainCameraSourceId) : std::nullopt;

  // One context per segment, resolved session by session in order of first appearance.
  std::vector<SplicedSourceContext::Ptr> contexts(segments.size());
  std::vector<std::string> keys;
  for (const auto& segment : segments) {
    if (std::find(keys.begin(), keys.end(), *segment.sessionKey) == keys.end()) keys.push_back(*segment.sessionKey);
  }
  for (const auto& key : keys) {
    const auto found = sessions.find(key);
    // A contributor that is absent or has no loaded data refuses the whole lap, not just its own
    // segments.
    if (found == sessions.end() || !found->second.data) refuse();
    const auto& contributor = found->second;
    const auto alignment = alignmentFor(mainCamera, *contributor.data, &contributor.summary);
    std::vector<ExportTelemetryRange> ranges;
    // Remembers where each range sits in the plan. For segments from sessions A, B, A, the
    // positions for A are 0 and 2, so its two contexts return to those slots.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (*segments[i].sessionKey != key) continue;
      ranges.push_back({segments[i].telemetryStartMs, segments[i].telemetryEndMs, segments[i].lap});
      positions.push_back(i);
    }
    const ExportFootage footage{contributor.data->videoSegments(), contributor.data->videoFilePath()};
    const auto resolved = resolveSplicedSourceContexts(alignment, mainCamera, footage, ranges, {{"sessionKey", key}}, true);
    for (std::size_t j = 0; j < positions.size(); ++j) contexts[positions[j]] = resolved.at(j);
  }
  // Runs once all slots are filled, since it compares contexts across sessions.
  refuseUnjoinableSplice(contexts, "Day-optimal");

  DayOptimalResolvedCuts resolved;
  const auto& first = *contexts.front();
  const std::int64_t t0 = segments.front().telemetryStartMs;
  // The lead-in is settled in two steps: first limited by the session start and the available
  // footage, then shortened if it would open on a sliver of an earlier chapter. The second step
  // can only shorten it.
  const std::int64_t wantedLeadIn = splicedLeadInMs(t0, first.footageBeforeMs(t0), session_video::OptimalLapVideoPlan::kLeadInMs);
  resolved.leadInMs = first.runUpWithoutSliverMs(t0, wantedLeadIn);
  const auto& lastSegment = segments.back();
  const auto& lastSession = sessions.at(*lastSegment.sessionKey);
  // The trail-out is bounded by the session that owns the last segment, which may differ from the
  // one that opens the lap.
  const std::int64_t sessionLength =
      video_overlay::SessionVideoOverlayTimelineBuilder::sessionLengthMs(*lastSession.data, lastSession.summary);
  const auto& last = *contexts.back();
  resolved.trailOutMs = splicedTrailOutMs(last.coverageEndMs, last.logicalMsFor(lastSegment.telemetryEndMs),
                                          lastSegment.telemetryEndMs, session_video::OptimalLapVideoPlan::kTrailOutMs,
                                          sessionLength);

  // Parallel to the cuts, like the session keys, and used only to find the joins.
  std::vector<std::string> joinKeys;
  std::int64_t cursor = 0;
  for (std::size_t j = 0; j < segments.size(); ++j) {
    const auto& segment = segments[j];
    const auto& key = *segment.sessionKey;
    const auto& context = *contexts[j];
    // For segments 30000 to 50000 and 10000 to 25000 with a lead-in of 3000 and a trail-out of
    // 2000, the windows are 27000 to 50000 at output 0 and 10000 to 27000 at output 23000, and the
    // clip ends at 40000. A single segment receives both extensions.
    DayOptimalOutputWindow window{key, segment.telemetryStartMs, segment.telemetryEndMs, cursor};
    if (j == 0) window.telemetryStartMs -= resolved.leadInMs;
    if (j + 1 == segments.size()) window.telemetryEndMs += resolved.trailOutMs;
    resolved.outputWindows.push_back(window);
    const std::size_t before = resolved.cuts.size();
    // The logical times are taken from the widened window, not the bare segment, so the lead-in
    // and trail-out are cut from footage too. The cursor carries over, which leaves no gap between
    // windows.
    cursor = walkSplicedRangeAcrossChapters(
        context.chapters, context.picture, resolved.cuts,
        {window.telemetryStartMs, window.telemetryEndMs, segment.lap}, context.logicalMsFor(window.telemetryStartMs),
        context.logicalMsFor(window.telemetryEndMs), cursor, key + " " + context.footageKey, {{"sessionKey", key}});
    // One segment may span several chapter files, so the keys are added once per new cut. Joining
    // session and footage in the key makes a change of session count as a change of footage even
    // when the footage keys match.
    for (std::size_t k = before; k < resolved.cuts.size(); ++k) {
      resolved.cutSessionKeys.push_back(key);
      joinKeys.push_back(key + std::string(1, '\0') + context.footageKey);
    }
  }
  resolved.joinTransitions = joinTransitionsForCuts(resolved.cuts, joinKeys, layoutMirror);
  resolved.clipEndMs = cursor;
  return resolved;
}

// The session keys come first and run parallel to the cuts. A plan that cannot be resolved throws,
// as in the full build.
std::pair<std::vector<std::string>, std::vector<SessionVideoStitchedCut>> dayOptimalStitchedCutsFor(
    const overlay_layouts::SessionVideoLayoutDocument& layout, const session_video::OptimalLapVideoPlan& plan,
    const video_overlay::DayOptimalContributors& sessions) {
  auto resolved = resolveDayOptimalCuts(&layout, plan, sessions);
  return {std::move(resolved.cutSessionKeys), std::move(resolved.cuts)};
}

// A trial run of the cut resolution whose result is thrown away. It passes no layout, so no main
// camera is requested. Only export failures become a reason; other exceptions pass through.
std::optional<SessionVideoExportFailureReason> dayOptimalFailureReasonFor(const session_video::OptimalLapVideoPlan& plan,
                                                                          const video_overlay::DayOptimalContributors& sessions) {
  try {
    resolveDayOptimalCuts(nullptr, plan, sessions);
    return std::nullopt;
  } catch (const SessionVideoExportFailure& failure) {
    return failure.reason();
  }
}

// Falls back to the first entry when no session has the anchor's id, and is null only when there
// are no sessions. The pointer refers into the given map and is valid only while that entry
// exists.
const video_overlay::DayOptimalExportSession* dayOptimalAnchor(const video_overlay::DayOptimalContributors& sessions,
                                                const std::string& anchorSessionId) {
  for (const auto& [key, session] : sessions) {
    if (session.summary.id == anchorSessionId) return &session;
  }
  return sessions.empty() ? nullptr : &sessions.begin()->second;
}

// The request is taken by value so that it lives in the coroutine's frame; the references to its
// layout and sessions below must outlast the suspensions.
QCoro::Task<SessionVideoExportSpec> buildDayOptimalSpecAsync(DayOptimalSpecRequest request, DayOptimalFrameWorker worker) {
  const auto& layout = request.layout;
  const auto& sessions = request.sessions;
  // Needed before the cuts are resolved, because the dissolves store their mirror flag relative to
  // it.
  const bool layoutMirror = video_overlay::SessionVideoOverlayTimelineBuilder::layoutOwnBackgroundMirror(layout, request.anchorVideoSegments);
  const auto cuts = resolveDayOptimalCuts(&layout, request.plan, sessions, layoutMirror);
  // Later steps read the first cut and the first window directly, so an empty result must stop
  // here.
  if (cuts.cuts.empty()) refuse();
  const auto channelIds = overlay_layouts::overlayChannelIdsOf(layout.widgets);

  // Geometry from the day-best lap's session, texts from the anchor's.
  const video_overlay::DayOptimalExportSession* geometry = nullptr;
  if (request.dayBestLapSessionKey) {
    const auto found = sessions.find(*request.dayBestLapSessionKey);
    if (found != sessions.end()) geometry = &found->second;
  }
  // Without a day-best key, or with one that matches no contributor, the first session supplies
  // the outline.
  if (!geometry) geometry = &sessions.begin()->second;
  // Starts from the geometry session so that the texts still have a source when the anchor is not
  // among the contributors.
  const video_overlay::DayOptimalExportSession* textSession = geometry;
  for (const auto& [key, session] : sessions) {
    if (session.summary.id == request.anchorSessionId) textSession = &session;
  }

  // Corner names read here, on the loop that owns the catalogue, and handed to the worker.
  std::optional<std::vector<TrackNamedCorner>> namedCorners;
  // The corner names are looked up only when the layout shows the current corner; otherwise the
  // worker gets none.
  if (video_overlay::SessionVideoOverlayTimelineBuilder::layoutShowsCurrentCorner(layout)) {
    video_overlay::SessionVideoOverlayFrameSource anchorSource(request.labels, textSession->data, textSession->summary,
                                                video_overlay::SessionVideoOverlayTarget{});
    namedCorners = anchorSource.curatedCorners();
  }

  video_overlay::DayOptimalFrameInputs inputs{.allTimeBestLapDurationMs = request.allTimeBestLapDurationMs,
                               .dayBestLapDurationMs = request.dayBestLapDurationMs,
                               .dayBestLapNumber = request.dayBestLapNumber,
                               .dayBestLapSessionKey = request.dayBestLapSessionKey,
                               .labels = request.labels,
                               .namedCorners = namedCorners,
                               .overlayChannelIds = channelIds,
                               .plan = request.plan,
                               .leadInMs = cuts.leadInMs};
  for (const auto& window : cuts.outputWindows) {
    // The inner value takes the output start, then the telemetry end, then the telemetry start, an
    // order that differs from the window's own.
    inputs.windows.push_back({window.sessionKey, {window.outputStartMs, window.telemetryEndMs, window.telemetryStartMs}});
  }
  // Copied before any contributor is added, so the worker's inputs receive only worker copies. The
  // local inputs get the original sessions afterwards and are kept for the inline fallback.
  video_overlay::DayOptimalFrameInputs workerInputs = inputs;
  for (const auto& [key, session] : sessions) workerInputs.contributors.emplace(key, contributorWorkerCopy(session));
  if (request.dayBestSession) workerInputs.dayBestSession = contributorWorkerCopy(*request.dayBestSession);
  inputs.contributors = sessions;
  inputs.dayBestSession = request.dayBestSession;

  std::vector<video_overlay::SessionVideoOverlayFrame> frames;
  // The exception is stored and handled after the try block because C++ does not allow co_await
  // inside a catch handler. The try also covers a worker that throws before it returns a task.
  std::exception_ptr workerFailure;
  try {
    auto working = worker ? worker(std::move(workerInputs)) : framesOnWorkerPool(std::move(workerInputs));
    frames = co_await std::move(working);
  } catch (...) {
    workerFailure = std::current_exception();
  }
  // Reports the failure first, then computes the frames here from the untouched inputs, so a
  // failing worker costs time on this thread but not the export. An exception from the inline run
  // does propagate.
  if (workerFailure) {
    auto reporting = AppObservability::recordNonFatal(
        workerFailure, StackTrace{"buildDayOptimalSpecAsync"},
        "Building the day-optimal frames off the main event loop failed; they were built inline.", "video_export",
        "day_optimal_frames_worker_failed");
    co_await std::move(reporting);
    frames = dayOptimalOverlayFramesFor(inputs);
  }
  // Applied after both paths, so worker frames and inline frames get the same treatment.
  frames = video_overlay::SessionVideoOverlayTimelineBuilder::framesWithExportElapsed(frames, 0, layout);

  const auto textSource =
      video_overlay::SessionVideoTrackTextSource::forSession(textSession->summary, *RuntimeTrackCatalog::shared(), false);
  const auto trackText = resolveSessionVideoTrackOverlayText(request.labels, layout, textSource);

  std::vector<DayOptimalRouteWindow> routeWindows;
  for (const auto& window : cuts.outputWindows) {
    // Here each window is paired with the original session data, as the geometry is built on this
    // thread and not by the worker.
    routeWindows.push_back(
        {sessions.at(window.sessionKey).data, window.telemetryStartMs, window.telemetryEndMs, window.outputStartMs});
  }
  auto geometryPoints = buildDayOptimalCompositeGeometry(*geometry->data, geometry->summary, routeWindows);

  // Pre-rolls from the first window's session, placed before output 0.
  const auto& firstWindow = cuts.outputWindows.front();
  auto preRollSource = dayOptimalFrameSourceFor(sessions.at(firstWindow.sessionKey), request.labels, request.plan,
                                                firstWindow.sessionKey, {});
  // Times before the first window map below zero: with a window starting at telemetry 57000 and
  // output 0, a sample at 55000 lands at -2000. The window's start already includes the lead-in.
  const auto preRoll = video_overlay::SessionVideoOverlayTimelineBuilder::preRollFor(
      firstWindow.telemetryStartMs, *preRollSource,
      [&](std::int64_t t) { return t - firstWindow.telemetryStartMs + firstWindow.outputStartMs; });

  std::vector<session_video::SessionVideoExportPrimarySource> primarySources;
  // Collects the distinct combinations of mirror and rotation, used only for the count in the log.
  std::set<std::pair<bool, int>> cutPictures;
  for (const auto& cut : cuts.cuts) {
    // The flag is relative to the layout's own mirroring: a mirrored cut under a mirrored layout
    // needs no further flip, while an unmirrored one does.
    const bool mirror = cut.picture.mirror != layoutMirror;
    cutPictures.emplace(mirror, cut.picture.quarterTurns);
    primarySources.push_back({.path = cut.path,
                              .timelineStartMs = cut.outputStartMs,
                              .timelineEndMs = cut.outputEndMs(),
                              .sourceStartMs = cut.sourceStartMs,
                              .sourceEndMs = cut.sourceEndMs,
                              .orientation = session_video::SessionVideoPictureOrientation{cut.picture.quarterTurns, mirror}});
  }

  // Has to come before the spec is filled, because the frames, route and outline counted here are
  // moved away below.
  videoExportLog().info("day optimal overlay timeline built",
                   {{"sessions", request.plan.sessionKeys().size()},
                    {"segments", request.plan.segments().size()},
                    {"cuts", cuts.cuts.size()},
                    {"joins", cuts.joinTransitions.size()},
                    {"cutPictures", cutPictures.size()},
                    {"lapDurationMs", request.plan.lapDurationMs()},
                    {"leadInMs", cuts.leadInMs},
                    {"trailOutMs", cuts.trailOutMs},
                    {"clipEndMs", cuts.clipEndMs},
                    {"frameCount", frames.size()},
                    {"routePoints", geometryPoints.route.size()},
                    {"outlinePoints", geometryPoints.outline.size()},
                    {"heartRatePreRoll", preRoll.heartRate.size()},
                    {"inputPreRoll", preRoll.inputs.size()},
                    {"trackDate", trackText && trackText->trackDate.has_value()},
                    {"currentCornerWidget", video_overlay::SessionVideoOverlayTimelineBuilder::layoutShowsCurrentCorner(layout)}});

  std::vector<video_overlay::SessionVideoAudioWindow> audioWindows;
  for (const auto& window : cuts.outputWindows) {
    // The third value is a length, not an end time. The first and last windows include the lead-in
    // and trail-out, so their sound is covered too.
    audioWindows.push_back({window.sessionKey, window.telemetryStartMs, window.telemetryEndMs - window.telemetryStartMs});
  }

  SessionVideoExportSpec spec;
  spec.sourceVideoPath = cuts.cuts.front().path;
  spec.outputFileName = session_export::exportFileName(request.anchorSessionId, request.plan.exportTarget(), /*dayOptimal=*/true);
  // The clip spans the whole composed output, from 0 to the cursor left by the last window.
  spec.clipStartMs = 0;
  spec.clipEndMs = cuts.clipEndMs;
  spec.telemetryOffsetMs = 0;
  spec.frames = std::make_shared<const std::vector<video_overlay::SessionVideoOverlayFrame>>(std::move(frames));
  spec.route = std::move(geometryPoints.route);
  spec.outline = std::move(geometryPoints.outline);
  spec.primaryVideoSources = std::move(primarySources);
  spec.joinTransitions = cuts.joinTransitions;
  spec.heartRatePreRoll = preRoll.heartRate;
  spec.inputPreRoll = preRoll.inputs;
  const auto layoutValue = channelValueOfJson(request.layoutPayload);
  // A payload that does not decode to a map leaves the spec's layout at its default.
  if (const auto* map = layoutValue.asMap()) spec.layout = *map;
  spec.inputTelemetryLabel = request.labels.telemetry;
  spec.heartRateLabel = request.labels.heartRateShort;
  spec.peakHeartRateLabel = request.labels.peakHeartRate;
  spec.lapTimeLogLabel = request.labels.lapTimeLog;
  spec.trackText = trackText;
  // Taken from the session that supplies the geometry, not from the anchor that supplies the track
  // text.
  spec.revLightsMaxRpm = geometry->summary.carMaxRpm;
  spec.preferHevc = false;
  spec.audioWindows = std::move(audioWindows);
  co_return spec;
}

}  // namespace quorvane::video_export
