#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/session_video_link_file.h"
#include "core/features/session_video/data/session_video_manifest_edit_queue.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/features/session_video/data/video_metadata_probe.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/async/worker_pool.h"

namespace quorvane::session_video {

// Where a copy into the managed folder ends (`targetFile`) and where it is written first (`partFile`, the
// same path with ".part"). Nothing exists on disk when a destination is made.
struct SessionVideoDownloadDestination {
  std::filesystem::path targetFile;
  std::filesystem::path partFile;
  bool operator==(const SessionVideoDownloadDestination&) const = default;
};

// A clip's name on its card and the folder it lay in, as a copy names its managed file after them.
struct SessionVideoSourceName {
  std::string sourceFileName;
  std::string sourceFolder;
};

// The one place where a session's linked video segments are read and written, and where copies into the
// session's managed video folder (`sessions/<key>/video/`) get their names and are deleted. Every
// operation that touches the link file or the folder runs inside the run's video operation gate.
// A managed-copy deletion asked for a path outside the session's managed storage, or for something that is
// not a regular file there.
struct ManagedVideoPathRefused : std::runtime_error {
  ManagedVideoPathRefused() : std::runtime_error("The path is not a managed video copy of this session.") {}
};

// The save of a read-modify-write was refused: another save replaced the link file after the edit read it.
struct SessionVideoManifestChanged : std::runtime_error {
  SessionVideoManifestChanged() : std::runtime_error("The session's video links changed while they were edited.") {}
};

class SessionVideoLinkStore {
 public:
  virtual ~SessionVideoLinkStore() = default;

  // The session's segments whose video file exists; the paths read are reported to the gate.
  virtual QCoro::Task<std::vector<SessionVideoSegment>> loadSegments(SessionRecordingSummary session) = 0;
  // The same, keeping segments whose file is missing (editing, relinking).
  virtual QCoro::Task<std::vector<SessionVideoSegment>> loadManifestSegments(SessionRecordingSummary session) = 0;
  // The read half of a read-modify-write: throws SessionVideoDeletionPending while clean-up holds the
  // session or when the token went stale.
  virtual QCoro::Task<std::vector<SessionVideoSegment>> loadSegmentsWithToken(SessionRecordingSummary session,
                                                                              SessionVideoMutationToken token) = 0;
  virtual QCoro::Task<std::vector<SessionVideoSegment>> loadManifestSegmentsWithToken(
      SessionRecordingSummary session, SessionVideoMutationToken token) = 0;
  // Replaces the link file. Refused with SessionVideoDeletionPending (and the managed copies among the
  // refused files deleted) while a deletion is pending, when the list names files from before a deletion,
  // or without a current token.
  virtual QCoro::Task<void> saveSegmentsWithToken(SessionRecordingSummary session,
                                                  std::vector<SessionVideoSegment> segments,
                                                  std::optional<SessionVideoMutationToken> token) = 0;
  // The same for the save of a read-modify-write: writes only while the link file still holds `expected`, the
  // list the edit read (with missing files), and throws SessionVideoManifestChanged, writing nothing, when
  // another save came in between. Answers the list now stored, which a further save of the edit expects.
  virtual QCoro::Task<std::vector<SessionVideoSegment>> saveSegmentsIfUnchanged(SessionRecordingSummary session,
                                                                        std::vector<SessionVideoSegment> expected,
                                                                        std::vector<SessionVideoSegment> segments,
                                                                        SessionVideoMutationToken token) = 0;

  virtual QCoro::Task<void> deleteVideo(SessionRecordingSummary session) = 0;
  virtual QCoro::Task<void> deleteSessionVideoStorage(std::string sessionKey) = 0;
  virtual bool isManagedVideoPath(const std::string& sessionKey, const std::string& path) const = 0;
  // Deletes one managed copy of the session: only a regular file (not a link) whose resolved path lies in the
  // session's `video/` folder, or directly in its session folder as older copies did. Answers whether a file
  // was deleted (false when there was none); throws ManagedVideoPathRefused for any other path and the file
  // system's error when the deletion fails.
  virtual bool deleteManagedVideoFile(const std::string& sessionKey, const std::string& path) = 0;
  virtual std::string managedPathIdentity(const std::string& path) const = 0;
  // The identity of the managed copy a file of that name in that folder would be.
  virtual std::string managedPathIdentityFor(const std::string& fileName, const std::string& folder,
                                             const std::string& sessionKey) const = 0;
  virtual std::vector<std::string> managedPathIdentities(const std::string& sessionKey,
                                                         const std::vector<SessionVideoSegment>& segments) const = 0;
  virtual SessionVideoDownloadDestination destinationFor(const SessionVideoMutationLease& lease,
                                                         const std::string& fileName, const std::string& folder,
                                                         const std::string& sessionKey) = 0;
  // The first free name (the given one, then its variants 2, 3, …), its identity added to `reserved`.
  virtual std::pair<SessionVideoDownloadDestination, std::string> uniqueDestinationFor(
      const SessionVideoMutationLease& lease, const std::string& fileName, const std::string& folder,
      const std::string& sessionKey, std::set<std::string>& reserved) = 0;
  virtual void abandonDestinations(const std::vector<SessionVideoDownloadDestination>& destinations) = 0;
  virtual QCoro::Task<int> removeUnreferencedNameVariants(std::vector<SessionVideoSourceName> names,
                                                          std::string sessionKey) = 0;
  virtual QCoro::Task<SessionVideoMutationLease> beginMutationLease(std::string sessionKey) = 0;
  virtual QCoro::Task<void> releaseMutationLease(SessionVideoMutationLease lease) = 0;

  // The edits of the link file that read, change and write it whole, one at a time per session for every
  // user of this store.
  SessionVideoManifestEditQueue& manifestEdits() { return manifestEdits_; }

 private:
  SessionVideoManifestEditQueue manifestEdits_;
};

// The link store over the application-support folder. Session keys that name no session folder are refused
// with InvalidSessionStorageKey before any path is formed. The probes of one save run together on a pool of
// at most four threads. Main loop only; it outlives every operation it starts (one store per run).
class FileSessionVideoLinkStore final : public SessionVideoLinkStore {
 public:
  static constexpr int kProbeThreads = 4;
  // A phone clip whose file is shorter than its span by this much (inclusive) is placed at its first frame.
  static constexpr std::int64_t kMinFirstFrameGapMs = 150;
  static constexpr std::int64_t kMaxFirstFrameGapMs = 15'000;

  FileSessionVideoLinkStore(std::shared_ptr<session_media::SessionVideoCleanupExportGuard> cleanupGuard,
                            std::shared_ptr<const VideoMetadataProbe> metadataProbe,
                            std::shared_ptr<SessionVideoOperationGate> operationGate,
                            std::filesystem::path rootDirectory);

  const std::filesystem::path& rootDirectory() const { return linkFile_.root(); }

  QCoro::Task<std::vector<SessionVideoSegment>> loadSegments(SessionRecordingSummary session) override;
  QCoro::Task<std::vector<SessionVideoSegment>> loadManifestSegments(SessionRecordingSummary session) override;
  QCoro::Task<std::vector<SessionVideoSegment>> loadSegmentsWithToken(SessionRecordingSummary session,
                                                                      SessionVideoMutationToken token) override;
  QCoro::Task<std::vector<SessionVideoSegment>> loadManifestSegmentsWithToken(SessionRecordingSummary session,
                                                                              SessionVideoMutationToken token) override;
  QCoro::Task<void> saveSegmentsWithToken(SessionRecordingSummary session, std::vector<SessionVideoSegment> segments,
                                          std::optional<SessionVideoMutationToken> token) override;
  QCoro::Task<std::vector<SessionVideoSegment>> saveSegmentsIfUnchanged(SessionRecordingSummary session,
                                                                        std::vector<SessionVideoSegment> expected,
                                                                        std::vector<SessionVideoSegment> segments,
                                                                        SessionVideoMutationToken token) override;

  QCoro::Task<void> deleteVideo(SessionRecordingSummary session) override;
  QCoro::Task<void> deleteSessionVideoStorage(std::string sessionKey) override;
  bool isManagedVideoPath(const std::string& sessionKey, const std::string& path) const override;
  bool deleteManagedVideoFile(const std::string& sessionKey, const std::string& path) override;
  std::string managedPathIdentityFor(const std::string& fileName, const std::string& folder,
                                     const std::string& sessionKey) const override;
  std::string managedPathIdentity(const std::string& path) const override;
  std::vector<std::string> managedPathIdentities(const std::string& sessionKey,
                                                 const std::vector<SessionVideoSegment>& segments) const override;
  SessionVideoDownloadDestination destinationFor(const SessionVideoMutationLease& lease, const std::string& fileName,
                                                 const std::string& folder, const std::string& sessionKey) override;
  std::pair<SessionVideoDownloadDestination, std::string> uniqueDestinationFor(
      const SessionVideoMutationLease& lease, const std::string& fileName, const std::string& folder,
      const std::string& sessionKey, std::set<std::string>& reserved) override;
  void abandonDestinations(const std::vector<SessionVideoDownloadDestination>& destinations) override;
  QCoro::Task<int> removeUnreferencedNameVariants(std::vector<SessionVideoSourceName> names,
                                                  std::string sessionKey) override;
  QCoro::Task<SessionVideoMutationLease> beginMutationLease(std::string sessionKey) override;
  QCoro::Task<void> releaseMutationLease(SessionVideoMutationLease lease) override;

  // `<root>/sessions/<key>/video`. Throws InvalidSessionStorageKey.
  std::filesystem::path videoDirectory(const std::string& sessionKey) const;

 private:
  // A read reported to the gate; with a token, refused while clean-up holds the session or the token is stale.
  std::vector<SessionVideoSegment> loadRecorded(const SessionRecordingSummary& session, bool includeMissingFiles,
                                                const std::optional<SessionVideoMutationToken>& token);
  QCoro::Task<std::vector<SessionVideoSegment>> loadInGate(SessionRecordingSummary session, bool includeMissingFiles,
                                                           std::optional<SessionVideoMutationToken> token);
  QCoro::Task<void> saveGuarded(SessionRecordingSummary session, std::vector<SessionVideoSegment> segments,
                                std::optional<SessionVideoMutationToken> token);
  QCoro::Task<std::vector<SessionVideoSegment>> saveIfUnchanged(SessionRecordingSummary session,
                                                                std::vector<SessionVideoSegment> expected,
                                                                std::vector<SessionVideoSegment> segments,
                                                                SessionVideoMutationToken token);
  QCoro::Task<void> saveUnchecked(SessionRecordingSummary session, std::vector<SessionVideoSegment> segments);
  QCoro::Task<std::vector<SessionVideoSegment>> withProbedFormats(std::vector<SessionVideoSegment> segments);
  void deleteManagedVideoFiles(const std::string& sessionKey, const std::vector<std::string>& paths) const;
  void deleteStorageNow(const std::string& sessionKey);
  int removeVariantsNow(const std::string& sessionKey,
                        const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& patterns);
  std::filesystem::path managedFileFor(const std::string& sessionKey, const std::string& folder,
                                       const std::string& fileName) const;

  SessionVideoLinkFile linkFile_;
  std::shared_ptr<SessionVideoOperationGate> gate_;
  std::shared_ptr<const VideoMetadataProbe> probe_;
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard_;
  // The guard's lease paired with each open gate lease, by lease number.
  std::map<std::int64_t, session_media::SessionVideoMutationLease> guardLeases_;
  std::unique_ptr<WorkerPool> probePool_;
};

// Whether the key names one session folder: one plain path component (not empty, ".", "..", no "/" or "\")
// without control characters.
bool isSessionVideoStorageKey(std::string_view key);
// The key, or InvalidSessionStorageKey for one that names no session folder.
const std::string& checkedSessionVideoStorageKey(const std::string& key);

// A path part as a managed file or folder name: every character outside A–Z, a–z, 0–9, ".", "_" and "-"
// becomes "_"; an empty result is "video", and "." or ".." become "_" or "__" (never a step out of a folder).
std::string sanitizeManagedPathPart(std::string_view part);
// The path made absolute against the working directory, with "." and ".." steps removed.
std::string normalizedAbsolutePath(const std::filesystem::path& path);
// Whether the path lies strictly inside the directory (both normalised; the directory is not within itself).
bool isPathWithinDirectory(const std::filesystem::path& path, const std::filesystem::path& directory);
// The n-th name variant: "clip.mp4" → "clip-2.mp4", "clip" → "clip-2" (split at the last ".").
std::string managedNameVariant(const std::string& fileName, int n);

// The phone clip's file start when its file is shorter than its span by 150 to 15,000 ms: the end stays,
// the start, the capture start and the duration follow the probed duration, the footage start is cleared.
SessionVideoSegment sessionVideoSegmentAtFirstFrame(const SessionVideoSegment& segment,
                                                    std::optional<std::int64_t> probedDurationMs);

}  // namespace quorvane::session_video
