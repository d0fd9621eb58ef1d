#pragma once

// The lap analysis page's header row: back, the lap's title and time, and the transport that runs the
// page's playback clock (read-out, play/pause, speed). The transport follows the clock by itself, so the
// page never rebuilds for a tick.

#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"

class QLabel;
class QMenu;
class QPushButton;

namespace quorvane::playback {
class SessionPlaybackController;
}  // namespace quorvane::playback

namespace quorvane::desktop {

class DesktopElidedLabel;

// The clock's rate ("1x", "0.75x") with a menu of the offered speeds.
class LapSpeedMenuButton : public QToolButton {
  Q_OBJECT

 public:
  explicit LapSpeedMenuButton(playback::SessionPlaybackController* clock, QWidget* parent = nullptr);

  QMenu* speedMenu() const { return menu_; }
  // Reads the clock again (its rate may have changed elsewhere).
  void refresh();

 private:
  QPointer<playback::SessionPlaybackController> clock_;
  QMenu* menu_;
};

// "0:41.200 / 1:32.480", play/pause and the speed menu, rebuilt at every change of the clock.
class LapTransportControls : public QWidget {
  Q_OBJECT

 public:
  LapTransportControls(playback::SessionPlaybackController* clock, SessionLapSummary lap, QWidget* parent = nullptr);

  QLabel* readout() const { return readout_; }
  QPushButton* playPause() const { return playPause_; }
  LapSpeedMenuButton* speed() const { return speed_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  QPointer<playback::SessionPlaybackController> clock_;
  SessionLapSummary lap_;
  QLabel* readout_;
  QPushButton* playPause_;
  LapSpeedMenuButton* speed_;
};

struct LapAnalysisHeaderInputs {
  SessionRecordingSummary session;
  SessionLapSummary lap;
  bool ownsAllTimeBestLap = false;
  playback::SessionPlaybackController* clock = nullptr;
  std::function<void()> onBack;  // none: no back button
};

class LapAnalysisHeader : public QWidget {
  Q_OBJECT

 public:
  explicit LapAnalysisHeader(LapAnalysisHeaderInputs inputs, QWidget* parent = nullptr);

  QWidget* backButton() const { return back_; }
  QLabel* title() const { return title_; }
  DesktopElidedLabel* subtitle() const { return subtitle_; }
  QColor subtitleColour() const { return subtitleColour_; }
  LapTransportControls* transport() const { return transport_; }

 private:
  QWidget* back_ = nullptr;
  QLabel* title_;
  DesktopElidedLabel* subtitle_;
  LapTransportControls* transport_;
  QColor subtitleColour_;
};

// The colour a lap's time is shown in: all-time best purple, session best mint, others muted (or the
// plain text colour when asked for).
QColor lapTimeAccent(const SessionLapSummary& lap, bool ownsAllTimeBestLap, const QColor& otherwise);

}  // namespace quorvane::desktop
