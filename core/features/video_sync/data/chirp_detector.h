#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "core/features/video_sync/data/sync_chirp.h"

namespace quorvane::video_sync {

// Spectra of references zero-padded to a transform size, keyed by the reference's identity (its storage, not
// its content) and the size. Used by one job at a time.
class ChirpReferenceSpectra {
 public:
  struct Spectrum {
    std::vector<double> re;
    std::vector<double> im;
  };

  const Spectrum& spectrumOf(std::span<const float> reference, int64_t size);

 private:
  std::map<std::tuple<const float*, size_t, int64_t>, Spectrum> spectra_;
};

// One correlation trace of a reference (or a two-reference template) against audio.
struct CorrelationSearch {
  std::vector<double> correlation;  // lags 0 … lastLag are meaningful; may be longer
  double energy = 0;                // sum of squares over lags 0 … lastLag
  int64_t lastLag = 0;              // audio length − referenceLength
  int64_t referenceLength = 0;
  int sampleRate = 0;
  std::span<const float> audio;  // compared by identity only

  bool sameAudioAs(const CorrelationSearch& other) const {
    return audio.data() == other.audio.data() && audio.size() == other.audio.size();
  }
};

// A correlation trace as callers hold it.
class ChirpCorrelation {
 public:
  explicit ChirpCorrelation(CorrelationSearch search) : search_(std::move(search)) {}
  const CorrelationSearch& search() const { return search_; }

 private:
  CorrelationSearch search_;
};

struct ChirpDetectionResult {
  bool detected = false;
  std::chrono::microseconds offset{0};  // refined peak lag ÷ sample rate
  double score = 0;                     // peak-to-sidelobe ratio
  int64_t peakSample = 0;               // lag before refinement
};

// Traces given to combineCorrelations come from different audio or rates.
class ChirpArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Matched filter of chirp references by FFT, and peak picking with a least peak-to-sidelobe ratio.
class ChirpDetector {
 public:
  // Transforms larger than this use the overlap-save block method.
  static constexpr int64_t kBlockSize = 65'536;

  explicit ChirpDetector(double threshold = 8.0) : threshold_(threshold) {}
  double threshold() const { return threshold_; }

  // One trace per reference, in order; absent when the rate is not positive or a reference is empty or longer
  // than the audio. Without a cache, one is made for this call.
  static std::optional<std::vector<ChirpCorrelation>> computeCorrelations(
      std::span<const float> audio, int sampleRate, ChirpReferenceSpectra* spectra,
      const std::vector<std::span<const float>>& references);

  // The trace of a template made of first's reference followed by second's, secondReferenceOffsetSamples later;
  // absent when it does not fit.
  static std::optional<ChirpCorrelation> combineCorrelations(const ChirpCorrelation& first,
                                                             const ChirpCorrelation& second,
                                                             int64_t secondReferenceOffsetSamples);

  // At most maxCount detected peaks, sorted by peakSample. The separation defaults to the reference length.
  std::vector<ChirpDetectionResult> detectAllFromCorrelation(
      const ChirpCorrelation& trace, int maxCount, std::optional<int64_t> minimumPeakSeparationSamples = {}) const;
  std::vector<ChirpDetectionResult> detectAllFromSearch(const CorrelationSearch& search, int maxCount,
                                                        std::optional<int64_t> minimumSeparation = {}) const;

  // Exposed for the block-method agreement tests.
  static std::vector<std::vector<double>> correlateInBlocks(std::span<const float> audio,
                                                            const std::vector<std::span<const float>>& references,
                                                            ChirpReferenceSpectra& spectra);
  static double energy(const std::vector<double>& correlation, int64_t lastLag);
  std::vector<int64_t> candidatePeaks(const CorrelationSearch& search, int limit, int64_t separation) const;
  ChirpDetectionResult resultForPeak(const CorrelationSearch& search, int64_t peak) const;
  static double parabolicPeak(const std::vector<double>& correlation, int64_t peak, int64_t lastLag);

 private:
  double threshold_;
};

// One default chirp at phase 0 and at phase π/2.
struct SlateChirpReference {
  std::vector<float> inPhase;
  std::vector<float> quadrature;
};

// The rendered chirp references and sample counts a slate search needs at one rate.
struct SlateReferenceBank {
  SlateChirpReference up;
  SlateChirpReference down;
  int sampleRate = 0;
  int64_t chirpSamples = 0;
  int64_t chirpSpacingSamples = 0;
  int64_t pairToleranceSamples = 0;
  int64_t peakExclusionSamples = 0;

  static SlateReferenceBank render(int sampleRate);

  const SlateChirpReference& operator[](SyncChirpDirection direction) const {
    return direction == SyncChirpDirection::up ? up : down;
  }
};

}  // namespace quorvane::video_sync
