#pragma once

// The sync details of one session audio track: an auto-sync controller of its own over the session audio
// controller, so that the driver can run the automatic methods for the track, apply one method's result or put
// the track back where automatic sync placed it. And the small mark that tells when session audio is preparing,
// missing, limited or broken.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <string>

#include "core/features/session_audio/domain/session_audio_playback_status.h"
#include "core/features/session_audio/presentation/session_audio_controller.h"
#include "desktop/features/session_video/session_video_sync_details_dialog.h"

namespace quorvane::session_audio {
class SessionAudioPlaybackStatusValue;
}

namespace quorvane::desktop {

// The methods listed for an audio track, in order.
const std::vector<video_sync::VideoAutoSyncMethod>& sessionAudioAutoSyncMethods();

// Opens the dialog for the track (nothing when no track has the id) and completes when it closed. With
// `runOnOpen`, a track without a sync source runs every method once, after the dialog first showed.
QCoro::Task<void> showSessionAudioAutoSyncDialog(QPointer<QWidget> place,
                                                 QPointer<session_audio::SessionAudioController> audio, std::string trackId,
                                                 bool runOnOpen = false);

class SessionAudioPlaybackIndicator final : public QWidget {
  Q_OBJECT

 public:
  explicit SessionAudioPlaybackIndicator(session_audio::SessionAudioPlaybackStatusValue* status,
                                         QWidget* parent = nullptr);
  void setStatus(session_audio::SessionAudioPlaybackStatus status);

 private:
  QWidget* mark_ = nullptr;
};

}  // namespace quorvane::desktop
