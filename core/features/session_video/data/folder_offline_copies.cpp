// Externally linked footage: copies into managed storage so it plays without its volume, and links found
// again after the files moved.

#include <filesystem>

#include "core/features/session_video/data/folder_media_import_service.h"
#include "core/features/session_video/data/mp4_atom.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/random_access_file.h"

namespace quorvane::session_video {

namespace {

namespace fs = std::filesystem;

const AppLogger& offlineLog() { return AppLog::of("folder_video_import"); }

// For example "DCIM/100/a.mp4" gives "a.mp4"; a path without a slash comes back whole, and one
// that ends in a slash gives an empty string.
std::string lastPathSegment(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cleanup must not hide the result it follows, so a removal that fails is logged instead of thrown
// and the caller goes on to its next file. A file that is already gone is passed over silently.
void removeLogged(const fs::path& file, const char* message) {
  std::error_code error;
  if (!fs::exists(file, error) || error) return;
  fs::remove(file, error);
  if (error) offlineLog().warning(message, {{"errorType", std::string("FileSystemException")}});
}

}  // namespace

// Wraps copyExternalUnderLease in the session's mutation lease. The copy is settled, not awaited
// directly, so its exception is held until the files are tidied, the destinations given up and the
// lease released; the last line then returns the result or rethrows.
QCoro::Task<SessionVideoImportResult> FolderMediaImportService::makeExternalVideoAvailableOffline(
    SessionRecordingSummary session, std::optional<std::set<std::string>> groupIds, VideoImportCancellation isCancelled,
    VideoImportProgressCallback onProgress, LinkedFilePathResolver resolve) {
  offlineLog().info("Copying externally linked footage into managed storage.",
                    {{"sessionId", session.id},
                     {"groups", groupIds ? LogValue(static_cast<std::int64_t>(groupIds->size())) : LogValue(std::string("all"))}});
  const SessionVideoMutationLease lease = co_await links_->beginMutationLease(session.storageKey());
  // These three are filled in by reference while the copy runs, so they tell how far it got even
  // when it throws: destinations chosen, files already moved to their final names, and whether the
  // manifest was saved.
  std::vector<SessionVideoDownloadDestination> planned;
  std::vector<SessionVideoDownloadDestination> promoted;
  bool saved = false;
  auto copying = co_await settle(copyExternalUnderLease(session, std::move(groupIds), isCancelled, onProgress,
                                                        std::move(resolve), lease, planned, promoted, saved));
  // After a success the part files have been renamed away and this loop finds nothing to remove;
  // after a failure it clears whatever was left half written.
  for (const auto& destination : planned) {
    removeLogged(destination.partFile, "Could not clean up an incomplete managed-video conversion.");
  }
  // Once the manifest is saved it points at the promoted files, so they must stay even if a later
  // step failed. Before that the manifest does not yet point at them, and they are taken back.
  if (copying.failed() && !saved) {
    for (const auto& destination : promoted) {
      removeLogged(destination.targetFile, "Could not remove a promoted file after manifest save failed.");
    }
  }
  links_->abandonDestinations(planned);
  co_await links_->releaseMutationLease(lease);
  co_return std::move(copying).get();
}

// Works in phases so that a failure costs little: pick the linked segments, check every source,
// check the room, copy all of them to part files, and only then rename them and save the manifest.
// The caller must hold the lease and does the cleanup, using the three reference parameters.
QCoro::Task<SessionVideoImportResult> FolderMediaImportService::copyExternalUnderLease(
    SessionRecordingSummary session, std::optional<std::set<std::string>> groupIds, VideoImportCancellation isCancelled,
    VideoImportProgressCallback onProgress, LinkedFilePathResolver resolve, SessionVideoMutationLease lease,
    std::vector<SessionVideoDownloadDestination>& planned, std::vector<SessionVideoDownloadDestination>& promoted,
    bool& saved) {
  const std::string key = session.storageKey();
  const std::vector<SessionVideoSegment> loaded = co_await links_->loadManifestSegmentsWithToken(session, lease.token);
  const std::vector<std::string> managedList = links_->managedPathIdentities(key, loaded);
  const std::set<std::string> managed(managedList.begin(), managedList.end());

  // Holds indexes into `loaded`, not segments. `planned`, `sources` and `names` are filled in the
  // same order, so position k means the same clip in all four. Without groupIds every linked
  // segment is picked.
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (links_->isManagedVideoPath(key, loaded[i].localPath)) continue;
    if (groupIds && !groupIds->contains(loaded[i].groupId)) continue;
    picked.push_back(i);
  }
  // With nothing to copy, the manifest is returned as loaded, without a save or any progress
  // report.
  if (picked.empty()) co_return SessionVideoImportResult{loaded};

  std::int64_t expected = 0;
  // Segments of unknown size add nothing: 300 and an unknown size give 300. If no size is known
  // the sum is 0 and progress carries no total.
  for (const auto i : picked) expected += loaded[i].fileSizeBytes.value_or(0);
  const std::optional<std::int64_t> total = expected > 0 ? std::optional(expected) : std::nullopt;

  // A separate set, so that `managed` keeps holding only what the manifest refers to; the
  // promotion step relies on that to tell a file in use from an orphan.
  std::set<std::string> reserved = managed;
  std::vector<SessionVideoSourceName> names;
  std::vector<std::string> sources;
  std::int64_t renamed = 0;
  for (const auto i : picked) {
    const SessionVideoSegment& segment = loaded[i];
    std::optional<std::string> resolved;
    // The resolver is optional and may decline; in both cases the path stored in the segment is
    // used.
    if (resolve) resolved = co_await resolve(segment.localPath);
    const std::string source = resolved ? *resolved : segment.localPath;
    std::error_code error;
    // An error while testing the path also reads as "not a regular file". Since every source is
    // tested before the first copy starts, one missing clip fails the whole request before any
    // footage is written.
    if (source.empty() || !fs::is_regular_file(source, error)) {
      throw UsbVolumeUnavailableException("linked source file is unavailable");
    }
    const std::string name = segment.sourceFileName.value_or(lastPathSegment(source));
    const std::string folder = segment.sourceFolder.value_or("external");
    auto [destination, chosen] = links_->uniqueDestinationFor(lease, name, folder, key, reserved);
    if (chosen != name) ++renamed;
    names.push_back({name, folder});
    // Recorded at once, so that the caller gives this destination up even if a later segment in
    // the loop throws.
    planned.push_back(destination);
    sources.push_back(source);
  }
  // The room check uses sizes measured on disk, because the manifest's sizes can be absent.
  SizeFacts facts{0, true};
  for (const auto& source : sources) {
    std::error_code error;
    facts.bytes += static_cast<std::int64_t>(fs::file_size(source, error));
  }
  reclaimPartialCopies(planned);
  auto preflight = ensureRoomFor(facts, "offline", session.id);
  co_await std::move(preflight);

  const auto count = static_cast<std::int64_t>(picked.size());
  std::int64_t copied = 0;
  for (std::size_t k = 0; k < planned.size(); ++k) {
    throwIfVideoImportCancelled(isCancelled);
    const auto& destination = planned[k];
    createPrivateFolders(destination.targetFile.parent_path());
    posix_files::removeFile(destination.partFile);
    // The storage reports bytes for the current file alone, so the finished files are added here.
    // With 400 bytes done and 250 into the next clip, the caller sees 650.
    const std::int64_t before = copied;
    const auto fileIndex = static_cast<std::int64_t>(k) + 1;
    const UsbCopyProgressCallback report = [&](const UsbCopyProgress& progress) {
      if (onProgress) {
        onProgress(VideoImportProgress{VideoImportStage::downloading, fileIndex, count, before + progress.bytesCopied,
                                       total, std::nullopt});
      }
    };
    auto copyingTask = storage_->copyLocalFile(sources[k], destination.partFile.string(), isCancelled, report);
    auto copying = co_await settle(std::move(copyingTask));
    if (copying.failed()) {
      std::exception_ptr cause = copying.error;
      bool disconnected = false;
      // FolderVolumeStorage wraps every file-system error of a copy, a full disk included, as a
      // disconnected volume. The error inside has to be taken out first, or mapOutOfSpace would
      // only see the wrapper.
      try {
        std::rethrow_exception(copying.error);
      } catch (const UsbVolumeDisconnectedException& lost) {
        disconnected = true;
        if (lost.causeError()) cause = lost.causeError();
      } catch (...) {
      }
      auto mapping = mapOutOfSpace(cause, facts, "offline", session.id);
      const auto mapped = co_await std::move(mapping);
      if (mapped.error != cause) mapped.rethrow();
      // When the mapping changed nothing, a disconnection is rethrown with its wrapper, so the
      // caller still learns that the volume was lost and not just which file call failed.
      std::rethrow_exception(disconnected ? copying.error : cause);
    }
    // FolderVolumeStorage::copyLocalFile returns normally after a cancellation, with its
    // destination removed. This test turns that into an exception before the missing part file is
    // examined.
    throwIfVideoImportCancelled(isCancelled);
    // The content lies in the part file, but the name handed over is the one the clip will have in
    // the end.
    if (!isAcceptedFootageFile(destination.partFile, destination.targetFile.filename().string())) {
      posix_files::removeFile(destination.partFile);
      refuseNonFootage("offlineCopy");
    }
    std::error_code error;
    copied += static_cast<std::int64_t>(fs::file_size(destination.partFile, error));
  }

  // Promotion starts only when every copy has succeeded, so a failed or cancelled copy leaves the
  // final names untouched.
  std::vector<SessionVideoSegment> updated = loaded;
  std::int64_t recoveredOrphans = 0;
  for (std::size_t k = 0; k < planned.size(); ++k) {
    const auto& destination = planned[k];
    std::error_code error;
    if (fs::exists(destination.targetFile, error)) {
      // A file already at the target is in use if the manifest loaded above refers to it, and then
      // the copy stops. Otherwise it is an orphan and makes way.
      if (managed.contains(links_->managedPathIdentity(destination.targetFile.string()))) {
        throw db::StateError("Managed video destination already exists.");
      }
      posix_files::removeFile(destination.targetFile);
      ++recoveredOrphans;
    }
    posix_files::rename(destination.partFile, destination.targetFile);
    // Added only after the rename, so that a rollback deletes files this call put in place and
    // never the managed file that raised the error above.
    promoted.push_back(destination);
    // With segments 1 and 3 picked, k = 1 updates segment 3; segments that were not picked keep
    // their paths.
    updated[picked[k]].localPath = destination.targetFile.string();
  }
  if (onProgress) onProgress(VideoImportProgress{VideoImportStage::saving, count, count, copied, total, std::nullopt});
  co_await links_->saveSegmentsWithToken(session, updated, lease.token);
  // Set directly after the save and before the variant cleanup, because an error in that cleanup
  // must not make the caller delete files the manifest now names.
  saved = true;
  const int removedVariants = co_await links_->removeUnreferencedNameVariants(names, key);
  if (onProgress) onProgress(VideoImportProgress{VideoImportStage::complete, count, count, copied, total, std::nullopt});
  offlineLog().info("External footage copied into managed storage.", {{"sessionId", session.id},
                                                                      {"segments", count},
                                                                      {"bytes", copied},
                                                                      {"recoveredOrphans", recoveredOrphans},
                                                                      {"renamedDestinations", renamed},
                                                                      {"removedOrphanVariants", std::int64_t{removedVariants}}});
  co_return SessionVideoImportResult{updated};
}

// The listing and the volume check come before the lease, so a failure in either leaves no lease
// to release. From then on the work is settled, and the lease is given back before any error is
// rethrown.
QCoro::Task<SessionVideoImportResult> FolderMediaImportService::relinkExternalVideo(SessionRecordingSummary session,
                                                                                    std::set<std::string> localPaths) {
  if (localPaths.empty()) throw FolderLinkedVideoNotFoundException();
  std::vector<SessionRecordingSummary> only;
  only.push_back(session);
  auto listing = loadMedia(false, VideoImportCancellation{}, VideoImportProgressCallback{}, false, std::move(only));
  co_await std::move(listing);
  co_await ensureVolume(false);
  const SessionVideoMutationLease lease = co_await links_->beginMutationLease(session.storageKey());
  auto relinking = co_await settle(relinkUnderLease(session, std::move(localPaths), lease));
  co_await links_->releaseMutationLease(lease);
  co_return std::move(relinking).get();
}

// Changes only the stored paths; no footage is moved or copied. A segment is relinked only when
// exactly one listed file fits it, and a doubtful match is left as it was.
QCoro::Task<SessionVideoImportResult> FolderMediaImportService::relinkUnderLease(SessionRecordingSummary session,
                                                                                 std::set<std::string> localPaths,
                                                                                 SessionVideoMutationLease lease) {
  const std::string key = session.storageKey();
  const std::vector<SessionVideoSegment> loaded = co_await links_->loadManifestSegmentsWithToken(session, lease.token);
  std::vector<SessionVideoSegment> updated = loaded;
  std::map<std::string, std::string> claimedByPath;
  std::map<std::string, std::string> claimedByAbsolute;
  std::int64_t asked = 0;
  std::int64_t relinked = 0;
  for (auto& segment : updated) {
    if (links_->isManagedVideoPath(key, segment.localPath) || !localPaths.contains(segment.localPath)) continue;
    // Counted before the tests that can skip a segment, so that the "remaining" figure in the log
    // includes those that found no match.
    ++asked;
    if (!segment.sourceFileName || segment.sourceFileName->empty()) continue;
    const std::int64_t size = segment.fileSizeBytes.value_or(0);
    std::vector<const UsbDocumentEntry*> candidates;
    for (const auto& entry : entries_) {
      if (entry.name != *segment.sourceFileName) continue;
      // A size of 0 on either side means unknown and rules nothing out. For a 500-byte segment, an
      // entry of 480 is dropped while entries of 500 and 0 stay.
      if (size > 0 && entry.sizeBytes > 0 && entry.sizeBytes != size) continue;
      candidates.push_back(&entry);
    }
    const UsbDocumentEntry* pick = nullptr;
    bool narrowed = false;
    if (segment.sourceFolder && !segment.sourceFolder->empty()) {
      std::vector<const UsbDocumentEntry*> inFolder;
      for (const auto* entry : candidates) {
        // Entries without a parent folder are compared under the name "DCIM".
        const std::string folder = entry->parentFolder().empty() ? "DCIM" : entry->parentFolder();
        if (folder == *segment.sourceFolder) inFolder.push_back(entry);
      }
      if (!inFolder.empty()) {
        // Set even when several entries share the folder. That blocks the size test below, so two
        // equal names in the right folder leave the segment unlinked instead of falling back to a
        // weaker clue.
        narrowed = true;
        if (inFolder.size() == 1) pick = inFolder.front();
      }
    }
    // Reached when no folder is recorded or none matched. Here the size must be known and equal:
    // with candidates of 500 and 0 bytes for a 500-byte segment, only the first counts. Without a
    // size even a sole candidate is refused.
    if (!narrowed && size > 0) {
      std::vector<const UsbDocumentEntry*> sized;
      for (const auto* entry : candidates) {
        if (entry->sizeBytes == size) sized.push_back(entry);
      }
      if (sized.size() == 1) pick = sized.front();
    }
    if (!pick) continue;
    const std::string absolute = normalizedAbsolutePath(pick->path);
    // Two segments may not end up on one file, whether spelled the same or only equal after
    // normalizing; the earlier segment in the manifest keeps it.
    if (claimedByPath.contains(pick->path) || claimedByAbsolute.contains(absolute)) continue;
    std::error_code error;
    // The listing may be older than the disk, so the file must still exist now.
    if (!fs::path(pick->path).is_absolute() || !fs::exists(pick->path, error)) continue;
    claimedByPath[pick->path] = segment.localPath;
    claimedByAbsolute[absolute] = segment.localPath;
    segment.localPath = pick->path;
    ++relinked;
  }
  // Thrown before the save, so the manifest stays as it was. One relinked segment is enough to
  // count as success.
  if (relinked == 0) throw FolderLinkedVideoNotFoundException();
  co_await links_->saveSegmentsWithToken(session, updated, lease.token);
  offlineLog().info("Reconnected external session footage.",
                    {{"sessionId", session.id}, {"segments", relinked}, {"remaining", asked - relinked}});
  co_return SessionVideoImportResult{updated};
}

}  // namespace quorvane::session_video
