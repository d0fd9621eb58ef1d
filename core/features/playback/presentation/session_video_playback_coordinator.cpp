/*
 * Serves one stage with one player at a time. Callers record what they want through activate,
 * suspend, previewSeekFilePosition or close, and kick a single loop that does the slow work step
 * by step: release the old player, obtain the foreground lease, initialize, seek, set the sound,
 * play. Every demand has a generation and every player an epoch; a step compares them after a wait
 * and gives way when they have moved on. Outcomes go out through lifecycle_, playhead_ and the
 * futures in pendingActivations_.
 */
#include "core/features/playback/presentation/session_video_playback_coordinator.h"

#include <algorithm>
#include <stdexcept>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::playback {

using namespace session_video;

namespace {

// Outcomes of the race in initializeLatest(): the player's initialize ended well or badly, or a
// newer intent came first.
constexpr int kStageInitializeDone = 0;
constexpr int kStageInitializeFailed = 1;
constexpr int kStageIntentChanged = 2;

// Awaits a player's initialize for the race against newer intents; nobody else awaits it once a newer
// intent has won.
QCoro::Task<void> watchStageInitialize(SessionVideoPlayerAdapterPtr player, Completer<int> race) {
  // A failing initialize becomes a number here, so the awaiting step never sees the exception.
  auto outcome = co_await settle(player->initialize());
  race.complete(outcome.failed() ? kStageInitializeFailed : kStageInitializeDone);
}

LogFields compositionDiagnosticFields(const SessionVideoStageComposition& composition) {
  const auto proxies = std::count_if(composition.tiles().begin(), composition.tiles().end(),
                                     [](const SessionVideoCompositionTile& tile) { return tile.isProxy; });
  return LogFields{{"stageKey", composition.stageKey()},
                   {"chapters", composition.windows().size()},
                   {"tiles", composition.tiles().size()},
                   {"proxyTiles", static_cast<std::int64_t>(proxies)},
                   {"durationMs", composition.durationMs()}};
}

// Keeps a position inside the file, in whole milliseconds. With a duration of 90000, 95000 becomes
// 90000 and -5 becomes 0. A negative duration is raised to 0 first, because std::clamp needs a
// lower bound that is not above the upper one.
StageDuration clampToDuration(StageDuration position, const SessionVideoPlayerAdapter& player) {
  const auto end = std::max<std::int64_t>(0, wholeMs(player.duration()));
  return msDuration(std::clamp<std::int64_t>(wholeMs(position), 0, end));
}

}  // namespace

SessionVideoPlaybackCoordinator::SessionVideoPlaybackCoordinator(
    std::shared_ptr<SessionVideoCompanionDecoders> companions, SessionVideoPlayerFactory playerFactory,
    SessionVideoCompositionPlayerFactory compositionPlayerFactory, VideoMediaResourceArbiter& arbiter, Hooks hooks)
    : companions_(std::move(companions)),
      playerFactory_(std::move(playerFactory)),
      compositionPlayerFactory_(std::move(compositionPlayerFactory)),
      arbiter_(arbiter),
      frameBarrier_(std::move(hooks.frameBarrier)),
      clock_(hooks.clock ? std::move(hooks.clock) : Clock::currentShared()),
      diagnosticSink_(std::move(hooks.diagnosticSink)) {
  // logEvent() calls the sink without testing it, so there must always be one.
  if (!diagnosticSink_) {
    diagnosticSink_ = [](const std::string& event, const LogFields& fields) {
      AppLog::of("session_video_stage").debug("Session video stage " + event, fields);
    };
  }
  // Attached last, when the members and the sink are already in place for the companions to use.
  if (companions_) companions_->attach(*this);
}

SessionVideoPlaybackCoordinator::~SessionVideoPlaybackCoordinator() {
  // The listener captures a bare this, and the player is shared and may live longer than the
  // coordinator.
  if (player_ && playerListener_) player_->removeListener(*playerListener_);
}

// ---- demands

SharedFuture<SessionVideoActivationResult> SessionVideoPlaybackCoordinator::activate(Demand demand) {
  // Once closing has begun a demand is neither recorded nor queued; the caller gets its answer at
  // once.
  if (closing_ || closed_) {
    Completer<Result> done;
    done.complete(Result::closed);
    return done.future();
  }
  cancelPreviewSeek();
  // A preview has moved the player away from the session playhead. This marker without a target
  // keeps publishPlayhead() silent until applyDemandToExisting() fills in the target or drops the
  // marker. bookmarkIsCurrent() compares generations, so it must be asked before the generation is
  // raised below.
  if (bookmarkIsCurrent()) previewSettle_ = PreviewSettle{playerEpoch_, std::nullopt, std::nullopt};
  previewBookmark_.reset();
  // Everyone waiting for an earlier demand is answered before the new generation gets its own
  // entry; done later, this call would supersede itself.
  completePending(Result::superseded);
  ++demandGeneration_;
  Completer<Result> done;
  pendingActivations_.emplace(demandGeneration_, done);
  demand_ = std::move(demand);
  // The place in the queue for the foreground is taken here and not first when the loop gets to
  // it. During a suspension the old player is still being released, so acquireLease() reserves
  // later.
  if (!suspension_) ensureReservation();
  dirty_ = true;
  const auto& current = lifecycle_.value();
  // The new demand is published in the phase of the player it finds, but not in the error of one that failed and
  // is still here (still being set up, waiting for its frame, or disposing): that failure was the earlier
  // demand's. The new one waits for that player's release; published as failed, the stage would mark the
  // recording now on it failed before its player was even made.
  auto phase = suspension_ ? Phase::releasing : (!player_ ? Phase::waitingForMedia : current.phase);
  if (phase == Phase::error) phase = Phase::releasing;
  publish(phase, current.isPlaying, current.renderSurface, demand_->source.sourceKey);
  // A step waiting for an open resumes inside this call: everything about the new demand is recorded first.
  signalIntentChanged();
  kick();
  return done.future();
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::play() { return transport(true); }

QCoro::Task<void> SessionVideoPlaybackCoordinator::pause() { return transport(false); }

// play() and pause() are new demands that repeat the current one with another play state. Example:
// the playhead stands at 60 s and a preview has moved the picture to 90 s; play() then seeks back
// to 60 s and starts there. The call returns when that demand is ready, superseded, failed or
// closed.
QCoro::Task<void> SessionVideoPlaybackCoordinator::transport(bool playing) {
  if (!demand_ || closing_) co_return;
  // After a preview the player goes back to the session playhead from before it.
  const SessionVideoPositionIntent intent =
      bookmarkIsCurrent() ? SessionVideoPositionIntent(SeekToTelemetry{playhead_.value().telemetry}) : demand_->positionIntent;
  auto activation = activate(demand_->copyWith(intent, playing));
  co_await activation.wait();
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::seekTelemetry(StageDuration telemetry) {
  if (!demand_ || closing_) co_return;
  auto activation = activate(demand_->copyWith(SeekToTelemetry{telemetry}));
  co_await activation.wait();
}

// Answers one generation, at most once. The entry leaves the map before complete(), because the
// awaiting code may resume inside that call and add a new activation to the same map.
void SessionVideoPlaybackCoordinator::completeGeneration(std::int64_t g, Result result) {
  auto found = pendingActivations_.find(g);
  if (found == pendingActivations_.end()) return;
  auto done = found->second;
  pendingActivations_.erase(found);
  done.complete(result);
}

void SessionVideoPlaybackCoordinator::completePending(Result result) {
  // Moved out first for the same reason: code resumed by complete() may change the member while
  // this loop runs. The clear() afterwards makes the moved-from map certainly empty.
  auto pending = std::move(pendingActivations_);
  pendingActivations_.clear();
  for (auto& [generation, done] : pending) done.complete(result);
}

// Wakes a step that waits for a player's initialize. At other times there is no race and the call
// does nothing; such steps notice the raised generation by themselves.
void SessionVideoPlaybackCoordinator::signalIntentChanged() {
  if (initializeRace_) initializeRace_->complete(kStageIntentChanged);
}

// Reports a failure for the demand it belongs to. If a newer demand or a close has arrived since,
// the failure is not published and the loop is asked for another round, so the new demand is not
// shown as failed for its predecessor's trouble.
void SessionVideoPlaybackCoordinator::failGeneration(std::int64_t g, Category category) {
  if (closing_ || g != demandGeneration_) {
    dirty_ = true;
    return;
  }
  publish(Phase::error, false, nullptr, demand_ ? std::optional(demand_->source.sourceKey) : std::nullopt, category,
          demand_.has_value());
  logEvent("failure", nullptr, category);
  completeGeneration(g, Result::error);
}

// ---- the loop

void SessionVideoPlaybackCoordinator::kick() {
  // At most one loop runs, and that keeps the player steps from overlapping. Callers set dirty_
  // first: a running loop picks it up after its current step. A QCoro task starts at once, so a
  // new loop runs up to its first real wait inside this call.
  if (loopRunning_ || closed_) return;
  loopRunning_ = true;
  runLoop();
}

// Performs one step per round, chosen in a fixed order: closing, suspension, a player that failed
// while running, a preview, and last the latest demand. Demands that arrive during a step are not
// queued; the next round sees the newest state.
QCoro::Task<void> SessionVideoPlaybackCoordinator::runLoop() {
  bool again = true;
  while (again) {
    while (dirty_ && !closed_) {
      // Cleared before the step, so that a change made during its waits leads to another round and
      // is not lost.
      dirty_ = false;
      if (closing_) {
        co_await finishClose();
        loopRunning_ = false;
        // Those awaiting close() resume inside complete() and may delete this coordinator there: the loop
        // touches nothing of it afterwards.
        Completer<void> closed = *closeCompleter_;
        closed.complete();
        co_return;
      }
      if (suspension_) {
        co_await finishSuspensionRelease();
      } else if (runtimeErrorEpoch_) {
        // Comes before previews and demands, because the failed player has to go before anything
        // else can use the stage.
        co_await retireRuntimeFailedPlayer();
      } else if (pendingPreview_ && !pendingActivations_.contains(demandGeneration_)) {
        co_await runPreviewSeek();
      } else {
        co_await reconcileLatestDemand();
        // A preview asked for while the demand was being settled was kept back until its
        // activation had been answered. Without this line it would wait until something else woke
        // the loop.
        if (pendingPreview_ && !pendingActivations_.contains(demandGeneration_)) dirty_ = true;
      }
    }
    again = dirty_ && !closed_;
  }
  loopRunning_ = false;
}

// Turns the demand into a file and a position in it. A seek is resolved directly. Otherwise the
// moment is kept: the current player's file position is translated to telemetry and resolved
// again, so a changed plan may lead to another file at the same moment. Without a usable player
// position the last playhead is taken. Exceptions, a missing plan included, end as nullopt.
std::optional<SessionVideoFileTarget> SessionVideoPlaybackCoordinator::resolveTarget(const Demand& demand) {
  const auto& plan = demand.source.mappingPlan;
  auto outcome = settleNow([&]() -> SessionVideoFileTarget {
    if (!plan) throw std::logic_error("The demand has no mapping plan.");
    if (const auto* seek = std::get_if<SeekToTelemetry>(&demand.positionIntent)) return plan->resolve(seek->telemetry);
    if (player_ && servedIdentity_) {
      auto telemetry = settleNow([&] { return plan->telemetryFor({*servedIdentity_, player_->position()}); });
      if (!telemetry.failed()) return plan->resolve(*telemetry.value);
      logEvent("preserve_position_telemetry_fallback", &demand);
    }
    return plan->resolve(playhead_.value().telemetry);
  });
  if (outcome.failed()) {
    logEvent("failure", &demand, Category::mapping);
    return std::nullopt;
  }
  return *outcome.value;
}

// The same file is not enough; the composition must match too. If the demand or the player has no
// composition, they fit only when both have none.
bool SessionVideoPlaybackCoordinator::serves(const Demand& demand, const SessionVideoFileTarget& target) const {
  if (!servedIdentity_ || !(*servedIdentity_ == target.identity)) return false;
  const auto* wanted = demand.source.mappingPlan ? demand.source.mappingPlan->composition() : nullptr;
  if (!wanted || !servedComposition_) return !wanted && !servedComposition_;
  return *wanted == *servedComposition_;
}

bool SessionVideoPlaybackCoordinator::needsReplacement(const Demand& demand, const SessionVideoFileTarget& target) const {
  // The order matters: the player is tested for null before it is asked for errors.
  return !player_ || playerBroken_ || player_->hasError() || !serves(demand, target);
}

// Reads demand_ anew, because the demand that started a release may have been replaced during a
// wait.
std::optional<std::pair<SessionVideoStageDemand, SessionVideoFileTarget>> SessionVideoPlaybackCoordinator::stillServable() {
  if (suspension_ || !demand_) return std::nullopt;
  const auto demand = *demand_;
  auto target = resolveTarget(demand);
  if (!target || needsReplacement(demand, *target)) return std::nullopt;
  return std::make_pair(demand, *target);
}

// Asked after the waits on the way to replacing a player; true means the caller has nothing left
// to do. Example: the player shows file A and a demand for B starts the release, but while a frame
// is awaited a demand for A comes in. The player is then kept and the new demand applied to it.
QCoro::Task<bool> SessionVideoPlaybackCoordinator::endedWithoutReplacement() {
  if (closing_) {
    dirty_ = true;
    co_return true;
  }
  auto servable = stillServable();
  if (!servable) co_return false;
  co_await applyDemandToExisting(servable->first, servable->second, demandGeneration_);
  co_return true;
}

// Brings the stage to the latest demand. Without a demand, or with one that cannot be mapped, the
// player is released. A player that already shows the right file and composition is reused;
// otherwise it is disposed, the lease obtained and a new one initialized.
QCoro::Task<void> SessionVideoPlaybackCoordinator::reconcileLatestDemand() {
  if (!demand_) {
    const bool released = co_await releaseCurrentPlayerForIdle();
    if (!released) {
      failGeneration(demandGeneration_, Category::disposal);
    } else {
      // The lease goes back only after the disposal succeeded; on failure it stays, since the
      // player may still occupy the decoder.
      releaseLease();
      if (closing_) {
        dirty_ = true;
      } else {
        publishWithoutDemand(Phase::idle);
      }
    }
    co_return;
  }
  const auto g = demandGeneration_;
  const auto demand = *demand_;
  const auto target = resolveTarget(demand);
  if (!target) {
    const bool released = co_await releaseCurrentPlayerForIdle();
    if (released) {
      releaseLease();
      failGeneration(g, Category::mapping);
    } else {
      failGeneration(g, Category::disposal);
    }
    co_return;
  }
  if (!needsReplacement(demand, *target)) {
    co_await applyDemandToExisting(demand, *target, g);
    co_return;
  }
  if (player_) {
    // The surface is withdrawn and a frame awaited before the player is touched, so that views get
    // the chance to stop drawing from it.
    publish(Phase::releasing, false, nullptr, demand.source.sourceKey);
    co_await waitForFrame();
    if (co_await endedWithoutReplacement()) co_return;
    if (player_ && player_->isPlaying()) {
      // allowStale is true because the pause is useful even when a newer demand has come; the
      // check after it decides how to go on.
      const bool paused = co_await runPlayerCommand(player_, player_->pause(), demandGeneration_, true);
      if (!paused) co_return;
      if (co_await endedWithoutReplacement()) co_return;
    }
    const bool disposed = co_await disposeCurrentPlayer();
    if (!disposed) {
      failGeneration(demandGeneration_, Category::disposal);
      co_return;
    }
  }
  if (!closing_) {
    const bool granted = co_await acquireLease();
    if (granted && !closing_ && !suspension_ && demand_) {
      // Waiting for the lease can take long, so the demand, its generation and its target are read
      // afresh and the ones from the start of this method are not used.
      const auto latest = *demand_;
      const auto g2 = demandGeneration_;
      if (auto latestTarget = resolveTarget(latest)) {
        co_await initializeLatest(latest, *latestTarget, g2);
        co_return;
      }
    } else if (!granted && !closing_ && !suspension_ && demand_) {
      failGeneration(demandGeneration_, Category::mediaReservation);
      co_return;
    }
  }
  // Reached when the stage began closing or suspending, lost its demand, or could not map the
  // latest one. The next round deals with whichever it is.
  dirty_ = true;
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::initializeLatest(Demand demand, SessionVideoFileTarget target,
                                                                    std::int64_t g) {
  if (suspension_ || closing_ || g != demandGeneration_) {
    dirty_ = true;
    co_return;
  }
  // The plan is not null here: the target came from resolveTarget(), which gives none without a
  // plan.
  const auto* composition = demand.source.mappingPlan->composition();
  auto created = settleNow([&]() -> SessionVideoPlayerAdapterPtr {
    if (composition) {
      if (!compositionPlayerFactory_) throw std::logic_error("No composition player factory.");
      return compositionPlayerFactory_(*composition);
    }
    if (!playerFactory_) throw std::logic_error("No player factory.");
    return playerFactory_(target.identity);
  });
  // A factory that returns null counts as failed, just like one that throws.
  if (created.failed() || !*created.value) {
    failGeneration(g, Category::initialization);
    releaseLease();
    co_return;
  }
  auto player = *created.value;
  player_ = player;
  // What the player serves is recorded before it is initialized. The new epoch makes marks of the
  // previous player, such as preview bookmarks and settle targets, stop matching.
  servedIdentity_ = target.identity;
  servedComposition_ = composition ? std::make_shared<const SessionVideoStageComposition>(*composition) : nullptr;
  servedEntryKey_ = target.entryKey;
  appliedDemand_ = demand;
  resetPlayerMarks();
  playerBroken_ = false;
  ++playerEpoch_;
  publish(Phase::initializing, false, nullptr, demand.source.sourceKey);
  LogFields startFields;
  if (composition) startFields.set("composition", compositionDiagnosticFields(*composition));
  logEvent("initialize_start", &demand, std::nullopt, startFields);

  Completer<int> race;
  initializeRace_ = race;
  watchStageInitialize(player, race);
  // publish() above calls listeners, and one of them may have activated another demand before the
  // race existed. signalIntentChanged() could not reach it then, so the check is made up for here.
  if (closing_ || g != demandGeneration_) race.complete(kStageIntentChanged);
  const int outcome = co_await race.future().wait();
  initializeRace_.reset();
  if (outcome == kStageIntentChanged || closing_ || g != demandGeneration_) {
    // A player still being set up for an outdated demand is dropped without waiting for its
    // initialize. The lease is kept, as the next demand will probably need it.
    co_await disposeCurrentPlayer();
    dirty_ = true;
    co_return;
  }
  if (outcome == kStageInitializeFailed) {
    const bool disposed = co_await disposeCurrentPlayer();
    if (disposed) releaseLease();
    failGeneration(g, Category::initialization);
    co_return;
  }

  // Ticks are followed only from here on, so a player still being set up cannot publish a playhead
  // or start the recovery from a runtime error.
  playerListener_ = player->addListener([this] { handlePlayerTick(); });
  // The seek waits for the initialized player because it is clamped to the player's duration, and
  // comes before play() so that playback starts at the target.
  if (!co_await runPlayerCommand(player, player->seekTo(clampToDuration(target.position, *player)), g)) co_return;
  if (!co_await runPlayerCommand(player, player->setVolume(wantedVolume()), g)) co_return;
  volumeApplied_ = true;
  co_await applyStageMix();
  if (closing_ || g != demandGeneration_) co_return;
  if (demand.playWhenReady) {
    if (!co_await runPlayerCommand(player, player->play(), g)) co_return;
  }
  appliedPlayWhenReady_ = demand.playWhenReady;
  if (closing_ || g != demandGeneration_) {
    co_await disposeCurrentPlayer();
    dirty_ = true;
    co_return;
  }
  // settleDemand() must come before publishPlayhead(), which reads the plan from appliedDemand_.
  // The activation is answered last, so that whoever awaited it finds the playhead and the ready
  // phase already published.
  settleDemand(demand);
  publishPlayhead(true);
  publish(Phase::ready, player->isPlaying(), player->renderSurface(), demand.source.sourceKey);
  logEvent("initialize_ready", &demand, std::nullopt, player->diagnosticFormatFields());
  completeGeneration(g, Result::ready);
}

// A seek is used up once it has been carried out. If the demand kept its seek to 60 s and the
// player had run on to 75 s, a later pause() would copy it and jump back to 60 s; with the
// position preserved it stays at 75 s.
void SessionVideoPlaybackCoordinator::settleDemand(const Demand& demand) {
  auto settled = demand.copyWith(PreserveCurrentPosition{});
  demand_ = settled;
  appliedDemand_ = settled;
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::applyDemandToExisting(Demand demand, SessionVideoFileTarget target,
                                                                         std::int64_t g) {
  auto player = player_;
  if (!player) {
    dirty_ = true;
    co_return;
  }
  // A player answers a seek before it lands there, and reports where it was until then (the end of a recording
  // played through, replayed from its start): the playhead the stage is ready at is then the seek's target.
  std::optional<StageDuration> landing;
  const auto before = player->position();
  if (std::holds_alternative<SeekToTelemetry>(demand.positionIntent)) {
    const auto position = clampToDuration(target.position, *player);
    // The previewSettle_ left by activate() gets its target and time limit now, which lets
    // publishPlayhead() judge when the player has arrived.
    if (previewSettle_ && previewSettle_->epoch == playerEpoch_) {
      previewSettle_->target = position;
      previewSettle_->deadlineMicros = nowMicros() + std::chrono::microseconds(kPreviewSettleLimit).count();
    }
    if (!co_await runPlayerCommand(player, player->seekTo(position), g)) co_return;
    // Example: a player at its end reports 90000 ms and is sent to 0. If it still reports 90000
    // after the seek was answered, 0 is remembered as the landing and published in place of the
    // old position.
    if (player->position() == before && position != before) landing = position;
  } else {
    // No seek follows, so there is no arrival to wait for. A marker left without a target would
    // keep the playhead silent for as long as this player lives.
    previewSettle_.reset();
  }
  if (!volumeApplied_) {
    if (!co_await runPlayerCommand(player, player->setVolume(wantedVolume()), g)) co_return;
    volumeApplied_ = true;
  }
  if (appliedMix_ != wantedMix()) {
    co_await applyStageMix();
    if (closing_ || g != demandGeneration_) co_return;
  }
  // Both the last applied wish and the player's real state are compared. The wish alone would miss
  // a player that stopped by itself, and play() would then do nothing.
  if (!closing_ && g == demandGeneration_ &&
      (appliedPlayWhenReady_ != demand.playWhenReady || demand.playWhenReady != player->isPlaying())) {
    bool ok = false;
    if (demand.playWhenReady) {
      ok = co_await runPlayerCommand(player, player->play(), g);
    } else {
      ok = co_await runPlayerCommand(player, player->pause(), g);
    }
    if (!ok) co_return;
    appliedPlayWhenReady_ = demand.playWhenReady;
  }
  if (closing_ || g != demandGeneration_) {
    dirty_ = true;
    co_return;
  }
  settleDemand(demand);
  servedEntryKey_ = target.entryKey;
  if (landing && player->position() != before) landing.reset();  // it has reported where it is since
  publishPlayhead(true, landing);
  publish(Phase::ready, player->isPlaying(), player->renderSurface(), demand.source.sourceKey);
  logEvent("reuse", &demand);
  completeGeneration(g, Result::ready);
}

// Awaits a player command and tells the caller whether to go on; after false it must return at
// once. A success that has become outdated asks for another round. A failure costs the player: it
// is disposed, the lease returned if that worked, and the demand reported as failed if it is still
// the current one.
QCoro::Task<bool> SessionVideoPlaybackCoordinator::runPlayerCommand(SessionVideoPlayerAdapterPtr player,
                                                                    QCoro::Task<void> command, std::int64_t g,
                                                                    bool allowStale) {
  auto outcome = co_await settle(std::move(command));
  if (!outcome.failed()) {
    if (allowStale || (!closing_ && g == demandGeneration_)) co_return true;
    dirty_ = true;
    co_return false;
  }
  // During the wait another step may have removed this player; its successor must not be disposed
  // for an old command.
  if (player == player_) {
    const bool disposed = co_await disposeCurrentPlayer();
    if (disposed) releaseLease();
  }
  if (!closing_) {
    if (g == demandGeneration_) {
      failGeneration(g, Category::command);
    } else {
      dirty_ = true;
    }
  }
  co_return false;
}

// Empty marks mean that nothing is known to have been applied, so volume, mix and play state are
// sent to the next player even when the wanted values are unchanged.
void SessionVideoPlaybackCoordinator::resetPlayerMarks() {
  volumeApplied_ = false;
  appliedMix_.reset();
  appliedPlayWhenReady_.reset();
  completedEpoch_.reset();
  runtimeErrorEpoch_.reset();
  runtimeErrorGeneration_.reset();
}

// Forgets the player and all that was tied to it. The epoch and the lease are left alone: the
// epoch rises with the next player, and the callers decide about the lease.
void SessionVideoPlaybackCoordinator::clearPlayerState() {
  player_.reset();
  playerListener_.reset();
  servedIdentity_.reset();
  servedComposition_.reset();
  servedEntryKey_.reset();
  appliedDemand_.reset();
  resetPlayerMarks();
  previewBookmark_.reset();
  suppressedPlayheadEpoch_.reset();
}

// Removes the current player and returns true also when there is none. The companions go first,
// then the tick listener, so that no tick arrives during the disposal. Callers hand back the lease
// only on true.
QCoro::Task<bool> SessionVideoPlaybackCoordinator::disposeCurrentPlayer() {
  if (!player_) co_return true;
  auto player = player_;
  if (companions_) co_await companions_->releaseAll("primary_dispose");
  if (playerListener_) {
    player->removeListener(*playerListener_);
    playerListener_.reset();
  }
  auto outcome = co_await settle(player->dispose());
  if (!outcome.failed()) {
    if (player_ == player) {
      clearPlayerState();
      if (!disposed_) compositedTiles_.set({});
    }
    playerBroken_ = false;
    logEvent("dispose_complete");
    co_return true;
  }
  // The player stays in player_ and is marked broken. needsReplacement() then refuses to reuse it,
  // and the next demand tries the disposal again before a new player is made.
  playerBroken_ = true;
  logEvent("failure", nullptr, Category::disposal);
  co_return false;
}

// A pause that fails is only logged, since the disposal that follows is tried in any case.
QCoro::Task<void> SessionVideoPlaybackCoordinator::pauseBeforeRelease() {
  if (!player_ || !player_->isPlaying()) co_return;
  auto outcome = co_await settle(player_->pause());
  if (outcome.failed()) logEvent("failure", nullptr, Category::command);
}

QCoro::Task<bool> SessionVideoPlaybackCoordinator::releaseCurrentPlayerForIdle() {
  if (!player_) co_return true;
  // With the demand already withdrawn, as in a suspension, the last applied one still names the
  // recording being released. The key is copied before the waits, during which either demand may
  // change.
  const Demand* concerned = demand_ ? &*demand_ : (appliedDemand_ ? &*appliedDemand_ : nullptr);
  std::optional<std::string> key;
  if (concerned) key = concerned->source.sourceKey;
  publish(Phase::releasing, false, nullptr, key, std::nullopt, key.has_value());
  co_await waitForFrame();
  co_await pauseBeforeRelease();
  co_return co_await disposeCurrentPlayer();
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::waitForFrame() {
  // Without a barrier there is nothing to wait for and the release goes straight on.
  if (!frameBarrier_) co_return;
  Completer<void> done;
  frameBarrier_([done]() mutable { done.complete(); });
  co_await done.future().wait();
}

// ---- the foreground lease

void SessionVideoPlaybackCoordinator::ensureReservation() {
  // The stage has either a lease or a place in the queue, so repeated demands do not queue it
  // twice.
  if (lease_ || reservation_) return;
  reservation_ = arbiter_.reserveForeground(this);
  logEvent("media_reserved");
}

QCoro::Task<bool> SessionVideoPlaybackCoordinator::acquireLease() {
  if (closing_ || suspension_ || !demand_) co_return false;
  if (lease_) co_return true;
  ensureReservation();
  publish(Phase::waitingForMedia, false, nullptr, demand_->source.sourceKey);
  // The local copy keeps the reservation alive through the wait, during which cancelReservation()
  // may empty the member. The member is cleared below only if it is still this one.
  auto reservation = reservation_;
  auto outcome = co_await settle(reservation->lease());
  if (reservation_ == reservation) reservation_.reset();
  if (outcome.failed()) co_return false;
  auto lease = *outcome.value;
  // The lease arrived after the wish for it was withdrawn; it is returned at once and never
  // stored.
  if (closing_ || suspension_ || !demand_) {
    lease->release();
    co_return false;
  }
  lease_ = lease;
  logEvent("media_acquired");
  co_return true;
}

void SessionVideoPlaybackCoordinator::cancelReservation() {
  // A step waiting for the lease resumes inside cancel(): the member is cleared first.
  if (auto reservation = std::move(reservation_)) reservation->cancel();
}

// Gives up the lease and a waiting reservation, and does nothing when there is neither. The lease
// is taken out of the member first, because code resumed by the cancel may look at it.
void SessionVideoPlaybackCoordinator::releaseLease() {
  if (!reservation_ && !lease_) return;
  auto lease = std::move(lease_);
  cancelReservation();
  if (lease) lease->release();
  logEvent("media_released");
}

// ---- the running player

void SessionVideoPlaybackCoordinator::handlePlayerTick() {
  if (!player_) return;
  auto player = player_;
  if (player->hasError()) {
    // A failed player may go on ticking; its error is reported and the loop woken once per epoch.
    if (runtimeErrorEpoch_ == playerEpoch_) return;
    runtimeErrorEpoch_ = playerEpoch_;
    // Remembered so that retireRuntimeFailedPlayer() can tell whether the demand that met the
    // error is still the current one.
    runtimeErrorGeneration_ = demandGeneration_;
    const auto current = lifecycle_.value();
    publish(Phase::error, false, nullptr, current.sourceKey, Category::command, current.role.has_value());
    logEvent("runtime_error_recovery", nullptr, Category::command);
    dirty_ = true;
    kick();
    return;
  }
  publishPlayhead(false);
  // The player has left its end, for example through a seek back, so reaching the end again must
  // count as a new completion.
  if (!player->isCompleted() && completedEpoch_ == playerEpoch_) completedEpoch_.reset();
  const auto current = lifecycle_.value();
  if (current.phase != Phase::ready) return;
  // The player may start or stop without a command from here; the snapshot follows it, though only
  // while the stage is ready.
  if (current.isPlaying != player->isPlaying()) {
    publish(Phase::ready, player->isPlaying(), current.renderSurface, current.sourceKey, std::nullopt,
            current.role.has_value());
  }
  // Ticks can repeat at the end of a file, so the epoch mark lets the first one alone start the
  // advance.
  if (player->isCompleted() && demand_ && demand_->playWhenReady && completedEpoch_ != playerEpoch_) {
    completedEpoch_ = playerEpoch_;
    advanceFromCompletedChapter(player, playerEpoch_);
  }
}

// Goes on to the next chapter when the file has played through. The next chapter is an ordinary
// seek demand, so the loop decides whether the player can stay or must be replaced.
void SessionVideoPlaybackCoordinator::advanceFromCompletedChapter(SessionVideoPlayerAdapterPtr player,
                                                                  std::int64_t epoch) {
  const auto g = demandGeneration_;
  if (!demand_ || !servedIdentity_ || player != player_ || epoch != playerEpoch_ || closing_ ||
      !player->isCompleted() || !demand_->playWhenReady) {
    return;
  }
  const auto demand = *demand_;
  auto next = settleNow([&] { return demand.source.mappingPlan->nextChapterTelemetryAfter({*servedIdentity_, player->position()}); });
  if (next.failed()) {
    failGeneration(g, Category::mapping);
    return;
  }
  if (*next.value) {
    logEvent("chapter_advance", &demand, std::nullopt, {{"telemetryMs", wholeMs(**next.value)}});
    activate(demand.copyWith(SeekToTelemetry{**next.value}));
    return;
  }
  // There is no further chapter. The wish to play is dropped without a new generation, and
  // appliedPlayWhenReady_ follows, so that a later play() differs from it and is really sent.
  const auto finished = demand.copyWith(PreserveCurrentPosition{}, false);
  demand_ = finished;
  appliedDemand_ = finished;
  appliedPlayWhenReady_ = false;
  publish(Phase::ready, false, player->renderSurface(), demand.source.sourceKey);
  logEvent("chapter_sequence_complete", &demand);
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::retireRuntimeFailedPlayer() {
  // The failed player has already gone, so only the marks are left to clear.
  if (!runtimeErrorEpoch_ || !player_ || *runtimeErrorEpoch_ != playerEpoch_) {
    runtimeErrorEpoch_.reset();
    runtimeErrorGeneration_.reset();
    co_return;
  }
  co_await waitForFrame();
  if (closing_) {
    dirty_ = true;
    co_return;
  }
  // Saved now, because disposeCurrentPlayer() resets the mark along with the other player state.
  const auto errorGeneration = runtimeErrorGeneration_;
  co_await pauseBeforeRelease();
  const bool disposed = co_await disposeCurrentPlayer();
  if (disposed) releaseLease();
  runtimeErrorEpoch_.reset();
  runtimeErrorGeneration_.reset();
  if (!disposed) {
    failGeneration(demandGeneration_, Category::disposal);
  } else if (errorGeneration == demandGeneration_) {
    publish(Phase::error, false, nullptr, demand_ ? std::optional(demand_->source.sourceKey) : std::nullopt,
            Category::command, demand_.has_value());
  } else {
    dirty_ = true;
  }
}

// Publishes where the player is, as file position and telemetry. It stays silent while a preview
// holds the stage, so that followers keep the session playhead from before it. forced passes over
// the throttle; landing replaces a position the player has not caught up with.
void SessionVideoPlaybackCoordinator::publishPlayhead(bool forced, std::optional<StageDuration> landing) {
  if (!player_ || !servedIdentity_ || !appliedDemand_ || disposed_) return;
  if (suppressedPlayheadEpoch_ == playerEpoch_ || bookmarkIsCurrent()) return;
  const auto now = nowMicros();
  std::optional<StageDuration> settleTarget;
  if (previewSettle_) {
    if (previewSettle_->epoch != playerEpoch_) {
      previewSettle_.reset();
    } else if (!previewSettle_->target || !previewSettle_->deadlineMicros) {
      return;
    } else {
      const auto distance = player_->position() - *previewSettle_->target;
      // The wait ends when the player is close enough to the target or the time limit has passed,
      // so a seek that lands elsewhere cannot silence the playhead for good.
      const bool arrived = std::chrono::abs(distance) <= std::chrono::microseconds(kPreviewArrival);
      if (arrived || now >= *previewSettle_->deadlineMicros) {
        previewSettle_.reset();
      } else if (!forced) {
        return;
      } else {
        // A forced publication cannot wait for the arrival; it names the seek's target, as the
        // player may still report the preview position.
        settleTarget = previewSettle_->target;
      }
    }
  }
  // Throttled while playing only: a paused player reports the position a seek landed on once, and that
  // report must reach the followers however soon it came after the last publication.
  if (!forced && player_->isPlaying() && lastPlayheadPublishedAt_ &&
      now - *lastPlayheadPublishedAt_ < std::chrono::microseconds(kPlayheadInterval).count()) {
    return;
  }
  const auto filePosition = landing ? *landing : settleTarget.value_or(player_->position());
  const auto& plan = appliedDemand_->source.mappingPlan;
  auto telemetry = settleNow([&] { return plan->telemetryFor({*servedIdentity_, filePosition}); });
  if (telemetry.failed()) {
    logEvent("failure", nullptr, Category::mapping);
    return;
  }
  // One composition player runs through several entries, so the entry key has to follow the
  // position and not only the demand.
  if (const auto* composed = dynamic_cast<const SessionVideoCompositionMappingPlan*>(plan.get())) {
    servedEntryKey_ = composed->entryKeyAt(filePosition);
    if (!compositedTiles_.value().empty()) compositedTiles_.set({});
  }
  lastPlayheadPublishedAt_ = now;
  PlayheadSnapshot next{*telemetry.value, filePosition, player_->duration(), servedEntryKey_};
  if (next == playhead_.value()) return;
  playhead_.set(std::move(next));
}

// ---- suspension and previews

bool SessionVideoPlaybackCoordinator::bookmarkIsCurrent() const {
  // A new demand or a new player makes the bookmark outdated by itself, even before anybody clears
  // it.
  return previewBookmark_ && previewBookmark_->generation == demandGeneration_ && previewBookmark_->epoch == playerEpoch_;
}

void SessionVideoPlaybackCoordinator::cancelPreviewSeek() {
  if (!pendingPreview_) return;
  // Taken out before complete(), since the resumed caller may ask for the next preview at once.
  // The future tells only that the preview is over, not that it was shown.
  auto done = pendingPreview_->done;
  pendingPreview_.reset();
  done.complete();
}

SharedFuture<std::optional<SessionVideoSuspensionToken>> SessionVideoPlaybackCoordinator::suspend() {
  Completer<std::optional<Token>> none;
  if (closing_ || closed_) {
    none.complete(std::nullopt);
    return none.future();
  }
  if (suspension_) throw std::logic_error("A session-video suspension is already in progress.");
  // After a suspension that nobody followed with a demand there may be nothing to keep, and the
  // caller gets an empty token.
  const auto kept = demand_ ? demand_ : appliedDemand_;
  if (!kept) {
    none.complete(std::nullopt);
    return none.future();
  }
  // The token preserves the current position, but the player will be gone when it is used;
  // resolveTarget() then falls back on this playhead. It must be published while the demand and
  // player are still there. During a preview it changes nothing, so the position from before the
  // preview is kept.
  publishPlayhead(true);
  cancelPreviewSeek();
  previewBookmark_.reset();
  completePending(Result::superseded);
  ++demandGeneration_;
  demand_.reset();
  suspension_ = Suspension{Token{kept->copyWith(PreserveCurrentPosition{})}, {}};
  publish(Phase::releasing, false, nullptr, kept->source.sourceKey);
  logEvent("suspend_start", &*kept);
  dirty_ = true;
  // Fetched before the loop is woken, which may finish the release within kick() and reset
  // suspension_.
  auto future = suspension_->done.future();
  // A granted lease stays until the player is gone; only a waiting reservation is given up.
  cancelReservation();
  signalIntentChanged();
  kick();
  return future;
}

// Releases the player for a suspension and then hands out the token. A demand that came in
// meanwhile was only recorded by activate(); it gets its round at the end.
QCoro::Task<void> SessionVideoPlaybackCoordinator::finishSuspensionRelease() {
  auto done = suspension_->done;
  const auto token = suspension_->token;
  const bool released = co_await releaseCurrentPlayerForIdle();
  const bool stillThis = suspension_ && suspension_->done.future() == done.future();
  if (!released) {
    if (stillThis) {
      suspension_.reset();
      done.fail(std::make_exception_ptr(std::logic_error("Session video player disposal did not complete.")));
    }
    failGeneration(demandGeneration_, Category::disposal);
    co_return;
  }
  releaseLease();
  if (stillThis) {
    // Reset before complete(), because the resumed caller may suspend again and suspend() throws
    // while one is in progress.
    suspension_.reset();
    done.complete(token);
  }
  logEvent("suspend_complete", &token.demand);
  if (closing_) {
    dirty_ = true;
  } else if (!demand_) {
    publishWithoutDemand(Phase::idle);
  } else {
    publish(Phase::waitingForMedia, false, nullptr, demand_->source.sourceKey);
    dirty_ = true;
  }
}

SharedFuture<void> SessionVideoPlaybackCoordinator::previewSeekFilePosition(StageDuration position) {
  if (closing_ || closed_ || suspension_ || lifecycle_.value().phase != Phase::ready || !demand_ || !appliedDemand_ ||
      !player_ || !player_->isInitialized() || player_->hasError() || playerBroken_) {
    return SharedFuture<void>::completed();
  }
  // Previews do not queue up. While a slider is dragged, a waiting preview is completed unseen and
  // the newest takes its place.
  cancelPreviewSeek();
  pendingPreview_ = PreviewSeek{position, demandGeneration_, playerEpoch_, player_, {}};
  auto future = pendingPreview_->done.future();
  dirty_ = true;
  kick();
  return future;
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::runPreviewSeek() {
  auto seek = std::move(*pendingPreview_);
  pendingPreview_.reset();
  // The conditions are tested again because the demand, the player or the phase may have changed
  // between the request and its turn.
  const bool runnable = !closing_ && !suspension_ && seek.generation == demandGeneration_ &&
                        seek.epoch == playerEpoch_ && seek.player == player_ && player_ && player_->isInitialized() &&
                        !player_->hasError() && !playerBroken_ && lifecycle_.value().phase == Phase::ready;
  if (runnable) {
    // Both marks are set before the seek starts, so that no tick during it publishes the preview
    // position as the session playhead.
    previewBookmark_ = PreviewBookmark{seek.generation, seek.epoch};
    suppressedPlayheadEpoch_ = seek.epoch;
    const auto position = clampToDuration(seek.position, *seek.player);
    const bool ok = co_await runPlayerCommand(seek.player, seek.player->seekTo(position), seek.generation);
    if (!ok && previewBookmark_ && previewBookmark_->generation == seek.generation &&
        previewBookmark_->epoch == seek.epoch) {
      previewBookmark_.reset();
    }
  }
  // The suppression ends with the seek, but after a success the bookmark stays and keeps the
  // playhead still until the next activate() or suspend().
  if (suppressedPlayheadEpoch_ == seek.epoch) suppressedPlayheadEpoch_.reset();
  seek.done.complete();
}

// ---- stage audio

std::optional<SessionVideoDecoderRequest> SessionVideoPlaybackCoordinator::stageDecoderRequest() const {
  if (!servedIdentity_ || !player_) return std::nullopt;
  SessionVideoDecoderRequest request;
  request.key = "stage";
  request.fileSizeBytes = servedIdentity_->sizeBytes;
  // The duration stays unset until the player is initialized and reports at least 1 ms; the
  // decoder ledger passes over stage requests without one.
  if (player_->isInitialized() && wholeMs(player_->duration()) >= 1) request.durationMs = wholeMs(player_->duration());
  request.decodesVideo = true;
  return request;
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::setStageAudioVolume(double volume) {
  const auto level = std::clamp(volume, 0.0, 1.0);
  if (level == stageVolume_ || closing_ || closed_) co_return;
  stageVolume_ = level;
  // The level is only remembered; the cleared mark makes the next demand send it to the player.
  if (!player_ || !demand_) {
    volumeApplied_ = false;
    co_return;
  }
  auto player = player_;
  // A refused volume counts as a failed command and costs the player, unlike a refused channel
  // mix.
  co_await runPlayerCommand(player, player->setVolume(wantedVolume()), demandGeneration_);
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::setStageAudioChannelMix(session_audio::SessionAudioChannelMix mix) {
  if (mix == stageMix_ || closing_ || closed_) co_return;
  stageMix_ = mix;
  if (!player_) {
    appliedMix_.reset();
    co_return;
  }
  co_await applyStageMix();
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::applyStageMix() {
  const auto wanted = wantedMix();
  if (appliedMix_ == wanted || !player_) co_return;
  auto player = player_;
  auto outcome = co_await settle(player->setChannelMix(wanted));
  // A refused mix is not retried for this player: it plays the channels as recorded.
  if (player == player_) appliedMix_ = wanted;
  if (outcome.failed()) {
    AppLog::of("session_audio").warning("Stage channel mix was refused; playing the channels as recorded",
                                        {{"type", db::errorTypeName(outcome.error)}});
  }
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::setExternalAudioEnabled(bool enabled) {
  if (enabled == externalAudioEnabled_ || closing_ || closed_) co_return;
  externalAudioEnabled_ = enabled;
  // Both marks are cleared so that the demand below sends volume and mix again, even to a player
  // that is kept.
  volumeApplied_ = false;
  appliedMix_.reset();
  if (!demand_) co_return;
  auto activation = activate(demand_->copyWith(PreserveCurrentPosition{}));
  co_await activation.wait();
}

// ---- closing

SharedFuture<void> SessionVideoPlaybackCoordinator::close() {
  // Repeated calls share one future, and the steps below run once.
  if (closeCompleter_) return closeCompleter_->future();
  closeCompleter_.emplace();
  closing_ = true;
  cancelPreviewSeek();
  previewBookmark_.reset();
  demand_.reset();
  ++demandGeneration_;
  completePending(Result::closed);
  publishWithoutDemand(Phase::closing);
  dirty_ = true;
  // Held locally, because those awaiting the close may delete the coordinator from within kick();
  // after that call nothing of it may be read.
  auto future = closeCompleter_->future();
  cancelReservation();
  signalIntentChanged();
  kick();
  return future;
}

QCoro::Task<void> SessionVideoPlaybackCoordinator::finishClose() {
  // The companions close before the stage's own player does.
  if (companions_) co_await companions_->close();
  if (player_) {
    co_await waitForFrame();
    co_await pauseBeforeRelease();
    const bool disposed = co_await disposeCurrentPlayer();
    if (disposed) {
      releaseLease();
    } else {
      // No other stage may open the foreground decoder while this player still holds it.
      logEvent("media_quarantined", nullptr, Category::disposal);
    }
  } else {
    releaseLease();
  }
  // A suspension overtaken by the close is still answered with its token, so its caller does not
  // wait forever.
  if (suspension_) {
    auto suspension = std::move(*suspension_);
    suspension_.reset();
    suspension.done.complete(suspension.token);
  }
  closed_ = true;
  closing_ = false;
  publishWithoutDemand(Phase::disposed);
}

void SessionVideoPlaybackCoordinator::dispose() {
  // The notifiers may go only when the loop has finished with the player; close() has to be
  // awaited first. A second call does nothing.
  if (!closed_) throw std::logic_error("Await close() before disposing the coordinator.");
  if (disposed_) return;
  disposed_ = true;
  if (companions_) companions_->dispose();
  lifecycle_.dispose();
  playhead_.dispose();
  compositedTiles_.dispose();
}

// ---- publication and events

void SessionVideoPlaybackCoordinator::publish(Phase phase, bool isPlaying, std::shared_ptr<SessionVideoRenderSurface> surface,
                                              std::optional<std::string> sourceKey, std::optional<Category> category,
                                              bool withRole) {
  if (disposed_) return;
  StageSnapshot next;
  next.phase = phase;
  next.demandGeneration = demandGeneration_;
  next.playerEpoch = playerEpoch_;
  if (withRole) next.role = SessionVideoStageRole::view;
  next.sourceKey = std::move(sourceKey);
  next.isPlaying = isPlaying;
  next.renderSurface = std::move(surface);
  next.failureCategory = category;
  // An unchanged snapshot is not sent again. Generation and epoch are part of it, so a new demand
  // in the same phase still reaches the listeners.
  if (next == lifecycle_.value()) return;
  lifecycle_.set(next);
  logEvent("transition");
}

void SessionVideoPlaybackCoordinator::publishWithoutDemand(Phase phase) {
  publish(phase, false, nullptr, std::nullopt, std::nullopt, false);
}

void SessionVideoPlaybackCoordinator::logEvent(const std::string& event, const Demand* demand,
                                               std::optional<Category> category, LogFields extra) {
  // Without an explicit demand the event is described by the current one; with neither, role and
  // source key are left empty.
  const Demand* concerned = demand ? demand : (demand_ ? &*demand_ : nullptr);
  LogFields fields{{"phase", sessionVideoStagePhaseName(lifecycle_.value().phase)},
                   {"role", concerned ? LogValue("view") : LogValue()},
                   {"sourceKey", concerned ? LogValue(concerned->source.sourceKey) : LogValue()},
                   {"demandGeneration", demandGeneration_},
                   {"playerEpoch", playerEpoch_}};
  if (category) fields.set("failureCategory", sessionVideoFailureCategoryName(*category));
  for (const auto& [key, value] : extra) fields.set(key, value);
  diagnosticSink_(event, fields);
}

}  // namespace quorvane::playback
