#pragma once

#include <cstddef>
#include <string>

namespace quorvane::session_audio {

// 10^(dB / 20).
double dbToGain(double db);

// How a track's two input channels become the two output channels, and which inputs get the rumble cut first:
// left out = leftFromLeft·L + leftFromRight·R, right out = rightFromLeft·L + rightFromRight·R.
struct SessionAudioChannelMix {
  double leftFromLeft = 1.0;
  double leftFromRight = 0.0;
  double rightFromLeft = 0.0;
  double rightFromRight = 1.0;
  bool leftRumbleCut = false;
  bool rightRumbleCut = false;

  static SessionAudioChannelMix identity() { return {}; }
  static SessionAudioChannelMix identityWithRumbleCut() { return {1.0, 0.0, 0.0, 1.0, true, true}; }

  // The mix of a track's left/right levels. With `unityCeiling` no gain goes above 1. Blended, both outputs
  // carry the same level-weighted blend of both inputs.
  static SessionAudioChannelMix fromLevels(bool blendChannels, bool leftRumbleCut, bool rightRumbleCut,
                                           bool unityCeiling, double leftGainDb, double rightGainDb);

  // "SessionAudioChannelMix(1.0, 0.0, 0.0, 1.0, cut: false/false)".
  std::string toString() const;

  bool operator==(const SessionAudioChannelMix&) const = default;
};

}  // namespace quorvane::session_audio

template <>
struct std::hash<quorvane::session_audio::SessionAudioChannelMix> {
  std::size_t operator()(const quorvane::session_audio::SessionAudioChannelMix& mix) const noexcept;
};
