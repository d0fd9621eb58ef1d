#pragma once

// The session video section's entry points to a session's separate audio: import audio files picked in the
// file panel, import files already chosen (with footage), and the settings dialog of one audio track. The
// work goes to the session's SessionAudioController, which records and shows every failure; these functions
// neither log nor show errors of their own.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_audio/presentation/session_audio_controller.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "desktop/platform/native_file_panels.h"

class QWidget;

namespace quorvane::desktop {

// Qt's name filters are case-sensitive on Linux, so both cases are listed. Besides the sound files, the MP4 and
// QuickTime containers a recorder or phone writes its sound into (an AAC-only .MP4): the session's recordings
// read any of them through the decoder.
inline constexpr const char* kSessionAudioFileFilter =
    "*.wav *.WAV *.m4a *.M4A *.mp3 *.MP3 *.aac *.AAC *.mp4 *.MP4 *.mov *.MOV";
inline constexpr int kSessionAudioSettingsDialogWidth = 520;

// What the launcher asks of a session's audio controller.
class SessionAudioImportTarget {
 public:
  virtual ~SessionAudioImportTarget() = default;
  virtual bool disposed() const = 0;
  virtual QCoro::Task<void> importAudioFiles(std::vector<std::string> paths, std::optional<std::string> videoGroupId,
                                             bool copy, std::vector<session_video::SessionVideoSegment> segments) = 0;
  virtual QCoro::Task<void> relink(std::string trackId, std::string path) = 0;
  // Records the failure on the controller, which shows it.
  virtual void fail(const std::exception& error) = 0;
  // Whether the track is a camera's own sound.
  virtual bool isCameraSound(const std::string& trackId) const = 0;
  // The controller the settings dialog edits; none: the dialog offers only the relink.
  virtual QPointer<session_audio::SessionAudioController> audioController() const { return nullptr; }
};
using SessionAudioTarget = std::shared_ptr<SessionAudioImportTarget>;

// The target over a session's audio controller; disposed once the controller is gone.
SessionAudioTarget sessionAudioTargetOf(QPointer<session_audio::SessionAudioController> controller);

// Opens a file panel; the native one by default (tests give their own).
using SessionAudioFilePicker =
    std::function<QCoro::Task<NativeFilePanelAnswer>(QPointer<QWidget> context, NativeFilePanelRequest request)>;
SessionAudioFilePicker nativeSessionAudioFilePicker();

// Whether imported audio is copied into the application's storage: on the desktop, always.
QCoro::Task<std::optional<bool>> askCopySessionAudio(QPointer<QWidget> context);

// Given the picked files, takes those that are not sound elsewhere and answers the rest, in order, to import
// as sound.
using SessionAudioPickRoute = std::function<QCoro::Task<std::vector<std::string>>(std::vector<std::string> paths)>;

// Without a route every picked file is imported as sound.
QCoro::Task<void> importSessionAudio(QPointer<QWidget> context, SessionAudioTarget controller,
                                     std::optional<std::string> videoGroupId,
                                     std::vector<session_video::SessionVideoSegment> segments,
                                     SessionAudioFilePicker picker = nativeSessionAudioFilePicker(),
                                     SessionAudioPickRoute route = {});

QCoro::Task<void> importChosenSessionAudio(QPointer<QWidget> context,
                                           SessionAudioTarget controller,
                                           std::vector<std::string> paths, std::optional<std::string> videoGroupId,
                                           std::optional<bool> copy,
                                           std::vector<session_video::SessionVideoSegment> segments);

// The dialog's title: the clip sound settings for a camera's own sound, else the audio track settings.
QString sessionAudioTrackSettingsTitle(const SessionAudioImportTarget& controller, const std::string& trackId,
                                       const QObject* context);

// A relink of one track to one picked file of any type.
QCoro::Task<void> relinkSessionAudioTrack(QPointer<QWidget> context,
                                          SessionAudioTarget controller, std::string trackId,
                                          SessionAudioFilePicker picker = nativeSessionAudioFilePicker());

// Asks whether the track leaves the session and removes it when the driver confirms.
QCoro::Task<void> confirmAndRemoveSessionAudioTrack(QPointer<QWidget> context,
                                                    QPointer<session_audio::SessionAudioController> controller,
                                                    session_audio::SessionAudioTrack track);

// The modal settings dialog of one track; completes when it closes.
QCoro::Task<void> openSessionAudioTrackSettings(QPointer<QWidget> context,
                                                SessionAudioTarget controller,
                                                std::string trackId);

}  // namespace quorvane::desktop
