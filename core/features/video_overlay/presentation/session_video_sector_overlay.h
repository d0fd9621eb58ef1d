#pragma once

// The values behind the sector status widget for one frame: which sectors of the lap on screen are done and
// how each compares with the best clean lap known before the lap, the sector being driven with its running
// time, a completed sector's result held for three seconds, and the whole lap's summary for three seconds
// after it ends. A composed optimal lap is followed by its own elapsed time instead.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "core/features/session_video/domain/session_video_sector_timing.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"

namespace quorvane::video_overlay {

struct SessionVideoSectorValues {
  SessionVideoSectorComparisons comparisons;
  SessionVideoSectorProgress progress;
};

// Seconds with three decimals below a minute, else m:ss.sss ("1:02.384"); negative counts as 0.
std::string formatSectorElapsedMicros(std::int64_t micros);
// "+0.000" for 0, else the sign and seconds with three decimals.
std::string formatSectorDeltaMicros(std::int64_t micros);

// One per frame source; remembers the previous frame's comparison so that frames showing the same sector
// situation carry equal comparisons. Used from one thread at a time.
class SessionVideoSectorOverlay {
 public:
  static constexpr std::int64_t kHoldMs = 3'000;

  SessionVideoSectorOverlay(const SessionRecordingSummary& session,
                            std::optional<session_video::SessionVideoSectorTimingSnapshot> snapshot,
                            const SessionVideoOverlayLabels& labels, bool optimalLapTarget,
                            std::int64_t optimalLapDurationMs);

  bool hasSectors() const { return snapshot_ && snapshot_->sectorCount() >= 1; }
  // The session's own lap at t (none between laps).
  SessionVideoSectorValues at(const std::optional<SessionLapSummary>& lap, std::int64_t t);
  // The composed optimal lap at its elapsed time.
  SessionVideoSectorValues optimalAt(std::int64_t elapsedMs) const;

  struct Plan {
    int sectorCount = 0;
    session_video::SectorMicrosList sectorTimesUs;
    std::vector<std::int64_t> runEndsUs;
    std::optional<int> lastTimedIndex;
    std::optional<std::int64_t> partialEndUs;
    bool resultAtLapEnd = false;
  };
  struct Position {
    const Plan* plan = nullptr;
    bool lapFinished = false;
    int completedCount = 0;
    std::optional<int> latestIndex;
    std::optional<std::int64_t> latestAtMs;
    std::optional<int> currentIndex;
    std::optional<std::int64_t> currentElapsedUs;
    bool isCompleted(int index) const;
  };
  static Plan planOf(int sectorCount, const session_video::SectorMicrosList& times);
  static Position positionAt(const Plan& plan, const SessionLapSummary& lap, std::int64_t t);

 private:
  struct Card {
    std::vector<SessionVideoSectorStatus> states;
    session_video::SectorMicrosList sectorTimesUs;
    std::vector<std::int64_t> endsUs;
    int completedCountAt(std::int64_t us) const;
  };
  struct Key {
    std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> lap;
    std::optional<int> nowLatest;
    std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> shown;
    std::optional<int> latest;
    bool summary = false;
    bool operator==(const Key&) const = default;
  };

  Position progressAt(const std::optional<SessionLapSummary>& lap, std::int64_t t) const;
  SessionVideoSectorComparison comparison(bool summary, const session_video::SectorMicrosList* times,
                                          std::optional<int> latest,
                                          const session_video::SectorMicrosList& benchmark,
                                          std::vector<SessionVideoSectorStatus> states) const;
  std::optional<std::string> sectorLabel(std::optional<int> index) const;

  std::optional<session_video::SessionVideoSectorTimingSnapshot> snapshot_;
  std::string vsSessionBest_;
  SessionVideoOverlayLabels labels_;
  std::map<std::int64_t, Plan> plans_;
  std::map<std::int64_t, session_video::SessionVideoSectorCausalContext> contexts_;
  std::map<std::int64_t, SessionLapSummary> countedLapEndingAt_;
  std::optional<Card> card_;
  std::optional<Key> lastKey_;
  SessionVideoSectorComparisons lastComparisons_;
};

}  // namespace quorvane::video_overlay
