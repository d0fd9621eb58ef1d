/*
 * Converts per-channel decibel levels into four linear weights, each saying how much of one input
 * channel reaches one output channel, with a rumble-cut flag for each side. The text form and the
 * hash both cover all six values, so a new member needs adding to each.
 */
#include "core/features/session_audio/domain/session_audio_channel_mix.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/platform/text/number_text.h"

namespace quorvane::session_audio {

// Amplitude scale: 0 dB gives 1, 20 dB gives 10 and -20 dB gives 0.1.
double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

SessionAudioChannelMix SessionAudioChannelMix::fromLevels(bool blendChannels, bool leftRumbleCut, bool rightRumbleCut,
                                                          bool unityCeiling, double leftGainDb, double rightGainDb) {
  double left = dbToGain(leftGainDb);
  double right = dbToGain(rightGainDb);
  // The ceiling applies before the blend halves the gains, so with it a boosted channel
  // contributes at most 0.5 to each side.
  if (unityCeiling) {
    left = std::min(left, 1.0);
    right = std::min(right, 1.0);
  }
  // With 0 dB left and -20 dB right, both outputs get 0.5 of left and 0.05 of right.
  if (blendChannels) return {left / 2, right / 2, left / 2, right / 2, leftRumbleCut, rightRumbleCut};
  return {left, 0.0, 0.0, right, leftRumbleCut, rightRumbleCut};
}

std::string SessionAudioChannelMix::toString() const {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  return "SessionAudioChannelMix(" + shortestDoubleText(leftFromLeft) + ", " + shortestDoubleText(leftFromRight) +
         ", " + shortestDoubleText(rightFromLeft) + ", " + shortestDoubleText(rightFromRight) +
         ", cut: " + flag(leftRumbleCut) + "/" + flag(rightRumbleCut) + ")";
}

}  // namespace quorvane::session_audio

std::size_t std::hash<quorvane::session_audio::SessionAudioChannelMix>::operator()(
    const quorvane::session_audio::SessionAudioChannelMix& mix) const noexcept {
  // +0.0 for −0.0, which compares equal.
  auto weight = [](double value) { return std::hash<double>{}(value + 0.0); };
  std::size_t seed = 0;
  for (std::size_t part : {weight(mix.leftFromLeft), weight(mix.leftFromRight), weight(mix.rightFromLeft),
                           weight(mix.rightFromRight), std::size_t(mix.leftRumbleCut), std::size_t(mix.rightRumbleCut)}) {
    // Shifting the running seed makes position count, so swapped left and right weights generally
    // hash differently.
    seed ^= part + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
  }
  return seed;
}
