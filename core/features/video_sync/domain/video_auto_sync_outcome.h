#pragma once

// What one automatic sync run reports: the methods in their fixed order, each method's outcome, and the
// result a run put into effect. A method's name is also the sync source text of an offset it found.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::video_sync {

enum class VideoAutoSyncMethod { chirp, goproGps, rpm, captureWindow, recordingClock, loudness, soundMatch, phoneClock };

inline constexpr std::array<VideoAutoSyncMethod, 8> kVideoAutoSyncMethods{
    VideoAutoSyncMethod::chirp,          VideoAutoSyncMethod::goproGps, VideoAutoSyncMethod::rpm,
    VideoAutoSyncMethod::captureWindow,  VideoAutoSyncMethod::recordingClock,
    VideoAutoSyncMethod::loudness,       VideoAutoSyncMethod::soundMatch, VideoAutoSyncMethod::phoneClock};

const char* videoAutoSyncMethodName(VideoAutoSyncMethod method);
// The method named by a sync source text; none for "manual", an absent source and any other text.
std::optional<VideoAutoSyncMethod> videoAutoSyncMethodForSource(const std::optional<std::string>& source);
// Every method but `phoneClock` can be run.
inline bool isRunnableAutoSyncMethod(VideoAutoSyncMethod method) { return method != VideoAutoSyncMethod::phoneClock; }
// `captureWindow`, `recordingClock`, `loudness` and `phoneClock` estimate; the others measure.
bool isEstimateAutoSyncMethod(VideoAutoSyncMethod method);

enum class VideoAutoSyncConfidence { none, medium, high };
// "none", "medium", "high".
const char* videoAutoSyncConfidenceName(VideoAutoSyncConfidence confidence);

enum class VideoAutoSyncUnavailableReason {
  noSlates,
  noEngineRevs,
  noEmbeddedGps,
  noSessionGps,
  noAnchor,
  noTimecode,
  timecodeOutsideSession,
  noSpeedOrRevs,
  shortRecording,
  noSyncedClip,
  phoneClipPlacedAtFirstFrame,
  unsupported,
  // The recording's own clock starts it before the session, and its length, which alone could say whether it
  // runs on into the session, could not be read.
  unknownLength,
};

enum class VideoAutoSyncMode { automatic, onDemand };
// "automatic", "onDemand".
const char* videoAutoSyncModeName(VideoAutoSyncMode mode);

struct VideoAutoSyncMethodOutcome {
  VideoAutoSyncMethod method = VideoAutoSyncMethod::chirp;
  bool ran = false;  // the method was available and ran
  std::optional<VideoAutoSyncUnavailableReason> unavailableReason{};
  bool found = false;
  bool applied = false;  // the offset found is the one in effect
  std::optional<std::int64_t> offsetMs{};
  VideoAutoSyncConfidence confidence = VideoAutoSyncConfidence::none;
  // Ran and found nothing because the clip's own GPS track, though present, moved too little to compare.
  bool clipMovedTooLittle = false;

  // Did not run, found nothing, no reason.
  static VideoAutoSyncMethodOutcome unavailable(VideoAutoSyncMethod method) { return {.method = method}; }

  bool operator==(const VideoAutoSyncMethodOutcome&) const = default;
};

struct VideoAutoSyncAppliedResult {
  std::int64_t offsetMs = 0;
  std::string source;
  bool operator==(const VideoAutoSyncAppliedResult&) const = default;
};

// The outcomes of one run in the order the detectors listed them, and the result it applied, if any.
struct VideoAutoSyncBreakdown {
  std::vector<VideoAutoSyncMethodOutcome> outcomes;
  std::optional<VideoAutoSyncAppliedResult> applied;
  bool operator==(const VideoAutoSyncBreakdown&) const = default;
};

}  // namespace quorvane::video_sync
