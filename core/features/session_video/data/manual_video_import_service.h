#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "core/features/session_video/data/video_metadata_probe.h"
#include "core/features/session_video/domain/manual_video_importer.h"
#include "core/platform/async/worker_pool.h"

namespace quorvane::session_video {

class ManualVideoImportException : public std::runtime_error {
 public:
  explicit ManualVideoImportException(const std::string& message)
      : std::runtime_error("ManualVideoImportException: " + message), message_(message) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// A picked file ends before the footage its movie box lists (a copy cut short): the whole pick is refused, as
// the clip would be placed, synced and exported at a length its file does not hold.
class ManualVideoImportCutShortException : public ManualVideoImportException {
 public:
  ManualVideoImportCutShortException(std::string fileName, std::int64_t presentMs, std::int64_t listedMs)
      : ManualVideoImportException("A picked video file is cut short."),
        fileName_(std::move(fileName)),
        presentMs_(presentMs),
        listedMs_(listedMs) {}
  const std::string& fileName() const { return fileName_; }
  std::int64_t presentMs() const { return presentMs_; }
  std::int64_t listedMs() const { return listedMs_; }

 private:
  std::string fileName_;
  std::int64_t presentMs_;
  std::int64_t listedMs_;
};

// The new clips of a picked-file import and the lease they were copied under; the caller appends the clips
// to the session's list under it and then releases it.
struct ManualVideoImportResult {
  std::vector<SessionVideoSegment> segments{};
  std::int64_t initialSyncOffsetMs = 0;
  std::optional<SessionVideoMutationLease> lease{};
  // The folder whose mark names the copies (pending_video_copies.h): cleared by the caller once it saved the
  // links, left for the next start's sweep when it could not.
  std::optional<std::filesystem::path> pendingCopiesFolder{};
};

// Copies video files the user picked into the session's managed "imported" folder (never linking them where
// they lie), probes each copy and places them on the session's timeline. All or nothing: a failure removes
// every copy made by the call, hands its planned paths back and releases the lease. Keeps no state between
// calls; copies and probes run on a worker.
class ManualVideoImportService {
 public:
  ManualVideoImportService(std::shared_ptr<SessionVideoLinkStore> links, std::shared_ptr<const VideoMetadataProbe> probe,
                           std::shared_ptr<const VideoImportStorageGuard> storageGuard,
                           std::shared_ptr<WorkerPool> workers = {});

  QCoro::Task<ManualVideoImportResult> prepareImports(std::set<std::string> existingSourceFileNames,
                                                      SessionRecordingSummary session,
                                                      std::vector<std::string> pickedPaths);

 private:
  // Copies, probes and places the picked files; every destination planned joins `placed` before its copy.
  QCoro::Task<ManualVideoImportResult> importUnderLease(std::set<std::string> existingSourceFileNames,
                                                        SessionRecordingSummary session,
                                                        std::vector<std::string> pickedPaths,
                                                        SessionVideoMutationLease lease,
                                                        std::vector<SessionVideoDownloadDestination>& placed);
  QCoro::Task<void> placeInto(std::string source, SessionVideoDownloadDestination destination,
                              std::int64_t sizeBytes);
  void rollbackPlacedDestinations(const std::vector<SessionVideoDownloadDestination>& placed,
                                  const std::exception_ptr& error);

  std::shared_ptr<SessionVideoLinkStore> links_;
  std::shared_ptr<const VideoMetadataProbe> probe_;
  std::shared_ptr<const VideoImportStorageGuard> storageGuard_;
  std::shared_ptr<WorkerPool> workers_;
};

}  // namespace quorvane::session_video
