/*
 * Finds slates, which are two chirps a fixed spacing apart, by two routes over the same pair of
 * correlation traces. One pairs single-chirp peaks, the other searches a trace that combines both
 * chirps; each backs its finds with envelopes measured in the audio. The finds are merged, grouped
 * by time and given a kind from the chirp directions heard, then filtered by the wanted kind and
 * thinned to a set that doesn't overlap. Traces and candidates are indexed by the value of
 * SyncChirpDirection, so up has to come before down everywhere.
 */
#include "core/features/video_sync/data/slate_pair_detection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace quorvane::video_sync {
namespace {

// Finds up to 5 ms apart count as one slate, both when merging within a pattern and when grouping
// across patterns.
constexpr double kMergeWindowMicros = 5'000;
// Least ratio of an envelope's peak to the RMS level around it.
constexpr double kLeastSharpness = 1.5;

// One slate as the selector sees it. nextIndex is the first later choice that doesn't overlap this
// one, and item is its index in the sorted slates.
struct IntervalChoice {
  size_t item = 0;
  size_t nextIndex = 0;
  double weight = 0;
  double start = 0;
};

struct IntervalSelection {
  std::vector<IntervalChoice> choices;
  double totalWeight = 0;
};

// More slates win first, then the greater total weight, then the earlier start at the first
// difference. Two slates of weight 3 therefore beat a single one of 20. Full equality returns
// false, so the current best stays.
bool isBetterIntervalSelection(const IntervalSelection& a, const IntervalSelection& b) {
  if (a.choices.size() != b.choices.size()) return a.choices.size() > b.choices.size();
  if (a.totalWeight != b.totalWeight) return a.totalWeight > b.totalWeight;
  for (size_t i = 0; i < a.choices.size(); ++i) {
    if (a.choices[i].start != b.choices[i].start) return a.choices[i].start < b.choices[i].start;
  }
  return false;
}

// Memoised over (item, remaining count): the best selection from item i on with at most k choices.
class IntervalSelector {
 public:
  explicit IntervalSelector(std::vector<IntervalChoice> choices) : choices_(std::move(choices)) {}

  // Weighs skipping item i against taking it and going on at its nextIndex with one choice fewer.
  // The choices must be sorted by start for nextIndex to rule out overlaps. The returned reference
  // lives as long as the selector.
  const IntervalSelection& solve(size_t i, int k) {
    if (i >= choices_.size() || k <= 0) return empty_;
    const auto key = std::make_pair(i, k);
    if (auto found = memo_.find(key); found != memo_.end()) return found->second;
    IntervalSelection best = solve(i + 1, k);
    const auto& choice = choices_[i];
    // Stays valid while other results are added, because std::map doesn't move its entries.
    const IntervalSelection& rest = solve(choice.nextIndex, k - 1);
    IntervalSelection candidate;
    candidate.choices.reserve(rest.choices.size() + 1);
    candidate.choices.push_back(choice);
    candidate.choices.insert(candidate.choices.end(), rest.choices.begin(), rest.choices.end());
    candidate.totalWeight = choice.weight + rest.totalWeight;
    if (isBetterIntervalSelection(candidate, best)) best = std::move(candidate);
    return memo_.emplace(key, std::move(best)).first->second;
  }

 private:
  std::vector<IntervalChoice> choices_;
  std::map<std::pair<size_t, int>, IntervalSelection> memo_;
  IntervalSelection empty_;
};

// Keeps one find per pattern and place, the one with the higher pslr, whose offset then replaces
// the old one. Finds of different patterns stay apart here and meet in classifySlateDetections.
void mergeSlateDetection(std::vector<SlatePatternDetection>& finds, const SlatePatternDetection& find) {
  for (auto& existing : finds) {
    if (existing.pattern != find.pattern || std::abs(existing.offsetMicros - find.offsetMicros) > kMergeWindowMicros) {
      continue;
    }
    if (find.pslr > existing.pslr) existing = find;
    return;
  }
  finds.push_back(find);
}

double micros(std::chrono::microseconds offset) { return static_cast<double>(offset.count()); }

std::optional<SlateEnvelope> envelopeOf(std::span<const float> audio, const SlateReferenceBank& bank,
                                        SyncChirpDirection direction, int64_t center, int64_t halfWindow) {
  const auto& reference = bank[direction];
  return strongestEnvelope(audio, center, reference.inPhase, bank.peakExclusionSamples, reference.quadrature,
                           halfWindow);
}

bool hasCoherentSlateHalves(std::span<const float> audio, SyncSlatePattern pattern, const SlateReferenceBank& bank,
                            int64_t position) {
  const auto& shape = shapeOf(pattern);
  const auto first = envelopeOf(audio, bank, shape.first, position, bank.pairToleranceSamples);
  if (!first) return false;
  // Looked for from where the first chirp was actually found, not from the given position, so an
  // error in that position isn't carried into the second search.
  const auto second =
      envelopeOf(audio, bank, shape.second, first->startSample + bank.chirpSpacingSamples, bank.pairToleranceSamples);
  if (!second) return false;
  for (const auto& half : {*first, *second}) {
    // Written as negated comparisons so that NaN is rejected too. The magnitude test catches
    // silence, which strongestEnvelope reports with the greatest possible sharpness.
    if (!(half.magnitude > 0) || !(half.sharpness >= kLeastSharpness)) return false;
  }
  // The weaker chirp needs at least 15% of the stronger one's magnitude: 0.2 against 1.0 passes,
  // 0.1 doesn't.
  return std::min(first->magnitude, second->magnitude) >= 0.15 * std::max(first->magnitude, second->magnitude);
}

std::optional<SyncChirpDirection> dominantDirection(const std::optional<SlateEnvelope>& up,
                                                    const std::optional<SlateEnvelope>& down) {
  if (!up || !down) return std::nullopt;
  if (up->magnitude >= 1.5 * down->magnitude) return SyncChirpDirection::up;
  if (down->magnitude >= 1.5 * up->magnitude) return SyncChirpDirection::down;
  return std::nullopt;
}

std::optional<SyncSlatePattern> classifySlatePatternAt(std::span<const float> audio, const SlateReferenceBank& bank,
                                                       int64_t position) {
  const int64_t tolerance = bank.pairToleranceSamples;
  const auto first = dominantDirection(envelopeOf(audio, bank, SyncChirpDirection::up, position, tolerance),
                                       envelopeOf(audio, bank, SyncChirpDirection::down, position, tolerance));
  if (!first) return std::nullopt;
  const int64_t next = position + bank.chirpSpacingSamples;
  // The tolerance is doubled because this search starts from position: the first chirp may be off
  // by one tolerance and the spacing by another.
  const auto second = dominantDirection(envelopeOf(audio, bank, SyncChirpDirection::up, next, 2 * tolerance),
                                        envelopeOf(audio, bank, SyncChirpDirection::down, next, 2 * tolerance));
  if (!second) return std::nullopt;
  for (auto pattern : kSyncSlatePatterns) {
    if (shapeOf(pattern).first == *first && shapeOf(pattern).second == *second) return pattern;
  }
  return std::nullopt;
}

std::vector<SlateDetection> classifySlateDetections(std::vector<SlatePatternDetection> finds,
                                                    const std::optional<std::string>& acceptedKind,
                                                    std::span<const float> audio, const SlateReferenceBank& bank,
                                                    int sampleRate) {
  // Sorted so that each cluster opens with its earliest find, from which the window is measured.
  // Finds at 0, 4 and 8 ms give two clusters, {0, 4} and {8}.
  std::stable_sort(finds.begin(), finds.end(),
                   [](const auto& a, const auto& b) { return a.offsetMicros < b.offsetMicros; });
  std::vector<SlateDetection> slates;
  while (!finds.empty()) {
    std::vector<SlatePatternDetection> cluster{finds.front()};
    finds.erase(finds.begin());
    // Runs backwards so that erasing an entry doesn't shift those still to be visited.
    for (size_t i = finds.size(); i-- > 0;) {
      if (std::abs(finds[i].offsetMicros - cluster.front().offsetMicros) <= kMergeWindowMicros) {
        cluster.push_back(finds[i]);
        finds.erase(finds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    std::stable_sort(cluster.begin(), cluster.end(), [](const auto& a, const auto& b) { return a.pslr > b.pslr; });
    const auto& best = cluster.front();
    // From microseconds to a sample index: 250,000 µs at 8,000 Hz is sample 2,000.
    const auto position = std::llround(best.offsetMicros * sampleRate / 1e6);
    // The kind comes from the chirps heard at this place, not from the pattern that scored best.
    const auto identifiedPattern = classifySlatePatternAt(audio, bank, position);
    const auto identified = identifiedPattern ? shapeOf(*identifiedPattern).slateKind : std::nullopt;
    const auto& ownKind = shapeOf(best.pattern).slateKind;
    // A conflict needs a best pattern that is of the wanted kind or of none. With "start" wanted,
    // a kindless match that sounds like "stop" is a conflict: it is reported without a kind and so
    // passes the filter in detectSlates. A match of the "stop" pattern itself is no conflict,
    // keeps its kind and is filtered out.
    const bool asked = acceptedKind.has_value() && (!ownKind || *ownKind == *acceptedKind);
    const bool conflict = asked && identified && *identified != *acceptedKind;
    slates.push_back(SlateDetection{best.offsetMicros, best.pslr, conflict ? std::nullopt : identified, conflict});
  }
  return slates;
}

// Single-chirp candidates of each direction paired by their spacing, with envelope evidence at both chirps.
std::vector<SlatePatternDetection> detectSlatePairs(std::span<const float> audio, const SlateReferenceBank& bank,
                                                    const std::vector<ChirpCorrelation>& traces,
                                                    const std::vector<SyncSlatePattern>& patterns, int maxCount,
                                                    double minPslr, int& candidateCount) {
  // Single chirps may score half the pair threshold, because the pair's score is the root of the
  // summed squares. With minPslr 6, chirps of 4 and 5 give about 6.4 and pass together.
  const ChirpDetector detector(std::max(1.0, 0.5 * minPslr));
  const int limit = std::max(2, 2 * maxCount + 4);
  const std::vector<ChirpDetectionResult> candidates[] = {detector.detectAllFromCorrelation(traces[0], limit),
                                                          detector.detectAllFromCorrelation(traces[1], limit)};
  candidateCount = static_cast<int>(candidates[0].size() + candidates[1].size());
  // A peak can occur in several pairs and patterns, and each envelope takes a correlation at every
  // start in its window, so results are kept, failed ones included.
  std::map<std::pair<int64_t, SyncChirpDirection>, std::optional<SlateEnvelope>> evidence;
  auto envelopeEvidence = [&](int64_t center, SyncChirpDirection direction) {
    const auto key = std::make_pair(center, direction);
    auto found = evidence.find(key);
    if (found == evidence.end()) {
      found = evidence.emplace(key, envelopeOf(audio, bank, direction, center, bank.pairToleranceSamples)).first;
    }
    return found->second;
  };
  auto sharp = [](const std::optional<SlateEnvelope>& envelope) {
    return envelope && envelope->sharpness >= kLeastSharpness;
  };
  std::vector<SlatePatternDetection> finds;
  for (auto pattern : patterns) {
    const auto& shape = shapeOf(pattern);
    for (const auto& a : candidates[static_cast<int>(shape.first)]) {
      for (const auto& b : candidates[static_cast<int>(shape.second)]) {
        // The difference is signed: the second chirp must follow the first by the spacing, within
        // the tolerance.
        if (std::abs(b.peakSample - a.peakSample - bank.chirpSpacingSamples) > bank.pairToleranceSamples) continue;
        const double pslr = std::sqrt(a.score * a.score + b.score * b.score);
        // The cheap score test comes before the envelope tests, which read the audio.
        if (pslr < minPslr) continue;
        if (!sharp(envelopeEvidence(a.peakSample, shape.first))) continue;
        if (!sharp(envelopeEvidence(b.peakSample, shape.second))) continue;
        mergeSlateDetection(finds, SlatePatternDetection{micros(a.offset), pslr, pattern});
      }
    }
  }
  return finds;
}

}  // namespace

const SyncSlatePatternShape& shapeOf(SyncSlatePattern pattern) {
  using enum SyncChirpDirection;
  // Indexed by the enum's value, so the rows must keep the order of SyncSlatePattern. Being
  // static, the table lets callers hold on to the returned reference.
  static const SyncSlatePatternShape shapes[] = {
      {std::nullopt, up, up}, {"arm", up, down}, {"start", down, up}, {"stop", down, down}};
  return shapes[static_cast<int>(pattern)];
}

// The legacy pattern is always included. Unknown names are skipped and duplicates fall away in the
// set, so {"stop", "stop", "x"} gives legacy and stop.
std::vector<SyncSlatePattern> patternsForSlateKinds(const std::vector<std::string>& kinds) {
  std::set<SyncSlatePattern> set{SyncSlatePattern::legacy};
  for (const auto& kind : kinds) {
    if (kind == "arm") {
      set.insert(SyncSlatePattern::arm);
    } else if (kind == "start") {
      set.insert(SyncSlatePattern::start);
    } else if (kind == "stop") {
      set.insert(SyncSlatePattern::stop);
    }
  }
  return {set.begin(), set.end()};
}

// Correlates the audio with the reference at each start around center and returns the strongest.
// Summing the squares of the in-phase and quadrature parts makes the result independent of the
// chirp's phase. The quadrature reference must be at least as long as the in-phase one.
std::optional<SlateEnvelope> strongestEnvelope(std::span<const float> audio, int64_t center,
                                               std::span<const float> inPhase, int64_t exclusion,
                                               std::span<const float> quadrature, int64_t halfWindow) {
  const auto n = static_cast<int64_t>(audio.size());
  const auto m = static_cast<int64_t>(inPhase.size());
  const int64_t from = std::max<int64_t>(center - halfWindow, 0);
  // The last start still has to fit the whole reference: with 1,000 samples and a reference of 200
  // that is 800. Audio shorter than the reference gives no envelope.
  const int64_t to = std::min(n - m, center + halfWindow);
  if (to < from) return std::nullopt;
  std::vector<double> powers(static_cast<size_t>(to - from + 1));
  for (int64_t s = from; s <= to; ++s) {
    const float* window = audio.data() + s;
    double i = 0;
    double q = 0;
    for (int64_t j = 0; j < m; ++j) {
      i += static_cast<double>(window[j]) * inPhase[j];
      q += static_cast<double>(window[j]) * quadrature[j];
    }
    powers[s - from] = i * i + q * q;
  }
  size_t best = 0;
  for (size_t k = 1; k < powers.size(); ++k) {
    if (powers[k] > powers[best]) best = k;
  }
  // Starts close to the peak still hold part of its energy and would raise the noise level, so
  // they are left out of it.
  const int64_t keepOut = std::max<int64_t>(exclusion, 0);
  double sum = 0;
  int64_t count = 0;
  for (size_t k = 0; k < powers.size(); ++k) {
    if (std::abs(static_cast<int64_t>(k) - static_cast<int64_t>(best)) > keepOut) {
      sum += powers[k];
      ++count;
    }
  }
  const double noise = count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
  const double magnitude = std::sqrt(powers[best] > 0 ? powers[best] : 0.0);
  // No measured noise, whether from silence or because the exclusion covers the whole window,
  // gives the greatest double instead of a division by zero.
  const double sharpness = noise != 0 ? magnitude / noise : std::numeric_limits<double>::max();
  return SlateEnvelope{magnitude, sharpness, from + static_cast<int64_t>(best)};
}

std::vector<SlateDetection> selectNonOverlappingSlateDetections(std::vector<SlateDetection> slates, int maxCount,
                                                                int sampleRate) {
  if (slates.empty() || maxCount < 1) return {};
  std::stable_sort(slates.begin(), slates.end(),
                   [](const auto& a, const auto& b) { return a.offsetMicros < b.offsetMicros; });
  // The factor 1,000 brings the slate's length to microseconds, the unit of the offsets.
  const double duration = 1'000.0 * static_cast<double>(SyncSlate::duration(sampleRate).count());
  std::vector<IntervalChoice> choices;
  for (size_t i = 0; i < slates.size(); ++i) {
    size_t next = i + 1;
    while (next < slates.size() && slates[next].offsetMicros < slates[i].offsetMicros + duration) ++next;
    choices.push_back(IntervalChoice{i, next, slates[i].pslr, slates[i].offsetMicros});
  }
  IntervalSelector selector(std::move(choices));
  std::vector<SlateDetection> chosen;
  // The choices come out in time order, not by strength.
  for (const auto& choice : selector.solve(0, maxCount).choices) chosen.push_back(slates[choice.item]);
  return chosen;
}

SlatePairSearch detectSlates(std::span<const float> audio, int maxCount, const std::vector<SyncSlatePattern>& patterns,
                             int sampleRate, double minPslr, const SlateSearchOptions& options) {
  if (sampleRate <= 0) return {};
  std::optional<SlateReferenceBank> ownBank;
  // Held in this scope so that the reference below stays valid for the whole search when the
  // caller brings no bank.
  if (options.referenceBank == nullptr) ownBank = SlateReferenceBank::render(sampleRate);
  const SlateReferenceBank& bank = options.referenceBank != nullptr ? *options.referenceBank : *ownBank;
  const auto traces = ChirpDetector::computeCorrelations(audio, sampleRate, options.referenceSpectra,
                                                         {bank.up.inPhase, bank.down.inPhase});
  if (!traces) return {};

  SlatePairSearch search;
  const auto pairs = detectSlatePairs(audio, bank, *traces, patterns, maxCount, minPslr,
                                      search.directionalChirpCandidates);
  // Counted after merging but before the combined search adds its finds, so there can be more
  // detections than pair candidates.
  search.pairCandidates = static_cast<int>(pairs.size());

  auto finds = pairs;
  const ChirpDetector templateDetector(minPslr);
  for (auto pattern : patterns) {
    const auto& shape = shapeOf(pattern);
    const auto combined = ChirpDetector::combineCorrelations((*traces)[static_cast<int>(shape.first)],
                                                             (*traces)[static_cast<int>(shape.second)],
                                                             bank.chirpSpacingSamples);
    if (!combined) continue;
    // More results than maxCount are fetched because the coherence check, the merging and the
    // later filter all drop some: 16 asks for 36.
    const int limit = std::max(maxCount, 2 * maxCount + 4);
    for (const auto& result : templateDetector.detectAllFromSearch(combined->search(), limit, bank.chirpSamples)) {
      if (hasCoherentSlateHalves(audio, pattern, bank, result.peakSample)) {
        mergeSlateDetection(finds, SlatePatternDetection{micros(result.offset), result.score, pattern});
      }
    }
  }

  auto slates = classifySlateDetections(std::move(finds), options.acceptedSlateKind, audio, bank, sampleRate);
  if (options.acceptedSlateKind) {
    // Slates without an identified kind stay; only those recognised as another kind go. This
    // happens before the selection, where they could otherwise displace a wanted slate.
    std::erase_if(slates, [&](const SlateDetection& slate) {
      return slate.identifiedSlateKind && *slate.identifiedSlateKind != *options.acceptedSlateKind;
    });
  }
  search.detections = selectNonOverlappingSlateDetections(std::move(slates), maxCount, sampleRate);
  return search;
}

}  // namespace quorvane::video_sync
