/*
 * Turns the auto-sync enums into fixed texts and reads a sync source text back into its method.
 * The method names serve both as log values and as stored source texts, so changing one also
 * changes which sources are recognised.
 */
#include "core/features/video_sync/domain/video_auto_sync_outcome.h"

namespace quorvane::video_sync {

const char* videoAutoSyncMethodName(VideoAutoSyncMethod method) {
  switch (method) {
    case VideoAutoSyncMethod::chirp: return "chirp";
    case VideoAutoSyncMethod::goproGps: return "goproGps";
    case VideoAutoSyncMethod::rpm: return "rpm";
    case VideoAutoSyncMethod::captureWindow: return "captureWindow";
    case VideoAutoSyncMethod::recordingClock: return "recordingClock";
    case VideoAutoSyncMethod::loudness: return "loudness";
    case VideoAutoSyncMethod::soundMatch: return "soundMatch";
    case VideoAutoSyncMethod::phoneClock: return "phoneClock";
  }
  // Reached only by a value outside the enum, since the switch returns for every enumerator.
  return "chirp";
}

// Compares the text with each method's own name, so both directions share one table. The match is
// exact: "rpm" gives `rpm`, "RPM" gives none. A method absent from `kVideoAutoSyncMethods` would
// never match.
std::optional<VideoAutoSyncMethod> videoAutoSyncMethodForSource(const std::optional<std::string>& source) {
  if (!source) return std::nullopt;
  for (const auto method : kVideoAutoSyncMethods) {
    if (*source == videoAutoSyncMethodName(method)) return method;
  }
  return std::nullopt;
}

const char* videoAutoSyncConfidenceName(VideoAutoSyncConfidence confidence) {
  switch (confidence) {
    case VideoAutoSyncConfidence::high: return "high";
    case VideoAutoSyncConfidence::medium: return "medium";
    case VideoAutoSyncConfidence::none: return "none";
  }
  return "none";
}

const char* videoAutoSyncModeName(VideoAutoSyncMode mode) {
  return mode == VideoAutoSyncMode::automatic ? "automatic" : "onDemand";
}

bool isEstimateAutoSyncMethod(VideoAutoSyncMethod method) {
  return method == VideoAutoSyncMethod::captureWindow || method == VideoAutoSyncMethod::recordingClock ||
         method == VideoAutoSyncMethod::loudness || method == VideoAutoSyncMethod::phoneClock;
}

}  // namespace quorvane::video_sync
