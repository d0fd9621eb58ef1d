#pragma once

// What one method's outcome says, read once: the sync inspector's value and the sync details' row are both
// drawn from this reading, so the two screens never tell a method's result differently.

#include "core/features/video_sync/domain/video_auto_sync_outcome.h"

namespace quorvane::video_sync {

enum class VideoAutoSyncFinding {
  unavailable,            // the method could not run; its reason says why
  notDetected,            // it ran and found nothing
  clipMovedTooLittle,     // it ran on the clip's own GPS, which was there but spanned too little ground
  estimated,              // an estimating method gave an offset
  detectedApplied,        // a measured offset, the one in effect
  detected,               // a measured offset of high confidence
  detectedLowConfidence,  // a measured offset of lower confidence, not in effect
};

// An outcome that says it found something but carries no offset found nothing.
inline VideoAutoSyncFinding videoAutoSyncFindingOf(const VideoAutoSyncMethodOutcome& outcome) {
  if (!outcome.ran) return VideoAutoSyncFinding::unavailable;
  if (!outcome.found || !outcome.offsetMs) {
    return outcome.clipMovedTooLittle ? VideoAutoSyncFinding::clipMovedTooLittle : VideoAutoSyncFinding::notDetected;
  }
  if (isEstimateAutoSyncMethod(outcome.method)) return VideoAutoSyncFinding::estimated;
  if (outcome.applied) return VideoAutoSyncFinding::detectedApplied;
  if (outcome.confidence == VideoAutoSyncConfidence::high) return VideoAutoSyncFinding::detected;
  return VideoAutoSyncFinding::detectedLowConfidence;
}

inline bool foundAnOffset(VideoAutoSyncFinding finding) {
  return finding == VideoAutoSyncFinding::estimated || finding == VideoAutoSyncFinding::detectedApplied ||
         finding == VideoAutoSyncFinding::detected || finding == VideoAutoSyncFinding::detectedLowConfidence;
}

}  // namespace quorvane::video_sync
