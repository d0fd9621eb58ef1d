#pragma once

#include <QObject>

#include "core/features/session_audio/domain/session_audio_playback_status.h"

namespace quorvane::session_audio {

// The observable playback status of one session for one owner; the runtime keeps one per session and the
// playback binding that last published it.
class SessionAudioPlaybackStatusValue : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  SessionAudioPlaybackStatus status() const { return status_; }
  void set(SessionAudioPlaybackStatus status) {
    if (status == status_) return;
    status_ = status;
    emit changed(status);
  }

 signals:
  void changed(quorvane::session_audio::SessionAudioPlaybackStatus status);

 private:
  SessionAudioPlaybackStatus status_ = SessionAudioPlaybackStatus::legacy;
};

}  // namespace quorvane::session_audio
