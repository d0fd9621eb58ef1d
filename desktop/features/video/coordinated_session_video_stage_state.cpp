/*
 * Plays one recording of a session on the stage: it reads the file identities of the recording's
 * clips, turns them into timeline entries and a mapping between telemetry time and file positions,
 * and hands these to a playback coordinator as demands. A recording of several chapters is tried
 * as one composition first and falls back to its separate files when that fails. Listeners on the
 * coordinator bring phases and playhead moves back into the chapter, failure and play flags, and
 * on to the controller and the changed signal. Coroutines hold a shared self across their waits,
 * and generation counters discard results that a later call has overtaken.
 */
#include "desktop/features/video/coordinated_session_video_stage_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <typeinfo>

#include <QTimer>

#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/session_audio/presentation/session_audio_playback_binding.h"
#include "core/features/session_video/data/session_video_file_identity_resolver.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/media/video_media_resource_arbiter.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/features/video/desktop_session_video_player_adapter.h"
#include "desktop/widgets/frame_deferred_publisher.h"

namespace quorvane::desktop {

using session_video::SessionVideoCompositionMappingPlan;
using session_video::SessionVideoFileIdentity;
using session_video::SessionVideoStageComposition;
using session_video::SessionVideoTimelineEntry;
using session_video::SessionVideoTimelineMappingPlan;

namespace {

constexpr const char* kStageScope = "desktop.video.coordinated_stage";

const AppLogger& stageLog() { return AppLog::of(kStageScope); }

// Rethrows the stored exception to learn its dynamic type; the text is the implementation's own
// type name, or "unknown" for something not derived from std::exception. The pointer must not be
// null, so call it after a failure was established, as close() does.
std::string stageErrorTypeOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return typeid(e).name();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace

std::shared_ptr<CoordinatedSessionVideoStageState> CoordinatedSessionVideoStageState::create(
    CoordinatedStageConfig config) {
  // Built first and started second: start() uses shared_from_this() and weak_from_this(), which
  // work once a shared_ptr owns the object, so its work can't move into the constructor.
  std::shared_ptr<CoordinatedSessionVideoStageState> state(new CoordinatedSessionVideoStageState(std::move(config)));
  state->start();
  return state;
}

CoordinatedSessionVideoStageState::CoordinatedSessionVideoStageState(CoordinatedStageConfig config)
    : config_(std::move(config)) {
  // Defaults fill the gaps of the config before the companions and the coordinator below are built
  // from it. update() later carries these same factories over into each new config.
  if (!config_.playerFactory) config_.playerFactory = desktopSessionVideoPlayerFactory(desktopStageVideoPlayback);
  if (!config_.compositionPlayerFactory) config_.compositionPlayerFactory = desktopSessionVideoCompositionPlayerFactory();
  if (!config_.companionPlayerFactory) {
    config_.companionPlayerFactory = desktopSessionVideoPlayerFactory(desktopCompanionVideoPlayback);
  }
  if (!config_.identityResolver) config_.identityResolver = &session_video::resolveSessionVideoFileIdentity;
  if (!config_.hooks.frameBarrier) {
    // Captures this because weak_from_this() is still empty during construction. It has to be set
    // before the coordinator below is given the hooks.
    config_.hooks.frameBarrier = [this](std::function<void()> work) { runAfterFrame(this, std::move(work)); };
  }
  companions_ = std::make_shared<playback::SessionVideoCompanionDecoders>(
      []() -> QCoro::Task<session_video::SessionVideoDecoderFacts> {
        co_return session_video::SessionVideoDecoderFacts{16};
      },
      config_.companionPlayerFactory);
  // Built after companions_, which it takes. Without an arbiter in the config, the stage takes its
  // turn at the app-wide one.
  coordinator_ = std::make_unique<playback::SessionVideoPlaybackCoordinator>(
      companions_, config_.playerFactory, config_.compositionPlayerFactory,
      config_.arbiter ? *config_.arbiter : appVideoMediaResourceArbiter(), config_.hooks);
}

// The listeners hold a plain this, so they must be gone before the object is. After dispose() both
// ids are empty and nothing is removed twice.
CoordinatedSessionVideoStageState::~CoordinatedSessionVideoStageState() {
  if (coordinator_) {
    if (lifecycleListener_) coordinator_->lifecycle().removeListener(*lifecycleListener_);
    if (playheadListener_) coordinator_->playhead().removeListener(*playheadListener_);
  }
}

void CoordinatedSessionVideoStageState::start() {
  if (config_.audioRuntime) {
    session_audio::SessionAudioPlaybackBindingOptions options;
    std::weak_ptr<CoordinatedSessionVideoStageState> weak = weak_from_this();
    // Read from the config at the moment of the call, so a lag brought by update() reaches the
    // binding without starting it again.
    options.phoneClockLagMs = [weak]() -> std::optional<std::int64_t> {
      auto self = weak.lock();
      if (!self) return std::nullopt;
      return self->config_.phoneClockLagMs;
    };
    // The binding closes on its own once the coordinator closes, and still calls it while it does: the
    // state (which owns the coordinator) stays until then.
    options.hostLifetime = shared_from_this();
    session_audio::SessionAudioPlaybackBinding::start(*coordinator_, *config_.audioRuntime, config_.summary, options);
  }
  auto refreshing = refreshAudioMappings();
  // Both listeners and the controller are in place before resolveEntries() runs, since that can
  // send the first demand and its phases would otherwise be missed.
  lifecycleListener_ = coordinator_->lifecycle().addListener([this] { handleLifecycle(); });
  playheadListener_ = coordinator_->playhead().addListener([this] { handlePlayhead(); });
  started_ = true;
  if (config_.controller) config_.controller->attach(this);
  // A QCoro task runs from the call up to its first wait and goes on after its handle is dropped.
  // Holding it in an unused local here and elsewhere means "start this and don't wait".
  auto resolving = resolveEntries(false, false);
}

// Names the source by session and recording: session "s7" with group "g2" gives
// "desktop-session-s7-g2". Offsets are not part of it, so a changed alignment keeps the key.
std::string CoordinatedSessionVideoStageState::sourceKey() const {
  return "desktop-session-" + config_.summary.id + "-" + servedGroupId_.value_or("unresolved");
}

// Applies a new config with as little work as the difference allows. Changed clips, session or
// stage group resolve the recording again; a changed offset, reference start or clock lag just
// rebuilds the mapping over the entries already read; otherwise the player is left alone. Audio
// mappings, controller and camera tiles are compared separately, since they can change without the
// stage's source changing.
void CoordinatedSessionVideoStageState::update(CoordinatedStageConfig next) {
  if (disposed_) return;
  // config_ is moved from until the new one is stored below; nothing in between may read it.
  auto previous = std::move(config_);
  // Keep the factories and hooks the state was made with: its coordinator uses them.
  next.playerFactory = previous.playerFactory;
  next.compositionPlayerFactory = previous.compositionPlayerFactory;
  next.companionPlayerFactory = previous.companionPlayerFactory;
  next.hooks = previous.hooks;
  next.arbiter = previous.arbiter;
  // The resolver may be exchanged, unlike the factories: it is looked up in config_ again at each
  // resolve.
  if (!next.identityResolver) next.identityResolver = previous.identityResolver;
  config_ = std::move(next);

  const bool sameClips = config_.clips == previous.clips;
  const bool sameSession = config_.summary.id == previous.summary.id;
  if (!sameClips || !sameSession || config_.savedReferenceOffsetMs != previous.savedReferenceOffsetMs ||
      config_.referenceStartMs != previous.referenceStartMs || config_.alignment != previous.alignment) {
    auto refreshing = refreshAudioMappings();
  }
  if (config_.controller != previous.controller) {
    // The old controller is let go before the new one is attached, so this state is not attached
    // to two at once.
    if (previous.controller) previous.controller->detach(this);
    if (config_.controller) config_.controller->attach(this);
  }
  if (config_.cameraTileGroupIds != previous.cameraTileGroupIds ||
      config_.cameraTileSyncOffsets != previous.cameraTileSyncOffsets) {
    auto syncing = syncCompanionDemand();
  }
  if (config_.showsUncoveredTime != previous.showsUncoveredTime) rebuild();
  const bool sameSource = sameClips && sameSession;
  if (sameSource && config_.stageGroupId == previous.stageGroupId) {
    if (config_.referenceOffsetMs == previous.referenceOffsetMs &&
        config_.referenceStartMs == previous.referenceStartMs &&
        config_.phoneClockLagMs == previous.phoneClockLagMs &&
        config_.previewSyncOffsetMs == previous.previewSyncOffsetMs) {
      return;
    }
    // A requested frame hold is used up by this one change: it travels with the install, which
    // then keeps the file position instead of the telemetry time.
    std::optional<Completer<void>> hold = std::move(frameHold_);
    // A moved-from optional still counts as filled. Without the reset, the next request for a hold
    // would get the future of the spent completer.
    frameHold_.reset();
    auto installing = installKeepingHold(std::move(hold));
    return;
  }
  // A stage already started demands the new source at once. With the same clips and session just
  // the recording changes, so the present picture stays instead of a spinner.
  auto resolving = resolveEntries(activated_, sameSource);
}

// Completes the hold after the activation has ended, so whoever waits on its future continues when
// the new mapping is in force. On a stage not yet started the install returns without a demand and
// the hold completes right away.
QCoro::Task<void> CoordinatedSessionVideoStageState::installKeepingHold(std::optional<Completer<void>> hold) {
  auto self = shared_from_this();
  auto installing = installSourcePlan(activated_, hold.has_value());
  co_await std::move(installing);
  if (hold && !hold->isCompleted()) hold->complete();
}

void CoordinatedSessionVideoStageState::rebuild() {
  if (isAttached()) emit changed();
}

// The mutation runs at once, so the caller's next lines already read the new values; just the
// redraw waits for the end of the frame when called inside one.
void CoordinatedSessionVideoStageState::setStateForTick(const std::function<void()>& mutation) {
  mutation();
  if (FrameScope::active()) {
    runAfterFrame(this, [this] { rebuild(); });
  } else {
    rebuild();
  }
}

// Enters the failed state. With sourcePlan_ empty, activate(), the automatic start and the
// scrubbing seeks return early until another resolve succeeds.
void CoordinatedSessionVideoStageState::clearServed() {
  clips_.clear();
  entries_.clear();
  timeline_.reset();
  sourcePlan_.reset();
  resolving_ = false;
  failed_ = true;
  rebuild();
}

// Picks the recording, reads its clips' identities, builds entries and timeline, then installs the
// plan. preserveTelemetry sends a demand straight away at the current time; keepCurrentFrame
// avoids the spinner while the files are read. A newer call raises resolveGeneration_, and an
// older one still waiting for its reads then stops without touching the entries.
QCoro::Task<void> CoordinatedSessionVideoStageState::resolveEntries(bool preserveTelemetry, bool keepCurrentFrame) {
  auto self = shared_from_this();
  const auto g = ++resolveGeneration_;
  // These are the recordings that could not play as one composition. They are remembered while the
  // clips and session stay the same, so returning to such a recording doesn't fail the same way
  // again.
  if (!keepCurrentFrame) chapterFileGroups_.clear();
  if (isAttached()) {
    // The spinner is skipped just when there is a plan to keep showing; a first resolve or one
    // after a failure has none.
    resolving_ = !(keepCurrentFrame && sourcePlan_);
    failed_ = false;
    rebuild();
  }
  const auto& all = *config_.clips;
  std::optional<std::string> served = config_.stageGroupId;
  // Without a named group, the recording of the first clip is served.
  if (!served && !all.empty()) served = all.front().groupId;
  // Holds copies, because update() may replace config_, and with it the list behind `all`, while
  // the reads below are awaited.
  std::vector<SessionVideoClip> recording;
  for (const auto& clip : all) {
    if (served && clip.groupId == *served) recording.push_back(clip);
  }
  if (recording.empty()) {
    clearServed();
    co_return;
  }
  // A failure is its recording's own: another recording on the stage opens as if none had failed.
  if (served != servedGroupId_) failedChapterIndex_.reset();
  servedGroupId_ = served;
  std::vector<QCoro::Task<std::optional<SessionVideoFileIdentity>>> reads;
  // The reads are started together and then awaited in order, so identity i belongs to clip i
  // whichever file answers first.
  for (const auto& clip : recording) reads.push_back(sessionVideoIdentityOf(config_.identityResolver, clip.file.string()));
  std::vector<std::optional<SessionVideoFileIdentity>> identities;
  for (auto& read : reads) identities.push_back(co_await std::move(read));
  // The wait may have outlasted the stage or been overtaken by another resolve; its identities
  // must not be mixed with the newer clips.
  if (!isAttached() || resolveGeneration_ != g) co_return;
  // One unreadable clip fails the whole recording. The loop below dereferences the identities by
  // index without a check and relies on this.
  if (std::any_of(identities.begin(), identities.end(), [](const auto& id) { return !id; })) {
    stageLog().warning("A resolved desktop video clip had no readable file identity.",
                       {{"session", config_.summary.id}, {"clips", static_cast<std::int64_t>(recording.size())}});
    clearServed();
    co_return;
  }
  clips_ = recording;
  entries_.clear();
  std::vector<session_video::SessionVideoRecordingChapter> chapters;
  for (std::size_t i = 0; i < clips_.size(); ++i) {
    SessionVideoTimelineEntry entry;
    entry.segment = sessionVideoSegmentForClip(clips_[i]);
    entry.identity = *identities[i];
    entry.syncOffsetMs = clips_[i].syncOffsetMs;
    entry.anchorStartMs = clips_[i].anchorStartMs;
    // A clip of unknown duration takes part with a length of 0.
    chapters.push_back({entry.key(), session_video::msDuration(clips_[i].durationMs.value_or(0))});
    entries_.push_back(std::move(entry));
  }
  // A timeline exists for two or more chapters; atRecordingEnd() reads its absence as "a single
  // file".
  if (chapters.size() >= 2) {
    timeline_.emplace(std::move(chapters));
  } else {
    timeline_.reset();
  }
  // Keeps the chapter where possible: index 3 from a recording of four chapters becomes min(3, 1)
  // = 1 in one of two. entries_ has at least one item here, so the subtraction can't wrap.
  chapterIndex_ = std::min(chapterIndex_, entries_.size() - 1);
  resolving_ = false;
  failed_ = false;
  auto installing = installSourcePlan(preserveTelemetry, false);
  co_await std::move(installing);
  // Opens the gate for the automatic start once the plan of this generation is installed. Until
  // then setShown(true) finds the two generations unequal and doesn't open the stage. If a newer
  // resolve has begun meanwhile, the comparison with resolveGeneration_ refuses this older one.
  autoStartGeneration_ = g;
  auto autoStart = maybeAutoStartPaused(g);
  rebuild();
  co_await std::move(autoStart);
}

// Copies the entries with one sync offset for the whole recording. A nullopt also replaces the
// clips' own offsets; it doesn't mean "leave them".
std::vector<SessionVideoTimelineEntry> CoordinatedSessionVideoStageState::mappingEntries(
    std::optional<std::int64_t> syncOffsetMs) const {
  auto out = entries_;
  for (auto& entry : out) entry.syncOffsetMs = syncOffsetMs;
  return out;
}

// Builds a plan for given offsets without installing it, so a preview can ask "what if" while
// playback goes on. The reference start comes from the config, else from the first clip in the
// config's list, which may belong to another recording, else it is 0. Null when no entries are
// resolved.
std::shared_ptr<const SessionVideoTimelineMappingPlan> CoordinatedSessionVideoStageState::mappingForAlignment(
    std::int64_t referenceOffsetMs, std::optional<std::int64_t> syncOffsetMs) const {
  if (entries_.empty()) return nullptr;
  const auto referenceStart = config_.referenceStartMs.value_or(
      config_.clips->empty() ? 0 : config_.clips->front().sessionFootageStartMs);
  return std::make_shared<const SessionVideoTimelineMappingPlan>(mappingEntries(syncOffsetMs), config_.phoneClockLagMs,
                                                                 referenceStart, referenceOffsetMs);
}

// Builds the mapping for the current offsets, wraps it in a composition where possible, and with
// `activate` demands it from the coordinator. `preserveCurrentPosition` decides what survives a
// changed offset: with a shift of 200 ms it asks for the same picture, whose telemetry time then
// moves by 200 ms; without it the telemetry time stays and the picture moves.
QCoro::Task<void> CoordinatedSessionVideoStageState::installSourcePlan(bool activate, bool preserveCurrentPosition) {
  auto self = shared_from_this();
  if (entries_.empty()) {
    sourcePlan_.reset();
    mappingPlan_.reset();
    composition_.reset();
    co_return;
  }
  auto plan = mappingForAlignment(config_.referenceOffsetMs, config_.previewSyncOffsetMs);
  session_video::SessionVideoSourcePlan source{sourceKey(), plan};
  // The per-file plan is kept beside sourcePlan_, whose plan may be wrapped below: questions about
  // a chapter's own file need the unwrapped one.
  mappingPlan_ = plan;
  std::shared_ptr<const SessionVideoStageComposition> composition;
  // A recording in chapterFileGroups_ has already failed as one video and goes straight to its
  // files.
  if (entries_.size() >= 2 && !(servedGroupId_ && chapterFileGroups_.contains(*servedGroupId_))) {
    if (auto built = session_video::buildSessionVideoStageComposition(source)) {
      composition = std::make_shared<const SessionVideoStageComposition>(std::move(*built));
    }
  }
  // Compares by value, as the composition is built anew on each install. If just one of the two
  // exists the first test is true already, so both pointers are set whenever they are
  // dereferenced.
  const bool differs = (composition == nullptr) != (composition_ == nullptr) ||
                       (composition && !(*composition == *composition_));
  // A new composition has yet to prove that it opens: its length is checked and an error may still
  // lead to the chapter files. An unchanged one keeps its proof.
  if (differs) compositionReady_ = false;
  if (composition && differs) {
    LogFields fields{{"session", config_.summary.id},
                     {"chapters", static_cast<std::int64_t>(composition->windows().size())},
                     {"durationMs", composition->durationMs()}};
    stageLog().debug("Playing a chaptered recording as one video.", fields);
  }
  if (!differs && composition) composition = composition_;  // keep the installed object
  composition_ = composition;
  if (composition_) {
    source = {source.sourceKey, std::make_shared<const SessionVideoCompositionMappingPlan>(composition_, plan)};
  }
  sourcePlan_ = source;
  // The tiles' demand depends on the served recording and the offsets, so it follows also when the
  // stage itself isn't started. It isn't awaited, and so doesn't delay the stage's demand.
  auto syncing = syncCompanionDemand();
  // Until the stage is started the plan merely waits in sourcePlan_, where activate() picks it up.
  if (!activate) co_return;
  session_video::SessionVideoStageDemand demand;
  demand.source = source;
  if (preserveCurrentPosition) {
    demand.positionIntent = session_video::PreserveCurrentPosition{};
  } else {
    // A stage that shows its own time opens another recording at the moment last sought, not at the frame the
    // one before could show of it (its last frame, for a moment after its end).
    const auto at = config_.showsUncoveredTime && soughtTelemetry_ ? *soughtTelemetry_
                                                                   : coordinator_->playhead().value().telemetry;
    demand.positionIntent = session_video::SeekToTelemetry{at};
  }
  // A hidden stage opens its source but doesn't begin to play.
  demand.playWhenReady = playWhenReady_ && shown_;
  auto activating = coordinator_->activate(std::move(demand));
  // The result is not read here: failures arrive through handleLifecycle().
  co_await activating.wait();
}

// Prefers the per-file plan, since callers ask with the identity of a chapter's file and not with
// the composition's. Null before anything was resolved.
session_video::SessionVideoMappingPlanPtr CoordinatedSessionVideoStageState::currentPlan() const {
  if (mappingPlan_) return mappingPlan_;
  return sourcePlan_ ? sourcePlan_->mappingPlan : nullptr;
}

// Finds the time at which an entry opens. A file whose first frame maps to -12000 ms began before
// the session: it opens at 0 if the footage covers that moment, else at -12000, its own start. A
// file starting at 3000 ms opens at 3000. Needs an installed plan.
StageDuration CoordinatedSessionVideoStageState::openingTelemetryFor(const SessionVideoTimelineEntry& entry) const {
  auto plan = currentPlan();
  const auto t = plan->telemetryFor({entry.identity, StageDuration{0}});
  if (t >= StageDuration{0}) return t;
  if (plan->covers(StageDuration{0})) {
    stageLog().debug("Opening the session video at the session start, past pre-roll.",
                     {{"session", config_.summary.id}, {"preRollMs", -session_video::wholeMs(t)}});
    return StageDuration{0};
  }
  return t;
}

// Starts the stage at the beginning of a chapter. Does nothing while hidden, unresolved or for an
// index out of range. fromSessionStart skips the part filmed before the session; playWhenReady
// false opens it paused.
QCoro::Task<void> CoordinatedSessionVideoStageState::activate(std::size_t chapter, bool fromSessionStart,
                                                              bool playWhenReady) {
  auto self = shared_from_this();
  if (!shown_ || !sourcePlan_ || chapter >= entries_.size()) co_return;
  auto plan = currentPlan();
  const auto& entry = entries_[chapter];
  const auto t = fromSessionStart ? openingTelemetryFor(entry) : plan->telemetryFor({entry.identity, StageDuration{0}});
  // The flags are set before the demand: the coordinator may report a phase during the call, and
  // handleLifecycle() books a failure on chapterIndex_.
  chapterIndex_ = chapter;
  activated_ = true;
  playWhenReady_ = playWhenReady;
  failedChapterIndex_.reset();
  rebuild();
  session_video::SessionVideoStageDemand demand;
  demand.source = *sourcePlan_;
  demand.positionIntent = session_video::SeekToTelemetry{t};
  demand.playWhenReady = playWhenReady;
  // The address of the demanded plan serves as a token: if sourcePlan_ holds another plan after
  // the wait, the result belongs to a source that is no longer installed.
  const auto demanded = sourcePlan_->mappingPlan;
  auto activating = coordinator_->activate(std::move(demand));
  const auto result = co_await activating.wait();
  // A composition that failed has already been replaced by its chapter files: that is not this chapter's failure.
  const bool replaced = !sourcePlan_ || sourcePlan_->mappingPlan != demanded;
  if (result == session_video::SessionVideoActivationResult::error && isAttached() && !replaced) {
    failedChapterIndex_ = chapter;
    rebuild();
  }
}

// Opens the stage paused, so its first picture shows without a click. It needs a visible stage not
// yet started, a plan installed for the newest resolve, and no release() before, which keeps the
// player free. Both a finished resolve and a return to the screen call it, whichever comes last.
QCoro::Task<void> CoordinatedSessionVideoStageState::maybeAutoStartPaused(std::int64_t generation) {
  auto self = shared_from_this();
  if (!isAttached() || activated_ || closed_ || autoStartHeld_ || !shown_ || !sourcePlan_ ||
      generation != resolveGeneration_ || generation != autoStartGeneration_) {
    co_return;
  }
  // A chapter that failed to open opens again only from its retry button.
  if (failedChapterIndex_ == chapterIndex_) {
    stageLog().debug("Left a failed session video closed until the driver retries.", {{"session", config_.summary.id}});
    co_return;
  }
  stageLog().debug("Opening the session video stage paused on load.",
                   {{"session", config_.summary.id}, {"clips", static_cast<std::int64_t>(entries_.size())}});
  auto activating = activate(chapterIndex_, true, false);
  co_await std::move(activating);
}

// Brings the camera tile decoders in line with the config. Equal inputs give an equal key and end
// here, so frequent calls from update() and installSourcePlan() are cheap; a closed stage
// withdraws its wishes.
QCoro::Task<void> CoordinatedSessionVideoStageState::syncCompanionDemand() {
  auto self = shared_from_this();
  if (closed_) {
    ++companionGeneration_;
    companionKey_.reset();
    companions_->setDesired({});
    co_return;
  }
  const CameraTilePlacement placement{config_.phoneClockLagMs, config_.referenceStartMs, config_.referenceOffsetMs};
  const auto key = desktopCameraTileDemandKey(config_.cameraTileSyncOffsets, *config_.clips, placement, servedGroupId_,
                                              config_.cameraTileGroupIds);
  if (companionKey_ == key) co_return;
  // Stored before the demands are built, so a second call with the same inputs doesn't start a
  // second build while the first still waits.
  companionKey_ = key;
  const auto c = ++companionGeneration_;
  // No tiles wanted: the earlier wishes are withdrawn without building anything. The raised
  // generation also stops a build still under way.
  if (config_.cameraTileGroupIds.empty()) {
    companions_->setDesired({});
    co_return;
  }
  CameraTileDemandRequest request;
  request.tileSyncOffsets = config_.cameraTileSyncOffsets;
  request.clips = *config_.clips;
  request.placement = placement;
  request.sessionId = config_.summary.id;
  request.stageGroupId = servedGroupId_;
  request.wantedGroupIds = config_.cameraTileGroupIds;
  request.logScope = kStageScope;
  std::weak_ptr<CoordinatedSessionVideoStageState> weak = weak_from_this();
  // The callback lets the builder ask whether its work is still wanted: false once the state is
  // gone, detached, or asked for other tiles.
  auto building = desktopCameraTileDemands(std::move(request), tileFrames_, config_.identityResolver, [weak, c] {
    auto state = weak.lock();
    return state && state->isAttached() && state->companionGeneration_ == c;
  });
  auto demands = co_await std::move(building);
  // Asked again after the wait, since a late result would overwrite the newer demand. Without a
  // result the previous demand stays in force.
  if (!demands || !isAttached() || companionGeneration_ != c) co_return;
  // Counted before setDesired() below takes the demands by move.
  const auto unmeasured = std::count_if(demands->begin(), demands->end(),
                                        [](const auto& demand) { return !demand.request.width; });
  const auto requested = static_cast<std::int64_t>(demands->size());
  companions_->setDesired(std::move(*demands));
  stageLog().debug("Camera tile decoders requested",
                   {{"session", config_.summary.id},
                    {"slots", static_cast<std::int64_t>(config_.cameraTileGroupIds.size())},
                    {"requested", requested},
                    {"unmeasuredFrames", static_cast<std::int64_t>(unmeasured)}});
}

// Gives the audio runtime the segments and alignment of the session's whole clip list, not just
// the recording on the stage. Does nothing without a runtime.
QCoro::Task<void> CoordinatedSessionVideoStageState::refreshAudioMappings() {
  auto self = shared_from_this();
  auto runtime = config_.audioRuntime;
  if (!runtime) co_return;
  std::vector<session_video::SessionVideoSegment> segments;
  for (const auto& clip : *config_.clips) segments.push_back(sessionVideoSegmentForClip(clip));
  // An alignment in the config wins; otherwise it is resolved from the values saved in the
  // summary. It is finished before `segments` is moved away below.
  session_video::SessionVideoAlignment alignment =
      config_.alignment ? *config_.alignment
                        : session_video::SessionVideoAlignment::resolve(
                              segments.empty() ? nullptr : &segments.front(), segments,
                              config_.summary.videoAlignmentFootageId, config_.summary.videoAlignmentId,
                              config_.summary.videoTelemetryOffsetMs);
  // settle() turns a thrown failure into an outcome. Callers don't await this task, so a failure
  // is logged here and playback goes on.
  auto refreshing = settle(runtime->refreshVideoMappings(config_.summary, std::move(segments), std::move(alignment)));
  auto outcome = co_await std::move(refreshing);
  if (outcome.failed()) AppLog::of("session_audio").warning("Desktop video audio mapping refresh deferred", {});
}

// Replaces the composition by its separate files and goes on at the same telemetry time. The file
// position can't be carried over: 650000 ms in a composition whose first chapter lasts 600000 ms
// is 50000 ms in the second file.
void CoordinatedSessionVideoStageState::fallBackToChapterFiles(const session_video::SessionVideoStageSnapshot& snapshot) {
  stageLog().warning("A chaptered recording could not play as one video; playing its chapters file by file.",
                     {{"session", config_.summary.id},
                      {"chapters", static_cast<std::int64_t>(entries_.size())},
                      {"category", snapshot.failureCategory
                                       ? LogValue(session_video::sessionVideoFailureCategoryName(*snapshot.failureCategory))
                                       : LogValue(nullptr)}});
  // Must come before the install below, which would otherwise build the same composition again.
  if (servedGroupId_) chapterFileGroups_.insert(*servedGroupId_);
  setStateForTick([this] { failedChapterIndex_.reset(); });
  auto installing = installSourcePlan(activated_, false);
}

// Compares the length the player reports with the end of the last window. Two chapters of 600000
// ms end at 1200000: a played length of 1200400 drifts by 400 and is accepted, 1199300 drifts by
// -700 and leads to the chapter files. A drift of exactly 500 still passes, and a length of 0
// counts as unknown.
void CoordinatedSessionVideoStageState::noteCompositionLength() {
  if (!composition_) return;
  const auto played = session_video::wholeMs(coordinator_->playhead().value().fileDuration);
  if (played <= 0) return;
  const auto& last = composition_->windows().back();
  const auto recorded = last.stageOffsetMs + last.lengthMs;
  const auto drift = played - recorded;
  if (std::abs(drift) > 500) {
    stageLog().warning("A chaptered recording plays longer or shorter than its recorded chapter lengths.",
                       {{"session", config_.summary.id},
                        {"chapters", static_cast<std::int64_t>(composition_->windows().size())},
                        {"playedMs", played},
                        {"recordedMs", recorded},
                        {"driftMs", drift}});
    // Its windows would place every later chapter at the wrong time: play the files one by one instead.
    fallBackToChapterFiles(coordinator_->lifecycle().value());
  }
}

// True when the coordinator serves the very composition installed here, compared by value. Between
// an install and its activation the two can differ, and file positions then still belong to the
// earlier source.
bool CoordinatedSessionVideoStageState::playsInstalledComposition() const {
  const auto* served = coordinator_->servedComposition();
  return composition_ && served && *served == *composition_;
}

void CoordinatedSessionVideoStageState::publishToController() {
  if (config_.controller) config_.controller->publish(coordinator_->lifecycle().value(), coordinator_->playhead().value());
}

// Sorts the coordinator's phases. A composition that fails before it was ever ready is replaced by
// its files without showing an error; other errors are reported and mark the chapter as failed.
// The flags are updated before the controller is told, so a controller that reads this state back
// sees them current.
void CoordinatedSessionVideoStageState::handleLifecycle() {
  if (!isAttached()) return;
  // A copy, because the deferred fallback below uses it after this call has returned.
  const auto snapshot = coordinator_->lifecycle().value();
  // The first ready of a composition is the moment its real length can be checked, once per
  // composition.
  if (snapshot.phase == Phase::ready && playsInstalledComposition() && !compositionReady_) {
    compositionReady_ = true;
    noteCompositionLength();
  }
  // An error after the composition was ready once doesn't come here: it is an ordinary failure
  // with a retry.
  if (snapshot.phase == Phase::error && sourcePlan_ &&
      dynamic_cast<const SessionVideoCompositionMappingPlan*>(sourcePlan_->mappingPlan.get()) && !compositionReady_) {
    const auto* served = coordinator_->servedComposition();
    // If the coordinator serves a different composition, the error is that one's and no reason to
    // give up the installed one.
    if (!served || (composition_ && *served == *composition_)) {
      publishToController();
      fallenBackGeneration_ = snapshot.demandGeneration;
      // Demanded once the coordinator has finished with the failed demand, so that it does not see the new
      // demand in the middle of reporting the old one's failure.
      QTimer::singleShot(0, this, [weak = weak_from_this(), snapshot] {
        auto self = weak.lock();
        if (self && self->isAttached()) self->fallBackToChapterFiles(snapshot);
      });
      return;
    }
  }
  // The failed composition's demand may still publish its error once it was replaced by the chapter files.
  if (snapshot.phase == Phase::error && fallenBackGeneration_ == snapshot.demandGeneration) {
    publishToController();
    return;
  }
  // One demand can publish its error more than once; the generation keeps it to one report.
  if (snapshot.phase == Phase::error && reportedFailureGeneration_ != snapshot.demandGeneration) {
    reportedFailureGeneration_ = snapshot.demandGeneration;
    const std::string category =
        snapshot.failureCategory ? session_video::sessionVideoFailureCategoryName(*snapshot.failureCategory) : "unknown";
    auto recording = AppObservability::recordNonFatal(
        std::make_exception_ptr(std::logic_error("Session video stage failed: " + category)),
        StackTrace{"CoordinatedSessionVideoStageState"}, "session_video_open_failed", kStageScope, std::nullopt,
        LogFields{{"category", category}, {"chapters", static_cast<std::int64_t>(entries_.size())}});
  }
  // On ready the coordinator's real play state is taken over, so the next installSourcePlan() goes
  // on playing or stays paused as the viewer left it.
  setStateForTick([this, snapshot] {
    if (snapshot.phase == Phase::error) failedChapterIndex_ = chapterIndex_;
    if (snapshot.phase == Phase::ready) playWhenReady_ = snapshot.isPlaying;
  });
  publishToController();
  // An offset preview asked for while the player was opening has waited for this phase.
  if (snapshot.phase == Phase::ready) auto seeking = seekHeldPreview();
}

// Follows playback across chapters. The playhead ticks often, so a redraw is asked for just when
// the chapter changes; an entry that isn't in entries_, such as one of an earlier recording, is
// ignored.
void CoordinatedSessionVideoStageState::handlePlayhead() {
  if (!isAttached()) return;
  publishToController();
  const auto& key = coordinator_->playhead().value().entryKey;
  if (!key) return;
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.key() == *key; });
  if (it == entries_.end()) return;
  const auto index = static_cast<std::size_t>(it - entries_.begin());
  if (index != chapterIndex_) setStateForTick([this, index] { chapterIndex_ = index; });
}

// Says which file the playhead's position counts in: the composition as a whole, or a chapter's
// file. The playhead's own entry goes before chapterIndex_, which activate() sets ahead of the
// player. With no entries at() throws std::out_of_range.
SessionVideoFileIdentity CoordinatedSessionVideoStageState::servedIdentity() const {
  if (playsInstalledComposition()) return composition_->identity();
  std::size_t index = chapterIndex_;
  if (const auto& key = coordinator_->playhead().value().entryKey) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.key() == *key; });
    if (it != entries_.end()) index = static_cast<std::size_t>(it - entries_.begin());
  }
  return entries_.at(index).identity;
}

// Turns a position in the composition into one in the chapter's file. With windows of 600000 and
// 300000 ms, 650000 lies in the second and gives 50000; exactly 600000 gives 0 of the second. Past
// the end, the clamp holds it at the last chapter's length, 300000. When separate files play, the
// position is returned as it is.
std::optional<StageDuration> CoordinatedSessionVideoStageState::playheadFilePosition() const {
  const auto p = coordinator_->playhead().value().filePosition;
  if (!playsInstalledComposition()) return p;
  const auto& windows = composition_->windows();
  const auto ms = session_video::wholeMs(p);
  auto it = std::find_if(windows.begin(), windows.end(),
                         [ms](const auto& window) { return ms < window.stageOffsetMs + window.lengthMs; });
  const auto& window = it == windows.end() ? windows.back() : *it;
  return session_video::msDuration(std::clamp<std::int64_t>(ms - window.stageOffsetMs, 0, window.lengthMs));
}

// Goes through telemetry time, so it works alike for a composition and for separate files, and can
// move into another chapter. An unknown key is ignored; a shown failure is cleared because the
// viewer has moved on.
void CoordinatedSessionVideoStageState::seekChapterPosition(const session_video::SessionVideoMappingEntryKey& key,
                                                           StageDuration filePosition) {
  if (!sourcePlan_) return;
  forgetSoughtTelemetry();
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.key() == key; });
  if (it == entries_.end()) return;
  if (failedChapterIndex_) {
    failedChapterIndex_.reset();
    rebuild();
  }
  const auto t = currentPlan()->telemetryFor({it->identity, filePosition});
  auto seeking = coordinator_->seekTelemetry(t);
}

// Seeks within what the player has open. Plan and identity must speak of the same file: while the
// composition plays, servedIdentity() names the composition, which needs the wrapped plan;
// otherwise the per-file plan fits.
void CoordinatedSessionVideoStageState::seekFilePosition(StageDuration filePosition) {
  if (!sourcePlan_ || entries_.empty()) return;
  forgetSoughtTelemetry();
  session_video::SessionVideoMappingPlanPtr plan = currentPlan();
  if (playsInstalledComposition() &&
      dynamic_cast<const SessionVideoCompositionMappingPlan*>(sourcePlan_->mappingPlan.get())) {
    plan = sourcePlan_->mappingPlan;
  }
  auto seeking = coordinator_->seekTelemetry(plan->telemetryFor({servedIdentity(), filePosition}));
}

// Repeated requests before the next offset change share one future. It completes when that change
// is installed, or in dispose().
SharedFuture<void> CoordinatedSessionVideoStageState::preserveCurrentFrameOnNextSyncOffsetChange() {
  if (!frameHold_) frameHold_.emplace();
  return frameHold_->future();
}

// Wraps a trial plan as the player's source is wrapped, so that it understands the identity from
// servedIdentity() and gives positions in the file that is open.
session_video::SessionVideoMappingPlanPtr CoordinatedSessionVideoStageState::asServed(
    std::shared_ptr<const SessionVideoTimelineMappingPlan> plan) const {
  if (composition_ && playsInstalledComposition()) {
    return std::make_shared<const SessionVideoCompositionMappingPlan>(composition_, plan);
  }
  return plan;
}

// Tells which telemetry time the picture now on the stage would have under other offsets; nothing
// is installed or sought. A std::logic_error, which includes the out_of_range of servedIdentity(),
// becomes nullopt.
std::optional<StageDuration> CoordinatedSessionVideoStageState::telemetryForFrozenFrame(
    std::int64_t referenceOffsetMs, std::optional<std::int64_t> syncOffsetMs) const {
  auto plan = mappingForAlignment(referenceOffsetMs, syncOffsetMs);
  if (!plan) return std::nullopt;
  try {
    return asServed(plan)->telemetryFor({servedIdentity(), coordinator_->playhead().value().filePosition});
  } catch (const std::logic_error&) {
    return std::nullopt;
  }
}

// Shows the picture that belongs to a telemetry time under trial offsets, without changing the
// installed plan. A closed stage is opened paused first, and the wish is held until the player is
// ready.
QCoro::Task<void> CoordinatedSessionVideoStageState::previewVideoOffset(StageDuration telemetry,
                                                                        std::int64_t referenceOffsetMs,
                                                                        std::optional<std::int64_t> syncOffsetMs) {
  auto self = shared_from_this();
  std::optional<QCoro::Task<void>> starting;
  if (!activated_) starting.emplace(ensureStartedPaused());
  // Stored after ensureStartedPaused() has begun, so the generation noted is that of the demand it
  // sent; one taken earlier would look outdated to seekHeldPreview(). Stored before the wait, so
  // handleLifecycle() finds it at ready.
  heldPreview_ = HeldPreview{telemetry, coordinator_->lifecycle().value().demandGeneration, referenceOffsetMs,
                             syncOffsetMs};
  if (starting) co_await std::move(*starting);
  auto seeking = seekHeldPreview();
  co_await std::move(seeking);
}

// Carries out the held preview once. While the player isn't ready the preview stays held for a
// later call; if the demand changed meanwhile, it is dropped.
QCoro::Task<void> CoordinatedSessionVideoStageState::seekHeldPreview() {
  auto self = shared_from_this();
  if (!isAttached() || !heldPreview_ || coordinator_->lifecycle().value().phase != Phase::ready) co_return;
  const auto held = *heldPreview_;
  // Cleared before the wait below, because both previewVideoOffset() and handleLifecycle() call
  // this and the second must find nothing.
  heldPreview_.reset();
  if (held.generation != coordinator_->lifecycle().value().demandGeneration) co_return;
  auto plan = mappingForAlignment(held.referenceOffsetMs, held.syncOffsetMs);
  if (!plan) co_return;
  // The trial plan is resolved here and the result sought as a file position: the coordinator
  // still holds the installed offsets and would map the telemetry time differently.
  const auto target = asServed(plan)->resolve(held.telemetry);
  auto seeking = coordinator_->previewSeekFilePosition(target.position);
  co_await seeking.wait();
}

QCoro::Task<void> CoordinatedSessionVideoStageState::pause() {
  auto self = shared_from_this();
  // Cleared before the wait, so a plan installed meanwhile doesn't start playing.
  playWhenReady_ = false;
  co_await coordinator_->pause();
}

// True when a recording with a timeline has stopped with the playhead in its last chapter and that
// file played out. A single file gives false, and play() leaves it to the coordinator.
bool CoordinatedSessionVideoStageState::atRecordingEnd() const {
  if (!timeline_ || entries_.empty()) return false;
  if (coordinator_->lifecycle().value().isPlaying || !coordinator_->activeFileCompleted()) return false;
  return coordinator_->playhead().value().entryKey == entries_.back().key();
}

QCoro::Task<void> CoordinatedSessionVideoStageState::play() {
  auto self = shared_from_this();
  playWhenReady_ = true;
  forgetSoughtTelemetry();
  if (atRecordingEnd()) {
    stageLog().debug("Replaying a finished chaptered recording from its start.",
                     {{"session", config_.summary.id}, {"chapters", static_cast<std::int64_t>(entries_.size())}});
    // Starts at the first file's own beginning, including what was filmed before the session.
    auto activating = activate(0, false, true);
    co_await std::move(activating);
    co_return;
  }
  co_await coordinator_->play();
}

// Counts a player still opening with the wish to play as playing, so a toggle pressed then pauses
// it instead of asking to play again.
bool CoordinatedSessionVideoStageState::isPlayingOrAboutTo() const {
  const auto& snapshot = coordinator_->lifecycle().value();
  if (snapshot.isPlaying) return true;
  return playWhenReady_ && (snapshot.phase == Phase::waitingForMedia || snapshot.phase == Phase::initializing);
}

// Leaves a failed chapter to its retry button. A started stage goes on where it is; one not
// started opens at the session start and plays; a hidden one that was not started stays closed.
QCoro::Task<void> CoordinatedSessionVideoStageState::playFromKeyboard() {
  auto self = shared_from_this();
  const auto phase = coordinator_->lifecycle().value().phase;
  if (failedChapterIndex_ == chapterIndex_ || phase == Phase::error) co_return;
  if (activated_ && phase != Phase::idle) {
    auto playing = play();
    co_await std::move(playing);
  } else if (shown_) {
    auto activating = activate(chapterIndex_, true, true);
    co_await std::move(activating);
  }
}

// Called when playback or an ordinary seek takes over: from then on the playhead, not the sought
// moment, says where the next source opens.
void CoordinatedSessionVideoStageState::forgetSoughtTelemetry() {
  if (!soughtTelemetry_) return;
  soughtTelemetry_.reset();
  // Only a stage that shows its own time draws anything of it.
  if (config_.showsUncoveredTime) rebuild();
}

// Gives the sought moment when no footage shows it, so the stage can say so in place of a picture.
// A missing plan counts as no footage; while clips are being resolved the answer is nullopt, as
// coverage isn't known yet.
std::optional<StageDuration> CoordinatedSessionVideoStageState::uncoveredTelemetry() const {
  if (!config_.showsUncoveredTime || !soughtTelemetry_ || resolving_) return std::nullopt;
  const auto plan = currentPlan();
  if (plan && plan->covers(*soughtTelemetry_)) return std::nullopt;
  return soughtTelemetry_;
}

// Unlike seekTelemetryForAlignment() it doesn't pause a running player. A stage not yet started is
// opened paused before the seek.
QCoro::Task<void> CoordinatedSessionVideoStageState::seekTelemetryKeepingPlayback(StageDuration telemetry) {
  auto self = shared_from_this();
  forgetSoughtTelemetry();
  if (!activated_) {
    auto activating = activate(chapterIndex_, true, false);
    co_await std::move(activating);
  }
  co_await coordinator_->seekTelemetry(telemetry);
}

QCoro::Task<void> CoordinatedSessionVideoStageState::seekTelemetryForAlignment(StageDuration telemetry) {
  auto self = shared_from_this();
  if (soughtTelemetry_ != telemetry) {
    // Noted before the waits below, so the notice for uncovered time appears at once and a source
    // installed meanwhile opens at this moment.
    soughtTelemetry_ = telemetry;
    if (config_.showsUncoveredTime) rebuild();
  }
  auto starting = ensureStartedPaused();
  co_await std::move(starting);
  co_await coordinator_->seekTelemetry(telemetry);
}

// Leaves the stage open and not playing. While hidden, activate() returns without opening, so
// callers can't count on a player afterwards.
QCoro::Task<void> CoordinatedSessionVideoStageState::ensureStartedPaused() {
  auto self = shared_from_this();
  if (activated_) {
    auto pausing = pause();
    co_await std::move(pausing);
  } else {
    auto activating = activate(chapterIndex_, true, false);
    co_await std::move(activating);
  }
}

// Follows the stage on and off screen. Hidden while opening, it gives the player up; hidden while
// ready, it just pauses. Either way the wish to play is dropped, so it comes back paused.
void CoordinatedSessionVideoStageState::setShown(bool shown) {
  if (shown == shown_) return;
  if (!shown) {
    playWhenReady_ = false;
    const auto phase = coordinator_->lifecycle().value().phase;
    if (phase == Phase::waitingForMedia || phase == Phase::initializing) {
      stageLog().debug("Released a session video stage hidden while it was opening.", {{"session", config_.summary.id}});
      // Lets the next show open the stage again: maybeAutoStartPaused() passes over one that
      // counts as started.
      activated_ = false;
      // A suspension still running is enough; a second is not asked for. A std::logic_error from
      // the coordinator doesn't keep the hide from completing.
      if (!suspension_ || suspension_->isReady()) {
        try {
          suspension_ = coordinator_->suspend();
        } catch (const std::logic_error&) {
        }
      }
    } else if (phase == Phase::ready) {
      // Only a player that is open has anything to pause: pausing in any other phase would start opening one,
      // and a hide can come from a window that is closing.
      auto pausing = coordinator_->pause();
    }
  }
  // Set before the automatic start below, which refuses a stage that isn't shown.
  shown_ = shown;
  rebuild();
  if (shown) auto opening = maybeAutoStartPaused(resolveGeneration_);
}

// Gives up the player while the state lives on, and returns when that is done. autoStartHeld_
// keeps a later show or resolve from opening it again by itself; an explicit activate() still can.
QCoro::Task<void> CoordinatedSessionVideoStageState::release() {
  auto self = shared_from_this();
  activated_ = false;
  playWhenReady_ = false;
  autoStartHeld_ = true;
  // A suspension already under way (a hide) is waited for instead of asking for a second one.
  if (suspension_ && !suspension_->isReady()) {
    // A copy, because suspension_ may be replaced during the wait.
    auto running = *suspension_;
    co_await running.wait();
  } else {
    suspension_ = coordinator_->suspend();
    auto running = *suspension_;
    co_await running.wait();
  }
  rebuild();
}

// The log gets three decimals, 16:9 as "1.778", while the callback gets the exact ratio.
void CoordinatedSessionVideoStageState::noteFrameShape(double aspectRatio, bool measured) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", aspectRatio);
  stageLog().debug("Stage frame shape", {{"aspectRatio", std::string(text)}, {"measured", measured}});
  if (config_.onFrameAspectRatio) config_.onFrameAspectRatio(aspectRatio);
}

// clearServed() empties clips_ but leaves chapterIndex_, hence the range check.
std::optional<SessionVideoClip> CoordinatedSessionVideoStageState::currentClip() const {
  if (chapterIndex_ < clips_.size()) return clips_[chapterIndex_];
  return std::nullopt;
}

// The config's answer for the clip goes before the mirror and rotation stored in the clip. With no
// clip, the picture is left as it is.
SessionVideoClipTransform CoordinatedSessionVideoStageState::currentTransform() const {
  auto clip = currentClip();
  if (clip && config_.clipTransformFor) {
    if (auto transform = config_.clipTransformFor(*clip)) return *transform;
  }
  if (clip) return {clip->mirrorImage, clip->rotationQuarterTurns};
  return {};
}

// There is no stored framing to fall back on here: without an answer from the config the default
// framing is used.
SessionVideoStageFraming CoordinatedSessionVideoStageState::currentFraming() const {
  const auto clip = currentClip();
  if (clip && config_.clipFramingFor) {
    if (auto framing = config_.clipFramingFor(*clip)) return std::move(*framing);
  }
  return {};
}

session_video::SessionVideoStageSnapshot CoordinatedSessionVideoStageState::currentStageSnapshot() const {
  return coordinator_->lifecycle().value();
}

session_video::SessionVideoPlayheadSnapshot CoordinatedSessionVideoStageState::currentPlayheadSnapshot() const {
  return coordinator_->playhead().value();
}

// Ends the stage once; further calls return. Listeners and controller are detached before closing,
// so the phases of the shutdown don't reach them, and the raised generation stops a resolve that
// still waits for its files. The closing itself goes on after this returns.
void CoordinatedSessionVideoStageState::dispose() {
  if (disposed_) return;
  ++resolveGeneration_;
  if (frameHold_) {
    // Taken out of the member before it is completed, so a waiter that resumes and asks for a new
    // hold doesn't get the spent one. Completing it keeps waiters from hanging.
    auto hold = std::move(*frameHold_);
    frameHold_.reset();
    if (!hold.isCompleted()) hold.complete();
  }
  if (config_.controller) config_.controller->detach(this);
  if (lifecycleListener_) coordinator_->lifecycle().removeListener(*lifecycleListener_);
  if (playheadListener_) coordinator_->playhead().removeListener(*playheadListener_);
  lifecycleListener_.reset();
  playheadListener_.reset();
  disposed_ = true;
  auto closing = close();
}

// Holds the state, and with it the coordinator, until the coordinator has closed, even if the
// widget is already gone. closed_ and the raised generation stop tile demands. The coordinator is
// disposed after a successful close; a failure of either step ends up in the log, as nobody awaits
// this task.
QCoro::Task<void> CoordinatedSessionVideoStageState::close() {
  auto self = shared_from_this();
  if (!closed_) closed_ = true;
  companionGeneration_++;
  auto closing = settle(coordinator_->close().wait());
  auto outcome = co_await std::move(closing);
  if (!outcome.failed()) {
    try {
      coordinator_->dispose();
    } catch (...) {
      outcome.error = std::current_exception();
    }
  }
  if (outcome.failed()) {
    stageLog().warning("Shared desktop video coordinator teardown failed.", {{"type", stageErrorTypeOf(outcome.error)}});
  }
}

}  // namespace quorvane::desktop
