#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/features/video_sync/data/chirp_detector.h"
#include "core/features/video_sync/data/sync_chirp.h"

namespace quorvane::video_sync {

// The slates the recording app plays, in search order. Each is two chirps and stands for a slate kind:
//   legacy: up, up (no kind); arm: up, down; start: down, up; stop: down, down.
enum class SyncSlatePattern { legacy, arm, start, stop };

inline constexpr SyncSlatePattern kSyncSlatePatterns[] = {SyncSlatePattern::legacy, SyncSlatePattern::arm,
                                                          SyncSlatePattern::start, SyncSlatePattern::stop};

struct SyncSlatePatternShape {
  std::optional<std::string> slateKind;
  SyncChirpDirection first;
  SyncChirpDirection second;
};

const SyncSlatePatternShape& shapeOf(SyncSlatePattern pattern);

// One find before classification.
struct SlatePatternDetection {
  double offsetMicros = 0;  // start of the slate's first chirp
  double pslr = 0;
  SyncSlatePattern pattern = SyncSlatePattern::legacy;
};

// One classified slate as the detection jobs report it.
struct SlateDetection {
  double offsetMicros = 0;  // from the analysed audio's first sample
  double pslr = 0;
  std::optional<std::string> identifiedSlateKind;
  bool identityConflict = false;

  bool operator==(const SlateDetection&) const = default;
};

struct SlatePairSearch {
  std::vector<SlateDetection> detections;  // earliest first
  int directionalChirpCandidates = 0;
  int pairCandidates = 0;
};

// How strongly one chirp reference stands out around a position, in its in-phase and quadrature envelope.
struct SlateEnvelope {
  double magnitude = 0;
  double sharpness = 0;
  int64_t startSample = 0;
};

struct SlateSearchOptions {
  std::optional<std::string> acceptedSlateKind;
  const SlateReferenceBank* referenceBank = nullptr;  // rendered for the call when absent
  ChirpReferenceSpectra* referenceSpectra = nullptr;  // made for the call when absent
};

// Finds up to maxCount non-overlapping slates of the given patterns in mono audio at sampleRate.
SlatePairSearch detectSlates(std::span<const float> audio, int maxCount, const std::vector<SyncSlatePattern>& patterns,
                             int sampleRate, double minPslr, const SlateSearchOptions& options = {});

// legacy always, plus arm, start and stop for those kinds (other texts mean legacy), in search order.
std::vector<SyncSlatePattern> patternsForSlateKinds(const std::vector<std::string>& kinds);

std::optional<SlateEnvelope> strongestEnvelope(std::span<const float> audio, int64_t center,
                                               std::span<const float> inPhase, int64_t exclusion,
                                               std::span<const float> quadrature, int64_t halfWindow);

// The most slates (at most maxCount) at least one slate duration apart; then the largest summed pslr; then the
// earliest. Earliest first.
std::vector<SlateDetection> selectNonOverlappingSlateDetections(std::vector<SlateDetection> slates, int maxCount,
                                                                int sampleRate);

}  // namespace quorvane::video_sync
