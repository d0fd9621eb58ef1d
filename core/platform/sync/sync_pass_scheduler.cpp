/*
 * Turns requests for a pass into a drain, a coroutine loop that runs passes one after another
 * while `pending` is set. A failed pass ends the drain and normally arms a timer, which starts the
 * next one. While that timer exists no drain starts: a request only sets `pending`, and the timer
 * or a backoff reset acts on it. The shared state block is held strongly by the coroutines and
 * weakly by the timer, so a running pass may outlive the scheduler object.
 */
#include "core/platform/sync/sync_pass_scheduler.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include "core/platform/async/settled.h"
#include "core/platform/async/single_flight.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"

namespace quorvane::sync {

namespace sync_pass_scheduler_detail {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::array<milliseconds, 6> kNormalLadder{seconds(1), seconds(2), seconds(5),
                                                    seconds(15), seconds(30), seconds(60)};
constexpr std::array<milliseconds, 4> kRefusalLadder{seconds(30), seconds(60), seconds(120), seconds(300)};
constexpr std::int64_t kResumeQuietMicros = 300LL * 1000 * 1000;

// Attempts count from 1 and stay on the last rung once past the end: on the normal ladder attempt
// 3 waits 5 s, attempt 9 still 60 s.
template <std::size_t N>
milliseconds rung(const std::array<milliseconds, N>& ladder, int attempt) {
  return ladder[static_cast<std::size_t>(std::clamp(attempt, 1, static_cast<int>(N)) - 1)];
}

}  // namespace sync_pass_scheduler_detail

struct SyncPassScheduler::State {
  ErrorHandler onError;
  Pass pass;
  std::string name;
  RefusalTest isRefused;
  IdleCallback onIdle;

  SingleFlight<void> flight;
  std::optional<std::int64_t> lastPassStartedAtMicros;
  bool pending = false;
  bool failed = false;
  bool refused = false;
  // Raised by a reset, a cancel and a dispose. A drain compares it with the value from before its
  // pass, so a failure of a pass begun earlier arms no retry.
  int generation = 0;
  int attempt = 0;
  std::unique_ptr<ClockTimer> retryTimer;
  bool disposed = false;

  const AppLogger& log() const { return AppLog::of(name); }

  // A missing or throwing test counts as "not refused", which selects the normal ladder.
  bool refusedBy(const std::exception_ptr& error) const {
    if (!isRefused) return false;
    try {
      return isRefused(error);
    } catch (...) {
      return false;
    }
  }
};

namespace sync_pass_scheduler_detail {

using State = SyncPassScheduler::State;

void startDrain(const std::shared_ptr<State>& state);

void armBackoff(const std::shared_ptr<State>& state) {
  using namespace sync_pass_scheduler_detail;
  state->attempt += 1;
  const int n = state->attempt;
  // Both ladders share one count: a refusal after two ordinary failures is attempt 3 and waits 120
  // s, not 30 s.
  const milliseconds delay = state->refused ? rung(kRefusalLadder, n) : rung(kNormalLadder, n);
  state->log().debug("Sync pass deferred after a failure", {{"attempt", static_cast<std::int64_t>(n)},
                                                             {"retryInMs", static_cast<std::int64_t>(delay.count())},
                                                             {"refused", state->refused}});
  // The state owns the timer, so a strong capture would make a cycle.
  std::weak_ptr<State> weak = state;
  state->retryTimer = Clock::current().startTimer(delay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Must come before startDrain, because the drain loop does not run while a timer is set.
    self->retryTimer.reset();
    if (self->pending && !self->disposed) startDrain(self);
  });
}

QCoro::Task<void> drain(std::shared_ptr<State> state) {
  while (state->pending && !state->retryTimer && !state->disposed) {
    const int generation = state->generation;
    // Cleared before the pass, not after it, so that a request made during the pass survives and
    // gives the loop another turn.
    state->pending = false;
    state->failed = false;
    state->refused = false;
    state->lastPassStartedAtMicros = Clock::current().nowMicros();
    auto outcome = co_await settleAction(state->pass);
    if (outcome.failed()) {
      state->failed = true;
      // Keeps a refusal that noteFailure recorded while the pass was running.
      state->refused = state->refused || state->refusedBy(outcome.error);
      if (state->onError) {
        try {
          state->onError(outcome.error, StackTrace{"sync pass of " + state->name});
        } catch (...) {
          // The handler only reports; a failure of its own must not stop the scheduler.
        }
      }
    }
    if (state->failed) {
      if (!state->disposed && state->generation == generation) {
        state->pending = true;
        armBackoff(state);
      }
      // Leaves even when no retry was armed; a request made since a cancel is still in `pending`,
      // and afterDrain starts a new drain for it.
      break;
    }
    state->attempt = 0;
  }
}

QCoro::Task<void> afterDrain(QCoro::Task<void> running, std::shared_ptr<State> state) {
  co_await settle(std::move(running));
  if (state->pending && !state->retryTimer && !state->disposed) {
    startDrain(state);
  } else if (!state->flight.isRunning() && state->onIdle) {
    state->onIdle();
  }
}

void startDrain(const std::shared_ptr<State>& state) {
  // A running drain picks up `pending` when it next checks its loop, so a caller that finds one running
  // only leaves the wish behind; the drain's starter alone decides what follows it, which keeps one idle
  // call per drain.
  if (state->flight.isRunning()) return;
  auto running = state->flight.run([state] { return drain(state); });
  afterDrain(std::move(running), state);
}

}  // namespace sync_pass_scheduler_detail

using sync_pass_scheduler_detail::startDrain;

SyncPassScheduler::SyncPassScheduler(ErrorHandler onError, Pass pass, std::string name, RefusalTest isRefused,
                                     IdleCallback onIdle)
    : state_(std::make_shared<State>()) {
  state_->onError = std::move(onError);
  state_->pass = std::move(pass);
  state_->name = std::move(name);
  state_->isRefused = std::move(isRefused);
  state_->onIdle = std::move(onIdle);
}

SyncPassScheduler::~SyncPassScheduler() { dispose(); }

void SyncPassScheduler::schedule() {
  if (state_->disposed) return;
  state_->pending = true;
  if (!state_->retryTimer) startDrain(state_);
}

void SyncPassScheduler::scheduleOnResume() {
  if (state_->lastPassStartedAtMicros) {
    const std::int64_t elapsed = Clock::current().nowMicros() - *state_->lastPassStartedAtMicros;
    // A negative elapsed time means the clock was set back; the pass is then let through. At 299 s
    // the request is skipped, at 300 s it is not.
    if (elapsed >= 0 && elapsed < sync_pass_scheduler_detail::kResumeQuietMicros) {
      state_->log().debug("Resume sync skipped: a pass ran recently", {{"elapsedMs", elapsed / 1000}});
      return;
    }
  }
  state_->log().debug("Resume sync requested");
  schedule();
}

// Counts only during a pass, since the drain clears both flags before each one starts.
void SyncPassScheduler::noteFailure(std::exception_ptr error) {
  state_->failed = true;
  state_->refused = state_->refused || state_->refusedBy(error);
}

void SyncPassScheduler::resetBackoff() {
  state_->attempt = 0;
  state_->generation += 1;
  if (!state_->retryTimer) return;
  // Dropped first, as a drain would end at once with the timer still set.
  state_->retryTimer.reset();
  if (state_->pending && !state_->disposed) startDrain(state_);
}

void SyncPassScheduler::cancelPending() {
  state_->pending = false;
  state_->generation += 1;
  state_->attempt = 0;
  state_->retryTimer.reset();
}

void SyncPassScheduler::dispose() {
  state_->disposed = true;
  state_->generation += 1;
  state_->retryTimer.reset();
}

int SyncPassScheduler::attempt() const { return state_->attempt; }
bool SyncPassScheduler::isRetryPending() const { return state_->retryTimer != nullptr; }
bool SyncPassScheduler::isDraining() const { return state_->flight.isRunning(); }

}  // namespace quorvane::sync
