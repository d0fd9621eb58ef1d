#pragma once

// The playback clock of the lap analysis: the playhead of the selected lap (or of the whole session
// without one), run in real time at an adjustable rate. A playing clock keeps an anchor instant and
// takes its position from the time since then, never by adding up tick periods. Lap video tiles may
// freeze it for a moment while their videos start. Main loop only.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "core/features/session/domain/session_lap_summary.h"
#include "core/platform/time/clock.h"

namespace quorvane::playback {

class SessionPlaybackController;

// A freeze of a playing clock, given back by release() or after one second at the latest.
class SessionPlaybackClockHold {
 public:
  ~SessionPlaybackClockHold();
  SessionPlaybackClockHold(const SessionPlaybackClockHold&) = delete;
  SessionPlaybackClockHold& operator=(const SessionPlaybackClockHold&) = delete;

  bool released() const { return released_; }
  void release();

 private:
  friend class SessionPlaybackController;
  explicit SessionPlaybackClockHold(SessionPlaybackController* controller) : controller_(controller) {}

  SessionPlaybackController* controller_;
  bool released_ = false;
  std::unique_ptr<ClockTimer> expiry_;
};

class SessionPlaybackController : public QObject {
  Q_OBJECT

 public:
  using Duration = std::chrono::microseconds;
  static constexpr std::chrono::milliseconds kTickPeriod{100};
  static constexpr std::chrono::milliseconds kHoldLimit{1000};
  static constexpr double kMinRate = 0.1;
  static constexpr double kMaxRate = 4.0;

  // The clock gives "now" and the timers; the installed clock when none is given.
  explicit SessionPlaybackController(std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
  ~SessionPlaybackController() override;

  Duration sessionDuration() const { return sessionDuration_; }
  const std::optional<SessionLapSummary>& selectedLap() const { return selectedLap_; }
  Duration position() const { return position_; }
  bool isPlaying() const { return isPlaying_; }
  double rate() const { return rate_; }
  int seekSerial() const { return seekSerial_; }
  Duration windowStart() const;
  Duration windowDuration() const;
  // The playhead on the session's telemetry timeline.
  Duration telemetryElapsed() const { return windowStart() + position_; }
  // The exact extrapolated position between ticks while running.
  Duration livePosition() const;

  void selectLap(const SessionLapSummary& lap);
  void configureSession(Duration duration);
  void play();
  void pause();
  void togglePlayback();
  void seekTo(Duration position);
  void seekFraction(double fraction);
  void setRate(double rate);
  // Already released when the clock is not playing or is disposed.
  std::shared_ptr<SessionPlaybackClockHold> holdClock();
  void dispose();

 signals:
  void changed();

 private:
  friend class SessionPlaybackClockHold;

  std::int64_t nowMicros() const;
  std::int64_t anchorFor(Duration position) const;
  Duration elapsedSinceAnchor() const;
  void startTick();
  void stopTick();
  void tick();
  void releaseAllHolds();
  void holdReleased(SessionPlaybackClockHold* hold);
  void notify();

  std::shared_ptr<Clock> clock_;
  Duration sessionDuration_{0};
  std::optional<SessionLapSummary> selectedLap_;
  Duration position_{0};
  bool isPlaying_ = false;
  double rate_ = 1.0;
  int seekSerial_ = 0;
  std::optional<std::int64_t> anchorMicros_;
  std::unique_ptr<ClockTimer> tick_;
  std::set<SessionPlaybackClockHold*> holds_;
  bool disposed_ = false;
};

}  // namespace quorvane::playback
