#pragma once

// The content of one audio track's settings dialog: the preview transport with the track's waveform, the
// level, for a two-channel track each channel's level, blending and rumble cuts with the automatic balance
// (one rumble switch otherwise), and for a recording its name, its sync with the telemetry and deletion. A
// track whose file is missing offers to locate it. Every change is saved at once through the session audio
// controller. Main loop only.

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_audio/presentation/session_audio_controller.h"

class QLineEdit;
class QVBoxLayout;

namespace quorvane::desktop {

// What the transport of one track shows.
struct SessionAudioTransportState {
  bool previewing = false;
  bool playing = false;
  std::chrono::microseconds position{0};
  std::chrono::microseconds total{0};
  std::optional<double> playhead;  // 0..1, only while this track is previewed
  bool available = true;
};

SessionAudioTransportState sessionAudioTransportState(const session_audio::SessionAudioTrack& track,
                                                      const session_audio::SessionAudioController& controller);
// The waveform position x of a box `width` wide as a fraction 0..1 (0 for an empty box).
double sessionAudioWaveformFraction(double x, double width);
// "01:01.01 / 10:00.00".
std::string sessionAudioTransportTimeText(const SessionAudioTransportState& state);
// A level rounded to whole decibels: "-4 dB".
std::string sessionAudioLevelText(double db);
// Levels the sliders show: −60..+12 dB.
int sessionAudioSliderLevel(double db);

// Seeks this track's preview to a fraction of its length, starting the preview first when needed.
QCoro::Task<void> seekSessionAudioPreview(QPointer<session_audio::SessionAudioController> controller,
                                          session_audio::SessionAudioTrack track, double fraction);

class SessionAudioTrackTransport final : public QWidget {
  Q_OBJECT

 public:
  SessionAudioTrackTransport(QPointer<session_audio::SessionAudioController> controller, std::string trackId,
                             QWidget* parent = nullptr);
  // Reads the controller again (the track, its preview state and its waveform points).
  void refresh();
  QWidget* waveform() const { return waveform_; }

 private:
  QPointer<session_audio::SessionAudioController> controller_;
  std::string trackId_;
  QWidget* play_;
  QWidget* waveform_;
  QWidget* time_;
};

struct SessionAudioTrackSettingsInputs {
  QPointer<session_audio::SessionAudioController> controller;
  std::string trackId;
  std::function<void(const std::string& trackId)> onLocate;
  std::function<void(const session_audio::SessionAudioTrack& track)> onAutoSync;
  // Closes the dialog around the content (before a deletion).
  std::function<void()> onClose;
  // Deletes the track after the driver confirmed it; none: Delete removes it at once.
  std::function<void(const session_audio::SessionAudioTrack& track)> onDelete;
};

class SessionAudioTrackSettings final : public QWidget {
  Q_OBJECT

 public:
  explicit SessionAudioTrackSettings(SessionAudioTrackSettingsInputs inputs, QWidget* parent = nullptr);
  ~SessionAudioTrackSettings() override;

  bool balanceFoundNothing() const { return balanceFoundNothing_; }
  SessionAudioTrackTransport* transport() const { return transport_; }

 private:
  void rebuild();
  std::optional<session_audio::SessionAudioTrack> track() const;
  QWidget* levelSlider(const session_audio::SessionAudioTrack& track, bool enabled);
  QWidget* channelSection(const session_audio::SessionAudioTrack& track, bool locked);
  QWidget* syncSection(const session_audio::SessionAudioTrack& track, bool locked, bool busy);
  QCoro::Task<void> autoBalance(session_audio::SessionAudioTrack track);
  void saveLevels(session_audio::SessionAudioTrack track);

  SessionAudioTrackSettingsInputs inputs_;
  QPointer<QWidget> body_;
  QVBoxLayout* column_ = nullptr;
  QPointer<SessionAudioTrackTransport> transport_;
  QPointer<QLineEdit> name_;
  std::string nameKey_;
  std::optional<double> heldLevel_;
  std::optional<double> heldLeft_;
  std::optional<double> heldRight_;
  bool balanceFoundNothing_ = false;
  bool rebuildPending_ = false;
  std::optional<std::uint64_t> tickListener_;
};

}  // namespace quorvane::desktop
