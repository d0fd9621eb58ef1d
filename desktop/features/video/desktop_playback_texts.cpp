/*
 * Builds the texts handed to mpv (a playlist of clip parts, audio filter chains), sorts its log
 * lines into kinds of failure, and works out texture size, seek arrival and a short tag for a
 * path. These are functions without shared state. The one link between them is that the channel
 * mix filter's result is meant as the first argument of the filter chain, where an empty text
 * means no filter.
 */
#include "desktop/features/video/desktop_playback_texts.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cmath>

#include "core/platform/text/ascii_case.h"
#include "core/platform/text/number_text.h"

namespace quorvane::desktop {

namespace {

std::string secondsText(std::chrono::microseconds value) {
  return fixedDecimalText(static_cast<double>(value.count()) / 1'000'000.0, 6);
}

struct RumbleBand {
  int centreHz;
  const char* widthOctaves;
  int gainDb;
};
// Centre frequency, width in octaves and gain in dB: the cut is deepest at 30 Hz and fades out
// towards 100 Hz.
constexpr RumbleBand kRumbleBands[] = {{30, "1.5", -21}, {55, "1.3", -9}, {100, "0.6", -3}};

// A null channel leaves out the c option, so the band works on all channels; otherwise a band
// reads "equalizer=f=30:t=o:w=1.5:g=-21:c=FL".
void appendRumbleBands(std::vector<std::string>& bands, const char* channel) {
  for (const auto& band : kRumbleBands) {
    std::string text = "equalizer=f=" + std::to_string(band.centreHz) + ":t=o:w=" + band.widthOctaves +
                       ":g=" + std::to_string(band.gainDb);
    if (channel != nullptr) text += std::string(":c=") + channel;
    bands.push_back(std::move(text));
  }
}

// Sets one channel's level with an equalizer band 20 octaves wide, practically flat over the
// audible range. A gain of 0.5 becomes -6.0206 dB; zero has no logarithm and becomes -120 dB; a
// gain of 1 adds no stage.
void appendGainStage(std::vector<std::string>& bands, double gain, const char* channel) {
  const double db = gain > 0 ? 20.0 * std::log10(gain) : -120.0;
  if (std::abs(db) < 0.0005) return;
  bands.push_back("equalizer=f=1000:t=o:w=20:g=" + fixedDecimalText(db, 4) + ":c=" + channel);
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

std::string desktopVideoSequenceEdl(const std::vector<DesktopVideoSequencePart>& parts) {
  std::vector<std::string> entries;
  entries.reserve(parts.size());
  for (const auto& part : parts) {
    // The path's length in bytes goes before it, so commas and semicolons inside it are not taken
    // for separators: "/a;b.mp4" becomes "%8%/a;b.mp4". Without a length the part runs to the end
    // of its file.
    std::string entry = "%" + std::to_string(part.path.size()) + "%" + part.path;
    if (part.start.count() > 0) entry += ",start=" + secondsText(part.start);
    if (part.length) entry += ",length=" + secondsText(*part.length);
    entries.push_back(std::move(entry));
  }
  return "edl://" + joined(entries, ";");
}

std::string mpvChannelMixFilter(const session_audio::SessionAudioChannelMix& mix) {
  if (mix == session_audio::SessionAudioChannelMix::identity()) return {};
  double leftGain = 0;
  double rightGain = 0;
  bool blend = false;
  // Two shapes can be expressed: each side fed only by itself, or both sides carrying the same
  // blend. Other mixes give an empty text, as identity does.
  if (mix.leftFromRight == 0.0 && mix.rightFromLeft == 0.0) {
    leftGain = mix.leftFromLeft;
    rightGain = mix.rightFromRight;
  } else if (mix.leftFromLeft == mix.rightFromLeft && mix.leftFromRight == mix.rightFromRight) {
    // The step to mono averages the two channels, so the gains are doubled first: 0.5 and 0.5
    // become 1 and 1, and (L + R) / 2 comes out.
    leftGain = 2 * mix.leftFromLeft;
    rightGain = 2 * mix.rightFromRight;
    blend = true;
  } else {
    return {};
  }
  std::vector<std::string> bands;
  if (mix.leftRumbleCut && mix.rightRumbleCut) {
    appendRumbleBands(bands, nullptr);
  } else {
    if (mix.leftRumbleCut) appendRumbleBands(bands, "FL");
    if (mix.rightRumbleCut) appendRumbleBands(bands, "FR");
  }
  appendGainStage(bands, leftGain, "FL");
  appendGainStage(bands, rightGain, "FR");
  std::vector<std::string> parts;
  if (!bands.empty()) {
    parts.emplace_back("format=format=floatp");
    parts.push_back("lavfi=[" + joined(bands, ",") + "]");
  }
  // Must follow the gain stages, since after the merge the two sides can no longer be weighted
  // apart.
  if (blend) {
    parts.emplace_back("format=channels=mono");
    parts.emplace_back("format=channels=stereo");
  }
  return joined(parts, ",");
}

std::string mpvAudioFilterChain(const std::string& channelMix, bool tempoOn) {
  std::vector<std::string> parts;
  if (!channelMix.empty()) parts.push_back(channelMix);
  if (tempoOn) parts.emplace_back("format=format=float,scaletempo");
  return joined(parts, ",");
}

bool isMpvAudioFilterFailure(const std::string& message) {
  return asciiLowerCopy(message).find("audio filter") != std::string::npos;
}

bool isMpvSoundOutputFailure(const std::string& prefix, const std::string& text) {
  // The output drivers log under "ao" and "ao/<driver>"; the player sums up with "-> no sound".
  if (prefix == "ao" || prefix.starts_with("ao/")) return true;
  // Both phrases are needed; a line naming only an audio device is not taken as a failure.
  const auto lower = asciiLowerCopy(text);
  return lower.find("audio device") != std::string::npos && lower.find("no sound") != std::string::npos;
}

bool isMpvFfmpegLine(const std::string& prefix) { return prefix == "ffmpeg" || prefix.starts_with("ffmpeg/"); }

std::optional<DesktopPixelSize> desktopVideoTextureSize(DesktopPixelSize native, DesktopPixelSize surface) {
  // Written as "not greater than zero" so that NaN is refused too.
  if (!(native.width > 0) || !(native.height > 0)) return std::nullopt;
  if (!(surface.width > 0) || !(surface.height > 0)) return std::nullopt;
  if (!std::isfinite(surface.width) || !std::isfinite(surface.height)) return std::nullopt;
  const double ratio = std::min(surface.width / native.width, surface.height / native.height);
  // Twice the fitted size, rounded up to a 64th and never above the video's own, so small surface
  // changes often keep the same texture. For 3840x2160 on 800x450 the ratio is 0.2083, the scale
  // 27/64 and the result 1620x911.
  const double scale = std::min(1.0, std::ceil(2 * ratio * 64) / 64);
  // A side narrower than 16 px keeps its own size rather than growing past the video.
  const auto side = [scale](double nativeSide) {
    const double full = std::round(nativeSide);
    return std::clamp(std::round(nativeSide * scale), std::min(16.0, full), full);
  };
  return DesktopPixelSize{side(native.width), side(native.height)};
}

bool desktopPositionSettled(const std::string& timePosSeconds, std::chrono::microseconds target,
                            std::chrono::microseconds tolerance) {
  // Unreadable text counts as not settled. "12.345" against a target of 12,300,000 µs is 45,000 µs
  // off, so a tolerance of 50,000 accepts it.
  const auto seconds = scanDecimal(timePosSeconds);
  if (!seconds || !std::isfinite(*seconds)) return false;
  const auto micros = static_cast<std::int64_t>(std::llround(*seconds * 1'000'000.0));
  return std::llabs(micros - target.count()) <= tolerance.count();
}

// The first 12 hex digits of the path's SHA-256: the same path gives the same tag, and the tag
// does not show the path.
std::string desktopPlaybackTag(const std::string& path) {
  const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(path), QCryptographicHash::Sha256);
  return digest.toHex().left(12).toStdString();
}

}  // namespace quorvane::desktop
