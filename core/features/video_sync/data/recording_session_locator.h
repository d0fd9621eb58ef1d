#pragma once

#include <cstdint>
#include <vector>

namespace quorvane::video_sync {

// Where to look for a session inside a long recording: the recording's loudness envelope and the session's
// activity (engine speed, road speed or GPS speed) over time. Plain data: it is copied to a worker.
struct RecordingLocatorRequest {
  std::vector<float> levels{};  // dB per envelope bin
  std::int64_t binMs = 100;
  std::vector<std::int32_t> activityMs{};  // ms from the session start
  std::vector<float> activityValues{};
  std::int64_t sessionDurationMs = 0;
  double minOverlap = 0.6;
  int maxCandidates = 4;
};

// offsetMs = recording time − session time.
struct RecordingLocatorCandidate {
  std::int64_t offsetMs = 0;
  double coarse = 0;   // correlation on the 2 s grid
  double refined = 0;  // best correlation on the 500 ms grid, -1 when none could be computed

  bool operator==(const RecordingLocatorCandidate&) const = default;
};

struct RecordingLocatorResult {
  std::vector<RecordingLocatorCandidate> candidates{};  // best refined first
  double margin = 0;

  // The best candidate stands out clearly enough to be used without asking.
  bool confident() const;
};

// Correlates the activity with the loudness at every lag and refines the four best separated lags. Pure; run it
// on a worker.
RecordingLocatorResult locateSessionInRecording(const RecordingLocatorRequest& request);
// The share of the session's 2 s buckets that hold an activity time, in [0, 1].
double activityCoverage(const std::vector<std::int32_t>& activityMs, std::int64_t sessionDurationMs);

}  // namespace quorvane::video_sync
