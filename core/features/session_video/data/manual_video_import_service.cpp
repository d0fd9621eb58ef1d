/*
 * Brings picked video files into a session by copying each one to a managed destination, probing
 * the copy and placing the results on the timeline. Control runs from prepareImports, which checks
 * space and takes the lease, to importUnderLease, which handles the files one after another and
 * uses placeInto for each copy. The two share the list of placed destinations, which is what a
 * rollback works from. On success the lease goes out with the result still held; on failure the
 * copies are removed first, then the lease is released and the first error is thrown again.
 */
#include "core/features/session_video/data/manual_video_import_service.h"

#include <filesystem>
#include <system_error>

#include "core/features/session_video/data/mp4_atom.h"
#include "core/features/session_video/data/mp4_cut_short.h"
#include "core/features/session_video/data/pending_video_copies.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/chunked_file_copy.h"
#include "core/platform/storage/random_access_file.h"

namespace quorvane::session_video {

namespace {

namespace fs = std::filesystem;

const AppLogger& manualImportLog() { return AppLog::of("manual_video_import"); }

// Gives no size for a missing path, a folder or other non-regular file, or a failed size query;
// callers treat these cases alike.
std::optional<std::int64_t> regularFileSize(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

LogValue optionalValue(const std::optional<std::int64_t>& value) { return value ? LogValue(*value) : LogValue(); }

}  // namespace

// Without a pool from the caller the service makes its own, so workers_ is not null in the methods
// below.
ManualVideoImportService::ManualVideoImportService(std::shared_ptr<SessionVideoLinkStore> links,
                                                   std::shared_ptr<const VideoMetadataProbe> probe,
                                                   std::shared_ptr<const VideoImportStorageGuard> storageGuard,
                                                   std::shared_ptr<WorkerPool> workers)
    : links_(std::move(links)),
      probe_(std::move(probe)),
      storageGuard_(std::move(storageGuard)),
      workers_(workers ? std::move(workers) : std::make_shared<WorkerPool>("manual_video_import", 1)) {}

// Creates the folder, asks the storage guard for room, then copies on a worker by way of the part
// file. Source and destination are taken by value and copied into the worker's closure, so neither
// depends on the caller's variables while the coroutine is suspended.
QCoro::Task<void> ManualVideoImportService::placeInto(std::string source, SessionVideoDownloadDestination destination,
                                                      std::int64_t sizeBytes) {
  std::error_code folderError;
  createPrivateFolders(destination.targetFile.parent_path(), folderError);
  if (folderError) {
    throw FileSystemException(folderError.value(), "mkdir", destination.targetFile.parent_path().string());
  }
  co_await storageGuard_->ensureAvailable(sizeBytes);
  auto copying = workers_->runOrInline([source, destination] {
    ChunkedFileCopy{}.copy(source, destination.partFile, destination.targetFile);
  });
  // Settling turns a thrown copy error into a value. The cleanup below has to await the storage
  // guard, and co_await is not allowed inside a catch block.
  const auto copied = co_await settle(std::move(copying));
  if (!copied.failed()) co_return;
  posix_files::removeFile(destination.partFile);
  const auto mapped = co_await storageGuard_->mapFailure(copied.error, sizeBytes);
  try {
    // Thrown only to sort the error by type: a lack of storage is logged with its byte counts and
    // passed on, and other errors leave this function without a log entry here.
    mapped.rethrow();
  } catch (const InsufficientVideoImportStorageException& error) {
    manualImportLog().warning("Imported video copy ran out of phone storage",
                              {{"requiredBytes", optionalValue(error.requiredFreeBytes())},
                               {"availableBytes", optionalValue(error.availableBytes())},
                               {"shortfallBytes", optionalValue(error.shortfallBytes())}});
    throw;
  }
}

// Gives the planned paths back to the link store, then deletes whatever is on disk. A file that
// cannot be deleted is counted and does not stop the loop, so the remaining files still get their
// turn. The error is used only for the log entry.
void ManualVideoImportService::rollbackPlacedDestinations(const std::vector<SessionVideoDownloadDestination>& placed,
                                                          const std::exception_ptr& error) {
  links_->abandonDestinations(placed);
  std::int64_t deletedFinal = 0;
  std::int64_t deletedPart = 0;
  std::int64_t cleanupFailures = 0;
  for (const auto& destination : placed) {
    // The copy may have finished or stopped midway, so both names are tried; the pointer
    // comparison below tells which counter to raise.
    for (const auto* file : {&destination.targetFile, &destination.partFile}) {
      std::error_code ec;
      const bool exists = fs::exists(*file, ec);
      if (ec) {
        ++cleanupFailures;
        continue;
      }
      if (!exists) continue;
      // Removal also returns false when the file vanished after the check above, and that is
      // counted as a cleanup failure.
      if (fs::remove(*file, ec) && !ec) {
        ++(file == &destination.targetFile ? deletedFinal : deletedPart);
      } else {
        ++cleanupFailures;
      }
    }
  }
  if (placed.empty()) return;
  manualImportLog().warning("Rolled back prepared video files after import preparation failed",
                            {{"errorType", db::errorTypeName(error)},
                             {"placedCount", static_cast<std::int64_t>(placed.size())},
                             {"deletedFinalCount", deletedFinal},
                             {"deletedPartCount", deletedPart},
                             {"cleanupFailureCount", cleanupFailures}});
}

QCoro::Task<ManualVideoImportResult> ManualVideoImportService::prepareImports(
    std::set<std::string> existingSourceFileNames, SessionRecordingSummary session, std::vector<std::string> pickedPaths) {
  const std::string sessionKey = session.localKey.value_or(session.id);

  // The batch preflight: nothing is touched when the volume cannot take every picked file.
  std::int64_t existingBytes = 0;
  // A path without a regular file adds 0 here and is skipped later: picks of 300 MB, a missing
  // file and 200 MB ask for 500 MB.
  for (const auto& path : pickedPaths) existingBytes += regularFileSize(path).value_or(0);
  co_await storageGuard_->ensureAvailable(existingBytes, true);

  const SessionVideoMutationLease lease = co_await links_->beginMutationLease(sessionKey);
  // Lives in this frame and is filled through a reference, so it still lists the destinations
  // after importUnderLease has failed and its own frame is gone.
  std::vector<SessionVideoDownloadDestination> placed;
  auto importing = importUnderLease(std::move(existingSourceFileNames), session, std::move(pickedPaths), lease, placed);
  auto outcome = co_await settle(std::move(importing));
  // The lease is deliberately not released on this path: the result carries it to the caller.
  if (!outcome.failed()) co_return std::move(outcome).get();
  rollbackPlacedDestinations(placed, outcome.error);
  // Every destination was requested with the same subfolder and session key, so the first one
  // supplies the folder.
  if (!placed.empty()) clearPendingVideoCopies(placed.front().targetFile.parent_path());
  co_await links_->releaseMutationLease(lease);
  std::rethrow_exception(outcome.error);
}

QCoro::Task<ManualVideoImportResult> ManualVideoImportService::importUnderLease(
    std::set<std::string> existingSourceFileNames, SessionRecordingSummary session, std::vector<std::string> pickedPaths,
    SessionVideoMutationLease lease, std::vector<SessionVideoDownloadDestination>& placed) {
  const std::string sessionKey = session.localKey.value_or(session.id);
  const std::string sessionId = session.id;
  // Names already used by the session, turned into the store's path identities, so that a new copy
  // is not given one of them.
  std::set<std::string> reserved;
  for (const auto& name : existingSourceFileNames) {
    reserved.insert(links_->managedPathIdentityFor(name, kImportedVideoFolder, sessionKey));
  }
  std::vector<ImportedClipInput> inputs;
  for (std::size_t i = 0; i < pickedPaths.size(); ++i) {
    const std::string& path = pickedPaths[i];
    // Measured again because the file may have gone since the batch check; that drops this file
    // and not the whole pick.
    const auto size = regularFileSize(path);
    if (!size) {
      manualImportLog().warning("Picked video file no longer exists", {{"sessionId", sessionId}});
      continue;
    }
    // A playlist or page named like a clip would be followed by the player wherever it points.
    auto checking = workers_->runOrInline([path] { return isAcceptedFootageFile(path, fileNameOfPath(path)); });
    if (!co_await std::move(checking)) {
      manualImportLog().warning("Picked file is not a video; left out", {{"sessionId", sessionId}});
      continue;
    }
    // Before anything of it is copied: a file cut short would come in at the length its movie box claims.
    auto measuring = workers_->runOrInline([path] { return mp4CutShort(path); });
    if (const auto cut = co_await std::move(measuring)) {
      manualImportLog().warning("Picked video file is cut short; the pick is refused",
                                {{"sessionId", sessionId},
                                 {"presentMs", cut->presentUs / 1000},
                                 {"listedMs", cut->listedUs / 1000},
                                 {"sizeBytes", *size}});
      // Unlike a missing file or one that is not a video, this ends the import: clips copied
      // earlier in the loop are rolled back by prepareImports.
      throw ManualVideoImportCutShortException(fileNameOfPath(path), cut->presentUs / 1000, cut->listedUs / 1000);
    }
    manualImportLog().debug("Copying imported video into session", {{"sessionId", sessionId}, {"sizeBytes", *size}});
    auto [destination, chosenName] =
        links_->uniqueDestinationFor(lease, fileNameOfPath(path), kImportedVideoFolder, sessionKey, reserved);
    // Recorded before the first step that can fail for this file, so a failure while marking,
    // copying or probing still has the destination rolled back.
    placed.push_back(destination);
    // Marked before the copy begins, so a copy of a killed import is never left to nobody.
    auto marking = workers_->runOrInline([target = destination.targetFile] { notePendingVideoCopy(target); });
    co_await std::move(marking);
    co_await placeInto(path, destination, *size);
    manualImportLog().debug("Stored imported video; probing metadata", {{"sessionId", sessionId}});
    // The probe pointer is copied into the closure, which keeps the probe alive on the worker
    // without reaching through this object.
    auto probing = workers_->runOrInline([probe = probe_, target = destination.targetFile.string()] {
      return probe->probe(target);
    });
    const VideoFileMetadata metadata = co_await std::move(probing);
    // The path and metadata are those of the copy, not of the picked file. pickOrder is the index
    // in the full pick, so skipped files leave gaps: if the second of three is left out, the
    // others keep 0 and 2.
    inputs.push_back({.path = destination.targetFile.string(),
                      .fileName = chosenName,
                      .metadata = {.durationUs = metadata.durationUs,
                                   .creationTime = metadata.creationTime,
                                   .sizeBytes = metadata.sizeBytes,
                                   .displayWidth = metadata.media.displayWidth,
                                   .displayHeight = metadata.media.displayHeight},
                      .pickOrder = i});
    manualImportLog().debug("Imported video file into session",
                            {{"sessionId", sessionId},
                             {"hasCreationTime", metadata.creationTime.has_value()},
                             {"durationMs", optionalValue(metadata.durationMs())}});
  }
  if (inputs.empty()) throw ManualVideoImportException("None of the selected videos could be imported.");
  sortImportedClipInputs(inputs);
  auto placement = placeImportedClips(inputs, session);
  manualImportLog().debug("Prepared imported video placement",
                          {{"sessionId", sessionId},
                           {"clipCount", static_cast<std::int64_t>(placement.segments.size())},
                           {"initialSyncOffsetMs", placement.initialSyncOffsetMs}});
  // Taking the first destination is valid here: inputs is not empty, and each input was added
  // after its destination joined placed.
  co_return ManualVideoImportResult{std::move(placement.segments), placement.initialSyncOffsetMs, lease,
                                    placed.front().targetFile.parent_path()};
}

}  // namespace quorvane::session_video
