/*
 * Works out the volume and channel mix for playing one camera clip's own sound. The resolver loads
 * the session's audio repository, picks the video track that matches the clip's recording and
 * chapter, and turns that track's settings into a SessionClipSound. Each way out that finds no
 * usable setting ends in the same as-recorded value, so callers need no error path. The hash at
 * the end lets the result serve as a key in unordered containers.
 */
#include "core/features/session_audio/presentation/session_clip_sound.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <typeinfo>

#include "core/features/session_audio/data/session_audio_log.h"
#include "core/features/session_audio/data/session_audio_runtime.h"

namespace quorvane::session_audio {

using session_audio::SessionAudioKind;
using session_audio::SessionAudioTrack;

// The static local is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const SessionClipSound& SessionClipSound::asRecorded() {
  static const SessionClipSound value{};
  return value;
}

// Gain is turned from decibels into a linear factor and then clamped: 0 dB gives 1.0, about -6 dB
// gives 0.5, and +6 dB would give about 2 but is held at 1.0.
SessionClipSound sessionClipSoundOf(const SessionAudioTrack& track) {
  return {.volume = std::clamp(session_audio::dbToGain(track.gainDb), 0.0, 1.0), .mix = track.channelMix(true)};
}

std::optional<SessionAudioTrack> sessionClipSoundTrack(const std::vector<SessionAudioTrack>& tracks,
                                                       std::int64_t chapterIndex, const std::string& groupId) {
  std::optional<SessionAudioTrack> best;
  for (const SessionAudioTrack& track : tracks) {
    if (track.kind != SessionAudioKind::video || track.videoGroupId != groupId) continue;
    // A video track without a chapter index counts as chapter 0, so it can still match a clip of
    // the first chapter.
    if (track.videoChapterIndex.value_or(0) != chapterIndex) continue;
    // Enabled outranks the stream number: a disabled stream 0 loses to an enabled stream 1. On a
    // full tie the earlier track in the list stays.
    if (!best || (track.enabled && !best->enabled) ||
        (track.enabled == best->enabled && track.streamIndex < best->streamIndex)) {
      best = track;
    }
  }
  return best;
}

// The session and group id are taken by value because the coroutine can suspend while the
// repository loads, when a caller's references might be gone. The runtime is a plain pointer and
// must outlive the task.
QCoro::Task<SessionClipSound> resolveSessionClipSound(session_audio::SessionAudioRuntime* runtime,
                                                      SessionRecordingSummary session, std::int64_t chapterIndex,
                                                      std::string groupId) {
  if (runtime == nullptr) co_return SessionClipSound::asRecorded();
  try {
    auto repository = runtime->repository(session);
    // Loading comes first, since the explicit-mix flag and the tracks below are read from the
    // loaded repository.
    co_await repository->load();
    if (!repository->explicitMix()) co_return SessionClipSound::asRecorded();
    const auto track = sessionClipSoundTrack(repository->tracks(), chapterIndex, groupId);
    co_return track ? sessionClipSoundOf(*track) : SessionClipSound::asRecorded();
  } catch (const std::exception& error) {
    session_audio::sessionAudioLog().debug("A clip's sound settings could not be read; playing it as recorded",
                                           {{"type", typeid(error).name()}});
  }
  co_return SessionClipSound::asRecorded();
}

}  // namespace quorvane::session_audio

std::size_t std::hash<quorvane::session_audio::SessionClipSound>::operator()(
    const quorvane::session_audio::SessionClipSound& sound) const noexcept {
  const std::size_t a = std::hash<double>{}(sound.volume);
  const std::size_t b = std::hash<quorvane::session_audio::SessionAudioChannelMix>{}(sound.mix);
  // The shifts make the combination depend on order, so swapping the two hashes does not in
  // general give the same result as a plain xor would.
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}
