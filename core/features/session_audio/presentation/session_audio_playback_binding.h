#pragma once

// Makes a session's separate audio tracks audible while a stage plays its footage. Every track gets a route:
// the stage player's own sound, a companion player showing that camera, a voice of its own (an audio-only
// player), or nothing. The binding opens and closes voices as routes change, admits camera-sound voices
// through the stage's decoder ledger, keeps the stage's and companions' levels and channel mixes in line with
// the track settings, keeps each voice at the stage's position, speed and level, and publishes the session's
// playback status. It has no timer of its own: it follows the host's notifications. Main loop only.

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/features/playback/presentation/session_audio_playback_host.h"
#include "core/features/playback/presentation/session_video_player_adapter.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/features/session_video/domain/session_video_decoder_budget.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/time/clock.h"

namespace quorvane::playback {
class SessionVideoDecoderLedger;
}  // namespace quorvane::playback

namespace quorvane::session_audio {

// Where a track's sound comes from while a stage plays.
enum class SessionAudioVoiceRoute { stage, companion, ownPlayer, none };

const char* sessionAudioVoiceRouteName(SessionAudioVoiceRoute route);

// The route of one track: external recordings and camera sound without a recording always play on a voice;
// camera sound plays on the stage when the stage shows that recording, else on a companion showing it, else
// on a voice when it is the recording's own-player chapter and the stage shows something, else nowhere.
SessionAudioVoiceRoute sessionAudioVoiceRoute(const std::set<std::string>& companionKeys,
                                              const std::set<std::string>& ownPlayerChapterIds,
                                              const std::optional<session_video::SessionVideoMappingEntryKey>& stageKey,
                                              const session_audio::SessionAudioTrack& track);

// The camera-sound chapters that may have a voice at a phone-clock position: per recording the chapter
// playing there, else the next one to start.
std::set<std::string> sessionAudioOwnPlayerChapters(session_video::StageDuration position,
                                                    const std::vector<session_audio::SessionAudioTrack>& tracks);

// The position inside the track's file that plays at a phone-clock position; none before the track starts
// and from its end on (the shorter of the track and a known player duration).
std::optional<session_video::StageDuration> sessionAudioTrackPosition(session_video::StageDuration position,
                                                        const session_audio::SessionAudioTrack& track,
                                                        std::optional<session_video::StageDuration> playerDuration = std::nullopt);

// A voice's level 0..1: 0 when muted or disabled; a gain above 0 dB plays at full level.
double sessionAudioTrackVolume(bool muted, const session_audio::SessionAudioTrack& track);

// The track's channel mix with no gain above 1.
session_audio::SessionAudioChannelMix sessionAudioTrackChannelMix(const session_audio::SessionAudioTrack& track);

// Whether a voice must seek to its target: never within 400 ms of a seek; always when it should play and
// does not; else for a drift above 1 s, or above 250 ms once 2 s have passed since the last seek.
bool sessionAudioMixNeedsReconciling(std::int64_t driftMs, bool playing, bool shouldPlay, std::int64_t sinceSeekMs);

struct SessionAudioPlaybackBindingOptions {
  // The phone clock's lag behind telemetry in whole ms, or none to use the session's remembered lag.
  std::function<std::optional<std::int64_t>()> phoneClockLagMs{};
  // Measures the time since a voice's last seek and the age of leftover mixes; the installed clock when absent.
  std::shared_ptr<Clock> clock{};
  // Held until the binding has closed, for a host whose owner would otherwise go before the binding's last
  // call to it (the binding closes on its own when the stage closes, after the stage's owner may be done).
  std::shared_ptr<const void> hostLifetime{};
};

class SessionAudioPlaybackBinding : public std::enable_shared_from_this<SessionAudioPlaybackBinding> {
 public:
  using Options = SessionAudioPlaybackBindingOptions;

  // Builds a binding and starts it. It lives until it closes (its stage closes, the account changes, or
  // close is called); the host must stay until then.
  static std::shared_ptr<SessionAudioPlaybackBinding> start(playback::SessionAudioPlaybackHost& host,
                                                            session_audio::SessionAudioRuntime& runtime,
                                                            SessionRecordingSummary session, Options options = {});
  SessionAudioPlaybackBinding(const SessionAudioPlaybackBinding&) = delete;
  SessionAudioPlaybackBinding& operator=(const SessionAudioPlaybackBinding&) = delete;

  // Queues a new refresh; an older one still queued gives up.
  QCoro::Task<void> refresh();
  // Ends the binding once: releases every voice and puts the status back to `legacy`.
  QCoro::Task<void> close();
  bool isClosed() const { return closed_; }

  session_audio::SessionAudioPlaybackStatusValue& status();
  // The track ids with an open voice, in opening order.
  std::vector<std::string> voiceIds() const;
  // The voice player of a track, or null.
  playback::SessionVideoPlayerAdapterPtr voicePlayer(const std::string& trackId) const;

 private:
  struct TrackVoice {
    session_audio::SessionAudioTrack track;
    std::optional<std::pair<std::int64_t, std::int64_t>> fileStat;  // size, modification time (ms)
    std::string path;
    playback::SessionVideoPlayerAdapterPtr player;
    std::optional<session_video::SessionVideoDecoderRequest> held;
    std::optional<std::int64_t> seekedAtMicros;  // none until the first seek
    std::optional<double> lastVolume;
    std::optional<session_audio::SessionAudioChannelMix> lastMix;
    std::optional<double> lastRate;
  };
  using VoicePtr = std::shared_ptr<TrackVoice>;
  struct RoutingInputs {
    std::set<std::string> companionKeys;
    std::set<std::string> ownPlayerChapterIds;
    std::optional<session_video::SessionVideoMappingEntryKey> stageKey;
  };
  enum class VoiceOpening { opened, skipped, overtaken, stop };
  struct Admission {
    std::optional<session_video::SessionVideoDecoderRequest> held;
    bool open = false;
  };

  SessionAudioPlaybackBinding(playback::SessionAudioPlaybackHost& host, session_audio::SessionAudioRuntime& runtime,
                              SessionRecordingSummary session, Options options);
  void begin();

  session_video::StageDuration phoneClockPosition() const;
  RoutingInputs routingInputs();
  const std::set<std::string>& ownPlayerChapters(session_video::StageDuration position);
  std::set<std::string> voiceIdsWanted(const RoutingInputs& inputs);
  bool superseded(std::int64_t generation) const { return closed_ || generation != generation_; }

  QCoro::Task<void> refreshNow(std::int64_t generation);
  QCoro::Task<void> updateVoices(std::vector<session_audio::ResolvedAudioSource> sources, std::int64_t generation);
  QCoro::Task<VoiceOpening> openVoice(session_audio::SessionAudioTrack track, std::string path,
                                      std::int64_t generation);
  QCoro::Task<Admission> admitVoice(session_audio::SessionAudioTrack track,
                                    session_video::SessionVideoFileIdentity identity);
  QCoro::Task<void> disposeVoice(VoicePtr voice);
  QCoro::Task<void> disposeUnheld(playback::SessionVideoPlayerAdapterPtr player, std::string trackId);
  QCoro::Task<void> releaseVoices();
  QCoro::Task<void> collectRenderedMixes(std::filesystem::path directory);
  void publish(session_audio::SessionAudioPlaybackStatus value);
  void publishSettled();

  void tick();
  QCoro::Task<void> followLoop();
  QCoro::Task<void> followOnce();
  QCoro::Task<void> reconcileRoutes(bool muted);
  QCoro::Task<void> repriceVoicesIfStageMoved();
  QCoro::Task<void> followStage(VoicePtr voice, bool muted, session_video::StageDuration position, bool stagePlaying, double rate);
  QCoro::Task<void> applyVoiceRate(VoicePtr voice, double rate);
  QCoro::Task<void> applyVoiceChannelMix(playback::SessionVideoPlayerAdapterPtr player, session_audio::SessionAudioChannelMix mix);

  VoicePtr voiceOf(const std::string& id) const;
  void removeVoice(const std::string& id);

  playback::SessionAudioPlaybackHost& host_;
  session_audio::SessionAudioRuntime& runtime_;
  SessionRecordingSummary session_;
  std::shared_ptr<session_audio::SessionAudioRepository> repository_;
  std::string owner_;
  std::function<std::optional<std::int64_t>()> phoneClockLagMs_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<const void> hostLifetime_;
  playback::SessionVideoDecoderLedger* ledger_ = nullptr;
  std::shared_ptr<SessionAudioPlaybackBinding> self_;  // held until close

  std::map<std::string, session_video::SessionVideoDecoderDecline> declines_;
  std::int64_t lastLedgerRevision_ = -1;
  bool incomplete_ = false;
  std::optional<session_video::SessionVideoDecoderRequest> lastStageRequest_;
  bool warnedUnpriced_ = false;
  std::optional<std::vector<session_audio::SessionAudioTrack>> chapterTracks_;
  std::set<std::string> chapterIds_;
  std::int64_t chapterFrom_ = 0;
  std::int64_t chapterUntil_ = -1;
  session_audio::SessionAudioPlaybackStatusValue* status_ = nullptr;
  QMetaObject::Connection subscription_;
  SerialQueue voiceQueue_;
  SerialQueue refreshQueue_;
  std::vector<std::pair<std::string, VoicePtr>> voices_;  // in opening order
  bool closed_ = false;
  bool swept_ = false;
  std::set<std::string> missingVoiceIds_;
  std::int64_t generation_ = 0;
  bool tickRunning_ = false;
  bool tickPending_ = false;
  std::optional<std::uint64_t> lifecycleListener_;
  std::optional<std::uint64_t> playheadListener_;
  std::optional<std::uint64_t> revisionListener_;
};

}  // namespace quorvane::session_audio
