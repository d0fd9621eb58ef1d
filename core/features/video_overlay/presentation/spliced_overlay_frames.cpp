/*
 * Turns telemetry windows into overlay frames by stepping through each window at a fixed interval
 * and asking a frame source for the overlay at that moment. Both public frame builders end in the
 * same loop and differ in what they hand it: a stitched clip passes one source and the clip's own
 * lap clock, a day-optimal video passes a lookup that makes one source per session and a clock
 * derived from the output time. The day-optimal path resolves its delta reference first, because
 * each source receives it when it is built. Frames come out in window order, and nothing sorts
 * them afterwards.
 */
#include "core/features/video_overlay/presentation/spliced_overlay_frames.h"

#include <algorithm>

#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/video_overlay/domain/overlay_refresh.h"

namespace quorvane::video_overlay {

// An empty window list gives no frames. A window whose end is not after its start adds no grid
// frames, yet if it is the last one it still gets its closing frame.
std::vector<SessionVideoOverlayFrame> splicedOverlayFrameLoop(
    const std::function<SessionVideoOverlayFrameSource&(std::size_t window)>& sourceFor,
    const std::function<std::int64_t(std::int64_t outputMs)>& lapClock, bool carryOutputTime,
    const std::vector<OverlayFrameWindow>& windows) {
  std::vector<SessionVideoOverlayFrame> frames;
  const auto frameAt = [&](SessionVideoOverlayFrameSource& source, const OverlayFrameWindow& window, std::int64_t t) {
    // Shifts session time onto the output timeline: with telemetry starting at 12000 and output at
    // 5000, t = 12300 lands at 5300. The lap clock is asked with this output time, while the
    // source is asked with t.
    const std::int64_t output = t - window.telemetryStartMs + window.outputStartMs;
    SessionVideoFrameRequest request{.videoMs = output, .lapElapsedMsOverride = lapClock(output)};
    if (carryOutputTime) request.emittedTelemetryMs = output;
    frames.push_back(source.frameAt(t, request));
  };
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto& source = sourceFor(i);
    const auto& window = windows[i];
    // The end is exclusive, so where one window's output ends as the next begins, that instant is
    // drawn once, from the next window.
    for (std::int64_t t = window.telemetryStartMs; t < window.telemetryEndMs; t += kExportOverlayFrameIntervalMs) {
      frameAt(source, window, t);
    }
  }
  // Asks for the last window's source a second time, so sourceFor must accept repeated calls for
  // one index.
  if (!windows.empty()) frameAt(sourceFor(windows.size() - 1), windows.back(), windows.back().telemetryEndMs);
  return frames;
}

std::vector<SessionVideoOverlayFrame> stitchedOverlayFramesFor(const video_export::VideoExportClip& clip,
                                                               SessionVideoOverlayFrameSource& source) {
  std::vector<OverlayFrameWindow> windows;
  for (const auto& segment : clip.stitchedSegments) {
    // Positional initialisation follows the struct's order, in which the telemetry end comes
    // before the telemetry start; swapping them would leave the grid loop with nothing to step
    // through.
    windows.push_back({segment.outputStartMs, segment.telemetryEndMs, segment.telemetryStartMs});
  }
  return splicedOverlayFrameLoop([&](std::size_t) -> SessionVideoOverlayFrameSource& { return source; },
                                 [&](std::int64_t output) { return clip.stitchedLapElapsedMsAt(output); }, false,
                                 windows);
}

std::optional<lap_timing::PreparedDeltaReference> dayOptimalDeltaReferenceFor(
    const std::optional<std::int64_t>& dayBestLapNumber, const std::optional<std::string>& dayBestLapSessionKey,
    const DayOptimalContributors& contributors, const DayOptimalExportSession* dayBestSession) {
  if (!dayBestLapNumber || !dayBestLapSessionKey) return std::nullopt;
  // A session passed in explicitly takes precedence over the contributors. If it has no loaded
  // data the result is empty, without a second look in the map.
  const DayOptimalExportSession* session = dayBestSession;
  if (!session) {
    const auto found = contributors.find(*dayBestLapSessionKey);
    if (found != contributors.end()) session = &found->second;
  }
  if (!session || !session->data) return std::nullopt;
  const auto& laps = session->summary.laps;
  const auto lap = std::find_if(laps.begin(), laps.end(), [&](const auto& l) { return l.number == *dayBestLapNumber; });
  if (lap == laps.end() || lap->durationMs <= 0) return std::nullopt;
  auto profile = lap_timing::LapDeltaReferenceLap::fromGpsSamples(*lap, session->data->gpsSamples());
  if (!profile || profile->points().size() < 2) return std::nullopt;
  return lap_timing::PreparedDeltaReference{
      .selection = lap_timing::DeltaReferenceSelection(lap_timing::DeltaReferenceKind::todayBest),
      .carriedOver = lap_timing::CarriedOverDeltaReference{session->summary, *lap, std::move(profile)}};
}

std::unique_ptr<SessionVideoOverlayFrameSource> dayOptimalFrameSourceFor(const DayOptimalExportSession& session,
                                                                         const SessionVideoOverlayLabels& labels,
                                                                         const session_video::OptimalLapVideoPlan& plan,
                                                                         const std::string& sessionKey,
                                                                         const DayOptimalFrameSourceOptions& options) {
  SessionVideoOverlayTarget target{.type = session_video::SessionVideoExportTargetType::optimalLap};
  for (const auto& segment : plan.segments()) {
    // Only this session's pieces are taken, in plan order and in its own telemetry time; the other
    // contributors' times belong to different recordings.
    if (segment.sessionKey == sessionKey) target.segments.push_back({segment.telemetryStartMs, segment.telemetryEndMs});
  }
  SessionVideoOverlayFrameSourceOptions sourceOptions;
  sourceOptions.allTimeBestLapDurationMs = options.allTimeBestLapDurationMs;
  sourceOptions.overlayChannelIds = options.overlayChannelIds;
  sourceOptions.namedCorners = options.namedCorners;
  sourceOptions.dayOptimalSharedGeometry = options.sharedGeometry;
  sourceOptions.optimalSessionBestLapDurationMsOverride = options.dayBestLapDurationMs;
  sourceOptions.compositeDeltaReference = options.deltaReference;
  sourceOptions.suppressOptimalDelta = !options.deltaReference;
  sourceOptions.compositeLapDurationMs = plan.lapDurationMs();
  return std::make_unique<SessionVideoOverlayFrameSource>(labels, session.data, session.summary, std::move(target),
                                                          std::move(sourceOptions));
}

std::vector<SessionVideoOverlayFrame> dayOptimalOverlayFramesFor(const DayOptimalFrameInputs& inputs) {
  const auto reference = dayOptimalDeltaReferenceFor(inputs.dayBestLapNumber, inputs.dayBestLapSessionKey,
                                                     inputs.contributors,
                                                     inputs.dayBestSession ? &*inputs.dayBestSession : nullptr);
  // Declared outside the lookup so that sources survive from window to window: a session that
  // returns in a later window reuses its source instead of preparing it again.
  std::map<std::string, std::unique_ptr<SessionVideoOverlayFrameSource>> sources;
  const auto sourceFor = [&](std::size_t i) -> SessionVideoOverlayFrameSource& {
    const auto& key = inputs.windows[i].sessionKey;
    // Indexing inserts a null pointer for a new key, which the branch below fills before it is
    // dereferenced.
    auto& source = sources[key];
    if (!source) {
      // Throws std::out_of_range when a window names a session that is not among the contributors.
      // The shared geometry is not set here, so it stays empty.
      source = dayOptimalFrameSourceFor(inputs.contributors.at(key), inputs.labels, inputs.plan, key,
                                        {.allTimeBestLapDurationMs = inputs.allTimeBestLapDurationMs,
                                         .dayBestLapDurationMs = inputs.dayBestLapDurationMs,
                                         .deltaReference = reference,
                                         .namedCorners = inputs.namedCorners,
                                         .overlayChannelIds = inputs.overlayChannelIds});
    }
    return *source;
  };
  std::vector<OverlayFrameWindow> windows;
  // Keeps the order and count of inputs.windows, since the lookup above uses the loop's index to
  // find the session key.
  for (const auto& window : inputs.windows) windows.push_back(window.window);
  // std::clamp needs its upper bound not to be below its lower one, so a negative lap time is
  // raised to 0.
  const std::int64_t lapMs = std::max<std::int64_t>(inputs.plan.lapDurationMs(), 0);
  // With a lead-in of 3000 and a lap of 90000, output 2000 gives lap time 0, 50000 gives 47000 and
  // 95000 gives 90000.
  return splicedOverlayFrameLoop(
      sourceFor, [&](std::int64_t output) { return std::clamp<std::int64_t>(output - inputs.leadInMs, 0, lapMs); }, true,
      windows);
}

}  // namespace quorvane::video_overlay
