#pragma once

// How loud a camera clip plays its own sound, and with which channel mix, in a player outside the session's
// audio mix (the lap video view, a track preview). Until the user shapes the mix every clip plays as recorded.

#include <QCoro/QCoroTask>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_audio/domain/session_audio_channel_mix.h"
#include "core/features/session_audio/domain/session_audio_track.h"

namespace quorvane::session_audio {
class SessionAudioRuntime;
}

namespace quorvane::session_audio {

struct SessionClipSound {
  double volume = 1.0;  // linear, 0..1
  session_audio::SessionAudioChannelMix mix = session_audio::SessionAudioChannelMix::identity();

  // The clip as recorded: full volume, identity mix.
  static const SessionClipSound& asRecorded();

  bool operator==(const SessionClipSound&) const = default;
};

// The volume (its gain, never above 1) and the channel mix (unity ceiling) a track plays with.
SessionClipSound sessionClipSoundOf(const session_audio::SessionAudioTrack& track);

// The video track carrying a chapter's sound: enabled before disabled, then the lowest stream.
std::optional<session_audio::SessionAudioTrack> sessionClipSoundTrack(
    const std::vector<session_audio::SessionAudioTrack>& tracks, std::int64_t chapterIndex,
    const std::string& groupId);

// The sound a clip's chapter plays with: as recorded without a runtime, without an explicit mix, without a track,
// or when the session's audio cannot be read. Never fails.
QCoro::Task<SessionClipSound> resolveSessionClipSound(session_audio::SessionAudioRuntime* runtime,
                                                      SessionRecordingSummary session, std::int64_t chapterIndex,
                                                      std::string groupId);

}  // namespace quorvane::session_audio

template <>
struct std::hash<quorvane::session_audio::SessionClipSound> {
  std::size_t operator()(const quorvane::session_audio::SessionClipSound& sound) const noexcept;
};
