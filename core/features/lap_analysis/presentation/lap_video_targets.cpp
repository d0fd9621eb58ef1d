/*
 * Pure time arithmetic that places each video tile. A target time on a lap is mapped to the
 * session holding its footage, then to a clip and a position in its file, while drift and pace are
 * turned into a playback rate. Telemetry time is moved onto the video clock by subtracting the
 * lag, and spans there include their start but not their end.
 */
#include "core/features/lap_analysis/presentation/lap_video_targets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvane::lap_analysis {

namespace {

std::int64_t lapVideoRoundHalfAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }

}  // namespace

std::string lapVideoSessionKey(const SessionRecordingSummary& session) { return session.storageKey(); }

// The start time keeps laps apart that share a number, such as untimed laps, which all have number
// 0.
std::string lapVideoEntryIdOf(const SessionLapSummary& lap) {
  return std::to_string(lap.number) + ":" + std::to_string(lap.startedAtMs);
}

std::string LapVideoEntry::id() const { return comparisonKey ? *comparisonKey : lapVideoEntryIdOf(lap); }

// Without a plan the time passes through unchanged. With one, the time into the lap is stretched
// to the plan's length first: 45000 ms into a 90000 ms lap with a 90300 ms plan looks up 45150. A
// lap without a duration skips the stretch, which would divide by zero.
LapVideoFootage LapVideoEntry::footageAt(std::int64_t telemetryMs) const {
  if (!videoPlan) {
    return {session ? std::optional<std::string>(lapVideoSessionKey(*session)) : std::nullopt, telemetryMs};
  }
  auto elapsed = telemetryMs - lap.startedAtMs;
  if (lap.durationMs > 0) {
    elapsed = lapVideoRoundHalfAway(static_cast<double>(elapsed * videoPlan->lapDurationMs()) /
                            static_cast<double>(lap.durationMs));
  }
  const auto found = videoPlan->footageAtLapElapsedMs(elapsed);
  if (!found) return {std::nullopt, telemetryMs};
  return {found->first.sessionKey, found->second};
}

bool LapVideoEntry::hasFootageBeyond(const std::string& sessionKey) const {
  if (session && lapVideoSessionKey(*session) != sessionKey) return true;
  return std::any_of(planSessions.begin(), planSessions.end(),
                     [&](const auto& entry) { return entry.first != sessionKey; });
}

// The inverse of the stretch in footageAt: with the same lap and plan, a segment at offset 45150
// cuts 45000 ms after the lap's start. A time exactly on a cut already belongs to that segment, so
// the following one is returned. The first match is the nearest cut only while the plan lists its
// segments by rising offset.
std::optional<LapVideoCut> LapVideoEntry::nextCut(std::int64_t telemetryMs) const {
  if (!videoPlan || videoPlan->lapDurationMs() <= 0) return std::nullopt;
  const double scale = lap.durationMs > 0
                           ? static_cast<double>(lap.durationMs) / static_cast<double>(videoPlan->lapDurationMs())
                           : 1.0;
  for (const auto& segment : videoPlan->segments()) {
    const auto at = lap.startedAtMs + lapVideoRoundHalfAway(static_cast<double>(segment.outputOffsetMs) * scale);
    if (telemetryMs < at) return LapVideoCut{at, segment.sessionKey, segment.telemetryStartMs};
  }
  return std::nullopt;
}

// The result points into the list, so it must not outlive it. Where one clip ends at 60000 and the
// next starts there, 60000 belongs to the second.
const LapVideoClip* lapVideoClipCovering(const LapVideoClips& clips, std::int64_t telemetryMs, std::int64_t lagMs) {
  const auto video = telemetryMs - lagMs;
  for (const auto& clip : clips) {
    if (clip.sessionStartMs <= video && video < clip.sessionEndMs) return &clip;
  }
  return nullptr;
}

const LapVideoClip* lapVideoStageClipCovering(const LapVideoClips& clips, std::int64_t telemetryMs,
                                              const std::optional<LapVideoComposition>& composition,
                                              std::int64_t lagMs) {
  if (composition && composition->stageGroupId) {
    const auto video = telemetryMs - lagMs;
    for (const auto& clip : clips) {
      if (clip.groupId == *composition->stageGroupId && clip.sessionStartMs <= video && video < clip.sessionEndMs) {
        return &clip;
      }
    }
  }
  // A gap in the stage recording falls back to any recording that covers the time.
  return lapVideoClipCovering(clips, telemetryMs, lagMs);
}

std::int64_t lapVideoFilePositionMs(const LapVideoClip& clip, std::int64_t lagMs, std::int64_t telemetryMs) {
  return std::max<std::int64_t>(0, telemetryMs + clip.fileOffsetMs - lagMs);
}

// Undoes lapVideoFilePositionMs: with lag 200 and offset 500, telemetry 10000 is file position
// 10300 and back. A position that was raised to 0 does not lead back to its original time.
std::int64_t lapVideoTelemetryMsForFrame(const LapVideoClip& clip, std::int64_t lagMs, std::int64_t filePositionMs) {
  return filePositionMs + lagMs - clip.fileOffsetMs;
}

std::int64_t lapVideoClipEndTelemetryMs(const LapVideoClip& clip, std::int64_t lagMs) {
  return clip.sessionEndMs + lagMs;
}

bool lapHasAnyFootage(const LapVideoClips& clips, const SessionLapSummary& lap, std::int64_t lagMs) {
  const std::int64_t start = lap.startedAtMs - lagMs;
  const std::int64_t end = lap.startedAtMs + lap.durationMs - lagMs;
  return std::any_of(clips.begin(), clips.end(),
                     [&](const LapVideoClip& clip) { return clip.sessionStartMs < end && start < clip.sessionEndMs; });
}

// An alignment without an answer here is treated like no alignment at all, and the result is
// marked as not aligned. Past the lap's end of an aligned lap the mark stays true although there
// is no time.
LapVideoTarget lapVideoTargetFor(const LapVideoEntry& entry, bool primary, std::int64_t analysedStartMs,
                                 std::int64_t cursorMs, const LapVideoAlign& align) {
  if (cursorMs < 0) return {std::nullopt, true};
  const auto analysedMs = analysedStartMs + cursorMs;
  if (primary) return {analysedMs, true};
  const auto answer = align ? align(analysedMs) : std::nullopt;
  if (answer) {
    const auto d = std::max<std::int64_t>(0, *answer - entry.lap.startedAtMs);
    if (d > entry.lap.durationMs) return {std::nullopt, true};
    return {entry.lap.startedAtMs + d, true};
  }
  if (cursorMs > entry.lap.durationMs) return {std::nullopt, false};
  return {entry.lap.startedAtMs + cursorMs, false};
}

double lapVideoTrimFor(std::int64_t driftMs) {
  if (std::llabs(driftMs) <= 40) return 0.0;
  // A positive drift slows the player and a negative one speeds it up: 52 ms gives -0.05, and 60
  // ms or more gives the full -0.06.
  const double trim = std::clamp(-static_cast<double>(driftMs) / 1000.0, -0.06, 0.06);
  return static_cast<double>(lapVideoRoundHalfAway(trim * 100.0)) / 100.0;
}

std::optional<double> lapVideoPaceDemand(std::int64_t cursorMs, const LapVideoAlign& align) {
  if (!align) return std::nullopt;
  auto later = align(cursorMs + 300);
  auto earlier = align(cursorMs - 300);
  if (!later || !earlier) {
    // Near the end of the alignment the time ahead may have no answer, so both points are taken
    // again further back. Both windows span 600 ms, which keeps the divisor right: 570 ms of the
    // compared lap gives 0.95.
    later = align(cursorMs);
    earlier = align(cursorMs - 600);
  }
  if (!later || !earlier) return std::nullopt;
  return static_cast<double>(*later - *earlier) / 600.0;
}

// Trim and demand that are not finite are ignored, since clamping would let a NaN through to the
// player. Clock rate 1.0 with trim 0.05 and demand 0.95 gives 0.9975.
std::optional<double> lapVideoRateFor(double clockRate, double trim, std::optional<double> paceDemand) {
  if (!std::isfinite(clockRate) || clockRate <= 0.0) return std::nullopt;
  double rate = clockRate * (1.0 + (std::isfinite(trim) ? trim : 0.0));
  if (paceDemand && std::isfinite(*paceDemand)) rate *= std::clamp(*paceDemand, 0.5, 2.0);
  return std::max(rate, 0.005);
}

// Each landing moves the lead halfway towards the landing time plus 100 ms: lead 300 with a
// landing of 500 gives 450, and repeated landings of 500 settle near 600.
std::int64_t lapVideoLearnedSeekLead(std::int64_t leadMs, std::int64_t landedMs) {
  return std::clamp<std::int64_t>(100 + (leadMs - 100 + landedMs) / 2, 150, 1000);
}

void LapVideoSyncRunStats::record(std::int64_t driftMs) {
  // Sizes are summed without sign, so that drifts of -30 and 50 average 40 instead of cancelling
  // out.
  const auto magnitude = std::llabs(driftMs);
  ++samples;
  driftSumMs += magnitude;
  maxDriftMs = std::max<std::int64_t>(maxDriftMs, magnitude);
}

}  // namespace quorvane::lap_analysis
