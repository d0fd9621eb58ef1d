#pragma once

// Adding a session's sound recordings without a page: a folder or volume import that matched recordings to a
// session stages them and imports them through a temporary audio controller, which first makes the clips'
// own sound tracks, then imports, links and places the recordings as the audio picker would. Main loop only;
// log scope "session_audio_import".

#include <QCoro/QCoroTask>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/session_audio/presentation/session_audio_controller.h"
#include "core/features/session_video/data/file_session_video_composition_store.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/folder_media_import_service.h"
#include "core/features/session_video/domain/audio_import_match.h"
#include "core/features/session_video/domain/video_import_progress.h"

namespace quorvane::session_audio {

// The group id of the composition's background clip, or none without segments. An unreadable composition
// counts as an empty one.
QCoro::Task<std::optional<std::string>> sessionAudioBackgroundGroup(
    SessionRecordingSummary session, std::vector<session_video::SessionVideoSegment> segments,
    std::shared_ptr<session_video::SessionVideoCompositionStore> compositions);

struct UnattendedAudioImport {
  std::shared_ptr<session_video::SessionVideoCompositionStore> compositions;
  bool copy = false;
  // The session's linked segments (the link store's loadSegments).
  std::function<QCoro::Task<std::vector<session_video::SessionVideoSegment>>(SessionRecordingSummary)> loadSegments;
  std::function<QCoro::Task<samples::GpsSampleListPtr>()> loadGpsSamples;
  std::function<QCoro::Task<samples::TelemetrySampleListPtr>()> loadObdSamples;
  // With `copy`: the paths moved into the session's store instead of copied (staged copies); the others stay.
  std::set<std::string> moveSources;
  std::vector<std::string> paths;
  std::shared_ptr<session_audio::SessionAudioRuntime> runtime;
  SessionRecordingSummary session;
  std::map<std::string, DateTime> startedAt;
  // The chirp and rpm tiers of the placement; absent: the resolver's (`resolverRecordingTierSearch`).
  RecordingTierSearch tierSearch = {};
};

// The recording tracks this import added, in track order. SessionAudioException (the controller's failure, else
// unsupported) when some file was not imported; what was imported before stays.
QCoro::Task<std::vector<session_audio::SessionAudioTrack>> importSessionAudioFilesUnattended(UnattendedAudioImport job);

// The session's audio tracks from the runtime (none without one); errors reach the caller.
QCoro::Task<std::vector<session_audio::SessionAudioTrack>> loadRuntimeSessionAudio(
    std::shared_ptr<session_audio::SessionAudioRuntime> runtime, SessionRecordingSummary session);

class FolderSessionAudioMatchImporter {
 public:
  using RuntimeSource = std::function<std::shared_ptr<session_audio::SessionAudioRuntime>()>;

  FolderSessionAudioMatchImporter(std::shared_ptr<session_video::SessionVideoCompositionStore> compositions,
                                  std::shared_ptr<session_video::FolderMediaImportService> folderImport,
                                  std::shared_ptr<session_video::SessionVideoLinkStore> links, RuntimeSource runtime,
                                  std::shared_ptr<session::SessionStreamSource> playbackData, RecordingTierSearch tierSearch = {});

  // Stages the match and imports it into the session; staged copies are deleted afterwards, also on failure.
  // SessionAudioException(unavailable) when this host keeps no session audio.
  QCoro::Task<void> importAudioMatch(bool useInPlace, session_video::VideoImportCancellation isCancelled,
                                     session_video::AudioImportMatch match,
                                     session_video::VideoImportProgressCallback onProgress,
                                     SessionRecordingSummary session);

 private:
  std::shared_ptr<session_video::SessionVideoCompositionStore> compositions_;
  std::shared_ptr<session_video::FolderMediaImportService> folderImport_;
  std::shared_ptr<session_video::SessionVideoLinkStore> links_;
  RuntimeSource runtime_;
  std::shared_ptr<session::SessionStreamSource> playbackData_;
  RecordingTierSearch tierSearch_;
};

}  // namespace quorvane::session_audio
