/*
 * Derives the playhead from an anchor, the instant at which position zero would have been passed
 * at the current rate. Whatever changes the position or the rate while playing must set a new
 * anchor, or the next tick would compute a jump. Ticks copy the derived position into the stored
 * one and announce it, and holds suspend that copying until the last one is given back. Reaching
 * the window's end, pausing, choosing another lap and disposing end the outstanding holds.
 */
#include "core/features/playback/presentation/session_playback_controller.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "core/platform/logging/app_log.h"

namespace quorvane::playback {

namespace session_playback_controller {
namespace {

// Halves away from zero.
std::int64_t roundedMicros(double micros) { return static_cast<std::int64_t>(std::llround(micros)); }

}  // namespace
}  // namespace session_playback_controller

using session_playback_controller::roundedMicros;

SessionPlaybackClockHold::~SessionPlaybackClockHold() = default;

// The flag is set before the controller is told, so a second call does nothing. Without a
// controller only the flag and the timer change.
void SessionPlaybackClockHold::release() {
  if (released_) return;
  released_ = true;
  expiry_.reset();
  if (controller_) controller_->holdReleased(this);
}

SessionPlaybackController::SessionPlaybackController(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : Clock::currentShared()) {}

SessionPlaybackController::~SessionPlaybackController() {
  // Holds may outlive the clock; they must not call back into it.
  for (auto* hold : holds_) hold->controller_ = nullptr;
}

std::int64_t SessionPlaybackController::nowMicros() const { return clock_->nowMicros(); }

SessionPlaybackController::Duration SessionPlaybackController::windowStart() const {
  return selectedLap_ ? Duration(selectedLap_->startedAtMs * 1000) : Duration(0);
}

// A lap with a negative duration counts as an empty window, which play() refuses to start.
SessionPlaybackController::Duration SessionPlaybackController::windowDuration() const {
  if (!selectedLap_) return sessionDuration_;
  return Duration(std::max<std::int64_t>(selectedLap_->durationMs, 0) * 1000);
}

// At rate 2 and position 10 s, with now at 100 s, the anchor is 95 s; one second later
// elapsedSinceAnchor gives (101 − 95) × 2 = 12 s.
std::int64_t SessionPlaybackController::anchorFor(Duration position) const {
  return nowMicros() - roundedMicros(static_cast<double>(position.count()) / rate_);
}

// Reads the anchor without a check, so callers must first make sure there is one.
SessionPlaybackController::Duration SessionPlaybackController::elapsedSinceAnchor() const {
  return Duration(roundedMicros(static_cast<double>(nowMicros() - *anchorMicros_) * rate_));
}

SessionPlaybackController::Duration SessionPlaybackController::livePosition() const {
  if (!isPlaying_ || !holds_.empty() || !anchorMicros_) return position_;
  return std::min(elapsedSinceAnchor(), windowDuration());
}

void SessionPlaybackController::notify() {
  if (!disposed_) emit changed();
}

void SessionPlaybackController::startTick() {
  tick_ = clock_->startTimer(kTickPeriod, [this] {
    tick_.reset();
    tick();
    // Listeners of changed() may have called play() during the tick and started a timer of their
    // own; the check on tick_ keeps a second one from replacing it.
    if (isPlaying_ && !disposed_ && !tick_) startTick();
  });
}

void SessionPlaybackController::stopTick() { tick_.reset(); }

void SessionPlaybackController::tick() {
  // While a hold is out the timer keeps firing, but the position stays put and nothing is
  // announced.
  if (!anchorMicros_ || !holds_.empty()) return;
  const auto elapsed = elapsedSinceAnchor();
  if (elapsed < windowDuration()) {
    position_ = elapsed;
  } else {
    position_ = windowDuration();
    isPlaying_ = false;
    stopTick();
    releaseAllHolds();
  }
  notify();
}

void SessionPlaybackController::play() {
  if (isPlaying_ || disposed_ || windowDuration() <= Duration(0)) return;
  // Playing from the end starts over at the beginning.
  if (position_ >= windowDuration()) position_ = Duration(0);
  isPlaying_ = true;
  anchorMicros_ = anchorFor(position_);
  stopTick();
  startTick();
  notify();
}

void SessionPlaybackController::pause() {
  stopTick();
  releaseAllHolds();
  if (!isPlaying_) return;
  isPlaying_ = false;
  notify();
}

void SessionPlaybackController::togglePlayback() {
  if (isPlaying_) {
    pause();
  } else {
    play();
  }
}

void SessionPlaybackController::seekTo(Duration position) {
  position_ = std::clamp(position, Duration(0), std::max(windowDuration(), Duration(0)));
  // Counts seeks, including one that lands on the current position, so a seek can be told from
  // ordinary progress.
  ++seekSerial_;
  if (isPlaying_) anchorMicros_ = anchorFor(position_);
  notify();
}

void SessionPlaybackController::seekFraction(double fraction) {
  using std::chrono::milliseconds;
  const std::int64_t w = std::chrono::duration_cast<milliseconds>(windowDuration()).count();
  if (w <= 0) return;
  const double x = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  // In a 90 000 ms window 0.5 gives 45 000 ms, while 0.002 gives 180 ms and snaps to the start.
  // 0.998 gives 89 820 ms, 180 ms short, and snaps to the end.
  const auto c = static_cast<std::int64_t>(std::llround(static_cast<double>(w) * x));
  // Both ends snap within a quarter second, so a click near an end lands on it.
  if (c <= 250) {
    seekTo(Duration(0));
  } else if (w - c <= 250) {
    seekTo(windowDuration());
  } else {
    seekTo(milliseconds(c));
  }
}

void SessionPlaybackController::setRate(double rate) {
  const double r = std::isnan(rate) ? 1.0 : std::clamp(rate, kMinRate, kMaxRate);
  if (r == rate_) return;
  rate_ = r;
  // With the old anchor, the time already played would be scaled by the new rate: 10 s played at
  // rate 1 would become 20 s at rate 2.
  if (isPlaying_) anchorMicros_ = anchorFor(position_);
  notify();
}

std::shared_ptr<SessionPlaybackClockHold> SessionPlaybackController::holdClock() {
  auto hold = std::shared_ptr<SessionPlaybackClockHold>(new SessionPlaybackClockHold(this));
  if (!isPlaying_ || disposed_) {
    hold->released_ = true;
    hold->controller_ = nullptr;
    return hold;
  }
  holds_.insert(hold.get());
  // The timer's callback holds a weak pointer, so the timer, which the hold itself owns, does not
  // keep the hold alive.
  std::weak_ptr<SessionPlaybackClockHold> weak = hold;
  hold->expiry_ = clock_->startTimer(kHoldLimit, [weak] {
    const auto held = weak.lock();
    if (!held || held->released_) return;
    AppLog::of("desktop_lap_analysis_playback")
        .warning("Playback clock hold expired; the clock runs on without its holder.",
                 LogFields{{"reason", "lap_video_start"}});
    held->release();
  });
  return hold;
}

void SessionPlaybackController::holdReleased(SessionPlaybackClockHold* hold) {
  hold->controller_ = nullptr;
  if (holds_.erase(hold) == 0) return;
  // Resume from where the clock froze rather than jumping ahead by the held time.
  if (holds_.empty() && isPlaying_) anchorMicros_ = anchorFor(position_);
}

void SessionPlaybackController::releaseAllHolds() {
  // Clears the holds directly instead of calling release(), which would erase from the set while
  // this loop walks it.
  for (auto* hold : holds_) {
    hold->released_ = true;
    hold->expiry_.reset();
    hold->controller_ = nullptr;
  }
  holds_.clear();
}

void SessionPlaybackController::selectLap(const SessionLapSummary& lap) {
  if (selectedLap_ && selectedLap_->number == lap.number && selectedLap_->startedAtMs == lap.startedAtMs) return;
  stopTick();
  releaseAllHolds();
  isPlaying_ = false;
  selectedLap_ = lap;
  position_ = Duration(0);
  notify();
  const auto text = "Lap " + std::to_string(lap.number) + " selected; window=" + std::to_string(lap.durationMs) + "ms.";
  QTimer::singleShot(0, this, [text] { AppLog::of("desktop_lap_analysis_playback").debug(text); });
}

void SessionPlaybackController::configureSession(Duration duration) {
  if (duration == sessionDuration_) return;
  sessionDuration_ = duration;
  if (windowDuration() < position_) position_ = windowDuration();
  notify();
}

void SessionPlaybackController::dispose() {
  // Set first, so that from here on notify() stays silent and play() does nothing.
  disposed_ = true;
  stopTick();
  releaseAllHolds();
}

}  // namespace quorvane::playback
