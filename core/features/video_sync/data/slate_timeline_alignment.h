#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/domain/session_audio_slate.h"
#include "core/features/video_sync/data/slate_sync_result.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {

// One slate detection placed on a clip by the scan without a wall-clock anchor.
struct UnanchoredHit {
  std::int64_t positionMs = 0;
  double pslr = 0;
  std::optional<std::string> slateKind;  // absent for an uncoded or conflicting detection

  bool operator==(const UnanchoredHit&) const = default;
};

// One hit matched to one slate (index into the time-sorted slate list).
struct UnanchoredHypothesis {
  int hitIndex = 0;
  int slateIndex = 0;
  SlateSyncCandidate candidate;
};

// An accepted straight-line fit of clip positions against slate session times.
struct UnanchoredAlignment {
  std::vector<UnanchoredHypothesis> hypotheses;  // in hit order
  double offsetMs = 0;                           // the intercept: clip position of session time 0
  double clockDriftPpm = 0;                      // (slope − 1) × 1,000,000
  double maxResidualMs = 0;

  // "hit:slate" of each hypothesis, joined by ",".
  std::string assignmentKey() const;
};

// How far a fit may stray: the largest distance of a hit from the line and the largest camera clock drift.
struct SlateTimelineLimits {
  std::int64_t maxResidualMs = 50;
  double maxClockDriftPpm = 250.0;
};

inline constexpr int kMaxAlignmentHits = 24;

// Fits the hypotheses' positions (y) against their slates' session times (x): slope 1 below 10 s of slate
// time, else least squares within the drift limit (plus 1.5 ms). None when no line passes within the limits.
std::optional<UnanchoredAlignment> fitUnanchoredAlignment(const std::vector<UnanchoredHypothesis>& hypotheses,
                                                          const SlateTimelineLimits& limits);

struct UnanchoredAlignmentOutcome {
  int bestAgreement = 0;
  SlateSyncResult result;
};

// Every order-keeping matching of hits to slates (a coded hit only to its kind) is fitted; the result is the one
// largest fit when no other of its size lies within 0.5 ms of its residual. Matchings whose offsets already
// spread wider than any fit allows are not extended: every extension would fail the same limits.
UnanchoredAlignmentOutcome alignUnanchoredHits(std::string_view clipPath, const std::vector<UnanchoredHit>& hits,
                                               const DateTime& sessionStart,
                                               const std::vector<SessionAudioSlate>& slates,
                                               const SlateTimelineLimits& limits, const AppLogger& log);

// The scan's result: the coded hits aligned apart from uncoded transients when that agrees on more, else all hits.
SlateSyncResult combineUnanchored(std::string_view clipPath, const std::vector<UnanchoredHit>& hits,
                                  const DateTime& sessionStart, const std::vector<SessionAudioSlate>& slates,
                                  const SlateTimelineLimits& limits, const AppLogger& log);

// The slate's session time: its instant minus the session start, whole ms truncated toward zero.
std::int64_t slateSessionTimeMs(const SessionAudioSlate& slate, const DateTime& sessionStart);

}  // namespace quorvane::video_sync
