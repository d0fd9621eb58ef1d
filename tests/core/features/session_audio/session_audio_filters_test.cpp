/*
 * Checks the signal processing behind session audio: filter designs, channel gains and loudness
 * metering. Filters are tested both from their coefficients and by running a sine through them, so
 * a mistake in the design and one in the processing show up separately. The meter tests feed
 * interleaved sines, look at the stored block powers, and follow the resulting loudness into the
 * levels that balance two channels.
 */
#include "core/features/session_audio/domain/session_audio_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "core/features/session_audio/domain/session_audio_track.h"

namespace quorvane::session_audio {
namespace {

// The filter's magnitude in dB at `hz`, from its coefficients.
double magnitudeDb(const SessionAudioBiquad& filter, double hz, double rate) {
  // Here z stands for a delay of one sample, e^(-jω), so b1 and a1 are multiplied by z and b2 and
  // a2 by its square. The coefficients are already divided by a0, hence the 1.0 in the
  // denominator.
  const auto [b0, b1, b2, a1, a2] = filter.coefficients();
  const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
  return 20.0 * std::log10(std::abs((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z)));
}

// The magnitude measured by running a sine through the filter.
double measuredDb(SessionAudioBiquad filter, double hz, double rate) {
  double peak = 0.0;
  for (int i = 0; i < int(rate); ++i) {
    const double y = filter.process(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    // The first half second is left out because the filter is still settling and could overshoot
    // its steady level.
    if (i > rate / 2) peak = std::max(peak, std::abs(y));
  }
  return 20.0 * std::log10(peak);
}

TEST(SessionAudioFiltersTest, DesignsMeetTheCookbookAtTheirCorners) {
  constexpr double rate = 48'000;
  // Peaking: full gain at the centre. High pass (Q 1/√2): −3.01 dB at 150 Hz. Shelf (slope 1): half its
  // 4 dB gain at 1500 Hz, full gain near Nyquist.
  EXPECT_NEAR(magnitudeDb(SessionAudioBiquad::peaking(30, -21, 1.5, rate), 30, rate), -21.0, 0.1);
  EXPECT_NEAR(magnitudeDb(SessionAudioBiquad::highPass(rate), 150, rate), -3.0103, 0.1);
  EXPECT_NEAR(magnitudeDb(SessionAudioBiquad::highShelf(rate), 1500, rate), 2.0, 0.1);
  EXPECT_NEAR(magnitudeDb(SessionAudioBiquad::highShelf(rate), 20'000, rate), 4.0, 0.1);
  EXPECT_NEAR(measuredDb(SessionAudioBiquad::peaking(55, -9, 1.3, rate), 55, rate), -9.0, 0.1);
  EXPECT_NEAR(measuredDb(SessionAudioBiquad::highPass(rate), 150, rate), -3.0103, 0.1);

  SessionAudioRumbleCut rumble(rate);
  double cut = 0.0;
  // The stages run one after another, so their gains multiply and their decibels add up. The same
  // sum at 2 kHz has to stay near 0 dB.
  for (const SessionAudioBiquad& stage : rumble.stages()) cut += magnitudeDb(stage, 30, rate);
  EXPECT_LT(cut, -21.0);
  double passed = 0.0;
  for (const SessionAudioBiquad& stage : rumble.stages()) passed += magnitudeDb(stage, 2'000, rate);
  EXPECT_NEAR(passed, 0.0, 0.1);
}

TEST(SessionAudioChannelMixTest, LevelsBecomeGains) {
  EXPECT_DOUBLE_EQ(dbToGain(0), 1.0);
  EXPECT_NEAR(dbToGain(-6), 0.501, 1e-3);
  EXPECT_NEAR(dbToGain(12), 3.98, 1e-2);
  struct Case {
    bool blend, ceiling;
    double ll, lr, rl, rr;
  };
  // +6 dB is a gain of 1.995 and -6 dB one of 0.501. The ceiling lowers the first to 1 and leaves
  // the second. Blending gives both outputs half of each input: 1.995 / 2 = 0.998 and 0.501 / 2 =
  // 0.251.
  for (const Case& c : {Case{false, false, 1.995, 0, 0, 0.501}, Case{false, true, 1, 0, 0, 0.501},
                        Case{true, false, 0.998, 0.251, 0.998, 0.251}}) {
    const auto mix = SessionAudioChannelMix::fromLevels(c.blend, true, false, c.ceiling, 6, -6);
    EXPECT_NEAR(mix.leftFromLeft, c.ll, 1e-3);
    EXPECT_NEAR(mix.leftFromRight, c.lr, 1e-3);
    EXPECT_NEAR(mix.rightFromLeft, c.rl, 1e-3);
    EXPECT_NEAR(mix.rightFromRight, c.rr, 1e-3);
    EXPECT_TRUE(mix.leftRumbleCut);
    EXPECT_FALSE(mix.rightRumbleCut);
  }
  const auto mono = SessionAudioTrack::checked({.id = "m", .label = "", .fingerprint = "f", .durationUs = 1,
                                                .channels = 1, .leftGainDb = 6, .blendChannels = true,
                                                .rightRumbleCut = true});
  // With one channel there is nothing to blend or balance, so the gain and the blend are dropped;
  // the rumble cut is kept although it was set on the right channel.
  EXPECT_EQ(mono.channelMix(), SessionAudioChannelMix::identityWithRumbleCut());
  EXPECT_EQ(SessionAudioChannelMix::identity().toString(), "SessionAudioChannelMix(1.0, 0.0, 0.0, 1.0, cut: false/false)");
  // -0.0 and 0.0 compare equal but differ in their bits, and equal values must have equal hashes
  // for unordered containers to work.
  EXPECT_EQ(std::hash<SessionAudioChannelMix>{}(SessionAudioChannelMix{-0.0}),
            std::hash<SessionAudioChannelMix>{}(SessionAudioChannelMix{0.0}));
}

std::vector<float> stereoSine(std::size_t frames, float left, float right, double hz = 1'000) {
  std::vector<float> samples(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double s = std::sin(2.0 * std::numbers::pi * hz * double(i) / 48'000.0);
    samples[2 * i] = float(left * s);
    samples[2 * i + 1] = float(right * s);
  }
  return samples;
}

TEST(SessionAudioLoudnessMeterTest, KeepsWholeBlocksAfterTheFirst) {
  SessionAudioChannelLoudnessMeter meter;
  // A block is 19'200 frames, or 400 ms at 48 kHz. This call holds one whole block, dropped as the
  // first, and a second that is one frame short. The next call holds three and keeps two, so
  // neither the unfinished block nor the skipped start carries over between calls.
  meter.addInterleaved(stereoSine(2 * 19'200 - 1, 0.5f, 0.5f), 48'000);
  EXPECT_TRUE(meter.leftBlocks().empty());
  meter.addInterleaved(stereoSine(3 * 19'200, 0.5f, 0.0f), 48'000);
  EXPECT_EQ(meter.leftBlocks().size(), 2u);
  EXPECT_EQ(meter.rightBlocks().size(), 2u);
  const auto [left, right] = meter.loudness();
  ASSERT_TRUE(left.has_value());
  EXPECT_NEAR(*left, 10 * std::log10(meter.leftBlocks()[1]), 1e-9);
  EXPECT_FALSE(right.has_value());  // digital silence
  EXPECT_FALSE(sessionAudioBalancedChannelLevels(left, right).has_value());
  SessionAudioChannelLoudnessMeter nothing;
  // At 2 Hz, 400 ms is 0.8 frames, which rounds down to zero; the meter must store nothing instead
  // of stepping through blocks of no length.
  nothing.addInterleaved(stereoSine(100, 1, 1), 2);  // a block of zero frames
  EXPECT_TRUE(nothing.leftBlocks().empty());
}

TEST(SessionAudioLoudnessMeterTest, TakesTheNinetiethPercentile) {
  SessionAudioChannelLoudnessMeter meter;
  std::vector<float> samples;
  // The first block is dropped, which leaves eleven. Index (11 - 1) * 0.9 = 9 in sorted order is
  // the block at level 0.9, not the loudest one. The quiet block comes last so that the result is
  // wrong if the powers are not sorted.
  for (float level : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.05f}) {
    const auto block = stereoSine(19'200, level, level);
    samples.insert(samples.end(), block.begin(), block.end());
  }
  meter.addInterleaved(samples, 48'000);
  std::vector<double> kept = meter.leftBlocks();
  std::erase_if(kept, [](double p) { return p <= 1e-6; });
  std::sort(kept.begin(), kept.end());
  EXPECT_NEAR(*meter.loudness().first, 10 * std::log10(kept[std::size_t(std::llround((kept.size() - 1) * 0.9))]), 1e-9);
}

TEST(SessionAudioLoudnessMeterTest, BalanceLowersOnlyTheLouderChannel) {
  using L = SessionAudioChannelLevels;
  // The difference of 3.4 dB is rounded to 3, and one of 0.4 dB to 0, which changes nothing. A
  // difference of 90 dB is held at -60.
  EXPECT_EQ(sessionAudioBalancedChannelLevels(-20, -23.4), (L{-3, 0}));
  EXPECT_EQ(sessionAudioBalancedChannelLevels(-23.4, -20), (L{0, -3}));
  EXPECT_EQ(sessionAudioBalancedChannelLevels(-20, -20.4), (L{0, 0}));
  EXPECT_EQ(sessionAudioBalancedChannelLevels(0, -90), (L{-60, 0}));
  EXPECT_FALSE(sessionAudioBalancedChannelLevels(std::nullopt, -3).has_value());
}

}  // namespace
}  // namespace quorvane::session_audio
