/*
 * Turns a granted USB volume or folder into clips and recordings that can be attached to sessions.
 * A scan lists the volume, filters the entries, enriches them with header times and lengths, and
 * leaves the result in shared members that ranking, copying and linking read later. A chosen video
 * match is either copied into managed storage or linked where it lies, both under a mutation lease
 * on the session's manifest; an audio match is staged as local files. Files are looked up again in
 * the last scan just before use, with one relisting when that lookup fails. A volume lost while
 * listing, copying or staging surfaces as a camera-disconnected exception, unless a failed copy
 * proves to be a full disk.
 */
#include "core/features/session_video/data/folder_media_import_service.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/features/session_video/data/mp4_atom.h"
#include "core/features/session_video/data/video_import_log_values.h"
#include "core/features/session_video/domain/audio_import_planning.h"
#include "core/features/session_video/domain/camera_clip_chapter.h"
#include "core/features/session_video/domain/capture_window_rules.h"
#include "core/features/session_video/domain/dji_clip_name.h"
#include "core/features/session_video/domain/gopro_header_clock.h"
#include "core/features/session_video/domain/imported_clip_append.h"
#include "core/features/session_video/domain/manual_video_importer.h"
#include "core/features/session_video/domain/media_scan_exclusions.h"
#include "core/features/session_video/domain/phone_camera_clip_name.h"
#include "core/features/session_video/domain/session_video_file_paths.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/random_access_file.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;

const AppLogger& folderImportLog() { return AppLog::of("folder_video_import"); }

// MP4, MOV and M4V files carry a movie header (`moov`) with the recording's creation time and length.
bool hasMovieHeader(const std::string& name) {
  const auto extension = supportedSessionVideoFileExtension(name);
  return extension && (*extension == "mp4" || *extension == "mov" || *extension == "m4v");
}

// A file in the root of the granted folder has no parent and is filed under "DCIM". The scan and
// uniqueEntryFor both have to go through this function, because a clip is found again by comparing
// folder and name.
std::string entryFolder(const UsbDocumentEntry& entry) {
  std::string parent = entry.parentFolder();
  return parent.empty() ? "DCIM" : parent;
}


// Coroutines here build such values through plain functions: a conditional expression of class temporaries
// inside a coroutine is destroyed twice by this compiler.
LogValue optionalTextLog(const std::optional<std::string>& value) { return value ? LogValue(*value) : LogValue(); }

// Gives the text under which a check is counted in the scan log: an offset of -420 minutes becomes
// "-420", and a check that yielded no offset becomes "noFix".
std::string offsetText(const GoProHeaderClockCheck& check) {
  return check.cameraOffsetMinutes ? std::to_string(*check.cameraOffsetMinutes) : "noFix";
}

// Only the last slash counts, so nested folders stay whole: "DCIM/100/a.wav" gives "DCIM/100", and
// a key without a slash gives an empty string. Staging uses this to rebuild a file's folder from
// the key that an audio chunk carries.
std::string folderOfKey(const std::string& key) {
  const auto slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// The list an import adds to: the loaded one when appending, else none.
std::vector<SessionVideoSegment> baseList(bool append, const std::vector<SessionVideoSegment>& loaded) {
  // Without append the loaded segments are dropped here, so the list handed to the store holds
  // just the new ones.
  if (append) return loaded;
  return {};
}

// An empty callback makes this a no-op, so callers need no test of their own. A null total tells
// the receiver that the size is unknown, which is different from a total of zero.
void reportProgress(const VideoImportProgressCallback& onProgress, VideoImportStage stage, std::int64_t fileIndex = 0,
            std::int64_t fileCount = 0, std::int64_t bytes = 0, std::optional<std::int64_t> total = std::nullopt) {
  if (onProgress) onProgress(VideoImportProgress{stage, fileIndex, fileCount, bytes, total, std::nullopt});
}

// Whole milliseconds, with the remainder cut off: 1,999 microseconds give 1. The result is
// negative when `to` lies before `from`, so callers put the earlier time first.
std::int64_t elapsedMs(const DateTime& from, const DateTime& to) { return to.microsecondsSince(from) / 1000; }

// At least 1, even for a session whose stop is not after its start, so the code that takes this as
// a length gets neither zero nor a negative number.
std::int64_t sessionSpanMs(const SessionRecordingSummary& session) {
  return std::max<std::int64_t>(elapsedMs(session.startedAtUtc(), session.stoppedAtUtc()), 1);
}

// The added segments are first split into those that continue a recording already in the list and
// the rest. The existing segments keep their places at the front, then come the continuations,
// then the remaining ones.
std::vector<SessionVideoSegment> manifestWithAdded(const std::vector<SessionVideoSegment>& existing,
                                                   const std::vector<SessionVideoSegment>& added) {
  const auto continued = continueLinkedRecordings(existing, added);
  std::vector<SessionVideoSegment> list = existing;
  list.insert(list.end(), continued.continuations.begin(), continued.continuations.end());
  list.insert(list.end(), continued.remaining.begin(), continued.remaining.end());
  return list;
}

// A relative path would depend on the working directory, so it is refused. The overload with an
// error code turns a failed lookup into false instead of an exception.
bool isExistingAbsoluteFile(const std::string& path) {
  std::error_code error;
  return fs::path(path).is_absolute() && fs::is_regular_file(path, error);
}

TraceMetrics sizeMetric(std::int64_t sizeBytes) {
  TraceMetrics metrics;
  metrics.emplace_back("sizeBytes", sizeBytes);
  return metrics;
}

// One listing of the volume inside the performance trace "folder_import_list_media".
QCoro::Task<std::vector<UsbDocumentEntry>> tracedListing(std::shared_ptr<UsbVolumeStorage> storage, UsbVolume volume,
                                                         std::string relativePath) {
  // This is a plain function that returns the task, so its parameters end when it returns. The
  // lambda therefore captures by value, and its shared pointer keeps the storage alive for as long
  // as the lambda exists.
  return PerformanceMonitor::trace("folder_import_list_media", [storage, volume, relativePath] {
    return storage->listEntries(volume, relativePath);
  });
}

// How a copy failure is handled, decided inside the handler (no waiting there) and acted on after it.
enum class CopyFailureKind { passOn, volumeLost, noVolume, fileSystem };

}  // namespace

// Creates a uniquely named folder under the system's temporary path and passes its ownership to
// the caller. Nothing deletes it automatically afterwards; discardStaged removes it once the
// staged copies in it are gone.
std::filesystem::path makeAudioStagingFolder() {
  QTemporaryDir folder(QDir::tempPath() + "/quorvane-audio-import-XXXXXX");
  if (!folder.isValid()) {
    throw FileSystemException(ENOENT, "mkdtemp", (QDir::tempPath() + "/quorvane-audio-import-").toStdString());
  }
  // Without this, the destructor at the end of the function would delete the folder whose path is
  // being returned.
  folder.setAutoRemove(false);
  return fs::path(folder.path().toStdString());
}

FolderMediaImportService::FolderMediaImportService(std::shared_ptr<const VideoMetadataProbe> probe,
                                                   std::shared_ptr<UsbVolumeStorage> storage,
                                                   std::shared_ptr<SessionVideoLinkStore> links,
                                                   std::shared_ptr<const VideoImportStorageGuard> storageGuard)
    : storage_(std::move(storage)),
      links_(std::move(links)),
      stagingFolderFactory_(&makeAudioStagingFolder),
      probe_(std::move(probe)),
      storageGuard_(std::move(storageGuard)) {}

// ---- Volumes and listing ----

QCoro::Task<FolderMediaImportService::EnsuredVolume> FolderMediaImportService::ensureVolume(bool allowPrompt) {
  // Tries the least intrusive source first: the volume already held, then a remembered grant, and
  // only then a prompt. The flag is true just for a volume picked in this call, and loadMedia
  // reads it to avoid asking the user twice in a row.
  if (volume_) co_return EnsuredVolume{false, *volume_};
  if (auto remembered = co_await storage_->resolveGrantedVolume()) {
    volume_ = *remembered;
    co_return EnsuredVolume{false, *remembered};
  }
  // A caller that may not prompt, such as a copy, gets the volume-unavailable exception here,
  // while a prompt that the user cancels ends below in camera-not-found. The two have to stay
  // distinct, because downloadMatch and stageAudioMatch translate the first one.
  if (!allowPrompt) throw UsbVolumeUnavailableException("no active USB volume grant");
  folderImportLog().info("Requesting USB volume access grant.");
  if (auto granted = co_await storage_->requestVolumeAccess()) {
    volume_ = *granted;
    co_return EnsuredVolume{true, *granted};
  }
  folderImportLog().info("User cancelled the USB volume grant.");
  throw UsbCameraNotFoundException();
}

// The current grant stays in use until the user has picked another. The members change only after
// that, so a cancelled picker returns nullopt and leaves the previous volume and scan as they
// were.
QCoro::Task<std::optional<UsbVolume>> FolderMediaImportService::requestDifferentVolume() {
  folderImportLog().info("Requesting a different USB volume/folder grant.");
  auto granted = co_await storage_->requestVolumeAccess();
  if (!granted) {
    folderImportLog().info("User cancelled the folder change; keeping the current grant.");
    co_return std::nullopt;
  }
  volume_ = *granted;
  // Keys from the old folder could match like-named files in the new one. With the map empty,
  // localPathFor finds nothing until the next scan has filled it again.
  entriesByKey_.clear();
  folderImportLog().info("Folder changed.", {{"volumeUuid", optionalTextLog(granted->uuid)}});
  co_return granted;
}

// The members are cleared before the await, so the service holds neither a volume nor entries even
// if releasing the access fails.
QCoro::Task<void> FolderMediaImportService::releaseImportResources() {
  volume_.reset();
  entriesByKey_.clear();
  entriesByMediaIndex_.clear();
  cutShort_.clear();
  entries_.clear();
  co_await storage_->releaseVolumeAccess();
}

// Lists DCIM first and, when it holds anything, adds only the audio found elsewhere on the volume;
// videos outside DCIM are then left out. A card with `DCIM/100/a.mp4`, `REC/b.wav` and `x.mp4`
// yields the first two. When DCIM yields nothing, the granted folder itself is listed in full,
// which covers a user who picked a folder of clips directly.
QCoro::Task<std::vector<UsbDocumentEntry>> FolderMediaImportService::listAllEntries(UsbVolume volume) {
  auto dcimListing = tracedListing(storage_, volume, "DCIM");
  std::vector<UsbDocumentEntry> dcim = co_await std::move(dcimListing);
  if (!dcim.empty()) {
    auto wholeListing = tracedListing(storage_, volume, "");
    const std::vector<UsbDocumentEntry> all = co_await std::move(wholeListing);
    std::int64_t audio = 0;
    for (const auto& entry : all) {
      // The DCIM listing already holds these entries. Taking them again would give two entries
      // with one folder and name, and uniqueEntryFor refuses a file it finds twice.
      if (entry.relativePath.starts_with("DCIM/") || !isSupportedSessionAudioFilePath(entry.name)) continue;
      dcim.push_back(entry);
      ++audio;
    }
    if (audio > 0) folderImportLog().debug("Audio found beside the DCIM folder.", {{"files", audio}});
    co_return dcim;
  }
  auto wholeListing = tracedListing(storage_, volume, "");
  std::vector<UsbDocumentEntry> all = co_await std::move(wholeListing);
  if (!all.empty()) {
    folderImportLog().debug("DCIM subfolder not found under the granted folder; scanned the granted folder itself.",
                            {{"files", static_cast<std::int64_t>(all.size())}});
  }
  co_return all;
}

// Settles the listing, then rethrows its error inside a try block so that a disconnected volume
// can be translated. The inner cause is passed on when there is one, otherwise the exception
// itself. Any other error matches no handler and leaves unchanged.
QCoro::Task<std::vector<UsbDocumentEntry>> FolderMediaImportService::listEntriesOf(UsbVolume volume) {
  auto listingTask = listAllEntries(std::move(volume));
  auto listing = co_await settle(std::move(listingTask));
  if (!listing.failed()) co_return std::move(listing).get();
  try {
    std::rethrow_exception(listing.error);
  } catch (const UsbVolumeDisconnectedException& lost) {
    if (lost.causeError()) throw UsbCameraDisconnectedException(lost.causeError());
    throw UsbCameraDisconnectedException(std::current_exception());
  }
}

// Runs a full scan: volume, listing, filtering, enrichment, then the shared state that matching
// and copying rely on. With `allowPrompt` false no picker opens, which a relisting in the middle
// of a copy needs. With no sessions given, probing falls back to movie headers alone. The results
// of the previous scan are replaced only after the listing has succeeded.
QCoro::Task<std::vector<ImportMediaFile>> FolderMediaImportService::loadMedia(
    bool allowPrompt, VideoImportCancellation isCancelled, VideoImportProgressCallback onProgress,
    bool probeCaptureLengths, std::vector<SessionRecordingSummary> sessions) {
  reportProgress(onProgress, VideoImportStage::connectingUsb);
  const EnsuredVolume ensured = co_await ensureVolume(allowPrompt);
  throwIfVideoImportCancelled(isCancelled);
  reportProgress(onProgress, VideoImportStage::loadingMedia);
  UsbVolume volume = ensured.volume;
  std::vector<UsbDocumentEntry> entries = co_await listEntriesOf(volume);
  // An empty listing from an earlier grant can mean that the wrong folder was remembered, so the
  // user is asked once more. A volume picked in this very call is not questioned again; its empty
  // listing simply produces an empty result.
  if (entries.empty() && allowPrompt && !ensured.fresh) {
    folderImportLog().info("Granted folder contains no videos; re-prompting for a folder.");
    // Dropped before the prompt, so that a cancelled or failed re-pick does not leave the empty
    // folder as the current volume.
    volume_.reset();
    co_await storage_->releaseVolumeAccess();
    auto picked = co_await storage_->requestVolumeAccess();
    if (!picked) {
      folderImportLog().info("User cancelled the USB volume re-pick.");
      throw UsbCameraNotFoundException();
    }
    volume_ = *picked;
    volume = *picked;
    throwIfVideoImportCancelled(isCancelled);
    entries = co_await listEntriesOf(volume);
  }

  entriesByKey_.clear();
  entriesByMediaIndex_.clear();
  cutShort_.clear();
  // The raw listing is kept whole, excluded files and duplicates included, because uniqueEntryFor
  // has to see how many entries share a folder and name.
  entries_ = entries;
  std::int64_t skipped = 0;
  std::vector<ImportMediaFile> video;
  std::vector<ImportMediaFile> audio;
  for (const auto& entry : entries) {
    // Name and path are tested separately, and either one is enough to drop the entry. Dropped
    // entries are counted for the log and get no key in the map.
    if (isExcludedFromMediaScan(entry.name) || isPathExcludedFromMediaScan(entry.relativePath)) {
      ++skipped;
      continue;
    }
    ImportMediaFile file{.folder = entryFolder(entry),
                         .name = entry.name,
                         .sizeBytes = entry.sizeBytes,
                         .modifiedAt = entry.modifiedAt};
    // Audio takes precedence: a name that passes both tests goes to enrichAudioMedia and not to
    // the video probe. A file that passes neither test is left out without being counted as
    // skipped.
    const bool isAudio = isSupportedSessionAudioFilePath(entry.name);
    if (!file.isOriginalVideo() && !isAudio) continue;
    // Both enrichment steps find the entry to read through this map, so it has to be filled before
    // they run. When two entries share a key the later one stays here.
    entriesByKey_[file.key()] = entry;
    (isAudio ? audio : video).push_back(std::move(file));
  }
  std::vector<ImportMediaFile> files = co_await enrichEntryMedia(std::move(video), isCancelled, probeCaptureLengths,
                                                                 sessions);
  const std::int64_t audioCount = static_cast<std::int64_t>(audio.size());
  std::vector<ImportMediaFile> enrichedAudio = co_await enrichAudioMedia(std::move(audio), isCancelled, sessions);
  files.insert(files.end(), enrichedAudio.begin(), enrichedAudio.end());
  // Positions are recorded only now because video enrichment can drop clips and audio is appended
  // behind the videos. With three videos, one of them cut short, and two recordings, the
  // recordings sit at 2 and 3, matching their places in `media_`.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (const auto found = entriesByKey_.find(files[i].key()); found != entriesByKey_.end()) {
      entriesByMediaIndex_[i] = found->second;
    }
  }
  media_ = files;
  // Has to follow enrichment, since the camera's zone is learned from clips whose header times
  // were read there.
  fileNameClock_ = DjiFileNameClock::learn(media_);

  if (fileNameClock_.fileNameOnlyClips() > 0) {
    LogList offsets;
    for (const auto minutes : fileNameClock_.offsetsMinutes()) offsets.emplace_back(minutes);
    const DateTime now = DateTime::nowUtc();
    // Reading the local wall-clock fields as if they were UTC and subtracting the true instant
    // leaves the device's offset. At UTC+2, 12:00 UTC shows as 14:00 local; the difference of
    // 7,200,000,000 microseconds divided by 60,000,000 gives 120 minutes.
    const std::int64_t deviceOffsetMinutes = now.toLocal().withFieldsAsUtc().microsecondsSince(now) / 60'000'000;
    folderImportLog().debug(
        fileNameClock_.hasOffset()
            ? "Reading DJI file names in the camera's own zone, learned from clips whose header was read."
            : "No DJI clip on the card has a header time to learn its camera's zone from; reading file names in "
              "this device's zone.",
        {{"fileNameOnlyClips", fileNameClock_.fileNameOnlyClips()},
         {"cameraOffsetsMinutes", LogValue(std::move(offsets))},
         {"deviceOffsetMinutes", deviceOffsetMinutes}});
  }
  const LogValue uuid = optionalTextLog(volume.uuid);
  if (skipped > 0) {
    folderImportLog().debug("Skipped hidden and system files in the folder scan.",
                            {{"hiddenFiles", skipped}, {"volumeUuid", uuid}});
  }
  // The audio count was taken before enrichment, which keeps the number of recordings. Subtracting
  // it from the total therefore gives the videos left after cut-short clips were removed.
  const std::int64_t total = static_cast<std::int64_t>(media_.size());
  folderImportLog().info("Listed " + std::to_string(total - audioCount) + " video and " + std::to_string(audioCount) +
                             " audio file(s) on volume " + volume.uuid.value_or("null") + ".",
                         {{"files", total}, {"audioFiles", audioCount}, {"volumeUuid", uuid}});
  // A copy: this compiler moves from a member named in co_return.
  std::vector<ImportMediaFile> listed = media_;
  co_return listed;
}

// Reads clip headers newest first, and returns the clips in their input order with lengths and
// clocks filled in and cut-short clips removed. At most `kProbeBudget` headers are read; clips
// beyond that stay in the list with their listing facts alone. Probing order is kept as a list of
// indices, so it decides which clips get read and not how they are returned.
QCoro::Task<std::vector<ImportMediaFile>> FolderMediaImportService::enrichEntryMedia(
    std::vector<ImportMediaFile> files, VideoImportCancellation isCancelled, bool probeCaptureLengths,
    std::vector<SessionRecordingSummary> sessions) {
  if (files.empty()) co_return files;
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A clip without a modification time counts as the epoch and so comes after clips dated later
  // than 1970. Equal times are ordered by name, descending, which puts `b.mp4` before `a.mp4`.
  const auto modifiedMs = [&](std::size_t i) {
    return files[i].modifiedAt ? files[i].modifiedAt->millisecondsSinceEpoch() : 0;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (modifiedMs(a) != modifiedMs(b)) return modifiedMs(a) > modifiedMs(b);
    return files[a].name > files[b].name;
  });
  std::set<std::string> plausible;
  // This selection and the length plan both compare clips with sessions. Without sessions the two
  // sets stay empty, and only files with a movie header pass the test in the loop.
  if (!sessions.empty()) plausible = videoMatcher_.plausibleSourcePaths(files, sessions);
  std::optional<CaptureLengthProbePlan> plan;
  if (!sessions.empty() && probeCaptureLengths) plan = videoMatcher_.captureLengthProbePlan(files, sessions, {});
  std::set<std::string> lengthKeys;
  if (plan) lengthKeys = plan->keys;
  if (plan && plan->recordings >= 1) {
    folderImportLog().debug(plan->refused ? "Too many recordings to identify by length; none probed for it."
                                          : "No clip matches a session with an app-started capture by its clock; "
                                            "probing recordings for their length.",
                            {{"recordings", plan->recordings}, {"files", static_cast<std::int64_t>(lengthKeys.size())}});
  }

  std::int64_t probed = 0;
  std::int64_t durations = 0;
  std::int64_t creationTimes = 0;
  std::int64_t cameraClockHeaders = 0;
  std::map<std::string, std::map<std::string, std::int64_t>> offsetsByFamily;
  std::vector<ImportMediaFile> enriched = files;
  std::set<std::size_t> cutShort;
  for (const std::size_t index : order) {
    throwIfVideoImportCancelled(isCancelled);
    // The budget counts headers read, not clips visited, so a clip that is skipped below costs
    // nothing. Stopping here leaves the older clips listed but not enriched.
    if (probed >= kProbeBudget) break;
    const ImportMediaFile& file = files[index];
    const std::string key = file.key();
    // A movie header is read in a few milliseconds and gives the recording's own clock, which a copied or
    // downloaded file's modification time does not: every MP4 and MOV is probed, other clips only when
    // their listing facts already make them worth it.
    if (!plausible.contains(key) && !lengthKeys.contains(key) && !hasMovieHeader(file.name)) continue;
    const auto entry = entriesByKey_.find(key);
    if (entry == entriesByKey_.end()) continue;
    const UsbEntryMedia media = co_await storage_->readEntryMedia(entry->second);
    ++probed;
    // Its header still gives the whole length, which every plan would place and count: it is not offered.
    if (media.presentMs) {
      cutShort.insert(index);
      // The clip leaves the returned list, so this member is where it remains known, with the
      // length that is present and the length its header claims. A header without a length is
      // recorded as 0.
      cutShort_.push_back({.file = file, .presentMs = *media.presentMs, .listedMs = media.durationMs.value_or(0)});
      folderImportLog().warning("A listed clip is cut short; the scan leaves it out.",
                                {{"presentMs", *media.presentMs},
                                 {"listedMs", optionalLog(media.durationMs)},
                                 {"sizeBytes", optionalLog(file.sizeBytes)}});
      continue;
    }
    if (media.goProCheck) {
      const auto& check = *media.goProCheck;
      // Counts checks per family and offset for the log: two clips at 60 minutes and one without a
      // fix in the same family give 60 with 2 and noFix with 1.
      ++offsetsByFamily[check.family][offsetText(check)];
    }
    // A length below 1 ms counts as unknown, so a header holding zero never overwrites what the
    // clip already has. A clip with no usable length or clock keeps its listing facts unchanged.
    const bool hasDuration = media.durationMs.value_or(0) >= 1;
    if (!hasDuration && !media.createdAt && !media.cameraClockStartedAt) continue;
    ImportMediaFile copy = file;
    if (hasDuration) {
      copy.durationMs = media.durationMs;
      ++durations;
    }
    if (media.createdAt) {
      copy.createdAt = media.createdAt;
      ++creationTimes;
    }
    if (media.cameraClockStartedAt) {
      copy.cameraClockStartedAt = media.cameraClockStartedAt;
      ++cameraClockHeaders;
    }
    enriched[index] = std::move(copy);
  }
  // Removal waits until the loop has ended because `enriched` is written by index there; erasing
  // during the loop would shift the clips behind the gap and attach headers to the wrong files.
  if (!cutShort.empty()) {
    std::vector<ImportMediaFile> kept;
    for (std::size_t i = 0; i < enriched.size(); ++i) {
      if (!cutShort.contains(i)) kept.push_back(std::move(enriched[i]));
    }
    enriched = std::move(kept);
  }
  folderImportLog().debug("Enriched clip media from the card.", {{"probed", probed},
                                                                 {"thumbnails", 0},
                                                                 {"durations", durations},
                                                                 {"creationTimes", creationTimes},
                                                                 {"cameraClockHeaders", cameraClockHeaders}});
  if (!offsetsByFamily.empty()) {
    LogFields byFamily;
    for (const auto& [family, counts] : offsetsByFamily) {
      LogFields byOffset;
      for (const auto& [offset, count] : counts) byOffset.set(offset, count);
      byFamily.set(family, std::move(byOffset));
    }
    folderImportLog().debug("Checked older GoPro header clocks against their GPS.",
                            {{"offsetsByFamily", std::move(byFamily)}});
  }
  co_return enriched;
}

// Takes the span from the earliest session start to the latest stop and probes the recordings
// nearest to it first, so that a limited budget goes to those most likely to belong. Every file is
// returned, in its input order, whether it was probed or not. Without sessions there is no span to
// measure against, and nothing is probed.
QCoro::Task<std::vector<ImportMediaFile>> FolderMediaImportService::enrichAudioMedia(
    std::vector<ImportMediaFile> files, VideoImportCancellation isCancelled,
    std::vector<SessionRecordingSummary> sessions) {
  if (files.empty() || sessions.empty()) co_return files;
  DateTime windowStart = sessions.front().startedAtUtc();
  DateTime windowEnd = sessions.front().stoppedAtUtc();
  for (const auto& session : sessions) {
    if (session.startedAtUtc().isBefore(windowStart)) windowStart = session.startedAtUtc();
    if (session.stoppedAtUtc().isAfter(windowEnd)) windowEnd = session.stoppedAtUtc();
  }
  // Gives the milliseconds between a file's modification time and the span of all sessions, 0
  // inside it. With a span from 10:00 to 11:00, a file stamped 11:05 gets 300,000 and one stamped
  // 10:30 gets 0. A file without a timestamp gets nullopt.
  const auto distance = [&](const ImportMediaFile& file) -> std::optional<std::int64_t> {
    if (!file.modifiedAt) return std::nullopt;
    const DateTime at = file.modifiedAt->toUtc();
    if (at.isBefore(windowStart)) return elapsedMs(at, windowStart);
    if (at.isAfter(windowEnd)) return elapsedMs(windowEnd, at);
    return 0;
  };
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto da = distance(files[a]);
    const auto db = distance(files[b]);
    // Dated files come before undated ones. Past this line both values are set or both are empty,
    // so `*db` is valid whenever `da` holds a value, and two undated files compare as equal and
    // keep their listing order.
    if (da.has_value() != db.has_value()) return da.has_value();
    return da && *da < *db;
  });
  std::int64_t probed = 0;
  std::int64_t durations = 0;
  std::int64_t clocks = 0;
  std::vector<ImportMediaFile> enriched = files;
  for (const std::size_t index : order) {
    throwIfVideoImportCancelled(isCancelled);
    if (probed >= kProbeBudget) break;
    const auto entry = entriesByKey_.find(files[index].key());
    if (entry == entriesByKey_.end()) continue;
    const UsbEntryMedia media = co_await probeAudio(entry->second, files[index]);
    ++probed;
    const bool hasDuration = media.durationMs.value_or(0) >= 1;
    if (!hasDuration && !media.createdAt) continue;
    ImportMediaFile copy = files[index];
    if (media.createdAt) {
      copy.createdAt = media.createdAt;
      ++clocks;
    }
    if (hasDuration) {
      copy.durationMs = media.durationMs;
      ++durations;
    }
    enriched[index] = std::move(copy);
  }
  // The unprobed count in the log covers files beyond the budget as well as those whose entry was
  // not found.
  const auto count = static_cast<std::int64_t>(files.size());
  folderImportLog().debug("Enriched audio files from the folder.", {{"audioFiles", count},
                                                                    {"probed", probed},
                                                                    {"durations", durations},
                                                                    {"clocks", clocks},
                                                                    {"unprobed", count - probed}});
  co_return enriched;
}

// For a WAV file the length and start are worked out from the first bytes together with the full
// size and the modification time, which avoids the general probe. If the head cannot be read, no
// reader is set or the reader finds no timing, the file goes through the same probe as the other
// formats.
QCoro::Task<UsbEntryMedia> FolderMediaImportService::probeAudio(UsbDocumentEntry entry, ImportMediaFile file) {
  if (looksLikeWavPath(file.name)) {
    const auto head = co_await storage_->readEntryHead(entry, kWavHeadBytes);
    if (head && wavHeadReader_) {
      if (const auto timing = wavHeadReader_(*head, entry.sizeBytes, file.modifiedAt)) {
        UsbEntryMedia media;
        media.durationMs = timing->durationMs;
        media.createdAt = timing->startedAt;
        co_return media;
      }
    }
  }
  co_return co_await storage_->readEntryMedia(entry);
}

// Searches the raw listing instead of the key map, so that duplicates are noticed. `matching` is
// reset on each call and tells the caller how many entries fitted. Zero or several give nullopt,
// since picking one of two like-named files could attach the wrong footage.
std::optional<UsbDocumentEntry> FolderMediaImportService::uniqueEntryFor(const ImportMediaFile& file,
                                                                         std::int64_t& matching) const {
  const UsbDocumentEntry* found = nullptr;
  matching = 0;
  for (const auto& entry : entries_) {
    if (entry.name != file.name || entryFolder(entry) != file.folder) continue;
    ++matching;
    found = &entry;
  }
  // `found` points into `entries_`, which the next scan replaces, so the entry is copied out here.
  if (matching == 1) return *found;
  return std::nullopt;
}

// Uses the last scan when it holds the file exactly once, and otherwise relists the volume a
// single time. The relisting does not prompt, is given no cancellation, and replaces the media
// list and maps that the service shares. If the file is still absent or ambiguous, the failure is
// reported as a disconnected camera that carries a state error as its cause.
QCoro::Task<UsbDocumentEntry> FolderMediaImportService::entryForFile(ImportMediaFile file) {
  std::int64_t matching = 0;
  if (auto entry = uniqueEntryFor(file, matching)) co_return *entry;
  auto relisting = loadMedia(false, VideoImportCancellation{}, VideoImportProgressCallback{}, true,
                             std::vector<SessionRecordingSummary>{});
  co_await std::move(relisting);
  if (auto entry = uniqueEntryFor(file, matching)) co_return *entry;
  folderImportLog().warning("Folder clip not found on the volume after relisting.",
                            {{"matchingEntries", matching}, {"listedEntries", static_cast<std::int64_t>(entries_.size())}});
  throw UsbCameraDisconnectedException(
      std::make_exception_ptr(db::StateError("Folder clip is missing or ambiguous on the volume.")));
}

// ---- Matches ----

QCoro::Task<std::vector<VideoImportMatch>> FolderMediaImportService::loadMatches(VideoImportProgressCallback onProgress,
                                                                                 SessionRecordingSummary session) {
  folderImportLog().debug("Loading folder-import matches for session " + session.id + ".");
  std::vector<SessionRecordingSummary> sessions;
  sessions.push_back(session);
  // The scan gets this one session alone, so the choice of clips to probe is aimed at it. The
  // cancellation passed in is empty.
  const auto files = co_await loadMedia(true, {}, onProgress, true, std::move(sessions));
  reportProgress(onProgress, VideoImportStage::matching);
  auto matches = videoMatcher_.rankMatches(files, session);
  folderImportLog().debug("Ranked " + std::to_string(matches.size()) + " candidate(s) for session " + session.id + ".");
  logBestCandidate(session, matches);
  co_return matches;
}

// Scans the volume once and ranks the same files against each session in turn, so one file can be
// a candidate for several sessions. The sets follow the order of `sessions`, and a session without
// any match still gets one. Cancellation is checked before each session.
QCoro::Task<std::vector<SessionVideoMatchSet>> FolderMediaImportService::loadBatchMatches(
    VideoImportCancellation isCancelled, VideoImportProgressCallback onProgress,
    std::vector<SessionRecordingSummary> sessions) {
  folderImportLog().info("Loading folder-import batch matches for " + std::to_string(sessions.size()) + " session(s).");
  const auto files = co_await loadMedia(true, isCancelled, onProgress, true, sessions);
  throwIfVideoImportCancelled(isCancelled);
  reportProgress(onProgress, VideoImportStage::matching);
  std::vector<SessionVideoMatchSet> sets;
  std::int64_t importable = 0;
  std::int64_t alreadyLinked = 0;
  std::int64_t phoneRecordingOnly = 0;
  for (const auto& session : sessions) {
    throwIfVideoImportCancelled(isCancelled);
    std::vector<SessionVideoSegment> linked;
    auto loadingTask = links_->loadSegments(session);
    // Settling turns a failed read into a value that can be tested. One unreadable link then costs
    // only that session its linked state, and the rest of the batch goes on.
    auto loading = co_await settle(std::move(loadingTask));
    if (loading.failed()) {
      folderImportLog().warning("Could not read existing video link for session " + session.id +
                                    "; treating as unlinked.",
                                {{"error", db::errorTypeName(loading.error)}});
    } else {
      linked = std::move(loading).get();
    }
    auto video = videoMatcher_.rankMatches(files, session);
    logBestCandidate(session, video);
    auto audio = audioMatcher_.rankMatches(files, session);
    std::vector<session_audio::SessionAudioTrack> tracks;
    // The audio a session already holds matters only when there is a candidate to compare it with,
    // so sessions without one are spared this read.
    if (!audio.empty()) tracks = co_await sessionAudio(session);
    logBestAudioCandidate(session, audio);
    if (!video.empty() || !audio.empty()) ++importable;
    // Designated initializers run in declaration order, so `hasLinkedVideo` looks at `linked`
    // before the last initializer moves it away. Moving it any earlier would make the flag false
    // for every session.
    SessionVideoMatchSet set{.session = session,
                             .matches = std::move(video),
                             .hasLinkedVideo = !linked.empty(),
                             .audioMatches = std::move(audio),
                             .audioTracks = std::move(tracks),
                             .linkedSegments = std::move(linked)};
    // These two counts serve the summary log alone. `importable` does not depend on them: a
    // session with linked footage still counts as importable when new matches were found.
    switch (set.linkedVideo()) {
      case SessionLinkedVideo::imported:
        ++alreadyLinked;
        break;
      case SessionLinkedVideo::phoneRecordingOnly:
        ++phoneRecordingOnly;
        break;
      case SessionLinkedVideo::none:
        break;
    }
    sets.push_back(std::move(set));
  }
  folderImportLog().info("Folder batch: " + std::to_string(importable) + " importable of " +
                             std::to_string(sessions.size()) + " session(s).",
                         {{"alreadyLinked", alreadyLinked},
                          {"phoneRecordingOnly", phoneRecordingOnly},
                          {"removableDrive", volume_ ? volume_->removable : false}});
  co_return sets;
}

// Logs how the top-ranked clip came by its time, so that a wrong placement can be traced later; it
// changes no state. Only the first match and its first segment are examined, and an empty match
// list or an empty segment list logs nothing.
void FolderMediaImportService::logBestCandidate(const SessionRecordingSummary& session,
                                                const std::vector<VideoImportMatch>& matches) const {
  if (matches.empty() || matches.front().segments.empty()) return;
  const VideoImportMatch& best = matches.front();
  const VideoImportSegment& s = best.segments.front();
  const ImportMediaFile& f = s.file;
  const VideoCaptureWindow window = session.videoCaptureWindowUtc();
  // The starts acknowledged by all the session's cameras are gathered, because a clip from a
  // second camera has to be compared with that camera's start.
  std::vector<DateTime> acknowledged;
  if (window.startAcknowledgedAt) acknowledged.push_back(*window.startAcknowledgedAt);
  for (const auto& other : window.otherCameras) {
    if (other.window.startAcknowledgedAt) acknowledged.push_back(*other.window.startAcknowledgedAt);
  }
  // The comparison is exact. A capture start merely close to an acknowledged one is not taken for
  // it, and its time source is then named by the later tests.
  const bool startsAtAcknowledged =
      s.captureStartedAt &&
      std::find(acknowledged.begin(), acknowledged.end(), *s.captureStartedAt) != acknowledged.end();
  // A clip that fits no acknowledged start is measured against the window's own start, so the
  // differences logged below are still available when that start is known.
  const std::optional<DateTime> cameraStart = startsAtAcknowledged ? s.captureStartedAt : window.startAcknowledgedAt;
  // The acknowledged stop is preferred and the time of the stop command stands in for it;
  // `captureStopConfirmed` in the log tells which of the two was used.
  const std::optional<DateTime> stop = window.stopAcknowledgedAt ? window.stopAcknowledgedAt : window.stopCommandAt;
  const std::optional<DateTime> header = f.createdAt ? f.createdAt : f.cameraClockStartedAt;

  // The order of these tests is the precedence: identification by length, an acknowledged camera
  // start, the header time, then the camera clock. File name and modification time count only when
  // the header gave neither time. A DJI-named clip without header times is logged as
  // "filenameCameraZone" if an offset was learned and as "filename" if not, even when it has a
  // modification time.
  std::string timeSource;
  if (best.identifiedByLength) {
    timeSource = "captureLength";
  } else if (startsAtAcknowledged) {
    timeSource = "cameraStart";
  } else if (f.createdAt) {
    timeSource = "header";
  } else if (!f.cameraClockStartedAt) {
    if (DjiClipName::tryParse(f.name)) {
      timeSource = fileNameClock_.hasOffset() ? "filenameCameraZone" : "filename";
    } else {
      timeSource = f.modifiedAt ? "modified" : "none";
    }
  } else {
    timeSource = session.recordedUtcOffsetMinutes ? "cameraClockSessionZone" : "cameraClock";
  }
  const DateTime s0 = session.startedAtUtc();
  // Chapters without a known length add 0, so the sum can be shorter than the real recording.
  std::int64_t clipMs = 0;
  for (const auto& segment : best.segments) clipMs += segment.file.durationMs.value_or(0);
  std::int64_t identified = 0;
  for (const auto& match : matches) identified += match.identifiedByLength ? 1 : 0;

  LogFields fields{{"sessionId", session.id}, {"candidates", static_cast<std::int64_t>(matches.size())}};
  if (identified > 0) fields.set("identifiedByLength", identified);
  if (best.identifiedByLength) fields.set("placedFromSessionMs", s.placedFromSessionMs);
  // The fraction is logged as a whole percentage: 0.874 becomes 87.
  fields.set("confidencePercent", static_cast<std::int64_t>(std::llround(best.confidence * 100)));
  fields.set("overlapMs", best.overlapMs);
  fields.set("timeSource", timeSource);
  fields.set("hasDuration", f.durationMs.value_or(0) > 0);
  fields.set("startFromSessionSec", s.captureStartedAt ? LogValue(s.captureStartedAt->microsecondsSince(s0) / 1'000'000) : LogValue());
  fields.set("recordedUtcOffsetMinutes", session.recordedUtcOffsetMinutes ? LogValue(*session.recordedUtcOffsetMinutes) : LogValue());
  fields.set("sessionMs", elapsedMs(s0, session.stoppedAtUtc()));
  fields.set("clipMs", clipMs);
  fields.set("primaryCamera", session.cameraDeviceType ? LogValue(*session.cameraDeviceType) : LogValue());
  fields.set("cameraCount", static_cast<std::int64_t>(session.cameras.size()));
  fields.set("appStartedCameras", static_cast<std::int64_t>(acknowledged.size()));
  fields.set("captureMs", stop && cameraStart ? LogValue(elapsedMs(*cameraStart, *stop)) : LogValue());
  fields.set("captureStopConfirmed", window.stopAcknowledgedAt.has_value());
  if (header && cameraStart) {
    // Seconds from the camera's start to the header's stamp, negative when the stamp is earlier. A
    // difference close to whole hours, such as 3,600, hints at a clock set to another zone.
    fields.set("stampAfterCameraStartSec", header->toUtc().microsecondsSince(*cameraStart) / 1'000'000);
  }
  if (header && f.modifiedAt && f.durationMs.value_or(0) > 0) {
    // Compares the end that the header implies with the file's modification time. A header at
    // 10:00:00, a length of 60,000 ms and a file modified at 10:01:00 give 0, which means that the
    // two clocks agree.
    fields.set("headerEndAfterModifiedSec", header->toUtc().plusMilliseconds(*f.durationMs).microsecondsSince(f.modifiedAt->toUtc()) /
                          1'000'000);
  }
  folderImportLog().debug("Best folder-import candidate.", std::move(fields));
}

// ---- Copying and linking ----

std::optional<std::string> FolderMediaImportService::localPathFor(const ImportMediaFile& file) const {
  // Answers from the last scan and does not list again: without a volume or with an unknown key
  // the result is nullopt. Otherwise the storage decides whether the entry has a local path.
  if (!volume_) return std::nullopt;
  const auto entry = entriesByKey_.find(file.key());
  if (entry == entriesByKey_.end()) return std::nullopt;
  return storage_->localPathForEntry(entry->second);
}

// Deletes part files left at the planned destinations. It has to run before the free-space check,
// so that the bytes it frees are counted as available. File system errors are not thrown: a file
// that cannot be measured or removed is skipped and stays out of the logged totals.
void FolderMediaImportService::reclaimPartialCopies(const std::vector<SessionVideoDownloadDestination>& planned) const {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  for (const auto& destination : planned) {
    std::error_code error;
    if (!fs::exists(destination.partFile, error)) continue;
    // The size can be read only while the file exists, but it is added to the total only after the
    // removal has succeeded.
    const auto size = fs::file_size(destination.partFile, error);
    if (error) continue;
    if (!fs::remove(destination.partFile, error) || error) continue;
    ++files;
    bytes += static_cast<std::int64_t>(size);
  }
  if (files > 0) {
    folderImportLog().info("Reclaimed partial copies an interrupted import left.", {{"files", files}, {"bytes", bytes}});
  }
}

// `preflight` is true when the check before copying refused and false when a failure during the
// copy turned out to be a full disk.
void FolderMediaImportService::logOutOfSpace(const InsufficientVideoImportStorageException& error,
                                             const SizeFacts& facts, bool preflight, const std::string& route,
                                             const std::string& sessionId) const {
  folderImportLog().warning("Folder video copy stopped: not enough free space.",
                            {{"sessionId", sessionId},
                             {"route", route},
                             {"preflight", preflight},
                             {"copyBytes", facts.bytes},
                             {"sizesComplete", facts.sizesComplete},
                             {"requiredFreeBytes", optionalLog(error.requiredFreeBytes())},
                             {"availableBytes", optionalLog(error.availableBytes())}});
}

// Returns quietly when the guard finds enough room. An out-of-space refusal is logged and rethrown
// as it is; any other failure of the guard matches no handler and reaches the caller without this
// log line.
QCoro::Task<void> FolderMediaImportService::ensureRoomFor(SizeFacts facts, std::string route, std::string sessionId) {
  auto checkingTask = storageGuard_->ensureAvailable(facts.bytes, facts.sizesComplete);
  auto checking = co_await settle(std::move(checkingTask));
  if (!checking.failed()) co_return;
  try {
    std::rethrow_exception(checking.error);
  } catch (const InsufficientVideoImportStorageException& error) {
    logOutOfSpace(error, facts, true, route, sessionId);
    throw;
  }
}

// Returns the exception to raise instead of raising it. An error that has nothing to do with
// storage comes back untouched. Otherwise the guard maps it, and the original is replaced only if
// the result really is the out-of-space exception, so a caller can compare pointers to learn
// whether anything changed.
QCoro::Task<MappedVideoImportFailure> FolderMediaImportService::mapOutOfSpace(std::exception_ptr error, SizeFacts facts,
                                                                       std::string route, std::string sessionId) {
  if (!isInsufficientVideoImportStorageFailure(error)) co_return MappedVideoImportFailure{error};
  // If some sizes are unknown the sum is too small to be used as the space needed, so -1 is passed
  // in its place.
  const auto mapped = co_await storageGuard_->mapFailure(error, facts.sizesComplete ? facts.bytes : -1);
  std::exception_ptr outOfSpace;
  try {
    // Rethrowing is how the type behind the mapped error is found. The catch-all below keeps other
    // types from escaping; `outOfSpace` then stays null and the original error is returned.
    mapped.rethrow();
  } catch (const InsufficientVideoImportStorageException& full) {
    logOutOfSpace(full, facts, false, route, sessionId);
    outOfSpace = std::current_exception();
  } catch (...) {
  }
  co_return MappedVideoImportFailure{outOfSpace ? outOfSpace : error};
}

// Throws on every call, and callers rely on that: no segment is built after it. `route` shows in
// the log whether copying or linking met the file.
void FolderMediaImportService::refuseNonFootage(const char* route) {
  folderImportLog().warning("A file named like a clip is not a video; the import stops.", {{"route", route}});
  throw VideoProbeFailed("The file is not a video that can be imported.");
}

// Probes the stored file and turns the planned clip into a manifest segment. Each fact has a
// fallback: the length comes from the probe or else from the scan, the size from the probe, the
// known size or the file system. A phone-camera clip that started with the session is placed anew
// from its name and length instead of keeping the planned position.
QCoro::Task<SessionVideoSegment> FolderMediaImportService::buildLinkedSegment(std::int64_t knownSizeBytes,
                                                                              std::string path,
                                                                              SessionRecordingSummary session,
                                                                              VideoImportSegment planned) {
  // The job captures the probe and the path by value, so it does not depend on this coroutine's
  // locals while it runs.
  auto probing = WorkerPool::shared().runOrInline([probe = probe_, path] { return probe->probe(path); });
  const VideoFileMetadata metadata = co_await std::move(probing);
  std::optional<std::int64_t> durationMs = metadata.durationMs();
  if (durationMs.value_or(0) < 1) durationMs = planned.file.durationMs;
  std::int64_t size = metadata.sizeBytes.value_or(knownSizeBytes);
  if (size < 1) {
    std::error_code error;
    const auto length = fs::file_size(path, error);
    size = error ? knownSizeBytes : static_cast<std::int64_t>(length);
  }
  const DateTime s0 = session.startedAtUtc();
  std::int64_t start = planned.placedFromSessionMs;
  std::optional<std::int64_t> end;
  std::optional<DateTime> captureStart = planned.captureStartedAt;
  std::optional<DateTime> captureEnd = planned.captureEndedAt;
  const auto phone = PhoneCameraClipName::tryParse(planned.file.name);
  if (phone && phone->startedWithSession(s0)) {
    const auto span = phoneCameraClipSpanMs(*phone, durationMs, sessionSpanMs(session), s0);
    start = span.first;
    end = span.second;
    // The first frame can come later than the start requested by the clip's name. That delay is
    // added to the name's time so that the capture start and the position in the session stay in
    // step. With a requested start of 200 ms and a span beginning at 650 ms, the capture start
    // moves by 450 ms.
    const std::int64_t afterRequest = start - phone->requestedStartMsFor(s0);
    captureStart = phone->startedAt.toUtc().plusMilliseconds(afterRequest);
    if (durationMs) captureEnd = captureStart->plusMilliseconds(*durationMs);
    folderImportLog().trace("Placed an imported phone-camera clip at its first frame",
                            {{"sessionId", session.id}, {"afterRequestMs", afterRequest}});
  }
  // A clip placed at 5,000 ms with a length of 60,000 ms ends at 65,000. Only when no length is
  // known does the planned end have to serve.
  if (!end) end = durationMs ? planned.placedFromSessionMs + *durationMs : planned.sessionEndMs;
  // Keeps each segment at least 1 ms long. A planned end at or before the start would otherwise
  // give an empty or reversed segment.
  if (*end <= start) end = start + 1;

  SessionVideoSegment segment;
  segment.localPath = path;
  segment.sourceFolder = planned.file.folder;
  segment.sourceFileName = planned.file.name;
  segment.groupId = planned.groupId;
  segment.chapterIndex = planned.chapterIndex;
  segment.sessionStartMs = start;
  segment.sessionEndMs = *end;
  segment.sourceId = folderMediaSourceIdFor(planned.file.name, s0);
  segment.captureStartedAt = captureStart;
  segment.captureEndedAt = captureEnd;
  segment.durationMs = durationMs;
  segment.fileSizeBytes = size;
  // One known dimension is enough to record a format; when both are absent the segment's format
  // stays unset.
  if (metadata.media.displayWidth || metadata.media.displayHeight) {
    segment.format = VideoMediaFormat{.displayWidth = metadata.media.displayWidth,
                                      .displayHeight = metadata.media.displayHeight};
  }
  co_return segment;
}

// Holds the mutation lease around the whole copy and sorts out a failure only after the lease has
// been released. The copy is settled, so the cleanup below runs whether it succeeded or threw.
// `planned` and `failingFile` are filled by reference and show, after a failure, which
// destinations were reserved and how far the copy got.
QCoro::Task<SessionVideoImportResult> FolderMediaImportService::downloadMatch(SessionRecordingSummary session,
                                                                              VideoImportMatch match, bool append,
                                                                              VideoImportCancellation isCancelled,
                                                                              VideoImportProgressCallback onProgress) {
  folderImportLog().info("Downloading " + std::to_string(match.segments.size()) + " folder segment(s) (" +
                         std::to_string(match.totalSizeBytes) + " bytes) for session " + session.id +
                         (append ? " (append)" : "") + ".");
  const std::string key = session.storageKey();
  const SessionVideoMutationLease lease = co_await links_->beginMutationLease(key);
  std::vector<SessionVideoDownloadDestination> planned;
  std::size_t failingFile = 0;
  auto copyingTask = copyMatchUnderLease(session, match, append, isCancelled, onProgress, lease, planned, failingFile);
  auto copying = co_await settle(std::move(copyingTask));
  // The destinations were obtained under the lease, so they are given up before it is released.
  links_->abandonDestinations(planned);
  co_await links_->releaseMutationLease(lease);
  if (!copying.failed()) co_return std::move(copying).get();

  // The media not yet copied, for the out-of-space failure.
  std::vector<VideoImportSegment> rest(
      match.segments.begin() + static_cast<std::ptrdiff_t>(std::min(failingFile, match.segments.size())),
      match.segments.end());
  // Only the segments from the failing one onwards count as still needed. With three segments and
  // a failure at index 1 these are the second and third; once all are copied, `failingFile` equals
  // the segment count and the remainder is empty.
  const auto restBytes = videoImportSegmentBytes(rest);
  const SizeFacts facts{restBytes.second, restBytes.first};
  // C++ does not allow co_await inside a catch block, and mapping an error awaits the storage
  // guard. The handlers therefore just record the kind and the cause, and the switch does the
  // rest.
  CopyFailureKind kind = CopyFailureKind::passOn;
  std::exception_ptr cause = copying.error;
  try {
    std::rethrow_exception(copying.error);
  } catch (const db::StateError&) {
    kind = CopyFailureKind::passOn;
  } catch (const UsbVolumeDisconnectedException& lost) {
    kind = CopyFailureKind::volumeLost;
    if (lost.causeError()) cause = lost.causeError();
  } catch (const UsbVolumeUnavailableException&) {
    kind = CopyFailureKind::noVolume;
  } catch (const FileSystemException&) {
    kind = CopyFailureKind::fileSystem;
  } catch (...) {
    kind = CopyFailureKind::passOn;
  }
  switch (kind) {
    case CopyFailureKind::volumeLost: {
      const auto mapped = co_await mapOutOfSpace(cause, facts, "card", session.id);
      // A changed pointer means that the loss was caused by a full disk, and that error is raised.
      // Otherwise the user is told that the camera was disconnected.
      if (mapped.error != cause) mapped.rethrow();
      throw UsbCameraDisconnectedException(cause);
    }
    case CopyFailureKind::noVolume:
      throw UsbCameraDisconnectedException(copying.error);
    // Raises either the out-of-space error or the original one, so control does not run on into
    // the next case.
    case CopyFailureKind::fileSystem:
      (co_await mapOutOfSpace(copying.error, facts, "card", session.id)).rethrow();
    case CopyFailureKind::passOn:
      break;
  }
  std::rethrow_exception(copying.error);
}

// Reserves all destinations, checks the space, then takes one file at a time: copy to a part file,
// check it, rename it, save the manifest. Saving after each file means that an import stopped
// half-way keeps the segments already finished. The caller must hold the lease, whose token goes
// with each read and save of the manifest.
QCoro::Task<SessionVideoImportResult> FolderMediaImportService::copyMatchUnderLease(
    SessionRecordingSummary session, VideoImportMatch match, bool append, VideoImportCancellation isCancelled,
    VideoImportProgressCallback onProgress, SessionVideoMutationLease lease,
    std::vector<SessionVideoDownloadDestination>& planned, std::size_t& failingFile) {
  const std::string key = session.storageKey();
  const std::vector<SessionVideoSegment> loaded = co_await links_->loadManifestSegmentsWithToken(session, lease.token);
  std::set<std::string> reserved;
  // When appending, the paths of the loaded segments stay in use, so they are reserved and a new
  // file cannot be given one of them. A replacing import reserves nothing.
  if (append) {
    for (auto& identity : links_->managedPathIdentities(key, loaded)) reserved.insert(std::move(identity));
  }
  for (const auto& segment : match.segments) {
    // Each destination is stored as soon as it is made, so the caller can abandon the earlier ones
    // if a later one fails.
    planned.push_back(links_->uniqueDestinationFor(lease, segment.file.name, segment.file.folder, key, reserved).first);
  }
  reclaimPartialCopies(planned);
  const auto allBytes = videoImportSegmentBytes(match.segments);
  co_await ensureRoomFor(SizeFacts{allBytes.second, allBytes.first}, "card", session.id);
  // Does not prompt, so no picker opens while the lease is held. Without a volume it throws, and
  // downloadMatch reports that as a disconnected camera.
  co_await ensureVolume(false);

  const auto count = static_cast<std::int64_t>(match.segments.size());
  // A total of zero means that the size is unknown, and it is reported as no total instead of as
  // zero bytes.
  std::optional<std::int64_t> expected =
      match.totalSizeBytes > 0 ? std::optional(match.totalSizeBytes) : std::nullopt;
  std::int64_t running = 0;
  std::vector<SessionVideoSegment> copied;
  std::optional<std::vector<SessionVideoSegment>> saved;
  for (std::size_t i = 0; i < match.segments.size(); ++i) {
    failingFile = i;
    const auto k = static_cast<std::int64_t>(i) + 1;
    const VideoImportSegment& planFor = match.segments[i];
    const SessionVideoDownloadDestination& destination = planned[i];
    throwIfVideoImportCancelled(isCancelled);
    const UsbDocumentEntry entry = co_await entryForFile(planFor.file);
    std::error_code folderError;
    createPrivateFolders(destination.targetFile.parent_path(), folderError);
    if (folderError) {
      throw FileSystemException(folderError.value(), "mkdir", destination.targetFile.parent_path().string());
    }
    // Clears the path once more, since reclaimPartialCopies skips a file that it could not measure
    // or delete.
    posix_files::removeFile(destination.partFile);
    // `running` is captured by value and stands for the bytes of the files before this one: with
    // 300 done and 50 copied, 350 are reported. `expected` is captured by reference and outlives
    // the callback's use, because the copy is awaited within this iteration.
    const auto progress = [onProgress, k, count, running, &expected](const UsbCopyProgress& copy) {
      reportProgress(onProgress, VideoImportStage::downloading, k, count, running + copy.bytesCopied, expected);
    };
    auto copying = PerformanceMonitor::trace(
        "folder_import_download",
        [this, entry, part = destination.partFile.string(), isCancelled, progress] {
          return storage_->copyEntry(entry, part, isCancelled, progress);
        },
        {}, sizeMetric(entry.sizeBytes));
    co_await std::move(copying);
    // A cancel that arrives just as the copy ends takes effect here, before the part file becomes
    // the target.
    throwIfVideoImportCancelled(isCancelled);
    // The content is checked while the data still has its part name, so a file that is a clip in
    // name only never reaches the target path or the manifest.
    if (!isAcceptedFootageFile(destination.partFile, entry.name)) {
      posix_files::removeFile(destination.partFile);
      refuseNonFootage("folderCopy");
    }
    posix_files::removeFile(destination.targetFile);
    // The rename comes last, so the target name appears only once the data is complete and
    // accepted.
    posix_files::rename(destination.partFile, destination.targetFile);
    SessionVideoSegment segment =
        co_await buildLinkedSegment(entry.sizeBytes, destination.targetFile.string(), session, planFor);
    running += segment.fileSizeBytes.value_or(0);
    // More bytes than planned show that the total was wrong. It is dropped, so after 1,200 bytes
    // of an expected 1,000 the following reports carry no total instead of one smaller than the
    // count.
    if (expected && running > *expected) expected.reset();
    reportProgress(onProgress, VideoImportStage::saving, k, count, running, expected);
    copied.push_back(std::move(segment));
    // Rebuilt each time from the loaded list and everything copied so far, not from the list saved
    // last. That way no segment is added twice, and continued recordings are worked out over the
    // whole import.
    auto list = manifestWithAdded(baseList(append, loaded), copied);
    co_await links_->saveSegmentsWithToken(session, list, lease.token);
    saved = std::move(list);
    folderImportLog().debug("Saved folder video segment " + std::to_string(k) + "/" + std::to_string(count) +
                            " for session " + session.id + ".");
  }
  // No file is left to copy, so a failure after this point leaves the caller with an empty
  // remainder.
  failingFile = match.segments.size();
  reportProgress(onProgress, VideoImportStage::complete, count, count, running, expected);
  if (saved) co_return SessionVideoImportResult{std::move(*saved)};
  // Reached only when the match had no segments. Nothing was saved, and the result is the list
  // that the import started from.
  co_return SessionVideoImportResult{baseList(append, loaded)};
}

// Makes the manifest point at the files where they lie instead of copying them. The work is
// settled so that the lease is released after a failure too; `get()` then returns the result or
// rethrows the error unchanged.
QCoro::Task<SessionVideoImportResult> FolderMediaImportService::linkMatchInPlace(
    SessionRecordingSummary session, VideoImportMatch match, bool append, VideoImportCancellation isCancelled,
    VideoImportProgressCallback onProgress) {
  folderImportLog().info("Linking " + std::to_string(match.segments.size()) +
                         " folder segment(s) in place for session " + session.id + (append ? " (append)" : "") + ".");
  const SessionVideoMutationLease lease = co_await links_->beginMutationLease(session.storageKey());
  auto linkingTask = linkUnderLease(session, std::move(match), append, isCancelled, onProgress, lease);
  auto linking = co_await settle(std::move(linkingTask));
  co_await links_->releaseMutationLease(lease);
  co_return std::move(linking).get();
}

// Saves once, after all files have been accepted, so a failure or cancel part-way leaves the
// manifest as it was. This differs from copyMatchUnderLease, which saves after each file.
QCoro::Task<SessionVideoImportResult> FolderMediaImportService::linkUnderLease(
    SessionRecordingSummary session, VideoImportMatch match, bool append, VideoImportCancellation isCancelled,
    VideoImportProgressCallback onProgress, SessionVideoMutationLease lease) {
  const std::vector<SessionVideoSegment> loaded = co_await links_->loadManifestSegmentsWithToken(session, lease.token);
  co_await ensureVolume(false);
  const auto count = static_cast<std::int64_t>(match.segments.size());
  std::vector<SessionVideoSegment> linked;
  for (std::size_t i = 0; i < match.segments.size(); ++i) {
    throwIfVideoImportCancelled(isCancelled);
    const UsbDocumentEntry entry = co_await entryForFile(match.segments[i].file);
    // A link is useful only if the file can be opened directly by its path. An entry without such
    // a path ends the import instead of leaving a segment that cannot be played.
    if (!isExistingAbsoluteFile(entry.path)) {
      throw UsbVolumeUnavailableException("folder entry is not a directly-readable desktop file");
    }
    if (!isAcceptedFootageFile(entry.path, entry.name)) refuseNonFootage("folderLink");
    linked.push_back(co_await buildLinkedSegment(entry.sizeBytes, entry.path, session, match.segments[i]));
    reportProgress(onProgress, VideoImportStage::saving, static_cast<std::int64_t>(i) + 1, count, 0);
  }
  auto list = manifestWithAdded(baseList(append, loaded), linked);
  co_await links_->saveSegmentsWithToken(session, list, lease.token);
  reportProgress(onProgress, VideoImportStage::complete, count, count, 0);
  folderImportLog().info("Linked folder footage in place.", {{"sessionId", session.id}, {"segments", count}});
  co_return SessionVideoImportResult{std::move(list)};
}

// ---- Audio ----

QCoro::Task<std::vector<session_audio::SessionAudioTrack>> FolderMediaImportService::sessionAudio(
    SessionRecordingSummary session) {
  // Works on a best-effort basis: with no loader set, or after a failed load, the list is empty,
  // and no recording is then held back as already present.
  if (!sessionAudioLoader_) co_return std::vector<session_audio::SessionAudioTrack>{};
  auto loadingTask = sessionAudioLoader_(session);
  auto loading = co_await settle(std::move(loadingTask));
  if (!loading.failed()) co_return std::move(loading).get();
  folderImportLog().warning("Could not read session audio; offering every recording.",
                            {{"sessionId", session.id}, {"error", db::errorTypeName(loading.error)}});
  co_return std::vector<session_audio::SessionAudioTrack>{};
}

// Ranks the audio of the last scan, so loadMedia has to run first. Each match is then reduced by
// what the session already holds, and a match with nothing left is dropped; the others keep their
// ranking order.
QCoro::Task<std::vector<AudioImportMatch>> FolderMediaImportService::audioMatchesFor(SessionRecordingSummary session) {
  auto ranked = audioMatcher_.rankMatches(media_, session);
  if (ranked.empty()) co_return ranked;
  const auto tracks = co_await sessionAudio(session);
  std::vector<AudioImportMatch> kept;
  for (const auto& match : ranked) {
    if (auto remaining = withoutHeldAudio(match, tracks, sessionSpanMs(session), session.startedAtUtc())) {
      kept.push_back(std::move(*remaining));
    }
  }
  logBestAudioCandidate(session, kept);
  co_return kept;
}

void FolderMediaImportService::logBestAudioCandidate(const SessionRecordingSummary& session,
                                                     const std::vector<AudioImportMatch>& matches) const {
  if (matches.empty() || matches.front().files.empty()) return;
  const AudioImportMatch& best = matches.front();
  const AudioImportChunk& first = best.files.front();
  // A chunk carries the file's key as its path, so the header and modification facts can be looked
  // up in the media list. If the file is no longer listed, the time source is logged as "none".
  const auto file = std::find_if(media_.begin(), media_.end(), [&](const auto& f) { return f.key() == first.path; });
  std::string timeSource = "none";
  if (file != media_.end()) {
    if (file->createdAt) {
      timeSource = "header";
    } else if (file->modifiedAt && file->durationMs) {
      timeSource = "modified";
    }
  }
  folderImportLog().debug(
      "Best folder-import audio candidate.",
      {{"sessionId", session.id},
       {"candidates", static_cast<std::int64_t>(matches.size())},
       {"confidencePercent", static_cast<std::int64_t>(std::llround(best.score * 100))},
       {"overlapMs", best.overlapMs},
       {"chunks", static_cast<std::int64_t>(best.files.size())},
       {"timeSource", timeSource},
       {"startFromSessionSec",
        first.recordingStartedAt
            ? LogValue(first.recordingStartedAt->microsecondsSince(session.startedAtUtc()) / 1'000'000)
            : LogValue()}});
}

// Deletes just the copies made for staging. Files with `isStagedCopy` false are the user's own
// recordings, used in place, and must stay. Parent folders are gathered in a set, so each is tried
// once, and a folder is removed only when it is empty.
void FolderMediaImportService::discardStaged(const std::vector<StagedAudioFile>& staged) {
  std::set<fs::path> folders;
  for (const auto& file : staged) {
    if (!file.isStagedCopy) continue;
    posix_files::removeFile(file.path);
    folders.insert(fs::path(file.path).parent_path());
  }
  for (const auto& folder : folders) {
    std::error_code error;
    if (fs::is_empty(folder, error) && !error) fs::remove(folder, error);
  }
}

// Returns one path per recording, in the order of the match: the file itself where the storage
// knows a local path, otherwise a copy in a temporary folder. After a failure all copies are
// deleted before the error is passed on; after success they belong to the caller.
QCoro::Task<std::vector<StagedAudioFile>> FolderMediaImportService::stageAudioMatch(
    AudioImportMatch match, VideoImportCancellation isCancelled, VideoImportProgressCallback onProgress) {
  folderImportLog().info("Staging " + std::to_string(match.files.size()) + " audio file(s) from the folder.",
                         {{"useLocalPaths", true}, {"chained", match.files.size() > 1}});
  const std::int64_t total = match.totalSizeBytes();
  const std::optional<std::int64_t> expected = total >= 1 ? std::optional(total) : std::nullopt;
  std::vector<StagedAudioFile> staged;
  std::optional<fs::path> stagingFolder;
  const auto count = static_cast<std::int64_t>(match.files.size());
  // This lambda is a coroutine that captures by reference, so both the lambda object and the
  // locals it uses have to live until it finishes. They do, because it is awaited further down in
  // the same scope.
  const auto staging = [&]() -> QCoro::Task<void> {
    co_await ensureVolume(false);
    std::int64_t stagedBytes = 0;
    for (std::size_t i = 0; i < match.files.size(); ++i) {
      const auto k = static_cast<std::int64_t>(i) + 1;
      const AudioImportChunk& chunk = match.files[i];
      throwIfVideoImportCancelled(isCancelled);
      // Folder and name are enough here, since entryForFile compares nothing else.
      ImportMediaFile file{.folder = folderOfKey(chunk.path), .name = chunk.name};
      const UsbDocumentEntry entry = co_await entryForFile(file);
      if (const auto local = storage_->localPathForEntry(entry)) {
        staged.push_back({*local, chunk.recordingStartedAt, false});
        continue;
      }
      // The folder is made at the first real copy, so a match whose files can all be read in place
      // leaves no empty folder behind.
      if (!stagingFolder) stagingFolder = stagingFolderFactory_();
      const std::string copy = (*stagingFolder / entry.name).string();
      // Recorded before the copy so that a failure part-way removes it too.
      staged.push_back({copy, chunk.recordingStartedAt, true});
      const auto progress = [onProgress, k, count, stagedBytes, expected](const UsbCopyProgress& copied) {
        reportProgress(onProgress, VideoImportStage::downloading, k, count, stagedBytes + copied.bytesCopied, expected);
      };
      auto copying = PerformanceMonitor::trace(
          "folder_import_audio_stage",
          [this, entry, copy, isCancelled, progress] { return storage_->copyEntry(entry, copy, isCancelled, progress); },
          {}, sizeMetric(entry.sizeBytes));
      co_await std::move(copying);
      throwIfVideoImportCancelled(isCancelled);
      std::error_code error;
      // A fresh copy carries the time of copying, while a recording's start can be worked out from
      // its modification time, as probeAudio does for WAV files. The source's time is therefore
      // put back. It passes through the system clock because the file clock may count from a
      // different epoch.
      const auto modified = std::chrono::file_clock::from_sys(
          std::chrono::sys_time<std::chrono::microseconds>(
              std::chrono::microseconds(entry.modifiedAt.microsecondsSinceEpoch())));
      fs::last_write_time(copy, std::chrono::time_point_cast<fs::file_time_type::duration>(modified), error);
      if (error) folderImportLog().debug("Could not keep a staged recording's modified time.");
      // If the size cannot be read, the following progress reports start too low, but the copy
      // itself stands.
      const auto length = fs::file_size(copy, error);
      if (!error) stagedBytes += static_cast<std::int64_t>(length);
    }
  };
  auto stagingTask = staging();
  auto outcome = co_await settle(std::move(stagingTask));
  if (!outcome.failed()) co_return staged;
  discardStaged(staged);
  try {
    // Both volume exceptions become a disconnected camera, with the inner cause kept where there
    // is one. Other errors match neither handler and pass through unchanged.
    std::rethrow_exception(outcome.error);
  } catch (const UsbVolumeDisconnectedException& lost) {
    if (lost.causeError()) throw UsbCameraDisconnectedException(lost.causeError());
    throw UsbCameraDisconnectedException(std::current_exception());
  } catch (const UsbVolumeUnavailableException&) {
    throw UsbCameraDisconnectedException(std::current_exception());
  }
}

}  // namespace quorvane::session_video
