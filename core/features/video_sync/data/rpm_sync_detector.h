#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/session_telemetry_sample.h"
#include "core/features/video_sync/data/video_audio_extractor.h"
#include "core/platform/logging/diagnostic_log_level.h"
#include "core/platform/time/date_time.h"

namespace quorvane::video_sync {

enum class RpmSyncConfidence { high, medium, none };
const char* rpmSyncConfidenceName(RpmSyncConfidence confidence);

// offsetMs = clip time − session time.
struct RpmSyncResult {
  RpmSyncConfidence confidence = RpmSyncConfidence::none;
  std::int64_t offsetMs = 0;
  double correlation = 0;
  double margin = 0;
  std::int64_t validBins = 0;

  bool isNone() const { return confidence == RpmSyncConfidence::none; }
  bool operator==(const RpmSyncResult&) const = default;
};

// One OBD sample as the detector reads it.
struct RpmPoint {
  std::int64_t elapsedMs = 0;
  std::optional<std::int64_t> rpm{};
};
std::vector<RpmPoint> rpmPointsOf(const std::vector<samples::SessionTelemetrySample>& samples);

// The OBD RPM at fromMs, fromMs + stepMs, … below toMs: interpolated between samples at most 1,200 ms apart,
// held up to 1,200 ms after a sample, else 0.
std::vector<float> binRpm(const std::vector<RpmPoint>& samples, std::int64_t fromMs, std::int64_t stepMs, std::int64_t toMs);
// Per RPM bin, the band index (or -1) of harmonics 1, 2, 3, 4, 6 and 8 of its rotation frequency.
std::vector<std::int32_t> harmonicBinTable(const std::vector<float>& rpm, int bandCount, int lowBin, double binWidthHz);

// The fine match around an expected offset, run on a worker.
struct RpmMatchRequest {
  std::vector<float> samples{};
  std::int64_t sampleRate = 8'000;
  std::int64_t hopMs = 25;
  std::int64_t audioStartMs = 0;
  std::vector<float> rpmTrace{};
  std::int64_t rpmTraceStartMs = 0;
  std::int64_t expectedOffsetMs = 0;
  std::int64_t radiusMs = 0;
  std::int64_t minFrames = 1'600;
  std::optional<std::int64_t> diagnosticOffsetMs{};
};
struct RpmPeak {
  double correlation = 0;
  std::int64_t offsetMs = 0;
};
struct RpmMatchOutcome {
  std::int64_t offsetMs = 0;
  double correlation = 0;
  double margin = 0;
  std::int64_t validBins = 0;
  std::int64_t audibleFrames = 0;
  std::int64_t frames = 0;
  std::vector<RpmPeak> topPeaks{};
  std::optional<std::int64_t> firstHalfOffsetMs{};
  std::optional<std::int64_t> secondHalfOffsetMs{};
  std::optional<double> diagnosticCorrelation{};
};
std::optional<RpmMatchOutcome> matchRpmOffset(const RpmMatchRequest& request);

// The coarse whole-clip steps, run on workers.
struct CoarseSpectrumRequest {
  std::vector<float> samples{};
  std::int64_t sampleRate = 8'000;
  std::int64_t audioStartMs = 0;
  std::int64_t firstBinTimeMs = 0;
  std::int64_t binCount = 0;
  std::int64_t binMs = 100;
};
struct CoarseSpectrum {
  std::vector<float> bandPowers{};  // binCount rows of bandCount
  std::vector<double> energies{};
  int bandCount = 0;
  int lowBin = 0;
  double binWidthHz = 0;
};
CoarseSpectrum coarseBandSpectrum(const CoarseSpectrumRequest& request);

struct WholeClipRankRequest {
  std::vector<std::optional<std::vector<float>>> chunkSpectra{};
  std::int64_t binsPerChunk = 1'200;
  std::vector<double> energies{};
  int bandCount = 0;
  int lowBin = 0;
  double binWidthHz = 0;
  std::vector<float> rpmTrace{};
  std::int64_t binMs = 100;
  std::int64_t offsetBaseMs = 0;
  std::int64_t minOverlapBins = 400;
  std::int64_t windowBins = 1'800;
  std::int64_t windowStepBins = 50;
  std::int64_t prominenceRadiusBins = 300;
  std::int64_t minSeparationBins = 200;
  int maxCandidates = 3;
  std::optional<std::int64_t> diagnosticOffsetMs{};
};
struct WholeClipCandidate {
  std::int64_t offsetMs = 0;
  double prominence = 0;
  double score = 0;
};
struct WholeClipRanking {
  std::vector<WholeClipCandidate> candidates{};
  std::int64_t scoredOffsets = 0;
  std::optional<double> diagnosticScore{};
};
WholeClipRanking rankWholeClipOffsets(const WholeClipRankRequest& request);

// Places a camera clip on the session by its engine sound: the share of the clip's 55–1,100 Hz energy at the
// harmonics the recorded RPM predicts, matched around a wall-clock anchor, or, without one, over the whole clip.
class RpmSyncDetector {
 public:
  explicit RpmSyncDetector(VideoAudioExtractor::Ptr extractor)
      : extractor_(std::move(extractor)) {}

  struct DetectInput {
    bool anchorIsApproximate = false;
    std::optional<std::int64_t> clipDurationMs{};
    std::string clipPath{};
    std::optional<DateTime> clipStartAnchor{};
    std::optional<std::int64_t> diagnosticOffsetMs{};
    DateTime sessionStartedAt{};
    std::vector<RpmPoint> obdSamples{};
    // None: no limit; zero: no whole-clip scan.
    std::optional<std::chrono::milliseconds> wholeClipScanBudget{};
  };

  // Failures of the extractor or a worker reach the caller. The context goes with every audio request (the
  // run's clip audio reuse scopes).
  QCoro::Task<RpmSyncResult> detect(AsyncContext context, DetectInput input) const;

 private:
  struct RpmSpan {
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
  };
  QCoro::Task<RpmSyncResult> detectAround(const AsyncContext& context, const DetectInput& input, std::int64_t expectedOffsetMs, DiagnosticLogLevel level,
                                          RpmSpan span, std::int64_t radiusMs,
                                          std::function<void()> onAudioUnavailable) const;
  QCoro::Task<RpmSyncResult> attempt(const AsyncContext& context, const DetectInput& input, std::int64_t expectedOffsetMs, DiagnosticLogLevel level,
                                     std::function<void()> onAudioUnavailable, std::int64_t windowFromMs,
                                     std::int64_t windowToMs, std::int64_t radiusMs) const;
  QCoro::Task<RpmSyncResult> scanWholeClip(const AsyncContext& context, const DetectInput& input, bool hasAnchor, RpmSpan span) const;

  VideoAudioExtractor::Ptr extractor_;
};

}  // namespace quorvane::video_sync
