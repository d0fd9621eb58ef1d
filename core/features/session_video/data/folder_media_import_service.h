#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/usb_volume_storage.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "core/features/session_video/data/video_metadata_probe.h"
#include "core/features/session_video/domain/audio_import_match.h"
#include "core/features/session_video/domain/folder_audio_matcher.h"
#include "core/features/session_video/domain/folder_video_matcher.h"
#include "core/features/session_video/domain/session_video_batch_state.h"
#include "core/features/session_video/domain/video_import_match.h"
#include "core/features/session_video/domain/video_import_progress.h"

namespace quorvane::session_video {

// A WAV recording's length and start, read from its first bytes.
struct WavHeadTiming {
  std::int64_t durationMs = 0;
  std::optional<DateTime> startedAt{};
};

// No clip asked for could be found again on the granted folder.
class FolderLinkedVideoNotFoundException : public std::runtime_error {
 public:
  FolderLinkedVideoNotFoundException()
      : std::runtime_error("FolderLinkedVideoNotFoundException: none of the linked clips was found again") {}
};

// Gives the path under which a stored link's file can be read now (through the folder grants), or none.
using LinkedFilePathResolver = std::function<QCoro::Task<std::optional<std::string>>(std::string)>;

// Brings footage and audio recordings into sessions from a folder, card or drive the user granted: lists it
// (through the volume storage only), reads the clip facts matching needs, ranks recordings against sessions,
// copies or links a chosen match under a mutation lease of the session's video, and stages audio files for
// the session audio import. Logs under "folder_video_import". One operation at a time per service: a folder
// scan takes a fresh service.
class FolderMediaImportService {
 public:
  static constexpr std::int64_t kProbeBudget = 240;
  static constexpr std::int64_t kWavHeadBytes = 131'072;

  using SessionAudioLoader =
      std::function<QCoro::Task<std::vector<session_audio::SessionAudioTrack>>(SessionRecordingSummary)>;
  // The timing a WAV head tells (head, file size, modified time); none when it tells none.
  using WavHeadReader = std::function<std::optional<WavHeadTiming>(const std::vector<std::uint8_t>&, std::int64_t,
                                                                   const std::optional<DateTime>&)>;
  // Makes a new, private staging folder for audio copies.
  using StagingFolderFactory = std::function<std::filesystem::path()>;

  FolderMediaImportService(std::shared_ptr<const VideoMetadataProbe> probe, std::shared_ptr<UsbVolumeStorage> storage,
                           std::shared_ptr<SessionVideoLinkStore> links,
                           std::shared_ptr<const VideoImportStorageGuard> storageGuard);

  // Until the session audio and WAV clock readers exist the service sees no session audio and no WAV clock.
  void setSessionAudioLoader(SessionAudioLoader loader) { sessionAudioLoader_ = std::move(loader); }
  void setWavHeadReader(WavHeadReader reader) { wavHeadReader_ = std::move(reader); }
  void setStagingFolderFactory(StagingFolderFactory factory) { stagingFolderFactory_ = std::move(factory); }

  // Asks the user for another folder; none (and nothing changed) when the user cancels.
  QCoro::Task<std::optional<UsbVolume>> requestDifferentVolume();
  // Forgets the volume and the listing's entries; the media list and the file-name clock stay.
  QCoro::Task<void> releaseImportResources();

  // Lists the granted folder (asking for one when none is granted) and ranks its recordings for the session.
  QCoro::Task<std::vector<VideoImportMatch>> loadMatches(VideoImportProgressCallback onProgress,
                                                         SessionRecordingSummary session);
  // One listing, matched against each session of a day: video and audio candidates per session.
  QCoro::Task<std::vector<SessionVideoMatchSet>> loadBatchMatches(VideoImportCancellation isCancelled,
                                                                  VideoImportProgressCallback onProgress,
                                                                  std::vector<SessionRecordingSummary> sessions);

  // Copies every file of the match into the session's managed storage, saving the link list after each file;
  // the files saved before a failure stay.
  QCoro::Task<SessionVideoImportResult> downloadMatch(SessionRecordingSummary session, VideoImportMatch match,
                                                      bool append, VideoImportCancellation isCancelled,
                                                      VideoImportProgressCallback onProgress);
  // Links the match's files where they lie; nothing is saved unless every file was linked.
  QCoro::Task<SessionVideoImportResult> linkMatchInPlace(SessionRecordingSummary session, VideoImportMatch match,
                                                         bool append, VideoImportCancellation isCancelled,
                                                         VideoImportProgressCallback onProgress);
  // Copies the session's externally linked clips (all, or those of the given groups) into its managed storage
  // and relinks them there. Nothing changes unless the new list is saved.
  QCoro::Task<SessionVideoImportResult> makeExternalVideoAvailableOffline(
      SessionRecordingSummary session, std::optional<std::set<std::string>> groupIds,
      VideoImportCancellation isCancelled, VideoImportProgressCallback onProgress, LinkedFilePathResolver resolve);
  // Finds moved external clips (by their stored paths) again on the granted folder, by name, folder and size.
  QCoro::Task<SessionVideoImportResult> relinkExternalVideo(SessionRecordingSummary session,
                                                            std::set<std::string> localPaths);

  // The local path of a listed file; none without a granted volume or a listed entry.
  std::optional<std::string> localPathFor(const ImportMediaFile& file) const;

  // The session's ranked audio candidates, without recordings it already holds.
  QCoro::Task<std::vector<AudioImportMatch>> audioMatchesFor(SessionRecordingSummary session);
  // The match's audio files as local files: in place when readable so, else copied into a new staging folder
  // "quorvane-audio-import-…" that the caller deletes after use. A failure deletes the copies made.
  QCoro::Task<std::vector<StagedAudioFile>> stageAudioMatch(AudioImportMatch match, VideoImportCancellation isCancelled,
                                                            VideoImportProgressCallback onProgress);

  const std::vector<ImportMediaFile>& media() const { return media_; }
  // The clips of the last listing that are cut short, newest first; none of them is in `media()`.
  const std::vector<CutShortMediaFile>& cutShortClips() const { return cutShort_; }
  const std::optional<UsbVolume>& volume() const { return volume_; }
  const DjiFileNameClock& fileNameClock() const { return fileNameClock_; }

 private:
  // Logs the refusal of a file that is no footage (a playlist or page named like a clip) on that import route and
  // throws VideoProbeFailed.
  [[noreturn]] static void refuseNonFootage(const char* route);
  struct EnsuredVolume {
    bool fresh = false;
    UsbVolume volume;
  };
  struct SizeFacts {
    std::int64_t bytes = 0;
    bool sizesComplete = true;
  };

  QCoro::Task<EnsuredVolume> ensureVolume(bool allowPrompt);
  QCoro::Task<std::vector<UsbDocumentEntry>> listAllEntries(UsbVolume volume);
  QCoro::Task<std::vector<UsbDocumentEntry>> listEntriesOf(UsbVolume volume);
  QCoro::Task<std::vector<ImportMediaFile>> loadMedia(bool allowPrompt, VideoImportCancellation isCancelled,
                                                      VideoImportProgressCallback onProgress, bool probeCaptureLengths,
                                                      std::vector<SessionRecordingSummary> sessions);
  QCoro::Task<std::vector<ImportMediaFile>> enrichEntryMedia(std::vector<ImportMediaFile> files,
                                                             VideoImportCancellation isCancelled,
                                                             bool probeCaptureLengths,
                                                             std::vector<SessionRecordingSummary> sessions);
  QCoro::Task<std::vector<ImportMediaFile>> enrichAudioMedia(std::vector<ImportMediaFile> files,
                                                             VideoImportCancellation isCancelled,
                                                             std::vector<SessionRecordingSummary> sessions);
  QCoro::Task<UsbEntryMedia> probeAudio(UsbDocumentEntry entry, ImportMediaFile file);
  QCoro::Task<UsbDocumentEntry> entryForFile(ImportMediaFile file);
  std::optional<UsbDocumentEntry> uniqueEntryFor(const ImportMediaFile& file, std::int64_t& matching) const;

  QCoro::Task<SessionVideoImportResult> copyMatchUnderLease(SessionRecordingSummary session, VideoImportMatch match,
                                                            bool append, VideoImportCancellation isCancelled,
                                                            VideoImportProgressCallback onProgress,
                                                            SessionVideoMutationLease lease,
                                                            std::vector<SessionVideoDownloadDestination>& planned,
                                                            std::size_t& failingFile);
  QCoro::Task<SessionVideoImportResult> linkUnderLease(SessionRecordingSummary session, VideoImportMatch match,
                                                       bool append, VideoImportCancellation isCancelled,
                                                       VideoImportProgressCallback onProgress,
                                                       SessionVideoMutationLease lease);
  QCoro::Task<SessionVideoSegment> buildLinkedSegment(std::int64_t knownSizeBytes, std::string path,
                                                      SessionRecordingSummary session, VideoImportSegment planned);
  QCoro::Task<void> ensureRoomFor(SizeFacts facts, std::string route, std::string sessionId);
  // The failure to throw for a failed copy: out-of-space failures become
  // InsufficientVideoImportStorageException, others come back unchanged.
  QCoro::Task<MappedVideoImportFailure> mapOutOfSpace(std::exception_ptr error, SizeFacts facts, std::string route,
                                                std::string sessionId);
  void logOutOfSpace(const InsufficientVideoImportStorageException& error, const SizeFacts& facts, bool preflight,
                     const std::string& route, const std::string& sessionId) const;
  void reclaimPartialCopies(const std::vector<SessionVideoDownloadDestination>& planned) const;
  QCoro::Task<SessionVideoImportResult> copyExternalUnderLease(
      SessionRecordingSummary session, std::optional<std::set<std::string>> groupIds,
      VideoImportCancellation isCancelled, VideoImportProgressCallback onProgress, LinkedFilePathResolver resolve,
      SessionVideoMutationLease lease, std::vector<SessionVideoDownloadDestination>& planned,
      std::vector<SessionVideoDownloadDestination>& promoted, bool& saved);
  QCoro::Task<SessionVideoImportResult> relinkUnderLease(SessionRecordingSummary session,
                                                         std::set<std::string> localPaths,
                                                         SessionVideoMutationLease lease);
  void logBestCandidate(const SessionRecordingSummary& session, const std::vector<VideoImportMatch>& matches) const;
  QCoro::Task<std::vector<session_audio::SessionAudioTrack>> sessionAudio(SessionRecordingSummary session);
  void logBestAudioCandidate(const SessionRecordingSummary& session, const std::vector<AudioImportMatch>& matches) const;
  static void discardStaged(const std::vector<StagedAudioFile>& staged);

  std::shared_ptr<UsbVolumeStorage> storage_;
  std::shared_ptr<SessionVideoLinkStore> links_;
  FolderVideoMatcher videoMatcher_;
  FolderAudioMatcher audioMatcher_;
  SessionAudioLoader sessionAudioLoader_;
  WavHeadReader wavHeadReader_;
  StagingFolderFactory stagingFolderFactory_;
  std::vector<ImportMediaFile> media_;
  std::vector<CutShortMediaFile> cutShort_;
  DjiFileNameClock fileNameClock_;
  std::shared_ptr<const VideoMetadataProbe> probe_;
  std::shared_ptr<const VideoImportStorageGuard> storageGuard_;
  std::optional<UsbVolume> volume_;
  std::map<std::string, UsbDocumentEntry> entriesByKey_;
  // The entry behind each file of `media_`, by its position there.
  std::map<std::size_t, UsbDocumentEntry> entriesByMediaIndex_;
  std::vector<UsbDocumentEntry> entries_;
};

// A new folder "quorvane-audio-import-XXXXXX" (mode 0700) in the system's temporary folder.
std::filesystem::path makeAudioStagingFolder();

}  // namespace quorvane::session_video
