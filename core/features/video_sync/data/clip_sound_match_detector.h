#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::video_sync {

// Ordered: results rank by it.
enum class ClipSoundMatchConfidence { none, medium, high };
const char* clipSoundMatchConfidenceName(ClipSoundMatchConfidence confidence);

// offsetMs = recording time − session time.
struct ClipSoundMatchResult {
  ClipSoundMatchConfidence confidence = ClipSoundMatchConfidence::none;
  std::int64_t offsetMs = 0;
  std::int64_t agreeing = 0;  // points on the fitted line
  std::int64_t compared = 0;  // points found
  double correlation = 0;     // median correlation of the agreeing points
  double driftPpm = 0;

  // Higher confidence, then more agreeing points, then a strictly higher correlation.
  bool outranks(const ClipSoundMatchResult& other) const;
  bool operator==(const ClipSoundMatchResult&) const = default;
};

// Mono 8 kHz float sound of `durationMs` from `startMs` on a source's own timeline; none when the read failed
// or the work was cancelled.
using SoundReader = std::function<QCoro::Task<std::optional<std::vector<float>>>(std::int64_t startMs, std::int64_t durationMs)>;

// A clip or track already synced to the session, offered as the sound to look for.
struct ClipSoundReference {
  std::string reference;  // an id for the logs
  std::int64_t offsetMs = 0;  // the reference's own offset: reference time − session time
  std::int64_t durationMs = 0;
  SoundReader read;

  // The session span [start, end) it covers.
  std::pair<std::int64_t, std::int64_t> coverage(std::int64_t sessionDurationMs) const;
};

// One window's place found in the recording: where (recording ms from the window start) and how well.
struct ClipSoundPoint {
  std::int64_t sessionMs = 0;
  std::int64_t offsetMs = 0;
  double correlation = 0;
};

// The straight line (offset with at most 100 ppm drift) most points agree on, graded.
ClipSoundMatchResult clipSoundConsensus(const std::vector<ClipSoundPoint>& points, std::int64_t sessionDurationMs);

// For each window, the best `peakCount` normalised correlations of the 80–2,000 Hz band of `block` against it,
// as (lag in samples, value), each peak more than `separation` samples from the others.
std::vector<std::vector<std::pair<std::int64_t, double>>> soundCorrelationPeaks(const std::vector<float>& block,
                                                                                const std::vector<std::vector<float>>& windows,
                                                                                int peakCount, std::int64_t separation);
// The 80–2,000 Hz band of 8 kHz samples.
std::vector<float> soundBandPassed(const std::vector<float>& samples);

// Places a separate recording on the session by finding in it the sound of up to two clips already synced: six
// 16 s windows of each, located by FFT cross-correlation and accepted when several agree on one line.
class ClipSoundMatchDetector {
 public:
  QCoro::Task<ClipSoundMatchResult> match(std::vector<std::int64_t> hints, std::function<bool()> isCancelled,
                                          std::vector<ClipSoundReference> references, bool searchWholeFile,
                                          std::int64_t sessionDurationMs, SoundReader readRecording,
                                          std::int64_t recordingDurationMs) const;
};

}  // namespace quorvane::video_sync
