/*
 * Builds the overlay timeline first, then passes the same render description through the chase-map
 * pre-pass, the codec preference and the audio mix, each step taking it over by move and giving
 * back the extended one. A day-optimal request uses its own timeline and skips corner labels and
 * the pre-pass. Cancellation is polled after the timeline and after corner labelling, and the
 * callback is also handed to the pre-pass and the audio step. The request is a coroutine
 * parameter, so references into it stay valid across the awaits until it is moved into the audio
 * step.
 */
#include "core/features/video_export/presentation/default_video_export_preparer.h"

#include <stdexcept>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/session_audio/data/session_audio_export_preparer.h"
#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/video_export/presentation/video_export_log.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::video_export {

using session_video::MapboxChaseFramePrerenderCancelled;
using session_video::SessionVideoExportProgress;
using session_video::SessionVideoExportProgressPhase;
using session_video::SessionVideoExportSpec;

DefaultVideoExportPreparer::DefaultVideoExportPreparer(video_overlay::SessionVideoOverlayTimelineBuilder timelineBuilder,
                                                       std::shared_ptr<session_video::MapboxChasePrePass> chasePrePass,
                                                       std::shared_ptr<session_video::VideoExportCodecStore> codecStore,
                                                       std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime,
                                                       DayOptimalFrameWorker dayOptimalFrameWorker)
    : timelineBuilder_(std::move(timelineBuilder)),
      chasePrePass_(std::move(chasePrePass)),
      codecStore_(std::move(codecStore)),
      audioRuntime_(std::move(audioRuntime)),
      dayOptimalFrameWorker_(std::move(dayOptimalFrameWorker)) {}

QCoro::Task<SessionVideoExportSpec> DefaultVideoExportPreparer::prepare(VideoExportPrepareRequest request,
                                                                        std::function<bool()> isCancelled,
                                                                        ProgressCallback onProgress) {
  // The lambda copies the request and both callbacks, so the traced work does not depend on this
  // frame's parameters. It does capture `this`: the preparer has to outlive the returned task.
  auto preparing = PerformanceMonitor::trace("video_export_prepare", [this, request, isCancelled, onProgress] {
    return prepareTimeline(request, isCancelled, onProgress);
  });
  co_return co_await std::move(preparing);
}

QCoro::Task<SessionVideoExportSpec> DefaultVideoExportPreparer::prepareTimeline(VideoExportPrepareRequest request,
                                                                                std::function<bool()> isCancelled,
                                                                                ProgressCallback onProgress) {
  // An empty callback means the export cannot be cancelled here. The check is a call each time, so
  // a cancellation that arrives during an await is noticed at the next poll.
  const auto cancelled = [&] { return isCancelled && isCancelled(); };
  if (onProgress) onProgress(SessionVideoExportProgress{.phase = SessionVideoExportProgressPhase::preparing});

  SessionVideoExportSpec spec;
  // Both branches read the clips or samples of `playbackData`, so a request has to carry it. The
  // day-optimal branch takes the anchor's clips from it and everything about the other sessions
  // from `day`.
  if (request.dayOptimal) {
    const auto& day = *request.dayOptimal;
    DayOptimalSpecRequest dayRequest{.allTimeBestLapDurationMs = request.allTimeBestLapDurationMs,
                                     .anchorSessionId = request.session.id,
                                     .anchorVideoSegments = request.playbackData->videoSegments(),
                                     .dayBestLapDurationMs = day.dayBestLapDurationMs,
                                     .dayBestLapNumber = day.dayBestLapNumber,
                                     .dayBestLapSessionKey = day.dayBestLapSessionKey,
                                     .dayBestSession = day.dayBestSession,
                                     .labels = request.labels,
                                     .layoutPayload = request.layoutPayload,
                                     .layout = request.layout,
                                     .plan = day.plan,
                                     .sessions = day.sessions};
    auto building = buildDayOptimalSpecAsync(std::move(dayRequest), dayOptimalFrameWorker_);
    spec = co_await std::move(building);
  } else {
    video_overlay::SessionVideoExportBuildRequest buildRequest{.allTimeBestLapDurationMs = request.allTimeBestLapDurationMs,
                                                .deltaReference = request.deltaReference,
                                                .labels = request.labels,
                                                .layoutMap = {},
                                                .layout = request.layout,
                                                .data = request.playbackData,
                                                .sectorTimingSnapshot = request.sectorTimingSnapshot,
                                                .summary = request.session,
                                                .target = request.target};
    // The parsed payload stays in a named local because `map` points into it until the copy is
    // made. A payload that is not an object leaves `layoutMap` empty, and the typed `layout` is
    // passed in either case.
    const auto layoutValue = channelValueOfJson(request.layoutPayload);
    if (const auto* map = layoutValue.asMap()) buildRequest.layoutMap = *map;
    auto building = timelineBuilder_.buildAsync(std::move(buildRequest));
    spec = co_await std::move(building);
  }
  // Building the timeline can take long, so cancellation is looked at before further work starts.
  // The exception type matters: the queue turns this one into a cancelled entry and any other into
  // a failed one.
  if (cancelled()) throw MapboxChaseFramePrerenderCancelled();

  // A day-optimal layout carries no chase map.
  if (!request.dayOptimal) {
    auto labelling = video_overlay::SessionVideoOverlayTimelineBuilder::labelExportCornerMarkers(request.session, request.cornerMarkers);
    auto markers = co_await std::move(labelling);
    if (cancelled()) throw MapboxChaseFramePrerenderCancelled();
    // Without a pre-pass the timeline goes on unchanged; the corner labelling above has then run
    // without its result being used.
    if (chasePrePass_) {
      // Shared so that copies of the progress callback compare against one value. It starts at -1
      // so that the first report passes even at 0 percent.
      auto lastPercent = std::make_shared<std::int64_t>(-1);
      session_video::MapboxChasePrePassInput input{
          .cornerMarkers = [markers] { return markers; },
          .direction = request.labels.textDirection == video_overlay::OverlayTextDirection::rightToLeft
                           ? session_video::ChaseTextDirection::rtl
                           : session_video::ChaseTextDirection::ltr,
          .isCancelled = isCancelled ? isCancelled : std::function<bool()>([] { return false; }),
          .layout = request.layout,
          .caption = request.labels.minSpeed,
          .onProgress =
              [lastPercent, onProgress](std::int64_t done, std::int64_t total) {
                if (total <= 0) return;
                // Integer division groups frames by whole percent. With 300 frames, frame 1 gives
                // 0 and is reported, frame 2 gives 0 again and is dropped, frame 3 gives 1 and is
                // reported. The total was checked above, which keeps the division from dividing by
                // zero.
                const std::int64_t percent = done * 100 / total;
                if (percent == *lastPercent) return;
                *lastPercent = percent;
                if (!onProgress) return;
                onProgress(SessionVideoExportProgress{
                    .phase = SessionVideoExportProgressPhase::generatingOverlay,
                    .fraction = static_cast<double>(done) / static_cast<double>(total),
                    .completedFrames = done,
                    .totalFrames = total});
              },
          .route = request.playbackData->positionedGpsSamples(),
          .sessionId = request.session.id,
          .spec = std::move(spec),
          .speedUnit = request.playbackData->speedUnit(),
          .vehicleType = request.playbackData->vehicleType()};
      // `spec` was moved into the input, so it holds nothing usable until the result of the run is
      // assigned back to it.
      auto running = chasePrePass_->run(std::move(input));
      spec = co_await std::move(running);
    }
  }

  bool preferHevc = false;
  if (codecStore_) {
    auto loading = codecStore_->loadPreferHevc();
    preferHevc = co_await std::move(loading);
  }
  videoExportLog().info("export codec resolved", {{"preferHevc", preferHevc}});
  spec.preferHevc = preferHevc;
  // Audio comes last and receives the description with its codec preference already set. `request`
  // is moved away here, so nothing below may read it.
  auto attaching = attachAudio(std::move(spec), std::move(request), isCancelled);
  co_return co_await std::move(attaching);
}

QCoro::Task<SessionVideoExportSpec> DefaultVideoExportPreparer::attachAudio(SessionVideoExportSpec spec,
                                                                            VideoExportPrepareRequest request,
                                                                            std::function<bool()> isCancelled) {
  // A request without snapshots returns before the runtime is looked at, so silent exports work
  // without an audio runtime.
  if (request.audioSnapshots.empty()) co_return spec;
  if (!audioRuntime_) throw std::logic_error("Audio runtime unavailable");
  // The phone-clock lag is looked up by session id, because sound and telemetry of one session may
  // run on different clocks. The day-optimal branch below repeats the lookup for each contributor.
  session_audio::SessionAudioExportRequest audio{
      .session = {request.session, gps::sessionPhoneClockLagMs(request.session.id)},
      .audioSnapshots = request.audioSnapshots,
      .dayOptimal = std::nullopt};
  if (request.dayOptimal) {
    std::map<std::string, session_audio::SessionAudioExportSession> sessions;
    for (const auto& [key, contributor] : request.dayOptimal->sessions) {
      sessions.emplace(key, session_audio::SessionAudioExportSession{
                                contributor.summary, gps::sessionPhoneClockLagMs(contributor.summary.id)});
    }
    audio.dayOptimal = std::move(sessions);
  } else if (const std::string& key = request.layout.mainCameraSourceId; !key.empty() && request.playbackData) {
    // The Background as the layout names it: one clip group, or every recording of one camera.
    session_audio::SessionAudioExportBackground background;
    for (const auto& segment : request.playbackData->videoSegments()) {
      // The key may name one clip group or a whole camera. With clips g1 and g2 of camera c1 and
      // g3 of c2, key "c1" collects g1 and g2, while key "g1" collects g1 alone. The group is
      // recorded even when the clip has no local file.
      if (segment.groupId != key && segment.sourceId != key) continue;
      background.groupIds.insert(segment.groupId);
      if (!segment.localPath.empty()) background.files.insert(segment.localPath);
    }
    // The other cameras' files, whose pictures may stand in for the Background's with their own sound.
    for (const auto& segment : request.playbackData->videoSegments()) {
      // This needs a second pass, since the Background's groups are complete only after the first
      // one. In the example above g3's file is mapped to g3. `emplace` keeps the first group when
      // two clips share a path.
      if (!segment.localPath.empty() && !background.groupIds.contains(segment.groupId)) {
        background.otherClipGroupOfFile.emplace(segment.localPath, segment.groupId);
      }
    }
    // A key that matches no clip leaves the background unset instead of passing on an empty one.
    if (!background.groupIds.empty()) audio.background = std::move(background);
  }
  // The preparer is a local of this coroutine and so lives in its frame until the awaited mix has
  // ended. Returning the inner task without awaiting it would destroy the preparer too early.
  session_audio::SessionAudioExportPreparer preparer(*audioRuntime_);
  auto preparing = preparer.prepare(std::move(spec), std::move(audio), std::move(isCancelled));
  co_return co_await std::move(preparing);
}

}  // namespace quorvane::video_export
