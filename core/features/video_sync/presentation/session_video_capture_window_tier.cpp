/*
 * Decides whether a clip group's recording is the capture the app started, and adds the
 * camera-timer estimate as the last step of a sync run. The first function orders the chapters,
 * derives their common length and camera kind, and leaves the verdict to captureWindowSeedFit. The
 * second does not ask that question itself: it is handed the answer as takesSeed, which decides
 * whether an estimate is applied or only listed as found. An estimate that throws or gives nothing
 * still yields an outcome, so the results of the earlier methods are kept.
 */
#include "core/features/video_sync/presentation/session_video_capture_window_tier.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "core/features/session_video/domain/capture_window_rules.h"
#include "core/features/video_sync/presentation/video_sync_log.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {
namespace {

using session_video::SessionVideoSegment;

constexpr std::int64_t kSeedToleranceMs = 5000;
// An Insta360 stops up to a 120th of the capture after it acknowledged the stop.
constexpr std::int64_t kInsta360StopLateDivisor = 120;

// Undetermined is kept apart from no because only a definite mismatch counts against a recording.
enum class SameKind { yes, no, undetermined };

// A session without a device type counts as "gopro". "dji_osmo_action" becomes "dji" so that it
// can equal a chapter's source id; an unlisted type gives none, which sameKindAsPrimary turns into
// undetermined.
std::optional<std::string> primaryCameraKind(const std::optional<std::string>& deviceType) {
  if (!deviceType || *deviceType == "gopro") return std::string("gopro");
  if (*deviceType == "dji_osmo_action") return std::string("dji");
  if (*deviceType == "insta360") return std::string("insta360");
  return std::nullopt;
}

std::optional<std::string> chapterCameraKind(const std::string& sourceId) {
  if (sourceId == "gopro" || sourceId == "dji" || sourceId == "insta360") return sourceId;
  return std::nullopt;
}

// A definite mismatch wins over an unknown source in whatever order they come, so the loop goes on
// after undetermined. With a "gopro" primary, the chapters "gopro", an unlisted source and
// "insta360" give yes, then undetermined, then no.
SameKind sameKindAsPrimary(const std::vector<SessionVideoSegment>& chapters, const std::optional<std::string>& primary) {
  SameKind answer = SameKind::yes;
  for (const auto& chapter : chapters) {
    // Tested before the primary is looked at, so these sources give no even when the primary kind
    // is unknown.
    if (chapter.sourceId == "phoneRear" || chapter.sourceId == "phoneFront" || chapter.sourceId == "bleSecondary") {
      return SameKind::no;
    }
    const auto kind = chapterCameraKind(chapter.sourceId);
    if (!kind || !primary) {
      answer = SameKind::undetermined;
    } else if (*kind != *primary) {
      return SameKind::no;
    }
  }
  return answer;
}

LogValue optionalMs(const std::optional<std::int64_t>& value) { return value ? LogValue(*value) : LogValue(nullptr); }

VideoAutoSyncMethodOutcome notRun() { return VideoAutoSyncMethodOutcome::unavailable(VideoAutoSyncMethod::captureWindow); }

}  // namespace

bool sessionVideoRecordingTakesCaptureWindowSeed(const std::vector<SessionVideoSegment>& chapters, bool logWithheld,
                                                 const SessionRecordingSummary& session) {
  std::vector<SessionVideoSegment> sorted = chapters;
  // The first chapter supplies the start clock and the group id below. Chapters with equal indices
  // keep the order they were given in.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.chapterIndex < b.chapterIndex; });
  if (sorted.empty()) return false;

  std::vector<std::optional<std::int64_t>> durations;
  durations.reserve(sorted.size());
  for (const auto& chapter : sorted) durations.push_back(chapter.durationMs);
  const auto length = session_video::recordingLength(durations);

  const auto primary = primaryCameraKind(session.cameraDeviceType);
  const SameKind sameKind = sameKindAsPrimary(sorted, primary);
  const VideoCaptureWindow window = session.videoCaptureWindowUtc();
  std::int64_t stopLateAllowanceMs = 0;
  // A confirmed capture of 600000 ms allows 600000 / 120 = 5000 ms for a late stop. Without a
  // confirmed length the allowance stays 0.
  if (primary == "insta360") {
    if (const auto captured = session_video::confirmedCaptureLengthMs(window)) {
      stopLateAllowanceMs = *captured / kInsta360StopLateDivisor;
    }
  }

  // An undetermined kind does not refuse the recording as another camera's.
  const auto fit = session_video::captureWindowSeedFit(window, sorted.front().captureStartedAt, length,
                                                       sameKind != SameKind::no, stopLateAllowanceMs);
  if (fit.fits || !logWithheld || !window.startAcknowledgedAt) return fit.fits;
  syncLog().debug("Camera-timer estimate withheld: the clip is not the capture the app started",
                  {{"sessionId", session.id},
                   {"groupId", sorted.front().groupId},
                   {"reason", fit.reason},
                   {"recordingMs", length ? LogValue(length->durationMs) : LogValue(nullptr)},
                   {"roundingSlackMs", length ? LogValue(length->slackMs) : LogValue(nullptr)},
                   {"captureMs", optionalMs(fit.captureMs)},
                   {"stopConfirmed", window.stopAcknowledgedAt.has_value()},
                   {"toleranceMs", kSeedToleranceMs}});
  return false;
}

QCoro::Task<VideoAutoSyncBreakdown> appendSessionVideoCaptureWindowTier(VideoAutoSyncBreakdown breakdown,
                                                                        bool takesSeed, bool canEstimate,
                                                                        CaptureWindowEstimate estimate,
                                                                        VideoAutoSyncMode mode,
                                                                        CaptureWindowReport report,
                                                                        std::set<VideoAutoSyncMethod> skipped) {
  // An on-demand run goes on past an applied result, so this method still gets an outcome. Both
  // early returns come before the first report, so no start is reported without its finish.
  if (mode == VideoAutoSyncMode::automatic && breakdown.applied) co_return breakdown;
  if (skipped.contains(VideoAutoSyncMethod::captureWindow)) co_return breakdown;
  report(VideoAutoSyncMethod::captureWindow, std::nullopt);

  VideoAutoSyncMethodOutcome outcome = notRun();
  std::optional<VideoAutoSyncAppliedResult> result;
  if (canEstimate) {
    std::optional<std::int64_t> offsetMs;
    std::exception_ptr failure;
    try {
      auto estimating = estimate();
      offsetMs = co_await std::move(estimating);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      syncLog().warning("Camera-timer video sync estimate failed", {{"type", db::errorTypeName(failure)}});
    } else if (offsetMs) {
      // The applied flag has to be worked out before breakdown.applied is set below, or it would
      // be false for the very result being applied. With takesSeed false, an estimate of 1200 ms
      // is found but not applied.
      outcome = {.method = VideoAutoSyncMethod::captureWindow,
                 .ran = true,
                 .found = true,
                 .applied = takesSeed && !breakdown.applied,
                 .offsetMs = *offsetMs,
                 .confidence = VideoAutoSyncConfidence::medium};
      result = VideoAutoSyncAppliedResult{*offsetMs, "captureWindow"};
    }
  }
  report(VideoAutoSyncMethod::captureWindow, outcome);
  breakdown.outcomes.push_back(outcome);
  if (!breakdown.applied && takesSeed) breakdown.applied = std::move(result);
  co_return breakdown;
}

}  // namespace quorvane::video_sync
