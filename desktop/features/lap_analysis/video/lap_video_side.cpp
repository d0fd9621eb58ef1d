/*
 * Runs the video players behind one tile: a main player for the current clip and a standby that
 * prewarm() loads ahead, so that takeStandby() can swap it in without a new open. The long steps
 * are coroutines; when open() or prewarm() resumes, it compares its generation number and
 * `disposed` to learn whether its result still counts. open() may turn the replaced main player
 * into the standby, and takeStandby() does so whenever there was a main player. Side calls such as
 * muting and teardown only log their failures, while play(), pause(), seek() and setRate() pass
 * theirs to the caller. disposePlayback() ends the use of both players.
 */
#include "desktop/features/lap_analysis/video/lap_video_side.h"

#include <cmath>
#include <cstdlib>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::desktop {

using lap_analysis::LapVideoClip;

namespace lap_video_side {
constexpr const char* kScope = "desktop.lap_analysis.video";
const AppLogger& log() { return AppLog::of(kScope); }

// Cuts toward zero, as duration_cast does: a position of 1.9 ms counts as 1 ms.
std::int64_t wholeMs(session_video::StageDuration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Runs a player call whose outcome nobody waits for; a failure is only logged.
QCoro::Task<void> unawaited(QCoro::Task<void> call, std::string role) {
  // A QCoro task starts at once and runs on when its Task object is dropped, which is why callers
  // just discard it. `role` is taken by value because the coroutine can outlive the caller's
  // string.
  auto outcome = co_await settle(std::move(call));
  if (outcome.failed()) {
    log().debug("Lap video player call failed.", {{"role", role}, {"type", db::errorTypeName(outcome.error)}});
  }
}
}  // namespace lap_video_side

LapVideoSide::LapVideoSide(std::string role, std::shared_ptr<LapTileStage> stage, LapVideoPlayerFactory createPlayer,
                           LapVideoSameFile sameFile, std::shared_ptr<Clock> clock)
    : role(std::move(role)),
      stage(std::move(stage)),
      createPlayer_(std::move(createPlayer)),
      sameFile_(std::move(sameFile)),
      clock_(clock ? std::move(clock) : Clock::currentShared()) {}

// Only ends a pending wait; retiring the players is the work of disposePlayback().
LapVideoSide::~LapVideoSide() { cancelWait(); }

// An empty `a` matches nothing, so a player whose clip is unknown is not reused. Without a
// comparison function the path alone decides.
bool LapVideoSide::sameFile(const std::optional<LapVideoClip>& a, const LapVideoClip& b) const {
  if (!a) return false;
  return sameFile_ ? sameFile_(*a, b) : a->file == b.file;
}

LapVideoSide::PlayerPtr LapVideoSide::makePlayer(const LapVideoClip& forClip) { return createPlayer_(forClip); }

void LapVideoSide::retire(PlayerPtr retired) {
  if (!retired) return;
  // The lambda captures nothing on purpose: captures would die with the closure when retire()
  // returns, while parameters live in the coroutine's frame until dispose() has answered.
  auto disposing = [](PlayerPtr p, std::string r) -> QCoro::Task<void> {
    auto outcome = co_await settle(p->dispose());
    if (outcome.failed()) {
      lap_video_side::log().warning("Lap video player teardown failed.",
                                    {{"role", r}, {"type", db::errorTypeName(outcome.error)}});
    }
  };
  auto task = disposing(std::move(retired), role);
  (void)task;
}

// Copies the clip and summary of the main player, so open() has to call it before it clears them.
// The former standby goes first, as there is at most one. The position stays empty, which makes a
// later prewarm() of this clip seek again.
void LapVideoSide::park(PlayerPtr parked) {
  retire(std::move(standbyPlayer));
  standbyPlayer = parked;
  standbyClip = clip;
  standbySummary = summary;
  standbyPositionMs.reset();
  if (!muted) {
    auto silencing = lap_video_side::unawaited(parked->setVolume(0.0), role);
    (void)silencing;
  }
  auto pausing = lap_video_side::unawaited(parked->pause(), role);
  (void)pausing;
}

QCoro::Task<bool> LapVideoSide::open(LapVideoClip wanted, bool freshPlayer, std::function<void()> onNewPlayer) {
  if (disposed) co_return false;
  auto self = shared_from_this();
  // The newest open wins: if A takes 1 and suspends, and B then takes 2, A resumes, sees 1 != 2
  // and returns false without touching `clip` or `failedClip`.
  const auto generation = ++openGeneration;
  // A player plays one file: it is reused only for the same file it opened successfully.
  const bool reusable = player && !freshPlayer && sameFile(clip, wanted) && player->isInitialized() &&
                        !player->hasError();
  if (reusable) {
    clip = wanted;
    failedClip.reset();
    unresponsiveStrikes = 0;
    co_return true;
  }
  PlayerPtr detached;
  const bool hadClip = clip.has_value();
  if (player) {
    detached = std::move(player);
    player.reset();
  }
  player = makePlayer(wanted);
  if (!stage && muted) {
    auto silencing = lap_video_side::unawaited(player->setVolume(0.0), role);
    (void)silencing;
  }
  if (stage) stage->attachPlayer(player);
  // Runs while the old player is still whole, so a listener can let go of its picture before that
  // player is parked or retired below.
  if (onNewPlayer) onNewPlayer();
  if (detached) {
    // Parking during a prewarm would retire the very player being prepared. A player without an
    // open clip, or one replaced as unresponsive, is not worth keeping either.
    const bool parked = !freshPlayer && hadClip && !prewarming;
    lap_video_side::log().debug("Lap tile opened its footage on a new player.",
                                {{"role", role},
                                 {"reason", freshPlayer ? "unresponsive" : "another_file"},
                                 {"parked", parked}});
    if (parked) {
      park(std::move(detached));
    } else {
      retire(std::move(detached));
    }
  }
  // Cleared only after park() has copied both. While `clip` is empty, another open() can neither
  // reuse nor park this half-opened player and retires it instead.
  clip.reset();
  summary.reset();
  opening = true;
  auto opened = player;
  auto initializing = settle(opened->initialize());
  auto outcome = co_await std::move(initializing);
  opening = false;
  // Nothing to dispose here: the later open() or disposePlayback() has already taken this player
  // and retired it.
  if (disposed || generation != openGeneration) co_return false;
  if (!outcome.failed() && opened->isInitialized() && !opened->hasError()) {
    clip = wanted;
    failedClip.reset();
    unresponsiveStrikes = 0;
    // The new player has been sent no rate, so the next setRate() must not be skipped as
    // unchanged.
    appliedRate.reset();
    co_return true;
  }
  std::exception_ptr error = outcome.error;
  if (!error) error = std::make_exception_ptr(std::runtime_error("The footage file did not open."));
  auto reporting = AppObservability::recordNonFatal(error, StackTrace{"LapVideoSide::open"}, "lap_video_open_failed",
                                                    lap_video_side::kScope, std::nullopt, LogFields{{"role", role}});
  (void)reporting;
  // The tile shows its retry button while this is set. The failed player stays in `player` without
  // a clip, so the next open() retires it.
  failedClip = wanted;
  clip.reset();
  summary.reset();
  co_return false;
}

QCoro::Task<void> LapVideoSide::prewarm(LapVideoClip wanted, SessionRecordingSummary session, std::int64_t positionMs,
                                        std::function<void()> onNewPlayer) {
  if (disposed || prewarming) co_return;
  if (standbyPlayer && standbyClip == wanted && standbyPositionMs == positionMs) co_return;
  auto self = shared_from_this();
  const auto generation = ++prewarmGeneration;
  // Also replaces a standby whose preparation failed, since that leaves its clip empty. For the
  // same file at another position the player is kept and only sought.
  if (standbyPlayer && !sameFile(standbyClip, wanted)) {
    retire(std::move(standbyPlayer));
    standbyPlayer.reset();
    standbyClip.reset();
    standbySummary.reset();
    standbyPositionMs.reset();
  }
  bool fresh = false;
  if (!standbyPlayer) {
    standbyPlayer = makePlayer(wanted);
    fresh = true;
    auto silencing = lap_video_side::unawaited(standbyPlayer->setVolume(0.0), role);
    (void)silencing;
    if (onNewPlayer) onNewPlayer();
  }
  prewarming = true;
  auto prepared = standbyPlayer;
  auto preparing = [](PlayerPtr p, bool open, std::int64_t at) -> QCoro::Task<void> {
    if (open) {
      co_await p->initialize();
      if (!p->isInitialized() || p->hasError()) throw std::runtime_error("The footage file did not open.");
    }
    co_await p->pause();
    co_await p->seekTo(std::chrono::milliseconds(at));
  };
  if (standbyClip != wanted) standbyClip.reset();
  auto running = settle(preparing(prepared, fresh, positionMs));
  auto outcome = co_await std::move(running);
  // The result is kept only if no disposal came in between and the prepared player is still the
  // standby.
  const bool current = !disposed && generation == prewarmGeneration && standbyPlayer == prepared;
  if (current) {
    if (outcome.failed()) {
      standbyClip.reset();
      lap_video_side::log().debug("Could not prepare the next footage file; it will open in place.",
                                  {{"role", role}, {"type", db::errorTypeName(outcome.error)}});
    } else {
      standbyClip = wanted;
      standbySummary = session;
      standbyPositionMs = positionMs;
      lap_video_side::log().trace("Prepared the next footage file.", {{"role", role}, {"session", session.id}});
    }
  }
  if (generation == prewarmGeneration) prewarming = false;
}

bool LapVideoSide::takeStandby(const LapVideoClip& wanted, LapTileStage::TelemetryAt telemetryAt) {
  // An empty standby clip differs from every wanted one, so a failed or unfinished preparation is
  // refused here.
  if (disposed || !standbyPlayer || prewarming || opening || standbyClip != wanted) return false;
  std::swap(player, standbyPlayer);
  std::swap(clip, standbyClip);
  std::swap(summary, standbySummary);
  // The player now on standby is the former main one, stopped wherever it was, so no prepared
  // position holds for it.
  standbyPositionMs.reset();
  if (stage) {
    stage->cutTo(player, wanted, std::move(telemetryAt));
    stage->setOpenFailed(false);
  }
  failedClip.reset();
  appliedRate.reset();
  if (standbyPlayer) {
    if (!muted) {
      auto silencing = lap_video_side::unawaited(standbyPlayer->setVolume(0.0), role);
      (void)silencing;
    }
    auto pausing = lap_video_side::unawaited(standbyPlayer->pause(), role);
    (void)pausing;
  }
  return true;
}

QCoro::Task<void> LapVideoSide::play() {
  if (!player) co_return;
  // The local copy keeps the player alive until it answers, even if the side swaps or drops it
  // meanwhile.
  auto p = player;
  co_await p->play();
}

QCoro::Task<void> LapVideoSide::pause() {
  if (!player) co_return;
  auto p = player;
  co_await p->pause();
}

QCoro::Task<void> LapVideoSide::seek(std::int64_t positionMs) {
  if (!player) co_return;
  auto self = shared_from_this();
  auto p = player;
  // A count, not a flag: with two seeks under way, isSettledAt() stays false until both have
  // answered. It is lowered before the outcome is passed on, so a failed seek does not block it
  // for good.
  ++pendingSeeks_;
  auto seeking = settle(p->seekTo(std::chrono::milliseconds(positionMs)));
  auto outcome = co_await std::move(seeking);
  --pendingSeeks_;
  std::move(outcome).get();
}

QCoro::Task<void> LapVideoSide::setRate(double wanted) {
  if (!player) co_return;
  // Compares with the last rate sent, so small steps add up: after 1.0, a wanted 1.004 is skipped,
  // but 1.008 is sent.
  if (appliedRate && std::abs(*appliedRate - wanted) < 0.005) co_return;
  auto self = shared_from_this();
  appliedRate = wanted;
  rate.set(wanted);
  if (stage) stage->setRate(wanted);
  // The label and the stage have the new rate by now, even when this player cannot change its
  // speed.
  auto* speed = dynamic_cast<playback::SessionVideoPlayerRate*>(player.get());
  if (!speed) co_return;
  auto p = player;
  co_await speed->setPlaybackSpeed(wanted);
}

QCoro::Task<void> LapVideoSide::wait(std::chrono::milliseconds delay) {
  cancelWait();
  Completer<void> done;
  waitCompleter_ = done;
  waitTimer_ = clock_->startTimer(delay, [done]() mutable {
    if (!done.isCompleted()) done.complete();
  });
  auto waiting = done.future();
  co_await waiting.wait();
}

void LapVideoSide::cancelWait() {
  waitTimer_.reset();
  if (waitCompleter_) {
    // Taken out of the member before it is completed, so a waiter that resumes at once and starts
    // a new wait does not lose that one.
    auto pending = *waitCompleter_;
    waitCompleter_.reset();
    if (!pending.isCompleted()) pending.complete();
  }
}

void LapVideoSide::learnSeekLead(std::int64_t landedMs) {
  seekLeadMs = lap_analysis::lapVideoLearnedSeekLead(seekLeadMs, landedMs);
}

bool LapVideoSide::isSettledAt(std::int64_t positionMs, std::int64_t toleranceMs) const {
  if (!player || opening || pendingSeeks_ > 0) return false;
  // The limit is inclusive. With 10000 wanted and a tolerance of 50, a player at 9950 is settled
  // and one at 9949 is not.
  return std::llabs(lap_video_side::wholeMs(player->position()) - positionMs) <= toleranceMs;
}

void LapVideoSide::disposePlayback() {
  // Set first, so that whatever resumes during the teardown sees it. The stage starts closing
  // before the players are retired, because it borrows the main one.
  disposed = true;
  cancelWait();
  if (stage) {
    auto closing = [](std::shared_ptr<LapTileStage> s, std::string r) -> QCoro::Task<void> {
      auto outcome = co_await settle(s->close());
      if (outcome.failed()) {
        lap_video_side::log().warning("Lap tile stage teardown failed.",
                                      {{"role", r}, {"type", db::errorTypeName(outcome.error)}});
      }
    };
    auto task = closing(stage, role);
    (void)task;
  }
  // Pending open() and prewarm() calls now hold an old number and drop their results when they
  // resume.
  ++openGeneration;
  ++prewarmGeneration;
  opening = false;
  prewarming = false;
  auto main = std::move(player);
  auto standby = std::move(standbyPlayer);
  player.reset();
  standbyPlayer.reset();
  clip.reset();
  summary.reset();
  standbyClip.reset();
  standbySummary.reset();
  failedClip.reset();
  appliedRate.reset();
  retire(std::move(main));
  retire(std::move(standby));
}

}  // namespace quorvane::desktop
