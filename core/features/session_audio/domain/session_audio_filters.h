#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quorvane::session_audio {

// A second-order filter in direct form I with coefficients from the Audio-EQ-Cookbook, already divided by a0.
// Each instance filters one signal and keeps that signal's state.
class SessionAudioBiquad {
 public:
  // A peaking band around `centreHz` of `gainDb`, `octaves` wide.
  static SessionAudioBiquad peaking(double centreHz, double gainDb, double octaves, double sampleRate);
  // A 4 dB shelf above 1500 Hz (slope 1): the presence weighting of the loudness meter.
  static SessionAudioBiquad highShelf(double sampleRate);
  // A Butterworth high pass at 150 Hz.
  static SessionAudioBiquad highPass(double sampleRate);

  double process(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

  // b0, b1, b2, a1, a2.
  std::array<double, 5> coefficients() const { return {b0_, b1_, b2_, a1_, a2_}; }

 private:
  SessionAudioBiquad(double b0, double b1, double b2, double a1, double a2)
      : b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2) {}

  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// The low-frequency rumble filter: three peaking cuts (30 Hz −21 dB 1.5 oct, 55 Hz −9 dB 1.3 oct, 100 Hz −3 dB
// 0.6 oct) applied in that order.
class SessionAudioRumbleCut {
 public:
  explicit SessionAudioRumbleCut(double sampleRate);

  double process(double x) { return stages_[2].process(stages_[1].process(stages_[0].process(x))); }

  const std::array<SessionAudioBiquad, 3>& stages() const { return stages_; }

 private:
  std::array<SessionAudioBiquad, 3> stages_;
};

// Loudness of each channel of a stereo recording: the 90th percentile of weighted 400 ms block powers.
class SessionAudioChannelLoudnessMeter {
 public:
  // Measures one window of interleaved stereo samples. Filters start afresh for every window and its first
  // block, in which they settle, is not kept; a trailing part block is not measured.
  void addInterleaved(std::span<const float> samples, std::int64_t sampleRate);

  // Left and right loudness in dB; none for a channel without a block above −60 dB.
  std::pair<std::optional<double>, std::optional<double>> loudness() const;

  const std::vector<double>& leftBlocks() const { return leftBlocks_; }
  const std::vector<double>& rightBlocks() const { return rightBlocks_; }

 private:
  std::vector<double> leftBlocks_;
  std::vector<double> rightBlocks_;
};

// Level corrections that even out two channels.
struct SessionAudioChannelLevels {
  double leftGainDb = 0.0;
  double rightGainDb = 0.0;
  bool operator==(const SessionAudioChannelLevels&) const = default;
};

// The louder channel lowered by the whole-dB difference (at most 60); the quieter one is never raised. None
// when either loudness is unknown.
std::optional<SessionAudioChannelLevels> sessionAudioBalancedChannelLevels(std::optional<double> leftLoudness,
                                                                           std::optional<double> rightLoudness);

}  // namespace quorvane::session_audio
