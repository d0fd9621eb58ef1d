/*
 * Keeps up to kMaxTiles lap videos in step with one playback clock. Changes of the clock, the
 * inputs, the footage or the stage lead to syncToCursor, which either starts the sides together
 * behind a clock hold (startTogether) or runs syncSide on them one by one. There the cursor
 * becomes a telemetry time, that time a covering clip and a file position, and the side then
 * opens, swaps, seeks or trims its speed. The steps run as detached coroutines on shared state, so
 * they recheck a QPointer, disposed_ and the generation counters after suspending. A side with a
 * stage is a plain lap; the optimal lap has none, and its sound and picture are handled here
 * directly.
 */
#include "desktop/features/lap_analysis/video/lap_video_band_engine.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/features/session_video/data/session_video_file_identity_resolver.h"
#include "desktop/features/video/desktop_session_video_player_adapter.h"

namespace quorvane::desktop {

using lap_analysis::LapVideoClip;
using lap_analysis::LapVideoClips;
using lap_analysis::LapVideoEntry;

namespace lap_video_band {

constexpr const char* kScope = "desktop.lap_analysis.video";
const AppLogger& log() { return AppLog::of(kScope); }

// Truncates toward zero: 1.9 ms gives 1 and -1.9 ms gives -1.
std::int64_t wholeMs(session_video::StageDuration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Looks the file up on disk at each call. A missing file keeps the default size and modification
// time, so its identity rests on the absolute path alone.
session_video::SessionVideoFileIdentity fileIdentityOf(const LapVideoClip& clip) {
  const QFileInfo info(QString::fromStdString(clip.file));
  session_video::SessionVideoFileIdentity identity;
  identity.path = info.absoluteFilePath().toStdString();
  if (info.exists()) {
    identity.sizeBytes = info.size();
    identity.modifiedMs = info.lastModified().toMSecsSinceEpoch();
  }
  return identity;
}

// Lap 7 of the band's own session gives "lap-7" and lap 7 of an entry that carries a session gives
// "other-lap-7". The optimal test comes first and wins over both.
std::string roleOf(const LapVideoEntry& entry) {
  if (entry.isOptimal()) return "optimal";
  if (entry.session) return "other-lap-" + std::to_string(entry.lap.number);
  return "lap-" + std::to_string(entry.lap.number);
}

// settle turns an exception into an outcome, so a detached task's failure ends here as a debug
// line holding the step name and error type. Work whose failure must reach the user has to report
// it before it gets here.
QCoro::Task<void> runLogged(QCoro::Task<void> task, std::string what) {
  auto outcome = co_await settle(std::move(task));
  if (outcome.failed()) {
    log().debug("Lap video band step failed.", {{"step", what}, {"type", db::errorTypeName(outcome.error)}});
  }
}

}  // namespace lap_video_band


// One synchronised start: the clock hold it took, its 10 ms poll wait and its 600 ms deadline.
struct LapVideoBandEngine::StartBarrier {
  // Keeps the playback clock from advancing while the tiles get into position; released by cancel
  // or, on a completed start, by startTogether.
  std::shared_ptr<playback::SessionPlaybackClockHold> hold;
  std::shared_ptr<Clock> clock;
  std::unique_ptr<ClockTimer> pollTimer;
  // Kept so that cancel can wake a coroutine waiting in poll. Dropping the timer alone would leave
  // that coroutine suspended with nothing left to resume it.
  std::optional<Completer<void>> pollCompleter;
  std::unique_ptr<ClockTimer> deadlineTimer;
  // Only a flag: the deadline wakes nobody, and the wait loop in startTogether sees it after the
  // poll in progress.
  bool expired = false;

  // The callback holds a bare this, so the timer has to stay a member that goes away together with
  // the barrier.
  void armDeadline() {
    deadlineTimer = clock->startTimer(kStartDeadline, [this] { expired = true; });
  }
  // Waits for one poll interval or until cancel, whichever is first. Either may complete the
  // shared completer, hence the check before completing it.
  QCoro::Task<void> poll() {
    Completer<void> done;
    pollCompleter = done;
    pollTimer = clock->startTimer(kPollInterval, [done]() mutable {
      if (!done.isCompleted()) done.complete();
    });
    auto waiting = done.future();
    co_await waiting.wait();
  }
  // Takes the completer out before completing it, so that a second cancel, such as giveUp in the
  // resumed startTogether, finds none pending. The hold can be released twice this way, once by
  // cancelBarrier and once by giveUp.
  void cancel() {
    pollTimer.reset();
    deadlineTimer.reset();
    if (pollCompleter) {
      auto pending = *pollCompleter;
      pollCompleter.reset();
      if (!pending.isCompleted()) pending.complete();
    }
    if (hold) hold->release();
  }
};

LapVideoBandServices LapVideoBandServices::desktop(std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime) {
  LapVideoBandServices services;
  auto stagePlayers = desktopSessionVideoPlayerFactory(desktopStageVideoPlayback);
  services.playerFactory = [stagePlayers](const LapVideoClip& clip) {
    return stagePlayers(lap_video_band::fileIdentityOf(clip));
  };
  // The plain path comparison comes first, so the disk is consulted only when the paths match.
  // Group, chapter, offset and rotation play no part: two clips of one file count as the same
  // file.
  services.sameFile = [](const LapVideoClip& a, const LapVideoClip& b) {
    return a.file == b.file && lap_video_band::fileIdentityOf(a) == lap_video_band::fileIdentityOf(b);
  };
  services.companionPlayerFactory = desktopSessionVideoPlayerFactory(desktopCompanionVideoPlayback);
  services.audioRuntime = std::move(audioRuntime);
  // Takes a bare runtime pointer, which is null when the band was given no audio runtime.
  // services_ keeps the owner.
  services.readClipSound = [](session_audio::SessionAudioRuntime* runtime, SessionRecordingSummary session,
                              LapVideoClip clip) {
    return session_audio::resolveSessionClipSound(runtime, std::move(session), clip.chapterIndex, clip.groupId);
  };
  services.phoneClockLagMs = [](const SessionRecordingSummary& session) {
    return gps::sessionPhoneClockLagMs(session.id);
  };
  return services;
}

LapVideoClip lapVideoClipOf(const SessionVideoClip& clip) {
  LapVideoClip out;
  out.file = clip.file.string();
  out.groupId = clip.groupId;
  out.chapterIndex = clip.chapterIndex;
  // The band's video clock is the one the file offset counts from, so the clip lies where its sync put it:
  // the stored start and end are the camera's own clock, which a sync does not move.
  out.sessionStartMs = -clip.alignedOffsetMs;
  // The stored times serve only for the length. With an offset of 5000 and stored times 20000 to
  // 80000 the clip lies at -5000 to 55000, still 60000 ms long.
  out.sessionEndMs = clip.sessionEndMs - clip.sessionStartMs - clip.alignedOffsetMs;
  out.fileOffsetMs = clip.alignedOffsetMs;
  out.quarterTurns = clip.rotationQuarterTurns;
  out.mirror = clip.mirrorImage;
  return out;
}

namespace lap_video_band {
LapVideoClips bandClipsOf(const std::vector<SessionVideoClip>& clips) {
  LapVideoClips out;
  out.reserve(clips.size());
  for (const auto& clip : clips) out.push_back(lapVideoClipOf(clip));
  return out;
}
}  // namespace lap_video_band

LapVideoBandEngine::LapVideoBandEngine(LapVideoBandInputs inputs, LapVideoBandServices services, bool onStage,
                                       QObject* parent)
    : QObject(parent), in_(std::move(inputs)), services_(std::move(services)), tickerEnabled_(onStage) {
  // The defaults are filled in before syncSides, which passes this clock to the stages and sides
  // it creates; the start barrier and the landing times use it too.
  if (!services_.clock) services_.clock = Clock::currentShared();
  if (!services_.phoneClockLagMs) {
    services_.phoneClockLagMs = [](const SessionRecordingSummary& s) { return gps::sessionPhoneClockLagMs(s.id); };
  }
  syncSides();
  if (in_.clock) {
    clockListener_ = connect(in_.clock, &playback::SessionPlaybackController::changed, this, [this] { syncToCursor(); });
  }
  // A QCoro task runs at once up to its first suspension, so the first part of the load, including
  // its changed signals, happens inside the constructor, before an owner can have connected. An
  // owner therefore reads the state once after construction.
  launch(loadClips(), "load_clips");
}

// disposed_ is set first. The QPointer guards are cleared only by the QObject base destructor, so
// while this body runs a coroutine woken by cancelBarrier still sees a live pointer, and the flag
// is what stops it and silences rebuild.
LapVideoBandEngine::~LapVideoBandEngine() {
  disposed_ = true;
  cancelBarrier();
  endRun();
  disconnect(clockListener_);
  disposeAllSides();
}

// Starts the task and lets go of it; the coroutine keeps itself alive until it ends. Its first
// stretch runs before launch returns, so callers must expect members to have changed by the next
// line, yet must not count on the work being finished.
void LapVideoBandEngine::launch(QCoro::Task<void> task, const char* what) {
  auto running = lap_video_band::runLogged(std::move(task), what);
  (void)running;
}

void LapVideoBandEngine::rebuild() {
  if (!disposed_) emit changed();
}

// Entries beyond kMaxTiles get no side, no sound and no sync. Code that pairs entries with sides
// goes through this list so that both agree.
std::vector<LapVideoEntry> LapVideoBandEngine::shown() const {
  const auto count = std::min(in_.entries.size(), kMaxTiles);
  return {in_.entries.begin(), in_.entries.begin() + static_cast<std::ptrdiff_t>(count)};
}

LapVideoBandEngine::SidePtr LapVideoBandEngine::side(const std::string& entryId) const {
  const auto found = sides_.find(entryId);
  return found == sides_.end() ? nullptr : found->second;
}

// Loops that launch work go over this copy, because a launched coroutine runs at once and may add
// or remove sides, which would invalidate an iterator into sides_.
std::vector<LapVideoBandEngine::SidePtr> LapVideoBandEngine::sideSnapshot() const {
  std::vector<SidePtr> out;
  for (const auto& [id, side] : sides_) out.push_back(side);
  return out;
}

// Empties the map before disposing, so anything that disposePlayback sets off finds no side to
// look up. entryForSide then answers nothing for the old sides, which is how pending coroutines
// notice they are gone.
void LapVideoBandEngine::disposeAllSides() {
  auto sides = std::move(sides_);
  sides_.clear();
  for (auto& [id, side] : sides) side->disposePlayback();
}

// ---------------------------------------------------------------------------------------------- lifecycle

void LapVideoBandEngine::update(LapVideoBandInputs next) {
  // The new inputs are in place before anything below runs, since the methods called from here
  // read in_; previous serves only for comparing.
  auto previous = std::move(in_);
  in_ = std::move(next);
  if (in_.clock != previous.clock) {
    // The barrier holds the old clock, so it is released before the band turns to the new one.
    cancelBarrier();
    disconnect(clockListener_);
    if (in_.clock) {
      clockListener_ =
          connect(in_.clock, &playback::SessionPlaybackController::changed, this, [this] { syncToCursor(); });
    }
  }
  // The sides' players and clips belong to the old session, so all of them are replaced. The
  // return skips the comparisons below, because the reload resyncs by itself once its clips
  // arrive.
  if (in_.session.id != previous.session.id) {
    disposeAllSides();
    syncSides();
    launch(loadClips(), "load_clips");
    return;
  }
  if (in_.footageRevision != previous.footageRevision) launch(refreshClips(), "refresh_clips");
  // Order counts as well as content: the same laps in another order are a changed list. syncSides
  // still keeps the sides whose ids remain, so a reorder does not reopen their players.
  const auto sameLapList = [&] {
    if (in_.entries.size() != previous.entries.size()) return false;
    for (std::size_t i = 0; i < in_.entries.size(); ++i) {
      const auto& a = in_.entries[i];
      const auto& b = previous.entries[i];
      if (a.id() != b.id() || a.lap.durationMs != b.lap.durationMs || a.videoPlan != b.videoPlan) return false;
    }
    return true;
  };
  if (!sameLapList()) {
    syncSides();
    syncToCursor(true);
  }
  // Only entries with a session of their own are looked at; the others take the band's
  // composition, which is compared separately. A missing composition equals one that has no stage
  // recording and is not loading.
  const auto otherBackgrounds = [](const std::vector<LapVideoEntry>& entries) {
    std::vector<std::pair<std::optional<std::string>, bool>> out;
    for (const auto& entry : entries) {
      if (!entry.session) continue;
      out.emplace_back(entry.composition ? entry.composition->stageGroupId : std::nullopt,
                       entry.composition && entry.composition->loading);
    }
    return out;
  };
  const auto stageGroup = [](const std::optional<lap_analysis::LapVideoComposition>& c) {
    return c ? c->stageGroupId : std::nullopt;
  };
  // Tells a missing composition (no value) from one that has finished loading (false), so the
  // arrival of a composition is seen as a change.
  const auto loadingOf = [](const std::optional<lap_analysis::LapVideoComposition>& c) {
    return c ? std::optional<bool>(c->loading) : std::nullopt;
  };
  // A composition that changed only how its pictures are framed, turned or laid out reaches the tiles too.
  const auto compositionsOf = [](const LapVideoBandInputs& in) {
    std::vector<std::optional<lap_analysis::LapVideoComposition>> out{in.composition};
    for (const auto& entry : in.entries) out.push_back(entry.composition);
    return out;
  };
  const bool compositionsChanged = compositionsOf(in_) != compositionsOf(previous);
  // The stage recording and the loading state decide which file a tile plays. When neither
  // changed, the players are left alone, and only the camera tiles and the drawing are brought up
  // to date.
  if (stageGroup(in_.composition) == stageGroup(previous.composition) &&
      loadingOf(in_.composition) == loadingOf(previous.composition) &&
      otherBackgrounds(in_.entries) == otherBackgrounds(previous.entries)) {
    syncTileDemands();
    if (compositionsChanged) rebuild();
    return;
  }
  syncToCursor(true);
  syncTileDemands();
  if (compositionsChanged) rebuild();
}

void LapVideoBandEngine::setOnStage(bool onStage) {
  // Raising the run generation makes a landing or a start in progress give up at its next check,
  // and cancelling the barrier frees the held clock. Otherwise they could start a tile again after
  // these pauses.
  if (tickerEnabled_ && !onStage) {
    ++runGeneration_;
    cancelBarrier();
    endRun();
    for (const auto& side : sideSnapshot()) launch(side->pause(), "pause_off_stage");
  }
  // syncToCursor does nothing off stage, so seeks and play changes in between went unseen; the
  // forced sync catches up with them.
  const bool cameBack = !tickerEnabled_ && onStage;
  tickerEnabled_ = onStage;
  if (cameBack) syncToCursor(true);
}

// The wish is stored even if the entry is not shown. audibleEntryId then falls back to another
// tile and returns to this one when the entry appears again.
void LapVideoBandEngine::listenTo(const std::string& entryId) {
  listenId_ = entryId;
  applyAudibility();
  rebuild();
}

void LapVideoBandEngine::retry(const std::string& entryId) {
  const auto found = side(entryId);
  if (!found) return;
  // Clearing both marks gives the tile its full course again: if the player ignores seeks once
  // more, the footage is first reopened on a new player before the tile is given up.
  found->retry();
  found->reopenedPath.reset();
  found->abandonedPlayer.reset();
  rebuild();
  syncToCursor(true);
}

// ---------------------------------------------------------------------------------------------- footage

QCoro::Task<void> LapVideoBandEngine::loadClips() {
  QPointer<LapVideoBandEngine> guard(this);
  // The counter is shared with refreshClips, so the result of an older lookup is dropped whichever
  // of the two started later.
  const auto generation = ++loadGeneration_;
  loading_ = true;
  loadFailed_ = false;
  sourceClips_.clear();
  hasLinkedFootage_ = false;
  clips_.clear();
  otherClips_.clear();
  otherSourceClips_.clear();
  // Clearing the set also cancels lookups of other sessions: loadSessionClips drops its result
  // when it finds its key missing.
  resolvingSessions_.clear();
  rebuild();
  if (!in_.clipResolver) {
    loading_ = false;
    rebuild();
    co_return;
  }
  // A local copy, because update may replace in_ while the lookup is suspended.
  auto resolver = in_.clipResolver;
  auto resolving = settle(resolver->resolveFor(in_.session));
  auto outcome = co_await std::move(resolving);
  if (!guard || disposed_ || generation != loadGeneration_) co_return;
  if (outcome.failed()) {
    auto reporting = AppObservability::recordNonFatal(outcome.error, StackTrace{"LapVideoBandEngine::loadClips"},
                                                      "lap_video_pair_resolve_failed", lap_video_band::kScope);
    (void)reporting;
    loading_ = false;
    loadFailed_ = true;
    rebuild();
    co_return;
  }
  loading_ = false;
  adoptClips(std::move(*outcome.value), "Resolved lap-comparison footage.", false);
}

void LapVideoBandEngine::adoptClips(SessionVideoResolution resolution, const char* message, bool force) {
  // Linked segments without a usable clip still count: 3 segments and no clips gives true, which
  // lets the view tell missing files from a session without video.
  hasLinkedFootage_ = resolution.segmentCount > 0 || !resolution.clips.empty();
  sourceClips_ = std::move(resolution.clips);
  clips_ = lap_video_band::bandClipsOf(sourceClips_);
  loadFailed_ = false;
  rebuild();
  // The callback gets the clips in the session's own form, not the band's shifted one from
  // lapVideoClipOf.
  if (in_.onClipsResolved) in_.onClipsResolved(sourceClips_);
  lap_video_band::log().info(message,
                             {{"sessionId", in_.session.id}, {"clips", static_cast<std::int64_t>(sourceClips_.size())}});
  // The stages get their camera demands before the sync; syncSide renews them if it puts another
  // recording on stage.
  syncTileDemands();
  syncToCursor(force);
}

// Unlike loadClips this keeps the present footage while it resolves and also when it fails, so the
// tiles go on playing. The clips of other sessions are not looked up again here.
QCoro::Task<void> LapVideoBandEngine::refreshClips() {
  QPointer<LapVideoBandEngine> guard(this);
  const auto generation = ++loadGeneration_;
  if (!in_.clipResolver) co_return;
  auto resolver = in_.clipResolver;
  auto resolving = settle(resolver->resolveFor(in_.session));
  auto outcome = co_await std::move(resolving);
  if (!guard || disposed_ || generation != loadGeneration_) co_return;
  if (outcome.failed()) {
    auto reporting = AppObservability::recordNonFatal(outcome.error, StackTrace{"LapVideoBandEngine::refreshClips"},
                                                      "lap_video_pair_refresh_failed", lap_video_band::kScope);
    (void)reporting;
    co_return;
  }
  // Forced, because a side may be paused for want of footage that has now arrived although the
  // cursor has not moved.
  adoptClips(std::move(*outcome.value), "Re-resolved lap-comparison footage after an import.", true);
}

QCoro::Task<void> LapVideoBandEngine::loadSessionClips(SessionRecordingSummary session) {
  QPointer<LapVideoBandEngine> guard(this);
  const auto key = lap_analysis::lapVideoSessionKey(session);
  // One lookup per session at a time. footageSource may ask on each tick while the first is still
  // running.
  if (resolvingSessions_.count(key) > 0 || !in_.clipResolver) co_return;
  resolvingSessions_.insert(key);
  auto resolver = in_.clipResolver;
  auto resolving = settle(resolver->clipsFor(session));
  auto outcome = co_await std::move(resolving);
  std::vector<SessionVideoClip> found;
  if (outcome.failed()) {
    auto reporting =
        AppObservability::recordNonFatal(outcome.error, StackTrace{"LapVideoBandEngine::loadSessionClips"},
                                         "lap_video_pair_session_resolve_failed", lap_video_band::kScope);
    (void)reporting;
  } else {
    found = std::move(*outcome.value);
    lap_video_band::log().info("Resolved footage of another session for a compared lap.",
               {{"sessionId", session.id}, {"clips", static_cast<std::int64_t>(found.size())}});
  }
  // A missing key means that loadClips has reset the lookups since this one began, so its clips
  // are not stored.
  if (!guard || disposed_ || resolvingSessions_.erase(key) == 0) co_return;
  // Stored even when empty after a failure. footageSource then finds an entry and does not start
  // the same lookup again on each tick; the next loadClips clears it and allows another try.
  otherClips_[key] = lap_video_band::bandClipsOf(found);
  otherSourceClips_[key] = found;
  rebuild();
  if (in_.onSessionClipsResolved) in_.onSessionClipsResolved(session, found);
  syncTileDemands();
  syncToCursor(true);
}

// Returns a reference into the engine's own lists, so it must not be held across a co_await or a
// reload. The static empty list gives a session that is not resolved yet something lasting to
// refer to.
const LapVideoClips& LapVideoBandEngine::clipsOf(const LapVideoEntry& entry) const {
  static const LapVideoClips kNone;
  if (!entry.session) return clips_;
  const auto key = lap_analysis::lapVideoSessionKey(*entry.session);
  if (key == lap_analysis::lapVideoSessionKey(in_.session)) return clips_;
  const auto found = otherClips_.find(key);
  return found == otherClips_.end() ? kNone : found->second;
}

std::optional<lap_analysis::LapVideoComposition> LapVideoBandEngine::compositionOf(const LapVideoEntry& entry) const {
  return entry.session ? entry.composition : in_.composition;
}

// Three outcomes: clips with their session; an empty list when the session is unknown, which
// covers no time and so pauses the tile; or no value while a lookup is under way. No key, or the
// band's own key, means the band's own clips.
std::optional<LapVideoBandEngine::Source> LapVideoBandEngine::footageSource(
    const LapVideoEntry& entry, const std::optional<std::string>& sessionKey) {
  const auto ownKey = lap_analysis::lapVideoSessionKey(in_.session);
  if (!sessionKey || *sessionKey == ownKey) return Source{clips_, in_.session};
  std::optional<SessionRecordingSummary> session;
  if (const auto found = entry.planSessions.find(*sessionKey); found != entry.planSessions.end()) {
    session = found->second;
  } else if (entry.session && lap_analysis::lapVideoSessionKey(*entry.session) == *sessionKey) {
    session = entry.session;
  }
  if (!session) return Source{{}, in_.session};
  if (const auto found = otherClips_.find(*sessionKey); found != otherClips_.end()) {
    return Source{found->second, *session};
  }
  // Even a lookup that finishes at once yields no value for this call. loadSessionClips forces a
  // sync when it is done, and that pass finds the clips.
  launch(loadSessionClips(*session), "load_session_clips");
  return std::nullopt;
}

bool LapVideoBandEngine::hasOtherSessionFootage() const {
  const auto ownKey = lap_analysis::lapVideoSessionKey(in_.session);
  const auto entries = shown();
  return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.hasFootageBeyond(ownKey); });
}

bool LapVideoBandEngine::awaitingComposition(const std::string& entryId) const {
  const auto found = sides_.find(entryId);
  if (found == sides_.end()) return false;
  const auto entry = entryForSide(found->second);
  return entry && awaitingComposition(found->second, *entry);
}

bool LapVideoBandEngine::lapHasAnyFootage(const SessionLapSummary& lap) const {
  return lap_analysis::lapHasAnyFootage(clips_, lap, lagOf(in_.session));
}

std::optional<lap_analysis::LapVideoComposition> LapVideoBandEngine::compositionFor(const std::string& entryId) const {
  for (const auto& entry : shown()) {
    if (entry.id() == entryId) return compositionOf(entry);
  }
  return std::nullopt;
}

std::optional<std::int64_t> LapVideoBandEngine::telemetryMsForFrame(const std::string& entryId,
                                                                    std::int64_t filePositionMs) const {
  const auto found = sides_.find(entryId);
  if (found == sides_.end() || !found->second->clip) return std::nullopt;
  const auto& side = *found->second;
  // An optimal lap may show footage of another session, whose clock lag differs, so the session
  // the clip was opened from goes before the band's.
  const auto& session = side.summary ? *side.summary : in_.session;
  return lap_analysis::lapVideoTelemetryMsForFrame(*side.clip, lagOf(session), filePositionMs);
}

LapVideoBandEngine::Picture LapVideoBandEngine::pictureOf(const std::string& entryId,
                                                          const std::optional<LapVideoClip>& clip) const {
  Picture picture;
  if (!clip) return picture;
  std::optional<LapVideoEntry> entry;
  for (const auto& e : shown()) {
    if (e.id() == entryId) entry = e;
  }
  if (!entry) return picture;
  const auto composition = compositionOf(*entry);
  if (!entry->isOptimal()) {
    // For a plain lap the composition's transform of that recording replaces the clip's own turn
    // and mirror rather than adding to them.
    picture.transform = {clip->mirror, clip->quarterTurns};
    if (composition) {
      if (const auto t = composition->transforms.find(clip->groupId); t != composition->transforms.end()) {
        picture.transform = t->second;
      }
      picture.framing = composition->framing;
    }
    return picture;
  }
  // The inequality works as an exclusive or: a mirrored clip in a mirrored composition comes out
  // unmirrored, and one mirror alone shows. Without a composition the clip's own flag stands.
  picture.transform = {clip->mirror != (composition && composition->mirrorImage), clip->quarterTurns};
  // The stage's framing suits an optimal lap of the session only when every cut shows its recording.
  const bool allFromStage = [&] {
    if (!composition || !composition->stageGroupId || entry->isDayPlan) return false;
    const auto lag = lagOf(in_.session);
    // Checks the clip at the start of each cut. One cut without footage, or from another
    // recording, is enough to leave the framing at its default.
    for (const auto& segment : entry->videoPlan->segments()) {
      const auto* covering = lap_analysis::lapVideoClipCovering(clips_, segment.telemetryStartMs, lag);
      if (!covering || covering->groupId != *composition->stageGroupId) return false;
    }
    return true;
  }();
  if (allFromStage) picture.framing = composition->framing;
  return picture;
}

// The camera tiles over a lap come from the composition's layout: each stage's companions play the
// recordings of the layout's camera slots other than the one on stage. Until the band has a composition, or
// while the session has no clips, a stage asks for none. One key per session and stage recording and pass
// tells whether a stage's demands must be rebuilt.
void LapVideoBandEngine::syncTileDemands() {
  const auto ownKey = lap_analysis::lapVideoSessionKey(in_.session);
  std::map<std::pair<std::string, std::string>, std::string> keys;
  for (const auto& entry : shown()) {
    const auto found = sides_.find(entry.id());
    if (found == sides_.end() || !found->second->stage) continue;
    const auto side = found->second;
    const auto& session = entry.session ? *entry.session : in_.session;
    const auto sessionKey = lap_analysis::lapVideoSessionKey(session);
    static const std::vector<SessionVideoClip> kNoClips;
    const auto other = otherSourceClips_.find(sessionKey);
    const auto& clips = sessionKey == ownKey ? sourceClips_ : (other == otherSourceClips_.end() ? kNoClips : other->second);
    const auto composition = compositionOf(entry);
    const std::vector<std::string> slotGroups =
        clips.empty() || !composition ? std::vector<std::string>{} : composition->slotGroupIds;
    // The stage's clip goes before the side's, because syncSide calls showClip ahead of opening
    // the file and the camera tiles should already follow the new recording.
    const auto stageGroup = side->stage->clip() ? std::optional<std::string>(side->stage->clip()->groupId)
                                                : (side->clip ? std::optional<std::string>(side->clip->groupId)
                                                              : std::nullopt);
    CameraTilePlacement placement;
    placement.phoneClockLagMs = lagOf(session);
    if (composition) {
      placement.referenceStartMs = composition->referenceStartMs;
      placement.referenceOffsetMs = composition->referenceSyncOffsetMs;
    }
    const CameraTileSyncOffsets offsets = composition ? composition->cameraTileSyncOffsets : CameraTileSyncOffsets{};
    // Laps of one session on the same recording share this string, so the demand key is worked out
    // once for them in a pass. The suffix keeps it from ever being empty and makes the arrival of
    // a composition count as a change.
    auto& key = keys[{sessionKey, stageGroup.value_or(std::string())}];
    if (key.empty()) {
      key = desktopCameraTileDemandKey(offsets, clips, placement, stageGroup, slotGroups) + "|" +
            (composition ? "composition" : "none");
    }
    // An unchanged key ends the work here, which makes this method cheap enough to call after any
    // change.
    if (side->demandKey == key) continue;
    side->demandKey = key;
    // Raised before the branch, so that a request still being built for the old key cannot put its
    // cameras back after the list was emptied.
    const auto generation = ++side->demandGeneration;
    if (slotGroups.empty() || !composition) {
      side->stage->companions()->setDesired({});
      continue;
    }
    CameraTileDemandRequest request;
    request.tileSyncOffsets = offsets;
    request.clips = clips;
    request.placement = placement;
    request.sessionId = session.id;
    request.stageGroupId = stageGroup;
    request.wantedGroupIds = slotGroups;
    request.logScope = lap_video_band::kScope;
    launch(requestTileDemands(side, generation, std::move(request)), "tile_demands");
  }
}

QCoro::Task<void> LapVideoBandEngine::requestTileDemands(SidePtr side, std::int64_t generation,
                                                         CameraTileDemandRequest request) {
  QPointer<LapVideoBandEngine> guard(this);
  const auto started = std::chrono::steady_clock::now();
  const auto slotCount = static_cast<std::int64_t>(request.wantedGroupIds.size());
  const std::string sessionId = request.sessionId;
  std::weak_ptr<LapVideoSide> weak = side;
  // True while the engine and the side live, no newer demand was made and the side still belongs
  // to a shown entry. The builder receives it too. It holds the side weakly, so a kept copy does
  // not prolong the side's life.
  auto current = [guard, weak, generation] {
    const auto kept = weak.lock();
    if (!guard || guard->disposed_ || !kept || kept->disposed || kept->demandGeneration != generation) return false;
    const auto entry = guard->entryForSide(kept);
    return entry.has_value();
  };
  // Created at first use and then shared by later requests.
  if (!services_.tileFrames) services_.tileFrames = std::make_shared<DesktopCameraTileFrames>();
  if (!services_.identityResolver) services_.identityResolver = &session_video::resolveSessionVideoFileIdentity;
  auto building = desktopCameraTileDemands(std::move(request), services_.tileFrames, services_.identityResolver, current);
  const auto demands = co_await std::move(building);
  if (!demands || !current() || !side->stage) co_return;
  side->stage->companions()->setDesired(*demands);
  lap_video_band::log().debug(
      "Lap tile camera decoders requested.",
      {{"session", sessionId},
       {"role", side->role},
       {"slots", slotCount},
       {"requested", static_cast<std::int64_t>(demands->size())},
       {"readMs", static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                                               .count())}});
}

std::shared_ptr<LapTileStage> LapVideoBandEngine::makeStage(const std::string& role) {
  // Every stage of the band draws its camera tiles from one decoder budget: what the other stages hold is
  // not available to this one.
  auto self = std::make_shared<std::weak_ptr<LapTileStage>>();
  QPointer<LapVideoBandEngine> guard(this);
  auto facts = [guard, self]() -> QCoro::Task<session_video::SessionVideoDecoderFacts> {
    std::int64_t heldElsewhere = 0;
    if (guard) {
      const auto asking = self->lock();
      for (const auto& [id, side] : guard->sides_) {
        if (!side->stage || side->stage == asking || side->stage->closed()) continue;
        heldElsewhere += static_cast<std::int64_t>(
            side->stage->companions()->ledger().heldBy(session_video::SessionVideoDecoderOwner::tiles));
      }
    }
    // Were the budget 6 and the other stages held 4, 2 would be free and the answer 3. If they
    // held 8, the clamp gives 0 and the answer is still 1.
    const auto free =
        std::max<std::int64_t>(0, session_video::SessionVideoDecoderBudget::kMaxPictureDecoders - heldElsewhere);
    co_return session_video::SessionVideoDecoderFacts{1 + free};
  };
  auto stage = LapTileStage::create(role, services_.companionPlayerFactory, facts, services_.clock);
  *self = stage;
  return stage;
}

// Brings the sides in line with the shown entries by id. A side whose id remains is left as it is,
// so its player and position survive; a vanished one is disposed before it is erased.
void LapVideoBandEngine::syncSides() {
  const auto entries = shown();
  std::set<std::string> ids;
  for (const auto& entry : entries) ids.insert(entry.id());
  for (auto it = sides_.begin(); it != sides_.end();) {
    if (ids.count(it->first) == 0) {
      it->second->disposePlayback();
      it = sides_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& entry : entries) {
    const auto id = entry.id();
    if (sides_.count(id) > 0) continue;
    const auto role = lap_video_band::roleOf(entry);
    // The optimal lap gets no stage. The tests of side->stage elsewhere in the engine rely on this
    // to tell the two kinds of tile apart.
    auto stage = entry.isOptimal() ? nullptr : makeStage(role);
    sides_[id] = std::make_shared<LapVideoSide>(role, std::move(stage), services_.playerFactory, services_.sameFile,
                                                services_.clock);
  }
  applyAudibility();
}

// ---------------------------------------------------------------------------------------------- targets

std::int64_t LapVideoBandEngine::cursorMs() const {
  // Telemetry time: the lap's start plus the position in whole ms. A lap that starts at 120000
  // with a position count of 3500999 gives 123500.
  return in_.analyzedLap.startedAtMs + (in_.clock ? in_.clock->position().count() / 1000 : 0);
}

// Counted from the start of the lap, not in telemetry time as cursorMs is; the two must not be
// mixed. plan and targetFor expect this lap-relative form.
std::int64_t LapVideoBandEngine::liveCursorMs() const {
  return in_.clock ? in_.clock->livePosition().count() / 1000 : 0;
}

std::string LapVideoBandEngine::analyzedId() const { return lap_analysis::lapVideoEntryIdOf(in_.analyzedLap); }

bool LapVideoBandEngine::isPrimary(const SidePtr& side) const {
  const auto found = sides_.find(analyzedId());
  return found != sides_.end() && found->second == side;
}

// Matches the side object, not its id. A side that was dropped and replaced under the same id
// gives no entry, so a coroutine still holding the old one stops steering it.
std::optional<LapVideoEntry> LapVideoBandEngine::entryForSide(const SidePtr& side) const {
  for (const auto& entry : shown()) {
    const auto found = sides_.find(entry.id());
    if (found != sides_.end() && found->second == side) return entry;
  }
  return std::nullopt;
}

std::int64_t LapVideoBandEngine::lagOf(const SessionRecordingSummary& session) const {
  return services_.phoneClockLagMs(session);
}

// The function captures copies of the callback and the entry, so it stays usable after update
// replaces in_. An empty function means that no alignment is available.
lap_analysis::LapVideoAlign LapVideoBandEngine::alignFor(const LapVideoEntry& entry) const {
  if (!in_.alignTelemetryMs) return {};
  auto align = in_.alignTelemetryMs;
  return [align, entry](std::int64_t t) { return align(entry, t); };
}

std::optional<std::int64_t> LapVideoBandEngine::targetFor(const SidePtr& side,
                                                          std::optional<std::int64_t> cursorPositionMs) {
  const auto entry = entryForSide(side);
  if (!entry || !in_.clock) return std::nullopt;
  const auto position = cursorPositionMs ? *cursorPositionMs : in_.clock->position().count() / 1000;
  const auto target = lap_analysis::lapVideoTargetFor(*entry, isPrimary(side), in_.analyzedLap.startedAtMs, position,
                                                      alignFor(*entry));
  const auto id = entry->id();
  // unalignedIds_ changes only when a lap loses or regains its alignment, so the message and the
  // redraw come once per change and not on each tick.
  if (target.aligned) {
    if (!isPrimary(side) && unalignedIds_.erase(id) > 0) rebuild();
  } else if (unalignedIds_.insert(id).second) {
    lap_video_band::log().debug("No distance alignment for a compared lap; holding it on clock time, which drifts by the gap "
                "between the laps.",
                {{"session", in_.session.id}, {"lap", entry->lap.number}, {"optimal", entry->isOptimal()}});
    rebuild();
  }
  return target.telemetryMs;
}

// Only a stage that shows no clip yet waits. A tile with a clip keeps playing while its
// composition loads again.
bool LapVideoBandEngine::awaitingComposition(const SidePtr& side, const LapVideoEntry& entry) const {
  if (!side->stage || side->clip) return false;
  const auto composition = compositionOf(entry);
  return composition && composition->loading;
}

// Says which file and position a side should be at without touching its player. No value means
// there is nothing to play now: no entry or clock, a composition or lookup still pending, or no
// clip at that time. It can start a lookup through footageSource.
std::optional<LapVideoBandEngine::Plan> LapVideoBandEngine::plan(const SidePtr& side,
                                                                 std::optional<std::int64_t> cursorPositionMs) {
  const auto entry = entryForSide(side);
  if (!entry) return std::nullopt;
  const auto target = targetFor(side, cursorPositionMs);
  if (!target || awaitingComposition(side, *entry)) return std::nullopt;
  const auto footage = entry->footageAt(*target);
  const auto source = footageSource(*entry, footage.sessionKey);
  if (!source) return std::nullopt;
  const auto lag = lagOf(source->session);
  const auto* clip = side->stage ? lap_analysis::lapVideoStageClipCovering(source->clips, footage.telemetryMs,
                                                                           compositionOf(*entry), lag)
                                 : lap_analysis::lapVideoClipCovering(source->clips, footage.telemetryMs, lag);
  if (!clip) return std::nullopt;
  // The clip is copied, because the pointer leads into source, which ends with this call.
  return Plan{*clip, lap_analysis::lapVideoFilePositionMs(*clip, lag, footage.telemetryMs)};
}

std::optional<double> LapVideoBandEngine::paceDemandFor(const SidePtr& side) const {
  // The cursor runs on the analysed lap itself, so that lap has no pace to make up against it.
  if (isPrimary(side)) return std::nullopt;
  const auto entry = entryForSide(side);
  if (!entry) return std::nullopt;
  return lap_analysis::lapVideoPaceDemand(cursorMs(), alignFor(*entry));
}

QCoro::Task<void> LapVideoBandEngine::applyPace(SidePtr side) {
  if (!in_.clock) co_return;
  const auto rate = lap_analysis::lapVideoRateFor(in_.clock->rate(), side->trim, paceDemandFor(side));
  // No value leaves the player at the speed it has.
  if (!rate) co_return;
  co_await side->setRate(*rate);
}

// ---------------------------------------------------------------------------------------------- synchronisation

bool LapVideoBandEngine::running() const {
  // A start barrier counts as not running, so syncSide puts a side in position behind the barrier
  // without playing it too early.
  return in_.clock && in_.clock->isPlaying() && tickerEnabled_ && !barrier_;
}

void LapVideoBandEngine::syncToCursor(bool force) {
  if (disposed_ || !in_.clock) return;
  // These returns come before the seek count and play state are recorded, so a change made while
  // there is no footage, or off stage, is still seen as new by the first pass that gets through.
  if (clips_.empty() && !hasOtherSessionFootage()) return;
  if (!tickerEnabled_) return;
  const bool playing = in_.clock->isPlaying();
  const bool seeked = force || in_.clock->seekSerial() != lastSeekCount_;
  const bool playingChanged = force || playing != lastPlaying_;
  lastSeekCount_ = in_.clock->seekSerial();
  lastPlaying_ = playing;
  // Landings and starts compare this number with the one they began with and give up when it
  // differs.
  if (seeked || playingChanged) ++runGeneration_;
  // Pressing play while the last state was paused lands here and starts all tiles together. The
  // next tick shows no change and is ignored while the barrier stands; after that, ticks reach
  // syncSide with both flags false and only correct drift.
  if (playing && (seeked || playingChanged)) {
    launch(startTogether(), "start_together");
    return;
  }
  if (!playing) {
    cancelBarrier();
    endRun();
  } else if (barrier_) {
    return;
  }
  for (const auto& side : sideSnapshot()) launch(syncSide(side, playingChanged, seeked), "sync_side");
}

// The cases are tried in this order: swap to the prepared standby, open the file, follow a change
// of play state, correct drift while running, and otherwise just seek. freshPlayer forces the
// second case even when the clip is unchanged.
QCoro::Task<void> LapVideoBandEngine::syncSide(SidePtr side, bool playingChanged, bool seeked, bool freshPlayer) {
  QPointer<LapVideoBandEngine> guard(this);
  // Two passes must not open files on one side at once. The flag makes the pass that is opening
  // run again when it is done.
  if (side->opening) {
    side->resyncPending = true;
    co_return;
  }
  const auto entry = entryForSide(side);
  const auto target = entry ? targetFor(side) : std::nullopt;
  if (!entry || !target) {
    co_await side->pause();
    co_return;
  }
  // Left untouched rather than paused: the side has no clip yet, and update forces a sync once the
  // composition has loaded.
  if (awaitingComposition(side, *entry)) co_return;
  const auto footage = entry->footageAt(*target);
  const auto source = footageSource(*entry, footage.sessionKey);
  if (!source) {
    co_await side->pause();
    co_return;
  }
  const auto lag = lagOf(source->session);
  const auto* covering = side->stage ? lap_analysis::lapVideoStageClipCovering(source->clips, footage.telemetryMs,
                                                                               compositionOf(*entry), lag)
                                     : lap_analysis::lapVideoClipCovering(source->clips, footage.telemetryMs, lag);
  if (!covering) {
    co_await side->pause();
    if (!guard || disposed_) co_return;
    // Redraws only when the footage runs out, not on each further tick of the gap.
    if (side->covered) {
      side->covered = false;
      rebuild();
    }
    co_return;
  }
  // Copied, because the telemetry callback below outlives source.
  const LapVideoClip clip = *covering;
  if (side->stage) side->stage->aim(footage.telemetryMs);
  if (!side->covered) {
    side->covered = true;
    rebuild();
  }
  const auto position = lap_analysis::lapVideoFilePositionMs(clip, lag, footage.telemetryMs);
  LapTileStage::TelemetryAt telemetryAt = [clip, lag](std::int64_t filePositionMs) {
    return lap_analysis::lapVideoTelemetryMsForFrame(clip, lag, filePositionMs);
  };
  // A clip that failed to open, or whose player was given up, is not tried again on each tick; the
  // tile stays as it is until failedClip changes or the cursor reaches another clip.
  if (side->failedClip == clip) co_return;

  // Crossing onto the file prepared on the standby player.
  if (!freshPlayer && side->clip != clip && side->takeStandby(clip, telemetryAt)) {
    launch(applyClipSound(side), "clip_sound");
    if (side->stage) syncTileDemands();
    lap_video_band::log().trace("Crossed onto prepared footage.",
                {{"session", in_.session.id}, {"role", side->role}, {"chapterJoin", !entry->isOptimal()}});
    rebuild();
    // The standby was prepared at the start of the cut or chapter, so it is normally close
    // already. A seek could interrupt the picture and is made only when it is more than
    // kRelandDriftMs away.
    if (side->player && std::llabs(lap_video_band::wholeMs(side->player->position()) - position) > kRelandDriftMs) {
      co_await side->seek(position);
      if (!guard || disposed_) co_return;
    }
    if (running()) {
      // The speed is set before playing, so the tile does not begin at an old one.
      co_await applyPace(side);
      if (!guard || disposed_) co_return;
      co_await side->play();
    }
    co_return;
  }

  // Opening the file in place.
  if (freshPlayer || side->clip != clip) {
    if (side->stage) {
      const auto before = side->stage->clip() ? std::optional<std::string>(side->stage->clip()->groupId) : std::nullopt;
      side->stage->showClip(clip, telemetryAt);
      syncTileDemands();
      // The next chapter of the same recording keeps its group and needs no redraw here; another
      // recording does.
      if (before != clip.groupId) rebuild();
    }
    auto opening = side->open(clip, freshPlayer, [guard] {
      if (guard) guard->rebuild();
    });
    const bool opened = co_await std::move(opening);
    if (!guard || disposed_) co_return;
    if (side->stage) side->stage->setOpenFailed(side->failedClip.has_value());
    if (!opened) {
      rebuild();
      co_return;
    }
    // Set before the sound is applied, since applyClipSound returns at once when the side has no
    // session.
    side->summary = source->session;
    rebuild();
    co_await applyClipSound(side);
    if (!guard || disposed_) co_return;
    co_await side->seek(position);
    if (!guard || disposed_) co_return;
    if (running()) {
      co_await applyPace(side);
      if (!guard || disposed_) co_return;
      co_await side->play();
      if (!guard || disposed_) co_return;
    }
    // The cursor may have moved while the file was opening, which makes position out of date. The
    // second pass works out the target anew and, passed as a seek, moves the player there.
    if (side->resyncPending) {
      side->resyncPending = false;
      co_await syncSide(side, false, true);
    }
    co_return;
  }

  // When stopping, the pause goes before the seek so the picture comes to rest on the target. A
  // start comes here through park with the barrier up, so it also pauses and seeks; startTogether
  // does the playing.
  if (playingChanged) {
    if (running()) {
      co_await side->seek(position);
      if (!guard || disposed_) co_return;
      co_await applyPace(side);
      if (!guard || disposed_) co_return;
      co_await side->play();
    } else {
      co_await side->pause();
      if (!guard || disposed_) co_return;
      co_await side->seek(position);
    }
    co_return;
  }

  if (!seeked && running()) {
    // rendezvous has paused the player and is moving it, so its drift means nothing now, and a
    // trim or a play from here would disturb the landing.
    if (side->landing) co_return;
    if (side->player) {
      // Positive when the tile is ahead: a player at 12340 with a target of 12300 drifts by 40. A
      // small drift is worked off through the speed, a large one by a new landing.
      const auto drift = lap_video_band::wholeMs(side->player->position()) - position;
      if (runStats_) runStats_->record(drift);
      // During the cooldown even a large drift goes to the trim, so a slow player is not sent from
      // one seek straight into the next.
      if (std::llabs(drift) > kRelandDriftMs && !inResyncCooldown(side) && side->player != side->abandonedPlayer) {
        launch(rendezvous(side, drift), "rendezvous");
        co_return;
      }
      side->trim = lap_analysis::lapVideoTrimFor(drift);
    }
    co_await applyPace(side);
    if (!guard || disposed_) co_return;
    if (entry->isOptimal()) {
      prewarmNextCut(side, *entry, *target);
    } else {
      prewarmNextChapter(side, *entry, *target);
    }
    co_return;
  }

  co_await side->seek(position);
  if (!guard || disposed_) co_return;
  if (!running()) {
    // At rest there is no drift to work off, and an old trim would distort the speed of the next
    // start.
    side->trim = 0.0;
    co_await applyPace(side);
  }
}

bool LapVideoBandEngine::inResyncCooldown(const SidePtr& side) const {
  if (!side->lastResyncMs) return false;
  const auto since = liveCursorMs() - *side->lastResyncMs;
  // A negative difference means the cursor has jumped back past the last landing: with that at
  // 50000 and the cursor at 20000 it is -30000, and the cooldown does not apply.
  return since >= 0 && since < kResyncCooldownMs;
}

// Seeks a drifting tile to where the cursor will be once the seek has landed, waits there paused
// for the cursor to arrive and then plays. Aiming at the present cursor would leave the tile
// behind by the time the seek took.
QCoro::Task<void> LapVideoBandEngine::rendezvous(SidePtr side, std::int64_t driftMs) {
  QPointer<LapVideoBandEngine> guard(this);
  if (side->landing || !side->player || !side->clip || !in_.clock) co_return;
  const auto generation = runGeneration_;
  const double rate = in_.clock->rate();
  const auto lead = side->seekLeadMs;
  const auto player = side->player;
  // With the cursor at 10000, a lead of 400 ms and a rate of 2, the landing point is 10800,
  // because the cursor covers 800 ms of the lap in that time.
  const auto cursor = liveCursorMs() + static_cast<std::int64_t>(std::llround(static_cast<double>(lead) * rate));
  const auto planned = plan(side, cursor);
  // If the lead reaches into another clip there is nothing to land on in this file; the swap in
  // syncSide takes over at the cut.
  if (!planned || planned->clip != *side->clip) co_return;
  // Set before the first suspension, so the next tick cannot start a second landing. The cooldown
  // also counts from here, not from the end of the landing.
  side->landing = true;
  side->lastResyncMs = liveCursorMs();
  if (runStats_) ++runStats_->resyncs;
  side->trim = 0.0;
  const auto current = [&] {
    return guard && !disposed_ && running() && runGeneration_ == generation && side->player == player;
  };
  const auto landing = [&]() -> QCoro::Task<void> {
    const auto startedMicros = services_.clock->nowMicros();
    const auto before = player->position();
    co_await side->pause();
    if (!current()) co_return;
    co_await side->seek(planned->positionMs);
    bool settled = false;
    // The poll count bounds the wait, so a player that never reports the position cannot hold the
    // landing open.
    for (int poll = 0; poll < 60 && current(); ++poll) {
      if (side->isSettledAt(planned->positionMs)) {
        settled = true;
        break;
      }
      co_await side->wait(kPollInterval);
    }
    if (!current()) co_return;
    const auto durationMs = lap_video_band::wholeMs(player->duration());
    // A target within the last 1000 ms of the file is not held against the player. An unknown
    // duration, 0 or less, counts as away from the end.
    const bool awayFromEnd = durationMs <= 0 || planned->positionMs < durationMs - 1000;
    // A strike needs a player that neither settled nor moved at all. One that moved but is slow
    // clears the count, so only strikes in a row lead to recovery.
    if (!settled && awayFromEnd && player->position() == before) {
      // The first strike goes on and plays as usual. On the second, true means a reopening is
      // under way, and false means the player was taken away, which the next line catches.
      if (++side->unresponsiveStrikes >= 2 && recoverUnresponsive(side, planned->clip, driftMs)) co_return;
      if (side->player != player) co_return;
    } else {
      side->unresponsiveStrikes = 0;
      side->reopenedPath.reset();
    }
    const auto landedMs = (services_.clock->nowMicros() - startedMicros) / 1000;
    // The measured time corrects the lead that the side's next landing will use.
    side->learnSeekLead(landedMs);
    // Lap time is turned back into real time: a landing point of 10800 with the cursor at 10500
    // and a rate of 2 leaves 150 ms. A negative result means the landing was late, and the tile
    // plays at once.
    const auto wait =
        static_cast<std::int64_t>(std::llround(static_cast<double>(cursor - liveCursorMs()) / (rate > 0 ? rate : 1)));
    if (wait > 0) {
      co_await side->wait(std::chrono::milliseconds(wait));
      if (!current()) co_return;
    }
    co_await applyPace(side);
    if (!current()) co_return;
    co_await side->play();
    const auto demand = paceDemandFor(side);
    lap_video_band::log().debug("Re-landed a lap tile ahead of the cursor.",
                {{"role", side->role},
                 {"errorMs", driftMs},
                 {"cursorMs", cursor},
                 {"paceDemand", demand ? LogValue(std::round(*demand * 100.0) / 100.0) : LogValue()},
                 {"leadMs", lead},
                 {"landedMs", landedMs},
                 {"lateMs", wait < 0 ? -wait : std::int64_t{0}}});
  };
  // settle makes sure the landing flag is cleared even when a step throws; otherwise the drift
  // correction would skip this side from then on. get then passes the failure on to the log in
  // launch.
  auto outcome = co_await settle(landing());
  side->landing = false;
  std::move(outcome).get();
}

// Two ignored landings reopen the footage on a new player once; when that one ignores them too the tile is
// given up: its players are released at once, so it holds no decoder, and it waits for the tile's retry.
bool LapVideoBandEngine::recoverUnresponsive(const SidePtr& side, const LapVideoClip& clip, std::int64_t driftMs) {
  side->unresponsiveStrikes = 0;
  const LogFields fields{{"session", in_.session.id},
                         {"role", side->role},
                         {"errorMs", driftMs},
                         {"seekLeadMs", side->seekLeadMs}};
  // The path marks a file that already had its second player. A landing that works clears it, so
  // trouble much later gets a new player again.
  if (side->reopenedPath != clip.file) {
    lap_video_band::log().warning("A lap tile's player stopped answering seeks; reopening its footage on a new player.", fields);
    side->reopenedPath = clip.file;
    launch(syncSide(side, false, true, true), "reopen_unresponsive");
    return true;
  }
  lap_video_band::log().warning("A lap tile's new player stopped answering seeks too; no longer re-landing it.", fields);
  side->abandonedPlayer = side->player;
  // Marks the clip as failed, so that syncSide does not open it again on the next tick.
  side->failedClip = clip;
  side->clip.reset();
  // Both players leave the side before they are disposed, so no other step can reach one while it
  // shuts down.
  auto main = std::move(side->player);
  auto standby = std::move(side->standbyPlayer);
  side->player.reset();
  side->standbyPlayer.reset();
  side->standbyClip.reset();
  if (side->stage) {
    side->stage->attachPlayer(nullptr);
    side->stage->setOpenFailed(true);
  }
  for (auto* released : {&main, &standby}) {
    if (!*released) continue;
    auto disposing = lap_video_band::runLogged((*released)->dispose(), "release_unresponsive");
    (void)disposing;
  }
  rebuild();
  return false;
}

// Logs the drift figures of one stretch of playback. The stats are taken out first, so a second
// call does nothing, and a run without a sample leaves no line.
void LapVideoBandEngine::endRun() {
  auto stats = std::move(runStats_);
  runStats_.reset();
  if (!stats || stats->samples == 0) return;
  lap_video_band::log().debug("Lap tiles playback sync summary.", {{"session", in_.session.id},
                                                   {"tiles", stats->tiles},
                                                   {"samples", stats->samples},
                                                   {"meanDriftMs", stats->meanDriftMs()},
                                                   {"maxDriftMs", stats->maxDriftMs},
                                                   {"resyncs", stats->resyncs}});
}

// ---------------------------------------------------------------------------------------------- start

void LapVideoBandEngine::cancelBarrier() {
  // Cleared before cancelling, because cancel can wake startTogether, which compares barrier_ with
  // its own barrier to learn that it was called off.
  auto barrier = std::move(barrier_);
  barrier_.reset();
  if (barrier) barrier->cancel();
}

// Holds the clock, parks the sides at their targets, waits until they have settled or the deadline
// has passed, plays them and lets the clock go. Each way out has to release the hold, or the
// cursor would stay still.
QCoro::Task<void> LapVideoBandEngine::startTogether() {
  QPointer<LapVideoBandEngine> guard(this);
  cancelBarrier();
  endRun();
  auto barrier = std::make_shared<StartBarrier>();
  barrier->hold = in_.clock->holdClock();
  barrier->clock = services_.clock;
  // Set before parking, since running() reads it and has to be false while the sides are put in
  // position. The deadline starts now too, so the time spent parking counts against it.
  barrier_ = barrier;
  const auto generation = runGeneration_;
  const auto startedMicros = services_.clock->nowMicros();
  barrier->armDeadline();
  const auto sides = sideSnapshot();
  for (const auto& side : sides) {
    side->trim = 0.0;
    side->lastResyncMs.reset();
    side->unresponsiveStrikes = 0;
  }
  std::vector<QCoro::Task<Settled<void>>> parks;
  // QCoro tasks start when created, so the sides park side by side and the loop below only gathers
  // them. settle keeps one side's failure from ending the start for the others.
  for (const auto& side : sides) parks.push_back(settle(park(side)));
  for (auto& parking : parks) co_await std::move(parking);
  const auto current = [&] {
    return guard && !disposed_ && barrier_ == barrier && runGeneration_ == generation && in_.clock->isPlaying() &&
           tickerEnabled_;
  };
  const auto giveUp = [&] {
    // A newer start may have put its own barrier here, and that one must stay.
    if (guard && barrier_ == barrier) barrier_.reset();
    barrier->cancel();
  };
  if (!current()) {
    giveUp();
    co_return;
  }
  auto late = unsettledSides();
  while (!late.empty() && !barrier->expired && current()) {
    co_await barrier->poll();
    if (!current()) break;
    late = unsettledSides();
  }
  if (!current()) {
    giveUp();
    co_return;
  }
  // Built from a new snapshot, as sides may have come or gone while waiting. A side that is still
  // opening is left out; it plays by itself at the end of syncSide.
  std::vector<SidePtr> starters;
  for (const auto& side : sideSnapshot()) {
    if (side->opening || !side->clip) continue;
    if (std::find(late.begin(), late.end(), side) != late.end()) continue;
    if (!plan(side)) continue;
    starters.push_back(side);
  }
  std::vector<QCoro::Task<Settled<void>>> paces;
  for (const auto& side : starters) paces.push_back(settle(applyPace(side)));
  for (auto& pacing : paces) co_await std::move(pacing);
  if (!current()) {
    giveUp();
    co_return;
  }
  // From here running() is true again and the clock's ticks reach syncSide. The players are
  // started before the hold is released, so the cursor does not run ahead of them.
  barrier_.reset();
  barrier->deadlineTimer.reset();
  for (const auto& side : starters) launch(side->play(), "play_starter");
  if (barrier->hold) barrier->hold->release();
  // Sides that missed the deadline play from wherever they are; the drift correction then trims or
  // re-lands them.
  for (const auto& side : late) {
    if (!side->opening && side->clip) launch(side->play(), "play_late");
  }
  runStats_ = lap_analysis::LapVideoSyncRunStats{};
  runStats_->tiles = static_cast<int>(sides_.size());
  lap_video_band::log().debug("Lap tiles started together.",
              {{"session", in_.session.id},
               {"tiles", static_cast<std::int64_t>(sides_.size())},
               {"started", static_cast<std::int64_t>(starters.size())},
               {"late", static_cast<std::int64_t>(late.size())},
               {"waitedMs", (services_.clock->nowMicros() - startedMicros) / 1000},
               {"timedOut", !late.empty()}});
}

QCoro::Task<void> LapVideoBandEngine::park(SidePtr side) {
  QPointer<LapVideoBandEngine> guard(this);
  const auto planned = plan(side);
  if (!planned || side->opening || side->clip != planned->clip) {
    // Launched, not awaited: opening a file can take long, and startTogether gathers the parks
    // before it looks at its deadline. The side shows up as unsettled instead and is waited for
    // within the limit.
    launch(syncSide(side, true, true), "park_sync");
    co_return;
  }
  co_await side->pause();
  if (!guard || disposed_) co_return;
  if (!side->isSettledAt(planned->positionMs)) co_await syncSide(side, true, true);
}

std::vector<LapVideoBandEngine::SidePtr> LapVideoBandEngine::unsettledSides() {
  std::vector<SidePtr> late;
  for (const auto& side : sideSnapshot()) {
    const auto planned = plan(side);
    // A side with nothing to play, or whose clip has failed, is not late, so it does not delay the
    // start of the others.
    if (!planned || side->failedClip == planned->clip) continue;
    if (side->opening || side->clip != planned->clip || !side->isSettledAt(planned->positionMs)) {
      late.push_back(side);
    }
  }
  return late;
}

// ---------------------------------------------------------------------------------------------- sound

std::optional<std::string> LapVideoBandEngine::audibleEntryId() const {
  const auto entries = shown();
  const auto has = [&](const std::string& id) {
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.id() == id; });
  };
  // The chosen tile wins if it is shown, then the analysed lap, then the first entry. With any
  // entry shown there is one heard tile, and without entries none.
  if (listenId_ && has(*listenId_)) return listenId_;
  if (has(analyzedId())) return analyzedId();
  if (!entries.empty()) return entries.front().id();
  return std::nullopt;
}

void LapVideoBandEngine::applyAudibility() {
  const auto heard = audibleEntryId();
  for (const auto& entry : shown()) {
    const auto found = sides_.find(entry.id());
    if (found == sides_.end()) continue;
    const auto& side = found->second;
    const bool audible = heard == entry.id();
    const bool wasMuted = side->muted;
    side->muted = !audible;
    if (side->stage) {
      // A stage is told on each call, even when nothing changed, because the session it should
      // bind may differ from last time. The optimal tile below acts only on a real change.
      launch(side->stage->setAudible(audible, services_.audioRuntime, entry.session ? *entry.session : in_.session),
             "stage_audible");
      continue;
    }
    if (wasMuted == side->muted) continue;
    if (side->muted) {
      if (side->player) launch(side->player->setVolume(0.0), "silence_tile");
    } else {
      launch(applyClipSound(side), "clip_sound");
    }
  }
}

std::string LapVideoBandEngine::clipSoundKey(const SessionRecordingSummary& session, const LapVideoClip& clip) {
  return session.id + "/" + clip.groupId + "/" + std::to_string(clip.chapterIndex);
}

// For the optimal tile only, whose cuts may come from clips with different sound settings. Nothing
// is applied while it is muted; unmuting calls this again.
QCoro::Task<void> LapVideoBandEngine::applyClipSound(SidePtr side) {
  QPointer<LapVideoBandEngine> guard(this);
  if (side->stage || side->muted || !side->player || !side->clip || !side->summary) co_return;
  const auto player = side->player;
  const auto clip = *side->clip;
  const auto session = *side->summary;
  const auto key = clipSoundKey(session, clip);
  // Withdraws a read-ahead still under way. It then finds its serial gone and does not store a
  // result that nobody is waiting for.
  clipSoundReads_.erase(key);
  session_audio::SessionClipSound sound;
  if (const auto found = clipSounds_.find(key); found != clipSounds_.end()) {
    sound = found->second;
    // A stored sound is used once. The next visit to the clip reads it again and so picks up
    // settings changed in between.
    clipSounds_.erase(found);
  } else if (services_.readClipSound) {
    auto reading = services_.readClipSound(services_.audioRuntime.get(), session, clip);
    sound = co_await std::move(reading);
    if (!guard || disposed_) co_return;
  }
  // The tile may have been muted or moved to another clip or player during the read, and this
  // sound would then be the wrong one.
  if (side->muted || side->player != player || side->clip != clip) co_return;
  co_await player->setVolume(sound.volume);
  if (!guard || disposed_) co_return;
  co_await player->setChannelMix(sound.mix);
  if (!(sound == session_audio::SessionClipSound::asRecorded())) {
    lap_video_band::log().debug("Lap tile plays its clip's sound settings.",
                {{"role", side->role}, {"channelMixed", !(sound.mix == session_audio::SessionAudioChannelMix::identity())}});
  }
}

void LapVideoBandEngine::readClipSoundAhead(const SessionRecordingSummary& session, const LapVideoClip& clip) {
  const auto key = clipSoundKey(session, clip);
  if (clipSounds_.count(key) > 0 || clipSoundReads_.count(key) > 0 || !services_.readClipSound) return;
  // The serial tells two reads of one clip apart: after the first was withdrawn and a second
  // begun, the first finds a different number and leaves the second's entry alone.
  const auto serial = ++clipSoundReadSerial_;
  clipSoundReads_[key] = serial;
  QPointer<LapVideoBandEngine> guard(this);
  // Everything is passed as a parameter and nothing captured. Parameters are kept in the
  // coroutine's frame, while captures would be lost with the lambda object when this method
  // returns.
  auto reading = [](QPointer<LapVideoBandEngine> band, QCoro::Task<session_audio::SessionClipSound> read, std::string k,
                    std::int64_t s) -> QCoro::Task<void> {
    auto outcome = co_await settle(std::move(read));
    if (!band || band->disposed_) co_return;
    const auto found = band->clipSoundReads_.find(k);
    const bool mine = found != band->clipSoundReads_.end() && found->second == s;
    if (outcome.failed()) {
      if (mine) band->clipSoundReads_.erase(found);
      lap_video_band::log().debug("Could not read the next cut's sound settings ahead of it.",
                  {{"type", db::errorTypeName(outcome.error)}});
      co_return;
    }
    if (!mine) co_return;
    band->clipSoundReads_.erase(found);
    band->clipSounds_[k] = *outcome.value;
  };
  auto task = reading(guard, services_.readClipSound(services_.audioRuntime.get(), session, clip), key, serial);
  (void)task;
}

// ---------------------------------------------------------------------------------------------- prewarming

void LapVideoBandEngine::prewarmNextCut(const SidePtr& side, const LapVideoEntry& entry, std::int64_t targetMs) {
  const auto cut = entry.nextCut(targetMs);
  // Looks only a short way ahead, so a standby player is not kept open for a distant cut. With a
  // horizon of 3000, a cut at 64000 would be prepared from target 61000 on.
  if (!cut || cut->atMs - targetMs > kPrewarmHorizonMs) return;
  const auto source = footageSource(entry, cut->sessionKey);
  if (!source) return;
  const auto lag = lagOf(source->session);
  const auto* clip = lap_analysis::lapVideoClipCovering(source->clips, cut->sourceStartMs, lag);
  // A cut that stays within the same clip is reached by a seek on the present player and needs no
  // standby.
  if (!clip || side->clip == *clip || side->failedClip == *clip) return;
  const auto position = lap_analysis::lapVideoFilePositionMs(*clip, lag, cut->sourceStartMs);
  if (!side->muted) readClipSoundAhead(source->session, *clip);
  QPointer<LapVideoBandEngine> guard(this);
  launch(side->prewarm(*clip, source->session, position,
                       [guard] {
                         if (guard) guard->rebuild();
                       }),
         "prewarm_cut");
}

// Plain laps have no cuts, but a recording may be split into several files. This prepares the file
// that follows when the present one ends within the lap.
void LapVideoBandEngine::prewarmNextChapter(const SidePtr& side, const LapVideoEntry& entry, std::int64_t targetMs) {
  if (!side->clip || !side->summary) return;
  const auto lag = lagOf(*side->summary);
  const auto end = lap_analysis::lapVideoClipEndTelemetryMs(*side->clip, lag);
  const auto ahead = end - targetMs;
  // With a clip end of 90000 and a target of 88500 there are 1500 ms left. Nothing is prepared
  // once the end has passed, while it is beyond the horizon, or when the lap finishes no later
  // than the file.
  if (ahead <= 0 || ahead > kPrewarmHorizonMs || end >= entry.lap.endedAtMs) return;
  const auto footage = entry.footageAt(targetMs);
  const auto source = footageSource(entry, footage.sessionKey);
  if (!source) return;
  const auto* next =
      side->stage ? lap_analysis::lapVideoStageClipCovering(source->clips, end, compositionOf(entry), lag)
                  : lap_analysis::lapVideoClipCovering(source->clips, end, lag);
  // Only a clip of the same group continues the picture; a change to another recording is left to
  // syncSide, which opens it in place.
  if (!next || *next == *side->clip || next->groupId != side->clip->groupId || side->failedClip == *next) return;
  // A tile with a stage gets its sound through setAudible, so clip settings are read ahead only
  // for one without.
  if (!side->stage && !side->muted) readClipSoundAhead(source->session, *next);
  QPointer<LapVideoBandEngine> guard(this);
  launch(side->prewarm(*next, source->session, lap_analysis::lapVideoFilePositionMs(*next, lag, end),
                       [guard] {
                         if (guard) guard->rebuild();
                       }),
         "prewarm_chapter");
}

}  // namespace quorvane::desktop
