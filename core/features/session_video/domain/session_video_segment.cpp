/*
 * Derives changed copies, picture geometry, session length and sync state from one video segment,
 * and orders segments by the arrival of their groups. The segment methods are const and compute
 * from the stored fields on each call, so no derived value can go stale after an edit.
 */
#include "core/features/session_video/domain/session_video_segment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "core/platform/numeric/saturating_arithmetic.h"

namespace quorvane::session_video {

// An absent field in the update means keep the old value, so it cannot also mean remove. Removal
// has its own flags, and a clear flag wins when a new value is given as well.
SessionVideoSegment SessionVideoSegment::copyWith(const SessionVideoSegmentUpdate& update) const {
  SessionVideoSegment copy = *this;
  if (update.localPath) copy.localPath = *update.localPath;
  if (update.groupId) copy.groupId = *update.groupId;
  if (update.chapterIndex) copy.chapterIndex = *update.chapterIndex;
  if (update.sessionStartMs) copy.sessionStartMs = *update.sessionStartMs;
  if (update.sessionEndMs) copy.sessionEndMs = *update.sessionEndMs;
  if (update.captureStartedAt) copy.captureStartedAt = update.captureStartedAt;
  if (update.durationMs) copy.durationMs = update.durationMs;
  // Only the offset is cleared here: syncSource and the automatic sync values stay unless the
  // update replaces them.
  if (update.clearSyncOffset) {
    copy.syncOffsetMs = std::nullopt;
  } else if (update.syncOffsetMs) {
    copy.syncOffsetMs = update.syncOffsetMs;
  }
  if (update.syncSource) copy.syncSource = update.syncSource;
  if (update.autoSyncOffsetMs) copy.autoSyncOffsetMs = update.autoSyncOffsetMs;
  if (update.autoSyncSource) copy.autoSyncSource = update.autoSyncSource;
  if (update.clearSummaryAlignmentId) {
    copy.summaryAlignmentId = std::nullopt;
  } else if (update.summaryAlignmentId) {
    copy.summaryAlignmentId = update.summaryAlignmentId;
  }
  if (update.rotationQuarterTurns) copy.rotationQuarterTurns = *update.rotationQuarterTurns;
  if (update.zoomScale) copy.zoomScale = *update.zoomScale;
  if (update.panX) copy.panX = *update.panX;
  if (update.panY) copy.panY = *update.panY;
  if (update.mirrorImage) copy.mirrorImage = *update.mirrorImage;
  if (update.format) copy.format = update.format;
  if (update.clearFootageStart) copy.footageStart = std::nullopt;
  return copy;
}

double SessionVideoSegment::effectiveZoomScale() const {
  // NaN is passed on rather than turned into a limit, and hasFraming relies on seeing it. Other
  // values are limited, so 0.5 gives 1 and 12 gives 8.
  if (std::isnan(zoomScale)) return zoomScale;
  return std::clamp(zoomScale, 1.0, 8.0);
}

bool SessionVideoSegment::hasFraming() const {
  // A NaN compares unequal to everything, so it counts as framing.
  return !(effectiveZoomScale() == 1.0) || !(panX == 0.0) || !(panY == 0.0);
}

std::chrono::milliseconds SessionVideoSegment::sessionDuration() const {
  // An end before the start gives 0, and the saturating subtraction keeps extreme timestamps from
  // overflowing.
  return std::chrono::milliseconds(std::max<std::int64_t>(0, saturatingSub(sessionEndMs, sessionStartMs)));
}

std::optional<double> SessionVideoSegment::frameAspect() const {
  if (!format || !format->displayWidth || !format->displayHeight) return std::nullopt;
  const auto width = static_cast<double>(*format->displayWidth);
  const auto height = static_cast<double>(*format->displayHeight);
  if (width <= 0 || height <= 0) return std::nullopt;
  // An odd number of quarter turns swaps the sides: 1920 by 1080 turned once gives 0.5625.
  // Comparing with 0 rather than 1 also covers negative turns, as -1 % 2 is -1.
  return rotationQuarterTurns % 2 != 0 ? height / width : width / height;
}

bool SessionVideoSegment::syncSourceIsAutomatic() const {
  return syncSource && SessionVideoSyncSources::isAutomatic(*syncSource);
}

std::optional<std::string> SessionVideoSegment::restorableAutoSyncSource() const {
  // The separately stored automatic source comes first; the current source serves as a fallback
  // only if it is itself automatic.
  if (autoSyncSource) return autoSyncSource;
  if (syncSourceIsAutomatic()) return syncSource;
  return std::nullopt;
}

SessionVideoClipSyncStatus SessionVideoSegment::clipSyncStatus() const {
  return clipSyncStatusFor(syncSource, restorableAutoSyncSource(), sourceId);
}

std::vector<SessionVideoSegment> sessionVideoSegmentsInArrivalOrder(const std::vector<std::string>& clipOrder,
                                                                   std::vector<SessionVideoSegment> segments) {
  if (clipOrder.empty() || segments.size() < 2) return segments;
  // The keys are views into clipOrder's strings, which outlive this local map.
  std::unordered_map<std::string_view, std::size_t> placeOfGroup;
  // A group listed more than once ranks by its later place.
  for (std::size_t i = 0; i < clipOrder.size(); ++i) placeOfGroup[clipOrder[i]] = i;
  const auto placeOf = [&](const SessionVideoSegment& segment) {
    const auto found = placeOfGroup.find(segment.groupId);
    // Segments of an unlisted group rank last.
    return found == placeOfGroup.end() ? std::numeric_limits<std::size_t>::max() : found->second;
  };
  // Stability keeps segments of equal rank in their given order. With the clip order b, a, the
  // segments a1, c1, b1, a2 become b1, a1, a2, c1.
  std::stable_sort(segments.begin(), segments.end(),
                   [&](const SessionVideoSegment& a, const SessionVideoSegment& b) { return placeOf(a) < placeOf(b); });
  return segments;
}

}  // namespace quorvane::session_video
