#pragma once

// The texts and sizes the desktop players hand to libmpv: chaptered recordings as one edit list, the audio
// filter chain of a channel mix, the video texture size, and the log tag that stands for a path. All pure.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_audio/domain/session_audio_channel_mix.h"

namespace quorvane::desktop {

// One chapter of a recording: `start` into the file where playback begins; `length` absent plays to its end.
struct DesktopVideoSequencePart {
  std::string path;
  std::chrono::microseconds start{0};
  std::optional<std::chrono::microseconds> length;
};

// "edl://" and one entry per part, joined by ";". Each path is prefixed with its length in UTF-8 bytes
// ("%8%/v/A.MP4"), so ",", ";" and "%" in a path need no escaping.
std::string desktopVideoSequenceEdl(const std::vector<DesktopVideoSequencePart>& parts);

// The channel-mix part of the "af" chain; empty plays channels as recorded (the identity mix, or a cross-feed
// that differs between the two outputs). A blend mixes down to mono, so each side carries (L+R)/2 times its
// doubled gain.
std::string mpvChannelMixFilter(const session_audio::SessionAudioChannelMix& mix);
// The whole "af" value: the channel-mix text, then the pitch-keeping tempo filter when `tempoOn`.
std::string mpvAudioFilterChain(const std::string& channelMix, bool tempoOn);
// Whether a player error message reports a refused audio filter.
bool isMpvAudioFilterFailure(const std::string& message);
// Whether an error line of libmpv (its module prefix and text) only says that no sound can be played: the
// audio output could not start (no sound device, no sound server). The picture plays on without sound.
bool isMpvSoundOutputFailure(const std::string& prefix, const std::string& text);
// Whether an error line of libmpv comes from FFmpeg (its demuxer, parsers and decoders: "ffmpeg", "ffmpeg/…").
// In a file cut short they only tell of the samples at and past the cut ("…: partial file", "Invalid NAL unit
// size"): what lies before it plays.
bool isMpvFfmpegLine(const std::string& prefix);

struct DesktopPixelSize {
  double width = 0;
  double height = 0;
  bool operator==(const DesktopPixelSize&) const = default;
};

// The texture size for a video of `native` pixels shown on `surface` physical pixels: twice the displayed
// scale in steps of 1/64, never above the native size, each side at least min(16, native side). None for an
// unknown native size or an empty or infinite surface.
std::optional<DesktopPixelSize> desktopVideoTextureSize(DesktopPixelSize native, DesktopPixelSize surface);

// Whether `position` (a "time-pos" text in seconds) lies within `tolerance` of `target`; an unparsable text
// is not settled.
bool desktopPositionSettled(const std::string& timePosSeconds, std::chrono::microseconds target,
                            std::chrono::microseconds tolerance);

// What logs carry instead of a path: the first 12 hex digits of the SHA-256 of its UTF-8 bytes.
std::string desktopPlaybackTag(const std::string& path);

}  // namespace quorvane::desktop
