/*
 * Plays the sound of a session's audio tracks in step with the video stage, giving a track its own
 * player (a voice) unless the stage or an open companion tile already carries that sound. A
 * refresh loads and resolves the tracks, opens or drops voices and publishes a status; a tick,
 * raised by the stage, the playhead or the decoder ledger, then moves sound between players and
 * corrects level, mix, speed and position. Refreshes run one after another on refreshQueue_, and
 * changes to the voices run on voiceQueue_, so the two never edit voices_ at once. A generation
 * number stops refreshes that a newer one or close() has overtaken. close() must run to let the
 * binding go, because it holds a reference to itself from begin() until then.
 */
#include "core/features/session_audio/presentation/session_audio_playback_binding.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/playback/presentation/session_video_companion_decoders.h"
#include "core/features/playback/presentation/session_video_decoder_ledger.h"
#include "core/features/session_audio/data/session_audio_fingerprints.h"
#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/features/session_video/data/session_video_file_identity_resolver.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_audio {

namespace {

using session_audio::SessionAudioChannelMix;
using session_audio::SessionAudioKind;
using session_audio::SessionAudioPlaybackStatus;
using session_audio::SessionAudioTrack;
using session_video::SessionVideoDecoderOwner;
using session_video::SessionVideoStagePhase;

const AppLogger& audioLog() { return AppLog::of("session_audio"); }

// Stands for "no boundary on this side" in the chapter cache. It is 2 to the power of 62, so its
// negation also fits and no real position in microseconds comes near it.
constexpr std::int64_t kFarAway = std::int64_t{1} << 62;
constexpr std::int64_t kMixPartialAgeMicros = 600'000'000;

// Converts to system-clock time since the epoch, so that the mix sweep can subtract the result
// from its clock's microseconds; the file clock may count from another epoch.
std::int64_t fileTimeMicros(std::filesystem::file_time_type time) {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::file_clock::to_sys(time).time_since_epoch())
      .count();
}

// Size and modification time, used to notice that a file was replaced under the same path. None
// when the file gives no stamp.
std::optional<std::pair<std::int64_t, std::int64_t>> statOf(const std::string& path) {
  const auto stamp = session_audio::sessionAudioFileStamp(path);
  if (!stamp) return std::nullopt;
  return std::make_pair(stamp->size, stamp->modifiedUs);
}

}  // namespace

const char* sessionAudioVoiceRouteName(SessionAudioVoiceRoute route) {
  switch (route) {
    case SessionAudioVoiceRoute::stage: return "stage";
    case SessionAudioVoiceRoute::companion: return "companion";
    case SessionAudioVoiceRoute::ownPlayer: return "ownPlayer";
    case SessionAudioVoiceRoute::none: return "none";
  }
  return "none";
}

// Decides which player makes a track heard. The order of the checks is the priority: a clip on the
// stage that also has an open tile is routed to the stage, so its sound has one source.
SessionAudioVoiceRoute sessionAudioVoiceRoute(const std::set<std::string>& companionKeys,
                                              const std::set<std::string>& ownPlayerChapterIds,
                                              const std::optional<session_video::SessionVideoMappingEntryKey>& stageKey,
                                              const SessionAudioTrack& track) {
  // Sound that belongs to no video clip has no other player to borrow, so it is routed to its own
  // whatever the stage shows.
  if (track.kind != SessionAudioKind::video || !track.videoGroupId) return SessionAudioVoiceRoute::ownPlayer;
  if (stageKey && stageKey->clipKey == *track.videoGroupId) return SessionAudioVoiceRoute::stage;
  if (companionKeys.contains(*track.videoGroupId)) return SessionAudioVoiceRoute::companion;
  // Without a stage key a clip's track gets no route rather than its own player, so no player is
  // opened for a clip that may be about to appear on the stage.
  if (stageKey && ownPlayerChapterIds.contains(track.id)) return SessionAudioVoiceRoute::ownPlayer;
  return SessionAudioVoiceRoute::none;
}

// Picks at most one chapter per clip: the one under the position, else the next to start. Chapters
// covering 0 to 8 s and 10 to 18 s give the first at 5 s, the second at 9 s (ready before its
// start) and none at 20 s.
std::set<std::string> sessionAudioOwnPlayerChapters(session_video::StageDuration position, const std::vector<SessionAudioTrack>& tracks) {
  std::vector<const SessionAudioTrack*> candidates;
  for (const auto& track : tracks) {
    if (track.kind == SessionAudioKind::video && track.videoGroupId && track.streamIndex == 0) {
      candidates.push_back(&track);
    }
  }
  // Equal chapter indices keep their stored order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const SessionAudioTrack* a, const SessionAudioTrack* b) {
    // A track without a chapter index sorts as chapter 0.
    return a->videoChapterIndex.value_or(0) < b->videoChapterIndex.value_or(0);
  });
  const std::int64_t at = position.count();
  std::map<std::string, const SessionAudioTrack*> current;
  std::map<std::string, const SessionAudioTrack*> upcoming;
  for (const SessionAudioTrack* track : candidates) {
    const std::string& group = *track->videoGroupId;
    // Where chapters overlap, the one with the lower index has already won.
    if (current.contains(group)) continue;
    const std::int64_t offset = track->mapping.offsetUs;
    // Position in the file is session position plus offset, so a track starts at minus its offset:
    // an offset of -10 s means a start at 10 s.
    const std::int64_t inside = at + offset;
    if (inside >= 0 && inside < track->durationUs) {
      current[group] = track;
    } else if (at >= -offset) {
      continue;  // already over
    } else {
      const auto earlier = upcoming.find(group);
      // Keeps the earliest start. With starts at 20 s and 10 s the second replaces the first;
      // equal starts keep the lower chapter.
      if (earlier == upcoming.end() || -earlier->second->mapping.offsetUs > -offset) upcoming[group] = track;
    }
  }
  std::set<std::string> ids;
  for (const auto& [group, track] : current) ids.insert(track->id);
  for (const auto& [group, track] : upcoming) {
    // A clip can be in both maps, because a chapter sorted early may start later than one found to
    // be current afterwards; the current one counts.
    if (!current.contains(group)) ids.insert(track->id);
  }
  return ids;
}

// Where the track's player should be for a session position, or none before its start and from its
// end on. Position 5 s with offset -2 s gives 3 s; if the player reports a length of 2.5 s, the
// same position gives none.
std::optional<session_video::StageDuration> sessionAudioTrackPosition(session_video::StageDuration position, const SessionAudioTrack& track,
                                                        std::optional<session_video::StageDuration> playerDuration) {
  const std::int64_t inside = position.count() + track.mapping.offsetUs;
  if (inside < 0) return std::nullopt;
  std::int64_t limit = track.durationUs;
  // The player's own length can shorten the track but not extend it, and a length of zero is taken
  // as not known yet.
  if (playerDuration && playerDuration->count() > 0 && playerDuration->count() < limit) limit = playerDuration->count();
  if (inside < limit) return session_video::StageDuration(inside);
  return std::nullopt;
}

// The result lies between 0 and 1: a gain factor of 2 still plays as 1, so a boost above the
// recorded level is not heard here.
double sessionAudioTrackVolume(bool muted, const SessionAudioTrack& track) {
  if (muted || !track.enabled) return 0.0;
  return std::clamp(session_audio::dbToGain(track.gainDb), 0.0, 1.0);
}

SessionAudioChannelMix sessionAudioTrackChannelMix(const SessionAudioTrack& track) { return track.channelMix(true); }

// Tells whether a voice must be sought again. A drift of 300 ms is left alone one second after a
// seek and corrected after 2.1 s; a drift of 1200 ms is corrected as soon as 400 ms have passed.
bool sessionAudioMixNeedsReconciling(std::int64_t driftMs, bool playing, bool shouldPlay, std::int64_t sinceSeekMs) {
  // Leaves a seek time to take effect; without this pause each tick could answer an unfinished
  // seek with another one.
  if (sinceSeekMs <= 400) return false;
  // A voice about to start is sought whatever its drift, so it begins at the stage's position.
  if (shouldPlay && !playing) return true;
  const std::int64_t drift = std::llabs(driftMs);
  if (drift > 1000) return true;
  return drift > 250 && sinceSeekMs > 2000;
}

// ---- construction

std::shared_ptr<SessionAudioPlaybackBinding> SessionAudioPlaybackBinding::start(playback::SessionAudioPlaybackHost& host,
                                                                                session_audio::SessionAudioRuntime& runtime,
                                                                                SessionRecordingSummary session,
                                                                                Options options) {
  std::shared_ptr<SessionAudioPlaybackBinding> binding(
      new SessionAudioPlaybackBinding(host, runtime, std::move(session), std::move(options)));
  // Comes after construction because begin() calls shared_from_this(), which needs an owning
  // shared_ptr to exist already.
  binding->begin();
  return binding;
}

// The host and the runtime are held by reference and must outlive their use here. repository_ is
// built from session_ and owner_ from repository_, so these members have to be declared in that
// order.
SessionAudioPlaybackBinding::SessionAudioPlaybackBinding(playback::SessionAudioPlaybackHost& host,
                                                         session_audio::SessionAudioRuntime& runtime,
                                                         SessionRecordingSummary session, Options options)
    : host_(host),
      runtime_(runtime),
      session_(std::move(session)),
      repository_(runtime.repository(session_)),
      owner_(repository_->owner()),
      phoneClockLagMs_(std::move(options.phoneClockLagMs)),
      clock_(options.clock ? std::move(options.clock) : Clock::currentShared()),
      hostLifetime_(std::move(options.hostLifetime)) {
  // A host without companions leaves the ledger null. Voices then open without asking for a
  // budget, and no revision listener is added.
  if (auto* companions = host_.companions()) ledger_ = &companions->ledger();
  status_ = &runtime_.playbackStatus(session_);
}

void SessionAudioPlaybackBinding::begin() {
  // Keeps the binding alive without an outside owner until close() moves this reference out.
  self_ = shared_from_this();
  // The listeners hold a weak reference, so a callback that fires after the binding is gone does
  // nothing.
  std::weak_ptr<SessionAudioPlaybackBinding> weak = self_;
  const auto onChange = [weak] {
    if (auto self = weak.lock()) self->tick();
  };
  lifecycleListener_ = host_.lifecycle().addListener(onChange);
  playheadListener_ = host_.playhead().addListener(onChange);
  if (ledger_) revisionListener_ = ledger_->revision().addListener(onChange);
  subscription_ = QObject::connect(repository_.get(), &session_audio::SessionAudioRepository::changed, [weak] {
    if (auto self = weak.lock()) self->refresh();
  });
  refresh();
}

session_audio::SessionAudioPlaybackStatusValue& SessionAudioPlaybackBinding::status() { return *status_; }

// The ids come in the order the voices were opened.
std::vector<std::string> SessionAudioPlaybackBinding::voiceIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, voice] : voices_) ids.push_back(id);
  return ids;
}

playback::SessionVideoPlayerAdapterPtr SessionAudioPlaybackBinding::voicePlayer(const std::string& trackId) const {
  const auto voice = voiceOf(trackId);
  return voice ? voice->player : nullptr;
}

SessionAudioPlaybackBinding::VoicePtr SessionAudioPlaybackBinding::voiceOf(const std::string& id) const {
  for (const auto& [key, voice] : voices_) {
    if (key == id) return voice;
  }
  return nullptr;
}

// Only takes the voice out of the list; the caller still has to dispose of its player. Removing
// first keeps a voice that is being disposed of out of sight of code that runs while the disposal
// is suspended.
void SessionAudioPlaybackBinding::removeVoice(const std::string& id) {
  std::erase_if(voices_, [&id](const auto& entry) { return entry.first == id; });
}

// ---- routing

session_video::StageDuration SessionAudioPlaybackBinding::phoneClockPosition() const {
  // A lag given through the options takes precedence over the one looked up for the session, and
  // it is asked for on each call because it may change.
  std::optional<std::int64_t> lag = phoneClockLagMs_ ? phoneClockLagMs_() : std::nullopt;
  if (!lag) lag = gps::sessionPhoneClockLagMs(session_.id);
  // The lag is in milliseconds and the playhead in microseconds: a lag of 500 at 10,000,000 gives
  // 9,500,000.
  return host_.playhead().value().telemetry - session_video::StageDuration(*lag * 1000);
}

// The choice of chapters changes only when a chapter starts or ends, so it is kept for the stretch
// between two such moments. The returned reference points at the member and is overwritten by a
// later call; routingInputs() copies it at once.
const std::set<std::string>& SessionAudioPlaybackBinding::ownPlayerChapters(session_video::StageDuration position) {
  const std::vector<SessionAudioTrack> tracks = repository_->tracks();
  const std::int64_t at = position.count();
  if (chapterTracks_ && *chapterTracks_ == tracks && chapterFrom_ <= at && at < chapterUntil_) return chapterIds_;
  // Tracks are compared by value, so an edited offset or duration discards the kept answer too.
  // The stretch includes its start and excludes its end, as the chapters themselves do.
  std::int64_t from = -kFarAway;
  std::int64_t until = kFarAway;
  for (const auto& track : tracks) {
    if (track.kind != SessionAudioKind::video) continue;
    // The session positions at which this track starts and ends. With chapters from 0 to 8 s and
    // 10 to 18 s, position 9 s gives the stretch from 8 s up to 10 s.
    for (const std::int64_t boundary : {-track.mapping.offsetUs, -track.mapping.offsetUs + track.durationUs}) {
      if (boundary <= at) from = std::max(from, boundary);
      if (boundary > at) until = std::min(until, boundary);
    }
  }
  chapterFrom_ = from;
  chapterUntil_ = until;
  chapterIds_ = sessionAudioOwnPlayerChapters(position, tracks);
  chapterTracks_ = tracks;
  return chapterIds_;
}

// Takes the state of the stage and the tiles by value, so that one pass judges its tracks against
// the same picture even when it suspends in between.
SessionAudioPlaybackBinding::RoutingInputs SessionAudioPlaybackBinding::routingInputs() {
  RoutingInputs inputs;
  if (auto* companions = host_.companions()) inputs.companionKeys = companions->openSourceKeys();
  inputs.ownPlayerChapterIds = ownPlayerChapters(phoneClockPosition());
  inputs.stageKey = host_.playhead().value().entryKey;
  return inputs;
}

// Disabled tracks count as wanted as well: switching a track off silences its voice but does not
// close the player.
std::set<std::string> SessionAudioPlaybackBinding::voiceIdsWanted(const RoutingInputs& inputs) {
  std::set<std::string> wanted;
  for (const auto& track : repository_->tracks()) {
    if (track.streamIndex != 0) continue;
    if (sessionAudioVoiceRoute(inputs.companionKeys, inputs.ownPlayerChapterIds, inputs.stageKey, track) ==
        SessionAudioVoiceRoute::ownPlayer) {
      wanted.insert(track.id);
    }
  }
  return wanted;
}

// ---- refresh

QCoro::Task<void> SessionAudioPlaybackBinding::refresh() {
  auto self = shared_from_this();
  // Raised before queueing, so an earlier refresh, running or still waiting, finds itself
  // overtaken at its next check and stops early.
  const std::int64_t generation = ++generation_;
  auto queued = refreshQueue_.run([self, generation] { return self->refreshNow(generation); });
  co_await std::move(queued);
}

// One refresh: load, resolve, then update the voices, with a check after each suspension for a
// newer refresh. An error in any step ends here and does not reach the caller of refresh().
QCoro::Task<void> SessionAudioPlaybackBinding::refreshNow(std::int64_t generation) {
  auto self = shared_from_this();
  // The binding is passed as a parameter instead of captured, because a coroutine copies its
  // parameters into its frame, while captures stay in the lambda object.
  auto steps = [](std::shared_ptr<SessionAudioPlaybackBinding> self, std::int64_t g) -> QCoro::Task<void> {
    if (self->superseded(g)) co_return;
    auto loading = self->repository_->load();
    co_await std::move(loading);
    if (self->superseded(g)) co_return;
    // The sweep runs once per binding. The flag is set before the wait, so an overtaken or failed
    // refresh does not start it again.
    if (!self->swept_) {
      self->swept_ = true;
      auto sweeping = self->collectRenderedMixes(self->runtime_.mixDirectoryFor(self->session_, self->owner_));
      co_await std::move(sweeping);
      if (self->superseded(g)) co_return;
    }
    auto resolving = self->repository_->resolve();
    std::vector<session_audio::ResolvedAudioSource> sources = co_await std::move(resolving);
    if (self->superseded(g)) co_return;
    // Without an explicit mix the session needs no voices: they are closed and the host is told
    // that external audio is off.
    if (!self->repository_->explicitMix()) {
      auto releasing = self->voiceQueue_.run([self] { return self->releaseVoices(); });
      co_await std::move(releasing);
      co_return;
    }
    auto updating = self->voiceQueue_.run([self, sources = std::move(sources), g] {
      return self->updateVoices(sources, g);
    });
    co_await std::move(updating);
    // Gives the new voices their level, speed and position; the update itself only opens them.
    self->tick();
  };
  auto outcomeTask = settle(steps(self, generation));
  Settled<void> outcome = co_await std::move(outcomeTask);
  // The failure of an overtaken refresh is dropped, since the newer one or close() decides what
  // happens to the voices and the status.
  if (!outcome.failed() || superseded(generation)) co_return;
  // Voices opened before the error are closed as well, so a failed refresh does not leave half a
  // mix playing.
  auto releasing = voiceQueue_.run([self] { return self->releaseVoices(); });
  Settled<void> released = co_await settle(std::move(releasing));
  // Releasing suspends, and close() may have run meanwhile; the status must not be published after
  // that.
  if (closed_) co_return;
  publish(SessionAudioPlaybackStatus::failed);
  audioLog().warning("Session audio could not be prepared",
                {{"type", db::errorTypeName(outcome.error)},
                 {"releaseType", released.failed() ? db::errorTypeName(released.error) : std::string()}});
}

// Brings the voices in line with the resolved sources: drops those that no longer fit, opens those
// that lack a player, then hands the sound over and publishes the outcome. Must run on
// voiceQueue_.
QCoro::Task<void> SessionAudioPlaybackBinding::updateVoices(std::vector<session_audio::ResolvedAudioSource> sources,
                                                            std::int64_t generation) {
  if (superseded(generation)) co_return;
  RoutingInputs inputs = routingInputs();
  const std::vector<SessionAudioTrack> tracks = repository_->tracks();
  // Both maps point into sources and tracks, which live in this coroutine's frame; neither may be
  // changed while the pointers are in use.
  std::map<std::string, const session_audio::ResolvedAudioSource*> sourceById;
  for (const auto& source : sources) sourceById[source.track.id] = &source;
  std::map<std::string, const SessionAudioTrack*> trackById;
  for (const auto& track : tracks) trackById[track.id] = &track;

  // Iterates over a copy, because voices are removed from voices_ inside the loop.
  const auto existing = voices_;
  for (const auto& [id, voice] : existing) {
    const auto track = trackById.find(id);
    const auto source = sourceById.find(id);
    const bool resolved = source != sourceById.end();
    // A voice goes when its track is gone, its path changed or its file has another size or time.
    // A track that merely did not resolve this time keeps its player. A voice opened without a
    // stamp cannot be compared and is dropped once its track resolves.
    const bool drop = track == trackById.end() || (resolved && source->second->path != voice->path) ||
                      (resolved && (!voice->fileStat || statOf(voice->path) != voice->fileStat));
    if (drop) {
      removeVoice(id);
      auto disposing = disposeVoice(voice);
      co_await std::move(disposing);
    } else {
      // The player stays open and takes over the edited track, so a new gain or offset is applied
      // by the next tick without an interruption.
      voice->track = resolved ? source->second->track : *track->second;
    }
  }

  std::int64_t unplayable = 0;
  std::vector<const session_audio::ResolvedAudioSource*> toOpen;
  for (const auto& source : sources) {
    if (source.track.streamIndex != 0) {
      ++unplayable;
      continue;
    }
    if (voiceOf(source.track.id)) continue;
    if (sessionAudioVoiceRoute(inputs.companionKeys, inputs.ownPlayerChapterIds, inputs.stageKey, source.track) ==
        SessionAudioVoiceRoute::ownPlayer) {
      toOpen.push_back(&source);
    }
  }
  if (unplayable > 0) {
    audioLog().warning(
        "Audio streams other than the first cannot be played; those tracks are reported as unavailable rather "
        "than played from the wrong stream",
        {{"tracks", unplayable}});
  }
  // Tracks the budget already refused are tried again on later refreshes; when nothing else is to
  // be opened, the status does not flip to preparing for them.
  if (std::any_of(toOpen.begin(), toOpen.end(), [this](const auto* source) { return !declines_.contains(source->track.id); })) {
    publish(SessionAudioPlaybackStatus::preparing);
  }

  std::int64_t overtaken = 0;
  for (const auto* source : toOpen) {
    // Opening is done one source at a time and can take long, so each turn checks first whether a
    // newer refresh has taken over.
    if (superseded(generation)) co_return;
    auto opening = openVoice(source->track, source->path, generation);
    const VoiceOpening opened = co_await std::move(opening);
    if (opened == VoiceOpening::overtaken) ++overtaken;
    if (opened == VoiceOpening::stop) co_return;
  }

  // The handover follows the openings, so a refresh that stopped or threw above does not reach it.
  auto enabling = host_.setExternalAudioEnabled(true);
  co_await std::move(enabling);
  std::int64_t playable = 0;
  std::int64_t borrowed = 0;
  std::int64_t unvoiced = 0;
  for (const auto& source : sources) {
    if (source.track.streamIndex != 0) continue;
    ++playable;
    const auto route =
        sessionAudioVoiceRoute(inputs.companionKeys, inputs.ownPlayerChapterIds, inputs.stageKey, source.track);
    if (route == SessionAudioVoiceRoute::stage || route == SessionAudioVoiceRoute::companion) ++borrowed;
    if (route == SessionAudioVoiceRoute::none) ++unvoiced;
  }
  const auto enabled = std::count_if(tracks.begin(), tracks.end(), [](const auto& track) { return track.enabled; });
  // With three enabled tracks and two playable sources the mix is incomplete. Tracks refused by
  // the decoder budget do not lower this count; they show as limited instead.
  incomplete_ = playable < enabled;
  // Takes in the ledger changes made by this very update, so that reconcileRoutes() does not
  // mistake them for freed budget and refresh again. Minus one stands for no ledger.
  lastLedgerRevision_ = ledger_ ? ledger_->revision().value() : -1;
  publishSettled();
  audioLog().info("Session audio ready", {{"enabled", static_cast<std::int64_t>(enabled)},
                                     {"resolved", static_cast<std::int64_t>(sources.size())},
                                     {"unplayableStream", unplayable},
                                     {"ownPlayers", static_cast<std::int64_t>(voices_.size())},
                                     {"opened", static_cast<std::int64_t>(toOpen.size()) - overtaken},
                                     {"overtaken", overtaken},
                                     {"borrowed", borrowed},
                                     {"unvoiced", unvoiced},
                                     {"stageKnown", inputs.stageKey.has_value()},
                                     {"refused", static_cast<std::int64_t>(declines_.size())}});
}

// Opens the voice of one source the voice-set update chose, unless its route moved on meanwhile.
QCoro::Task<SessionAudioPlaybackBinding::VoiceOpening> SessionAudioPlaybackBinding::openVoice(SessionAudioTrack track,
                                                                                              std::string path,
                                                                                              std::int64_t generation) {
  auto self = shared_from_this();
  // Routes are read anew, because earlier openings suspended and the stage may have moved to this
  // clip since the update chose it.
  const RoutingInputs inputs = routingInputs();
  if (sessionAudioVoiceRoute(inputs.companionKeys, inputs.ownPlayerChapterIds, inputs.stageKey, track) !=
      SessionAudioVoiceRoute::ownPlayer) {
    co_return VoiceOpening::overtaken;
  }
  std::function<bool()> isCancelled = [self, generation] { return self->superseded(generation); };
  auto matching = repository_->matchesFingerprint(path, track, isCancelled);
  const bool matches = co_await std::move(matching);
  // Thrown before a player exists. It ends the whole refresh, not just this source: refreshNow()
  // closes the voices and publishes failed, unless it was overtaken.
  if (!matches) throw session_audio::SessionAudioException(session_audio::SessionAudioFailure::differentFile);
  auto identifying = session_video::resolveSessionVideoFileIdentity(path);
  const std::optional<session_video::SessionVideoFileIdentity> identity = co_await std::move(identifying);
  if (!identity) throw session_audio::SessionAudioException(session_audio::SessionAudioFailure::missingFile);
  auto admitting = admitVoice(track, *identity);
  const Admission admission = co_await std::move(admitting);
  // A refusal by the budget is not an error: admitVoice() has noted it in declines_ and the
  // remaining sources are still opened.
  if (!admission.open) co_return VoiceOpening::skipped;
  if (superseded(generation)) {
    // The admission may already hold budget for this track, and no voice exists yet that would
    // give it back.
    if (ledger_) ledger_->release(SessionVideoDecoderOwner::voices, track.id);
    co_return VoiceOpening::stop;
  }
  const auto& factory = runtime_.voicePlayerFactory();
  // Budget held at this point is given back by the releaseVoices() call that follows the failure.
  if (!factory) throw session_audio::SessionAudioException(session_audio::SessionAudioFailure::unavailable);
  playback::SessionVideoPlayerAdapterPtr player = factory(*identity);
  auto initializing = settle(player->initialize());
  Settled<void> initialized = co_await std::move(initializing);
  // The player is not in voices_ yet, so no other code would dispose of it; it has to go here
  // before the error is passed on.
  if (initialized.failed() || superseded(generation)) {
    auto disposing = disposeUnheld(player, track.id);
    co_await std::move(disposing);
    if (initialized.failed()) std::rethrow_exception(initialized.error);
    co_return VoiceOpening::stop;
  }
  auto voice = std::make_shared<TrackVoice>();
  voice->track = track;
  // Later refreshes compare this stamp with the file to find out whether it was replaced while the
  // voice was open.
  voice->fileStat = statOf(path);
  voice->path = path;
  voice->player = std::move(player);
  voice->held = admission.held;
  voices_.emplace_back(track.id, std::move(voice));
  co_return VoiceOpening::opened;
}

// Asks the ledger whether a player may be opened. The result carries the request only when the
// ledger granted it, and only such voices are asked about again when the stage moves.
QCoro::Task<SessionAudioPlaybackBinding::Admission> SessionAudioPlaybackBinding::admitVoice(
    SessionAudioTrack track, session_video::SessionVideoFileIdentity identity) {
  // Only the sound of video clips is priced; other recordings open without a request, as does
  // everything when there is no ledger.
  if (!ledger_ || track.kind != SessionAudioKind::video) co_return Admission{std::nullopt, true};
  session_video::SessionVideoDecoderRequest request;
  request.key = track.id;
  request.fileSizeBytes = identity.sizeBytes;
  // A duration that is not positive is left unset rather than sent as zero; 1,500 microseconds are
  // sent as 1 ms.
  if (track.durationUs >= 1) request.durationMs = track.durationUs / 1000;
  request.decodesVideo = false;
  std::vector<session_video::SessionVideoDecoderRequest> requests;
  requests.push_back(request);
  auto admitting = ledger_->admit(SessionVideoDecoderOwner::voices, std::move(requests));
  const playback::SessionVideoDecoderAdmission admission = co_await std::move(admitting);
  // An answer without grants counts as no refusal, so the voice opens.
  const auto decline = admission.grants.empty() ? std::nullopt : admission.grants.front().decline;
  if (!decline) {
    declines_.erase(track.id);
    co_return Admission{request, true};
  }
  // When the ledger cannot judge, the sound is played anyway but without a held request. The
  // warning is given once per binding, not once per track.
  if (*decline == session_video::SessionVideoDecoderDecline::unknown) {
    if (!warnedUnpriced_) {
      warnedUnpriced_ = true;
      audioLog().warning("A camera's sound is playing unpriced: the device could not say what decoders it can afford");
    }
    declines_.erase(track.id);
    co_return Admission{std::nullopt, true};
  }
  const auto stored = declines_.find(track.id);
  // Logged only for a new refusal or a changed reason, because refused tracks are asked about
  // again whenever the ledger's revision moves.
  if (stored == declines_.end() || stored->second != *decline) {
    audioLog().info(
        "A camera's sound was not given a player: the decoder budget refused it, so it is silent in the preview "
        "and still in the export",
        {{"decline", session_video::sessionVideoDecoderDeclineName(*decline)},
         {"estimateMiB", 0},
         {"heldByTiles", static_cast<std::int64_t>(ledger_->heldBy(SessionVideoDecoderOwner::tiles))},
         {"heldByVoices", static_cast<std::int64_t>(ledger_->heldBy(SessionVideoDecoderOwner::voices))},
         {"maxDecoders", admission.facts.maxDecoders ? LogValue(*admission.facts.maxDecoders) : LogValue(nullptr)}});
  }
  declines_[track.id] = *decline;
  co_return Admission{std::nullopt, false};
}

// ---- releasing

QCoro::Task<void> SessionAudioPlaybackBinding::disposeVoice(VoicePtr voice) {
  auto pausedTask = settle(voice->player->pause());
  Settled<void> paused = co_await std::move(pausedTask);
  (void)paused;  // a player that cannot pause is disposed all the same
  auto disposedTask = settle(voice->player->dispose());
  Settled<void> disposed = co_await std::move(disposedTask);
  if (disposed.failed()) audioLog().debug("Audio voice was already released", {{"type", db::errorTypeName(disposed.error)}});
  // The budget is given back only after the player is gone, even if disposing failed; earlier,
  // another player could be admitted while this one still holds its decoder.
  if (ledger_) ledger_->release(SessionVideoDecoderOwner::voices, voice->track.id);
}

// For a player that never became a voice. The budget is released before a disposal error is
// thrown, and in openVoice() that error takes the place of the one from initializing.
QCoro::Task<void> SessionAudioPlaybackBinding::disposeUnheld(playback::SessionVideoPlayerAdapterPtr player, std::string trackId) {
  auto disposedTask = settle(player->dispose());
  Settled<void> disposed = co_await std::move(disposedTask);
  if (ledger_) ledger_->release(SessionVideoDecoderOwner::voices, trackId);
  if (disposed.failed()) std::rethrow_exception(disposed.error);
}

// Closes the voices and returns the sound to the host. Call it from a job on voiceQueue_, since it
// empties voices_ and suspends several times.
QCoro::Task<void> SessionAudioPlaybackBinding::releaseVoices() {
  // The list is emptied before the first wait, so code running in between sees no voices that are
  // about to be closed.
  auto voices = std::exchange(voices_, {});
  declines_.clear();
  // The failures of these host calls are only logged; if they were thrown, the players below would
  // stay open.
  auto handoverTask = settle(host_.setExternalAudioEnabled(false));
  Settled<void> handover = co_await std::move(handoverTask);
  if (handover.failed()) audioLog().debug("Audio handover on release was moot", {{"type", db::errorTypeName(handover.error)}});
  auto levelTask = settle(host_.setStageAudioVolume(0.0));
  Settled<void> level = co_await std::move(levelTask);
  if (level.failed()) audioLog().debug("Stage level reset on release was moot", {{"type", db::errorTypeName(level.error)}});
  for (auto& [id, voice] : voices) {
    auto disposing = disposeVoice(voice);
    co_await std::move(disposing);
  }
  // Also returns budget that was admitted for a track whose opening failed before it became a
  // voice.
  if (ledger_) ledger_->releaseOwner(SessionVideoDecoderOwner::voices);
}

// Deletes the rendered mixes an earlier run left behind: finished "mix-" files at once, unfinished ones
// (".partial") once they are ten minutes old, since a render may still be writing a young one. Links are
// never followed and only regular files directly inside the folder go.
QCoro::Task<void> SessionAudioPlaybackBinding::collectRenderedMixes(std::filesystem::path directory) {
  namespace fs = std::filesystem;
  try {
    std::error_code error;
    // Looks at the path itself without following it, so a folder that is a link, or does not
    // exist, is left alone.
    if (!fs::is_directory(fs::symlink_status(directory, error))) co_return;
    const std::int64_t now = clock_->nowMicros();
    for (const auto& entry : fs::directory_iterator(directory)) {
      const fs::path& file = entry.path();
      if (file.parent_path() != directory) continue;
      if (!fs::is_regular_file(entry.symlink_status())) continue;
      const std::string name = file.filename().string();
      if (!name.starts_with("mix-")) continue;
      if (name.ends_with(".partial")) {
        std::error_code timeError;
        const auto modified = fs::last_write_time(file, timeError);
        // A partial file of exactly ten minutes is deleted, one of 9 min 59 s stays, and one whose
        // time cannot be read stays too.
        if (timeError || now - fileTimeMicros(modified) < kMixPartialAgeMicros) continue;
      }
      std::error_code removeError;
      // A file that cannot be removed is passed over without stopping the sweep; it is left for a
      // later binding to try.
      fs::remove(file, removeError);
    }
  } catch (const std::exception&) {
    audioLog().debug("Stale audio mix sweep deferred", {{"type", db::errorTypeName(std::current_exception())}});
  }
}

// Ends the binding for good: no new work comes in, the running refresh drains, then the voices are
// released. A second call returns at once and does not wait for the first to finish.
QCoro::Task<void> SessionAudioPlaybackBinding::close() {
  if (closed_) co_return;
  closed_ = true;
  // Makes a refresh that is under way stop at its next check.
  ++generation_;
  // Moves the self-reference into this coroutine, so the binding lives until closing is done and
  // can be destroyed afterwards.
  auto self = std::move(self_);
  if (lifecycleListener_) host_.lifecycle().removeListener(*lifecycleListener_);
  if (playheadListener_) host_.playhead().removeListener(*playheadListener_);
  if (ledger_ && revisionListener_) ledger_->revision().removeListener(*revisionListener_);
  QObject::disconnect(subscription_);
  // An empty job at the end of the queue finishes only after the refreshes before it, so none of
  // them can add voice work behind the release below.
  auto drained = refreshQueue_.run([] {});
  co_await std::move(drained);
  auto releasing = voiceQueue_.run([self] { return self->releaseVoices(); });
  Settled<void> released = co_await settle(std::move(releasing));
  // The status is retired after the voices are gone, even when releasing them failed.
  runtime_.retirePlaybackStatus(status(), this);
  if (released.failed()) audioLog().debug("Audio voice release on close failed", {{"type", db::errorTypeName(released.error)}});
  // The host is not called again.
  hostLifetime_.reset();
}

// ---- status

void SessionAudioPlaybackBinding::publish(SessionAudioPlaybackStatus value) {
  runtime_.publishPlaybackStatus(status(), this, value);
}

// Incomplete outranks limited: if one track did not resolve and another was refused by the budget,
// incomplete is published.
void SessionAudioPlaybackBinding::publishSettled() {
  if (incomplete_) {
    publish(SessionAudioPlaybackStatus::incomplete);
  } else {
    publish(declines_.empty() ? SessionAudioPlaybackStatus::ready : SessionAudioPlaybackStatus::limited);
  }
}

// ---- following the stage

void SessionAudioPlaybackBinding::tick() {
  if (closed_) return;
  // The binding belongs to the owner it was created for; when the runtime's owner changes, it
  // closes itself instead of playing on.
  const bool ownerLeft = runtime_.ownerKey() != owner_;
  const auto phase = host_.lifecycle().value().phase;
  if (ownerLeft || phase == SessionVideoStagePhase::disposed || phase == SessionVideoStagePhase::closing) {
    close();
    return;
  }
  // Set before the running check, so a tick that arrives during a pass is not lost. Five ticks
  // during one pass lead to one further pass, not five.
  tickPending_ = true;
  if (tickRunning_) return;
  tickRunning_ = true;
  auto self = shared_from_this();
  voiceQueue_.run([self] { return self->followLoop(); });
}

// Repeats passes until no tick is pending. A failed pass ends the loop, closes the voices and
// publishes failed; a later tick can start a new loop.
QCoro::Task<void> SessionAudioPlaybackBinding::followLoop() {
  auto self = shared_from_this();
  std::exception_ptr releaseError;
  while (tickPending_ && !closed_) {
    // Cleared before the pass and not after it, since a change that arrives while the pass is
    // suspended needs another one.
    tickPending_ = false;
    auto passTask = settle(followOnce());
    Settled<void> pass = co_await std::move(passTask);
    if (!pass.failed()) continue;
    if (!closed_) publish(SessionAudioPlaybackStatus::failed);
    // Called directly because this loop already runs on voiceQueue_; queueing the release there
    // and waiting for it would wait for the loop itself.
    auto releasedTask = settle(releaseVoices());
    Settled<void> released = co_await std::move(releasedTask);
    audioLog().warning("Playback audio transport failed", {{"type", db::errorTypeName(pass.error)}});
    releaseError = released.error;
    break;
  }
  // Reset before the error is thrown on, otherwise tick() would believe a loop is still running
  // and never start another. No suspension lies between the loop's end and this line, so a tick
  // cannot slip in between.
  tickRunning_ = false;
  if (releaseError) std::rethrow_exception(releaseError);
}

QCoro::Task<void> SessionAudioPlaybackBinding::followOnce() {
  const auto stage = host_.lifecycle().value();
  // Read once, so that the voices of this pass follow the same position.
  const session_video::StageDuration position = phoneClockPosition();
  // In any phase other than ready the stage counts as stopped, which pauses the voices.
  const bool stagePlaying = stage.phase == SessionVideoStagePhase::ready && stage.isPlaying;
  const bool muted = host_.monitoringMuted();
  const double rate = host_.playbackRate();
  auto routing = reconcileRoutes(muted);
  co_await std::move(routing);
  const auto voices = voices_;
  for (const auto& [id, voice] : voices) {
    // Each voice can suspend the pass, so closing is checked again before the next one is touched.
    if (closed_) co_return;
    auto following = followStage(voice, muted, position, stagePlaying, rate);
    co_await std::move(following);
  }
}

// Moves sound to the player that should carry it: reprices, closes voices whose track is heard
// elsewhere, sets the stage and tile levels, then asks for a refresh if a voice is lacking.
QCoro::Task<void> SessionAudioPlaybackBinding::reconcileRoutes(bool muted) {
  auto repricing = repriceVoicesIfStageMoved();
  co_await std::move(repricing);
  const RoutingInputs inputs = routingInputs();
  const std::set<std::string> wanted = voiceIdsWanted(inputs);
  std::int64_t retired = 0;
  const auto voices = voices_;
  for (const auto& [id, voice] : voices) {
    if (wanted.contains(id)) continue;
    // Voices are closed before the levels below are raised, so a clip that moved to the stage is
    // not heard from two players at once.
    removeVoice(id);
    auto disposing = disposeVoice(voice);
    co_await std::move(disposing);
    ++retired;
  }
  if (retired > 0) {
    audioLog().debug("Audio voices retired: their sound moved to another player",
                {{"retired", retired}, {"ownPlayers", static_cast<std::int64_t>(voices_.size())}});
  }

  // The stage stays silent with an unchanged mix unless an audible track of the chapter on stage
  // is found below.
  double stageLevel = 0.0;
  SessionAudioChannelMix stageMix = SessionAudioChannelMix::identity();
  std::map<std::string, std::pair<double, SessionAudioChannelMix>> companionLevels;
  std::set<std::string> missing;
  for (const auto& track : repository_->tracks()) {
    if (track.streamIndex != 0) continue;
    const double level = sessionAudioTrackVolume(muted, track);
    switch (sessionAudioVoiceRoute(inputs.companionKeys, inputs.ownPlayerChapterIds, inputs.stageKey, track)) {
      case SessionAudioVoiceRoute::stage:
        // The route matches the whole clip, but only the chapter on the stage may set the level.
        // Of several tracks the loudest wins and brings its own channel mix: 0.4 and 0.8 give 0.8.
        if (inputs.stageKey->clipKey == track.videoGroupId && inputs.stageKey->chapterIndex == track.videoChapterIndex &&
            level > stageLevel) {
          stageLevel = level;
          stageMix = sessionAudioTrackChannelMix(track);
        }
        break;
      case SessionAudioVoiceRoute::companion: {
        // The same loudest-track rule for each tile, here for the whole clip without regard to the
        // chapter.
        auto [entry, added] = companionLevels.try_emplace(*track.videoGroupId, 0.0, SessionAudioChannelMix::identity());
        if (level > entry->second.first) entry->second = {level, sessionAudioTrackChannelMix(track)};
        break;
      }
      case SessionAudioVoiceRoute::ownPlayer:
        // A disabled track without a voice is not counted, as there is nothing to hear from it.
        if (track.enabled && !voiceOf(track.id)) missing.insert(track.id);
        break;
      case SessionAudioVoiceRoute::none: break;
    }
  }
  const std::size_t declinesBefore = declines_.size();
  // A refusal is forgotten once its track no longer needs a voice, for instance because its clip
  // moved to the stage. That can turn limited into ready, hence the new status.
  std::erase_if(declines_, [&missing](const auto& entry) { return !missing.contains(entry.first); });
  if (declines_.size() != declinesBefore) publishSettled();

  auto leveling = host_.setStageAudioVolume(stageLevel);
  co_await std::move(leveling);
  auto mixing = host_.setStageAudioChannelMix(stageMix);
  co_await std::move(mixing);
  if (auto* companions = host_.companions()) {
    // The keys are copied, because tiles may open or close while the calls below are suspended.
    const std::set<std::string> keys = companions->openKeys();
    for (const std::string& key : keys) {
      const auto collected = companionLevels.find(key);
      const bool known = collected != companionLevels.end();
      // An open tile for which no track was collected is silenced explicitly, so it does not keep
      // an earlier level.
      auto tileLeveling = companions->setVolume(key, known ? collected->second.first : 0.0);
      co_await std::move(tileLeveling);
      auto tileMixing = companions->setChannelMix(key, known ? collected->second.second : SessionAudioChannelMix::identity());
      co_await std::move(tileMixing);
    }
  }

  // Refreshes only when the set of lacking voices changes; a track that cannot be opened would
  // otherwise start a refresh on every tick.
  if (missing != missingVoiceIds_) {
    missingVoiceIds_ = missing;
    // Not awaited: the refresh needs voiceQueue_, which this pass occupies, so waiting here would
    // never end.
    if (!missing.empty() && !closed_) refresh();
  } else if (!declines_.empty() && ledger_ && ledger_->revision().value() != lastLedgerRevision_) {
    lastLedgerRevision_ = ledger_->revision().value();
    if (!closed_) refresh();
  }
}

// When the stage changes to another file, asks the ledger again about voices that are already
// running and closes those it no longer grants.
QCoro::Task<void> SessionAudioPlaybackBinding::repriceVoicesIfStageMoved() {
  if (!ledger_) co_return;
  const auto request = host_.stageDecoderRequest();
  // A request without a duration is not remembered, so the move is handled once the duration is
  // known.
  if (!request || !request->durationMs) co_return;
  if (request == lastStageRequest_) co_return;
  const bool first = !lastStageRequest_;
  lastStageRequest_ = request;
  // The first request is only remembered, since there is no earlier stage file to compare it with.
  if (first) co_return;
  std::vector<VoicePtr> held;
  std::vector<session_video::SessionVideoDecoderRequest> requests;
  for (const auto& [id, voice] : voices_) {
    // Voices that opened without a granted request take no part.
    if (!voice->held) continue;
    held.push_back(voice);
    requests.push_back(*voice->held);
  }
  if (held.empty()) co_return;
  auto admitting = ledger_->admit(SessionVideoDecoderOwner::voices, requests, /*alreadyRunning=*/true);
  const playback::SessionVideoDecoderAdmission admission = co_await std::move(admitting);
  std::int64_t closed = 0;
  for (const auto& grant : admission.grants) {
    if (grant.granted()) continue;
    const auto voice = voiceOf(grant.key);
    // Looked up again after the wait; only a voice that was part of this question may be closed by
    // its answer.
    if (!voice || std::find(held.begin(), held.end(), voice) == held.end()) continue;
    removeVoice(grant.key);
    auto disposing = disposeVoice(voice);
    co_await std::move(disposing);
    declines_[grant.key] = *grant.decline;
    ++closed;
  }
  if (closed > 0) {
    audioLog().info("A camera's sound was closed: the stage moved to a file that leaves no room for it",
               {{"closed", closed}, {"ownPlayers", static_cast<std::int64_t>(voices_.size())}});
    publishSettled();
  }
}

// Brings one voice in line with the stage. Level and mix are set before seeking and playing, so a
// voice that starts is heard at its right level from the beginning.
QCoro::Task<void> SessionAudioPlaybackBinding::followStage(VoicePtr voice, bool muted, session_video::StageDuration position,
                                                           bool stagePlaying, double rate) {
  playback::SessionVideoPlayerAdapter& player = *voice->player;
  if (!player.isInitialized()) co_return;
  auto pacing = applyVoiceRate(voice, rate);
  co_await std::move(pacing);
  const auto target = sessionAudioTrackPosition(position, voice->track, player.duration());
  const bool shouldPlay = stagePlaying && target.has_value();
  // Also pauses a voice whose track has ended or not begun while the stage plays on.
  if (!shouldPlay && player.isPlaying()) {
    auto pausing = player.pause();
    co_await std::move(pausing);
  }
  const double level = sessionAudioTrackVolume(muted, voice->track);
  if (voice->lastVolume != level) {
    auto leveling = player.setVolume(level);
    co_await std::move(leveling);
    voice->lastVolume = level;
  }
  const SessionAudioChannelMix mix = sessionAudioTrackChannelMix(voice->track);
  if (voice->lastMix != mix) {
    // Remembered before the call, because a refused mix is only logged; otherwise it would be sent
    // and refused again on every pass.
    voice->lastMix = mix;
    auto mixing = applyVoiceChannelMix(voice->player, mix);
    co_await std::move(mixing);
  }
  if (!target) co_return;
  const std::int64_t now = clock_->nowMicros();
  // A voice that was never sought counts as 2401 ms, just past both waiting times, so even a drift
  // of 300 ms is corrected at once.
  const std::int64_t sinceSeekMs = voice->seekedAtMicros ? (now - *voice->seekedAtMicros) / 1000 : 2401;
  // Positive when the voice is ahead of the stage; microseconds become whole milliseconds, so
  // 300,900 counts as 300.
  const std::int64_t driftMs = (player.position() - *target).count() / 1000;
  // Applies to a paused voice as well: when the playhead jumps by more than a second, the voice
  // moves along and is in place when play starts.
  if (sessionAudioMixNeedsReconciling(driftMs, player.isPlaying(), shouldPlay, sinceSeekMs)) {
    voice->seekedAtMicros = now;
    auto seeking = player.seekTo(*target);
    co_await std::move(seeking);
  }
  // State is read again because the seek suspended; the voice may be playing by now, or the
  // binding may have closed.
  if (shouldPlay && !player.isPlaying() && !closed_) {
    auto playing = player.play();
    co_await std::move(playing);
  }
}

QCoro::Task<void> SessionAudioPlaybackBinding::applyVoiceRate(VoicePtr voice, double rate) {
  auto* paced = dynamic_cast<playback::SessionVideoPlayerRate*>(voice->player.get());
  // Not every player can change its speed, and a rate that is zero, negative or not finite is
  // ignored.
  if (!paced || !std::isfinite(rate) || rate <= 0.0) co_return;
  // A new voice is taken to run at normal speed, so a rate of 1.0 sends nothing.
  const double last = voice->lastRate.value_or(1.0);
  // Measured against the last rate sent, so 1.003 after 1.0 is ignored, while small steps are
  // applied once they add up to 0.005.
  if (std::abs(last - rate) < 0.005) co_return;
  // Kept even if the player refuses, so the same rate is not tried again on every pass.
  voice->lastRate = rate;
  auto appliedTask = settle(paced->setPlaybackSpeed(rate));
  Settled<void> applied = co_await std::move(appliedTask);
  if (applied.failed()) {
    audioLog().debug("Track playback speed was refused; it follows by seeking instead",
                {{"type", db::errorTypeName(applied.error)}});
  }
}

// A refusal stays here and playback goes on, unlike a failed volume change, which ends the pass
// and releases the voices.
QCoro::Task<void> SessionAudioPlaybackBinding::applyVoiceChannelMix(playback::SessionVideoPlayerAdapterPtr player,
                                                                    SessionAudioChannelMix mix) {
  auto appliedTask = settle(player->setChannelMix(mix));
  Settled<void> applied = co_await std::move(appliedTask);
  if (applied.failed()) {
    audioLog().warning("Track channel mix was refused; playing the channels as recorded",
                  {{"type", db::errorTypeName(applied.error)}});
  }
}

}  // namespace quorvane::session_audio
