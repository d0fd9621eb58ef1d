#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/session_audio/domain/session_audio_channel_mix.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session_audio {

// What a track plays: an external recording, or the sound embedded in a linked video chapter.
enum class SessionAudioKind { recording, video };

std::string_view sessionAudioKindName(SessionAudioKind kind);

// Where a track sits on the session timeline: session time t (µs from the telemetry start) is heard at
// position t + offsetUs of the track, so its first sample plays at −offsetUs. A track always plays at its
// own speed.
struct AudioTimeMapping {
  std::int64_t offsetUs = 0;

  // {"offsetUs": …}.
  Json toJson() const;
  // "offsetUs" optional (absent gives 0); a stored "rate" other than exactly 1 throws
  // SessionAudioFormatError("audio-rate"); wrong types throw SessionAudioFormatError("audio-track").
  static AudioTimeMapping fromJson(const Json& json);

  bool operator==(const AudioTimeMapping&) const = default;
};

struct SessionAudioTrackUpdate;

// One audio track of a session: its identity, levels and channel options, and its placement. Make one
// with designated initialisers and pass it through `checked`; fromJson and copyWith check by themselves.
struct SessionAudioTrack {
  std::string id;
  std::string label;
  std::string fingerprint;  // content fingerprint of the source file
  std::int64_t durationUs = 0;
  SessionAudioKind kind = SessionAudioKind::recording;
  std::int64_t streamIndex = 0;
  std::int64_t channels = 2;
  bool enabled = false;
  double gainDb = 0.0;
  double leftGainDb = 0.0;
  double rightGainDb = 0.0;
  bool blendChannels = false;
  bool channelLevelsAuto = false;  // the left/right levels were set by the automatic balance
  bool leftRumbleCut = false;
  bool rightRumbleCut = false;
  AudioTimeMapping mapping{};
  std::optional<std::string> syncSource{};
  std::optional<std::int64_t> autoOffsetUs{};
  std::optional<std::string> autoSyncSource{};
  std::optional<std::string> videoGroupId{};
  std::optional<std::int64_t> videoChapterIndex{};
  std::optional<std::int64_t> sourceDurationUs{};  // the whole source stream when durationUs is shorter
  std::optional<std::int64_t> recordingStartedAtMs{};
  std::optional<std::string> chainId{};
  std::optional<std::int64_t> chainPositionUs{};  // present exactly when chainId is

  // The track when it keeps every rule (id and fingerprint not empty, durations above 0, stream index ≥ 0,
  // 1 or 2 channels, levels finite within −60…12 dB, chain id and position together); otherwise throws
  // SessionAudioFormatError("audio-track").
  static SessionAudioTrack checked(SessionAudioTrack track);

  // All 25 keys in field order; absent optional values as null.
  Json toJson() const;
  static SessionAudioTrack fromJson(const Json& json);

  // A checked copy with the given fields replaced; a field left empty keeps its value.
  SessionAudioTrack copyWith(const SessionAudioTrackUpdate& update) const;

  // The track's channel mix (its gainDb is never part of it). A one-channel track ignores levels and
  // blending: the identity, with the rumble cut on both sides when either flag is set.
  SessionAudioChannelMix channelMix(bool unityCeiling = false) const;

  bool operator==(const SessionAudioTrack&) const = default;
};

// Named replacements for SessionAudioTrack::copyWith; id, fingerprint, kind, stream, channels and the
// video chapter never change.
struct SessionAudioTrackUpdate {
  std::optional<std::string> label{};
  std::optional<std::int64_t> durationUs{};
  std::optional<bool> enabled{};
  std::optional<double> gainDb{};
  std::optional<double> leftGainDb{};
  std::optional<double> rightGainDb{};
  std::optional<bool> blendChannels{};
  std::optional<bool> channelLevelsAuto{};
  std::optional<bool> leftRumbleCut{};
  std::optional<bool> rightRumbleCut{};
  std::optional<AudioTimeMapping> mapping{};
  std::optional<std::string> syncSource{};
  std::optional<std::int64_t> autoOffsetUs{};
  std::optional<std::string> autoSyncSource{};
  std::optional<std::int64_t> sourceDurationUs{};
  std::optional<std::int64_t> recordingStartedAtMs{};
  std::optional<std::string> chainId{};
  std::optional<std::int64_t> chainPositionUs{};
};

}  // namespace quorvane::session_audio
