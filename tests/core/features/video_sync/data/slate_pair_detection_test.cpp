/*
 * Checks slate pair detection directly on sample vectors, from whole searches down to the envelope
 * measured around one chirp. The audio is seeded noise with chirps mixed in at chosen samples, so
 * the expected offsets, pairings and identities follow from the sample numbers. The searches cover
 * the four slate shapes, the allowed spacing between two chirps, identity conflicts and unusable
 * audio. The remaining tests feed the selection, pattern and envelope functions by hand, without a
 * full search.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/features/video_sync/data/slate_pair_detection.h"

namespace quorvane::video_sync {
namespace {

// A test chirp: 600 ms Hann-windowed linear sweep, written from the slate's description.
void addChirp(std::vector<float>& audio, int rate, int64_t start, bool rising, double amplitude) {
  // 9,600 samples at 16 kHz and 28,800 at 48 kHz, so the chirp lasts equally long at both rates.
  const auto n = static_cast<int64_t>(std::lround(rate * 0.6));
  const double f0 = rising ? 2'000 : 5'000;
  const double f1 = rising ? 5'000 : 2'000;
  const double seconds = static_cast<double>(n - 1) / rate;
  // A chirp that reaches past the end is cut off there instead of growing the audio.
  for (int64_t i = 0; i < n && start + i < static_cast<int64_t>(audio.size()); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double phase = 2 * std::numbers::pi * (f0 * t + (f1 - f0) / seconds * t * t / 2);
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
    // Adding rather than assigning lets two chirps share one position, which the identity test
    // relies on.
    audio[start + i] += static_cast<float>(amplitude * hann * std::sin(phase));
  }
}

std::vector<float> noisyAudio(int rate, double seconds, float amplitude, unsigned seed = 11) {
  std::mt19937 generator(seed);
  std::normal_distribution<float> distribution(0.0f, amplitude);
  std::vector<float> audio(static_cast<size_t>(rate * seconds));
  for (auto& sample : audio) sample = distribution(generator);
  return audio;
}

// Slate shapes as the app plays them: legacy up-up, arm up-down, start down-up, stop down-down.
void addSlate(std::vector<float>& audio, int rate, int64_t start, bool firstRises, bool secondRises,
              double amplitude = 0.5) {
  addChirp(audio, rate, start, firstRises, amplitude);
  // The second chirp starts one second after the first one starts, not after it ends, which leaves
  // 0.4 s between them and makes a slate 1.6 s long.
  addChirp(audio, rate, start + std::lround(rate * 1.0), secondRises, amplitude);
}

std::vector<SyncSlatePattern> allPatterns() { return {std::begin(kSyncSlatePatterns), std::end(kSyncSlatePatterns)}; }

TEST(SlatePairDetectionTest, FindsAndIdentifiesEachSlateShapeAtTwoRates) {
  const struct {
    bool firstRises;
    bool secondRises;
    // The legacy shape has no kind of its own, so a correct identification of it is an empty
    // value.
    std::optional<std::string> kind;
  } shapes[] = {{true, true, std::nullopt}, {true, false, "arm"}, {false, true, "start"}, {false, false, "stop"}};
  for (int rate : {16'000, 48'000}) {
    for (const auto& shape : shapes) {
      auto audio = noisyAudio(rate, 5.0, 0.05f);
      addSlate(audio, rate, 2 * rate, shape.firstRises, shape.secondRises);
      const auto search = detectSlates(audio, 16, allPatterns(), rate, 8.0);
      ASSERT_EQ(search.detections.size(), 1u) << rate << " " << shape.kind.value_or("legacy");
      const auto& slate = search.detections.front();
      // One sample of tolerance at either rate: 62.5 µs at 16 kHz, about 20.8 µs at 48 kHz.
      EXPECT_NEAR(slate.offsetMicros, 2'000'000, 1e6 / rate) << rate;
      EXPECT_GE(slate.pslr, 8.0);
      EXPECT_EQ(slate.identifiedSlateKind, shape.kind) << rate;
      EXPECT_FALSE(slate.identityConflict);
      EXPECT_GE(search.directionalChirpCandidates, 2);
      EXPECT_GE(search.pairCandidates, 1);
    }
  }
}

TEST(SlatePairDetectionTest, DirectionalPairingToleranceAndLoneChirp) {
  const int rate = 16'000;
  // Chirps pair when their starts are 16,000 samples apart, give or take 80 (5 ms at this rate).
  // Both edges are inside the range, and 16,081 is the first spacing beyond it.
  for (const auto& [apart, pairs] : {std::pair{16'080, true}, std::pair{15'920, true}, std::pair{16'081, false}}) {
    auto audio = noisyAudio(rate, 5.0, 0.01f);
    addChirp(audio, rate, 20'000, true, 0.5);
    addChirp(audio, rate, 20'000 + apart, false, 0.5);
    const auto search = detectSlates(audio, 16, allPatterns(), rate, 8.0);
    EXPECT_EQ(search.pairCandidates > 0, pairs) << apart;
  }

  auto audio = noisyAudio(rate, 5.0, 0.05f);
  addChirp(audio, rate, 30'000, true, 0.5);
  // One chirp is counted as a candidate but has no partner to form a slate with.
  const auto lone = detectSlates(audio, 16, allPatterns(), rate, 8.0);
  EXPECT_GE(lone.directionalChirpCandidates, 1);
  EXPECT_TRUE(lone.detections.empty());
}

// A legacy-pattern find whose chirps measure as an arm slate: accepted as asked, with the conflict flagged.
TEST(SlatePairDetectionTest, IdentityAgainstTheAcceptedKind) {
  const int rate = 16'000;
  auto mixed = noisyAudio(rate, 5.0, 0.02f);
  // The second position holds a rising chirp at 0.3 and a falling one at 0.6. The rising one lets
  // the legacy up-up pattern match, while the stronger falling one makes the pair measure as
  // up-down, an arm slate.
  addChirp(mixed, rate, 24'000, true, 0.5);
  addChirp(mixed, rate, 40'000, true, 0.3);
  addChirp(mixed, rate, 40'000, false, 0.6);
  auto stop = noisyAudio(rate, 5.0, 0.02f);
  addSlate(stop, rate, 24'000, false, false);

  // The accepted kind changes what is reported. Against "start", the mixed audio keeps its
  // detection but loses its identity and gains the conflict flag. The clear stop slate searched
  // with all patterns yields no detection at all when "start" is accepted.
  const struct {
    const std::vector<float>* audio;
    std::vector<SyncSlatePattern> patterns;
    std::optional<std::string> accepted;
    size_t count;
    std::optional<std::string> identified;
    bool conflict;
  } cases[] = {
      {&mixed, {SyncSlatePattern::legacy}, std::nullopt, 1, "arm", false},
      {&mixed, {SyncSlatePattern::legacy}, "arm", 1, "arm", false},
      {&mixed, {SyncSlatePattern::legacy}, "start", 1, std::nullopt, true},
      {&stop, allPatterns(), "stop", 1, "stop", false},
      {&stop, allPatterns(), "start", 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto search = detectSlates(*c.audio, 16, c.patterns, rate, 8.0, {.acceptedSlateKind = c.accepted});
    ASSERT_EQ(search.detections.size(), c.count) << c.accepted.value_or("-");
    // The expected-empty case has no first detection to look at.
    if (c.count == 0) continue;
    EXPECT_NEAR(search.detections[0].offsetMicros, 1'500'000, 62.5);
    EXPECT_EQ(search.detections[0].identifiedSlateKind, c.identified) << c.accepted.value_or("-");
    EXPECT_EQ(search.detections[0].identityConflict, c.conflict) << c.accepted.value_or("-");
  }
}

TEST(SlatePairDetectionTest, BadAudioGivesTheEmptySearch) {
  const std::vector<float> empty;
  const std::vector<float> silence(80'000, 0.0f);
  auto poisoned = noisyAudio(16'000, 5.0, 0.05f);
  addSlate(poisoned, 16'000, 32'000, true, false);
  // One bad sample is enough to spoil the result: both lie well before the slate at sample 32,000,
  // yet the whole search has to come back empty.
  poisoned[100] = std::numeric_limits<float>::quiet_NaN();
  poisoned[200] = -std::numeric_limits<float>::infinity();
  const struct {
    const std::vector<float>* audio;
    int rate;
  } cases[] = {{&empty, 16'000}, {&silence, 16'000}, {&silence, 0}, {&silence, -8'000}, {&poisoned, 16'000}};
  for (const auto& c : cases) {
    const auto search = detectSlates(*c.audio, 16, allPatterns(), c.rate, 8.0);
    EXPECT_TRUE(search.detections.empty()) << c.audio->size() << " @ " << c.rate;
  }
  EXPECT_EQ(detectSlates(silence, 16, allPatterns(), 0, 8.0).directionalChirpCandidates, 0);
}

TEST(SlatePairDetectionTest, NonOverlappingSelection) {
  // Takes seconds for readability, and the conversion to microseconds is undone in offsets below.
  auto slate = [](double seconds, double pslr) { return SlateDetection{seconds * 1e6, pslr, std::nullopt, false}; };
  auto offsets = [](const std::vector<SlateDetection>& slates) {
    std::vector<double> result;
    for (const auto& s : slates) result.push_back(s.offsetMicros / 1e6);
    return result;
  };
  const struct {
    std::vector<SlateDetection> slates;
    int maxCount;
    // A slate is 1.6 s long, so 0 and 1.5 overlap and the stronger one stays, while 0 and 1.6 just
    // touch and both stay, sorted by time whatever the input order. Ratios are not simply summed:
    // 10 and 10 win over 100 when two may be chosen.
    std::vector<double> chosen;
  } cases[] = {
      {{slate(0, 10), slate(1.5, 20)}, 4, {1.5}},
      {{slate(1.6, 20), slate(0, 10)}, 4, {0, 1.6}},
      {{slate(0, 10), slate(5, 20)}, 1, {5}},
      {{slate(0, 10), slate(0.8, 100), slate(1.6, 10)}, 4, {0, 1.6}},  // A and C over the stronger B
      {{slate(0, 10), slate(0.8, 100), slate(1.6, 10)}, 1, {0.8}},
      {{slate(0, 10), slate(3, 10)}, 1, {0}},  // equal weights: the earliest
      {{slate(0, 10)}, 0, {}},
      {{}, 3, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offsets(selectNonOverlappingSlateDetections(c.slates, c.maxCount, 16'000)), c.chosen);
  }
}

TEST(SlatePairDetectionTest, PatternsForKinds) {
  using enum SyncSlatePattern;
  // Legacy comes first even when no kind is asked for. Repeated kinds collapse, the order follows
  // the patterns rather than the request, and an unknown kind such as "lap" is passed over.
  EXPECT_EQ(patternsForSlateKinds({}), (std::vector{legacy}));
  EXPECT_EQ(patternsForSlateKinds({"stop", "arm", "stop"}), (std::vector{legacy, arm, stop}));
  EXPECT_EQ(patternsForSlateKinds({"start", "lap"}), (std::vector{legacy, start}));
  EXPECT_EQ(shapeOf(legacy).slateKind, std::nullopt);
  EXPECT_EQ(shapeOf(start).first, SyncChirpDirection::down);
  EXPECT_EQ(shapeOf(start).second, SyncChirpDirection::up);
}

TEST(SlatePairDetectionTest, EnvelopeWindowAndFlatness) {
  const auto bank = SlateReferenceBank::render(16'000);
  const auto& up = bank[SyncChirpDirection::up];
  std::vector<float> audio(30'000, 0.0f);
  addChirp(audio, 16'000, 10'000, true, 0.5);
  // The search is centred 30 samples late with a reach of 80 either way, so it has to move back to
  // the true start at 10,000.
  const auto envelope = strongestEnvelope(audio, 10'030, up.inPhase, 4, up.quadrature, 80);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->startSample, 10'000);
  EXPECT_GT(envelope->sharpness, 1.5);
  // A window past the audio's end is absent; silence has no spread and the largest sharpness.
  EXPECT_FALSE(strongestEnvelope(audio, 30'000, up.inPhase, 4, up.quadrature, 80));
  const std::vector<float> silence(12'000, 0.0f);
  // Silence long enough to hold the reference gives an envelope with zero magnitude, which differs
  // from the absent result above.
  const auto flat = strongestEnvelope(silence, 100, up.inPhase, 4, up.quadrature, 80);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->magnitude, 0);
  EXPECT_EQ(flat->sharpness, std::numeric_limits<double>::max());
}

}  // namespace
}  // namespace quorvane::video_sync
