/*
 * Presents an ordinary folder, picked by the user and remembered in the preferences, as a volume
 * to list, probe and copy from. A listing yields entries, and their paths are what the later
 * header reads and copies open. The blocking reads and chunk copies go through a worker pool and
 * are settled, so that failures can be logged before the caller sees them. Listing and copying
 * turn file-system errors into UsbVolumeDisconnectedException with the cause inside, whereas a
 * clip whose header or head cannot be read merely gives an empty result.
 */
#include "core/features/session_video/data/folder_volume_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/features/session_video/data/mp4_cut_short.h"
#include "core/features/session_video/data/video_import_log_values.h"
#include "core/features/session_video/domain/media_scan_exclusions.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/time/clock.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;

const AppLogger& folderLog() { return AppLog::of("desktop.import.folder"); }

// Nanoseconds are cut down to whole microseconds: 10 s and 2,500 ns give 10,000,002.
DateTime statModifiedAt(const struct stat& status) {
  return DateTime::fromEpochMicroseconds(
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000 + status.st_mtim.tv_nsec / 1000, true);
}

// The two counters serve the log only; listEntries hands on just the entries.
struct FolderListing {
  std::vector<UsbDocumentEntry> entries;
  std::int64_t hiddenFoldersSkipped = 0;
  std::int64_t unreadableFolders = 0;
};

// Lists the files below `start` without following links, depth first with an explicit stack, each folder
// (device and inode) at most once. A folder that cannot be opened is passed over while the root is still
// there; with the root gone, or a failure while reading a folder that opened, it throws FileSystemException.
FolderListing listFolder(const fs::path& root, const fs::path& start) {
  FolderListing listing;
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<fs::path> pending{start};
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      // Kept before the stat of the root, which can overwrite errno.
      const int error = errno;
      struct stat rootStatus {};
      if (::stat(root.c_str(), &rootStatus) != 0) {
        // If the root cannot be examined for a reason other than being absent, that reason is
        // reported. If it is gone, the failed opendir is reported instead. Either way the listing
        // ends, because a partial list would look like a volume with fewer clips.
        if (errno != ENOENT && errno != ENOTDIR) throw FileSystemException(errno, "Exists failed", root.string());
        throw FileSystemException(error, "opendir", folder.string());
      }
      ++listing.unreadableFolders;
      folderLog().trace("Import folder listing skipped a folder it cannot read.",
                        {{"folder", footagePathTag(folder.string())}, {"error", std::string(std::strerror(error))}});
      continue;
    }
    struct stat self {};
    // Taken from the open handle, so it describes the folder actually being read. A second arrival
    // at the same folder by another path is dropped; if fstat itself fails, the folder is listed
    // without this check.
    if (::fstat(::dirfd(dir), &self) == 0 && !visited.emplace(self.st_dev, self.st_ino).second) {
      ::closedir(dir);
      continue;
    }
    std::vector<fs::path> children;
    for (;;) {
      // readdir returns null both at the end and on an error, and only errno tells them apart, so
      // it must be 0 before each call.
      errno = 0;
      const dirent* item = ::readdir(dir);
      if (item == nullptr) {
        // Saved first, since closedir may change errno.
        const int error = errno;
        ::closedir(dir);
        if (error != 0) throw FileSystemException(error, "readdir", folder.string());
        break;
      }
      const std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      struct stat status {};
      // A link is described as itself and not as its target, so links to files and folders alike
      // fall out at the regular-file test below and cannot lead the listing in circles.
      if (::fstatat(::dirfd(dir), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) continue;  // removed while listing
        ::closedir(dir);
        throw FileSystemException(error, "stat", (folder / name).string());
      }
      if (S_ISDIR(status.st_mode)) {
        // Tested by name for subfolders only, never for the folder the listing starts from.
        // Nothing below an excluded folder is visited, so it counts as one however much it holds.
        if (isExcludedFromMediaScan(name)) {
          ++listing.hiddenFoldersSkipped;
        } else {
          children.push_back(folder / name);
        }
        continue;
      }
      if (!S_ISREG(status.st_mode)) continue;  // links, devices, pipes
      const fs::path path = folder / name;
      // The relative path is measured from the volume's root even when the listing starts lower:
      // with root /v and start /v/DCIM, the file /v/DCIM/a.mp4 gets "DCIM/a.mp4".
      listing.entries.push_back(UsbDocumentEntry{.path = path.string(),
                                                 .name = name,
                                                 .relativePath = path.lexically_relative(root).generic_string(),
                                                 .sizeBytes = static_cast<std::int64_t>(status.st_size),
                                                 .modifiedAt = statModifiedAt(status)});
    }
    // Subfolders in name order, so that a listing does not depend on the directory's own order.
    std::sort(children.rbegin(), children.rend());
    // The reverse iterators above leave the names in descending order. Pushed as c, b, a, they are
    // popped as a, b, c, and everything below a is listed before b.
    for (auto& child : children) pending.push_back(std::move(child));
  }
  return listing;
}

// The folder a listing starts from: the volume's, or the named subfolder inside it.
fs::path listingStart(const fs::path& root, const std::string& relativePath) {
  // Joining an empty path would add a trailing slash to the root, so the root is returned as it
  // is.
  if (relativePath.empty()) return root;
  return root / relativePath;
}

LogValue offsetMinutesLog(const GoProHeaderClockCheck& check) {
  // An empty value keeps an unknown offset apart from a real offset of 0 minutes.
  if (!check.cameraOffsetMinutes) return LogValue();
  return LogValue(*check.cameraOffsetMinutes);
}

// Removes a copy's destination when it is a plain file; a device given as the destination stays.
void removeRegularFile(const std::string& path) {
  // lstat looks at the path itself, so a link given as the destination stays as well. If nothing
  // is there, nothing happens.
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) posix_files::removeFile(path);
}

// An error, such as a missing path, reads as "not a directory" instead of throwing.
bool isDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

// The preferences and the picker may both be empty, and the methods test them before use. Without
// a shared pool the storage creates its own.
FolderVolumeStorage::FolderVolumeStorage(std::shared_ptr<PreferencesStore> preferences, FolderPicker pickFolder,
                                         std::shared_ptr<WorkerPool> workers)
    : preferences_(std::move(preferences)),
      pickFolder_(std::move(pickFolder)),
      workers_(workers ? std::move(workers) : std::make_shared<WorkerPool>("folder_volume_storage", 1)) {}

QCoro::Task<std::optional<UsbVolume>> FolderVolumeStorage::resolveGrantedVolume() {
  const auto path = preferences_ ? preferences_->getString(kFolderPreferenceKey) : std::nullopt;
  // A remembered folder that is absent at the moment gives no volume, but the preference is kept,
  // so the folder resolves again once it is back.
  if (!path || path->empty() || !isDirectory(*path)) co_return std::nullopt;
  co_return folderVolume(*path);
}

QCoro::Task<std::optional<UsbVolume>> FolderVolumeStorage::requestVolumeAccess() {
  std::optional<std::string> picked;
  if (pickFolder_) picked = co_await pickFolder_();
  // A missing picker, a closed dialog and an empty path all count as a cancelled grant, and the
  // folder remembered earlier stays in force.
  if (!picked || picked->empty()) {
    folderLog().info("Folder grant cancelled.");
    co_return std::nullopt;
  }
  if (preferences_) preferences_->setString(kFolderPreferenceKey, *picked);
  folderLog().info("Folder granted.");
  co_return folderVolume(*picked);
}

// Nothing is held open between calls, so there is nothing to release. The remembered folder stays
// in the preferences, and resolveGrantedVolume still finds it afterwards.
QCoro::Task<void> FolderVolumeStorage::releaseVolumeAccess() { co_return; }

// A missing root and a missing subfolder mean different things: the first is a lost volume and
// throws, the second is a volume without such a folder and gives an empty list.
QCoro::Task<std::vector<UsbDocumentEntry>> FolderVolumeStorage::listEntries(UsbVolume volume,
                                                                            std::string relativePath) {
  const fs::path root(volume.path);
  if (!isDirectory(root)) throw UsbVolumeDisconnectedException("Import folder no longer exists: " + volume.path);
  const fs::path start = listingStart(root, relativePath);
  if (!relativePath.empty() && !isDirectory(start)) {
    folderLog().info("Import subfolder is absent; reporting it as empty.", {{"relativePath", relativePath}});
    co_return std::vector<UsbDocumentEntry>{};
  }
  auto listingTask = workers_->runOrInline([root, start] { return listFolder(root, start); });
  auto listing = co_await settle(std::move(listingTask));
  if (listing.failed()) {
    LogFields fields{{"folder", footagePathTag(start.string())}};
    addImportFailureFields(fields, listing.error);
    folderLog().warning("Folder listing failed part-way.", std::move(fields));
    // Only file-system errors are taken as a lost volume; anything else leaves this block
    // unchanged.
    try {
      std::rethrow_exception(listing.error);
    } catch (const FileSystemException&) {
      throw UsbVolumeDisconnectedException(listing.error);
    }
  }
  FolderListing result = std::move(listing).get();
  // Folders that could not be opened do not fail the listing, so this warning is the sign that the
  // result may be incomplete.
  if (result.unreadableFolders > 0) {
    folderLog().warning("Import folder listing skipped folders it cannot read.", 
                         {{"folders", result.unreadableFolders}, {"root", footagePathTag(volume.path)}});
  }
  folderLog().info("Listed import folder.", {{"files", static_cast<std::int64_t>(result.entries.size())},
                                             {"hiddenFoldersSkipped", result.hiddenFoldersSkipped},
                                             {"root", footagePathTag(volume.path)}});
  co_return std::move(result.entries);
}

// A failed probe is no error for the caller: it gets an empty UsbEntryMedia, and the entry can
// still be copied.
QCoro::Task<UsbEntryMedia> FolderVolumeStorage::readEntryMedia(UsbDocumentEntry entry) {
  // The header's length is the index's: a copy cut short is measured against what the file holds.
  auto probingTask = workers_->runOrInline([probe = probe_, path = entry.path] {
    return std::pair(probe.probeMediaResolvingClock(path), mp4CutShort(path));
  });
  auto probing = co_await settle(std::move(probingTask));
  if (probing.failed()) {
    LogFields fields;
    addImportFailureFields(fields, probing.error);
    folderLog().trace("Could not read a clip header; its length stays unknown.", std::move(fields));
    co_return UsbEntryMedia{};
  }
  const auto [probed, cut] = std::move(probing).get();
  UsbEntryMedia media;
  if (cut) media.presentMs = cut->presentUs / 1000;
  // A length below one millisecond is left unset instead of being stored as 0: 999 µs sets
  // nothing, 1,500 µs gives 1 ms.
  if (probed.durationUs && *probed.durationUs / 1000 >= 1) media.durationMs = *probed.durationUs / 1000;
  media.createdAt = probed.time.createdAt;
  media.cameraClockStartedAt = probed.time.cameraClockStartedAt;
  media.goProCheck = probed.time.goProCheck;
  if (media.goProCheck) {
    folderLog().trace("Checked a GoPro header clock against its GPS.",
                      {{"family", media.goProCheck->family},
                       {"cameraOffsetMinutes", offsetMinutesLog(*media.goProCheck)}});
  }
  co_return media;
}

QCoro::Task<std::optional<std::vector<std::uint8_t>>> FolderVolumeStorage::readEntryHead(UsbDocumentEntry entry,
                                                                                         std::int64_t maxBytes) {
  // Negative requests become 0 and large ones stop at kMaxHeadBytes, so the caller cannot ask for
  // an unbounded read.
  const auto count = static_cast<std::uint64_t>(std::clamp<std::int64_t>(maxBytes, 0, kMaxHeadBytes));
  auto readingTask = workers_->runOrInline(
      [path = entry.path, count] { return PosixFile::openForReading(path)->readBytes(0, count); });
  auto reading = co_await settle(std::move(readingTask));
  if (reading.failed()) {
    LogFields fields;
    addImportFailureFields(fields, reading.error);
    folderLog().trace("Could not read a file head; its clock stays unknown.", std::move(fields));
    co_return std::nullopt;
  }
  auto bytes = std::move(reading).get();
  // An empty file, or a request for 0 bytes, gives the same answer as a failed read, but only the
  // failure is logged.
  if (bytes.empty()) co_return std::nullopt;
  co_return bytes;
}

QCoro::Task<void> FolderVolumeStorage::copyEntry(UsbDocumentEntry entry, std::string destination,
                                                 VideoImportCancellation isCancelled,
                                                 UsbCopyProgressCallback onProgress) {
  co_await copyLocalFile(entry.path, std::move(destination), std::move(isCancelled), std::move(onProgress));
}

// Copies one chunk and returns how many bytes were really appended. Fewer than `count` tells
// copyLocalFile that the source ended early.
std::size_t FolderVolumeStorage::appendChunk(PosixFile& out, const PosixFile& source, std::uint64_t offset,
                                             std::size_t count) {
  // An empty result means this way is not available, and the bytes then go through a buffer. A
  // result of 0 is a real answer and is passed on.
  if (const auto inKernel = out.appendRangeOf(source, offset, count)) return *inKernel;
  std::vector<std::uint8_t> buffer(count);
  const std::size_t got = source.readAt(offset, buffer);
  if (got > 0) out.write({buffer.data(), got});
  return got;
}

// Returns normally in two cases, a complete copy and a cancelled one, so a caller that passes
// isCancelled must test it again afterwards. Any other end throws, with file-system errors wrapped
// as a disconnected volume.
QCoro::Task<void> FolderVolumeStorage::copyLocalFile(std::string source, std::string destination,
                                                     VideoImportCancellation isCancelled,
                                                     UsbCopyProgressCallback onProgress) {
  std::error_code exists;
  // Tested before the destination is opened, since opening truncates it; a missing source
  // therefore leaves an existing destination as it was.
  if (!fs::exists(source, exists)) throw UsbVolumeDisconnectedException("Source file vanished mid-import.");
  const std::string tag = footagePathTag(destination);
  std::int64_t written = 0;
  std::unique_ptr<PosixFile> out;
  std::exception_ptr failure;
  // Progress reaches the caller at most every 100 ms, and always for the first and the last chunk.
  std::int64_t reportedAt = 0;
  bool reported = false;
  // Starts at -1 so that an empty source still gets its one final report, of 0 bytes.
  std::int64_t reportedBytes = -1;
  const auto report = [&](bool last) {
    if (!onProgress) return;
    const std::int64_t now = Clock::current().nowMicros();
    // With chunks at 0, 40 and 110 ms, the first and third are reported. The final call skips this
    // limit and is dropped only if the same count was just reported.
    if (!last && reported && now - reportedAt < 100'000) return;
    if (last && reportedBytes == written) return;
    reported = true;
    reportedAt = now;
    reportedBytes = written;
    onProgress(UsbCopyProgress{written});
  };
  try {
    std::error_code folderError;
    createPrivateFolders(fs::path(destination).parent_path(), folderError);
    if (folderError) throw FileSystemException(folderError.value(), "mkdir", fs::path(destination).parent_path());
    const auto in = PosixFile::openForReading(source);
    out = std::make_unique<PosixFile>(destination, PosixFile::Mode::truncate);
    for (;;) {
      // Each chunk is counted and reported before the cancellation test, so a cancelled copy's last progress
      // includes the chunk it then leaves unwritten.
      const auto offset = static_cast<std::uint64_t>(written);
      // Read again for each chunk, so a source that grows during the copy is followed to its
      // current end.
      const std::uint64_t length = in->length();
      if (length <= offset) break;
      const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunkBytes, length - offset));
      written += static_cast<std::int64_t>(chunk);
      report(false);
      if (isCancelled && isCancelled()) {
        // Forces out a count that the time limit may have held back, before the file is closed and
        // removed.
        report(true);
        out->close();
        removeRegularFile(destination);
        folderLog().info("Import copy cancelled; partial file removed.", {{"destination", tag}, {"bytes", written}});
        co_return;
      }
      // The task refers to locals of this coroutine, which is sound because it is awaited before
      // any of them can change or go away.
      auto appendingTask =
          workers_->runOrInline([this, &out, &in, offset, chunk] { return appendChunk(*out, *in, offset, chunk); });
      auto appending = co_await settle(std::move(appendingTask));
      if (appending.failed()) std::rethrow_exception(appending.error);
      const std::size_t got = std::move(appending).get();
      // A source that shrank meanwhile ends the copy at what it still held.
      written = static_cast<std::int64_t>(offset + got);
      // If 100 bytes were wanted at offset 300 and 40 came, `written` becomes 340 and the shorter
      // copy ends as a success.
      if (got < chunk) break;
    }
    // Data is flushed and the file closed before the last report, so a write error that shows up
    // only here still counts as a failed copy.
    out->sync();
    out->close();
    report(true);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // `out` is empty when the failure came before the destination was opened. An error from this
  // close is dropped so that the first failure is the one reported.
  if (out) {
    try {
      out->close();
    } catch (const FileSystemException&) {
    }
  }
  // A partial copy never stays behind, whatever ended it.
  removeRegularFile(destination);
  LogFields fields{{"destination", tag}, {"bytes", written}};
  addImportFailureFields(fields, failure);
  folderLog().warning("Import copy failed.", std::move(fields));
  // Errors from writing the destination are wrapped here too, not just those of the source, so a
  // caller that cares about a full disk must look at the cause inside.
  try {
    std::rethrow_exception(failure);
  } catch (const FileSystemException&) {
    throw UsbVolumeDisconnectedException(failure);
  }
}

// Gives a path only when it is absolute, and does not test whether the file still exists.
std::optional<std::string> FolderVolumeStorage::localPathForEntry(const UsbDocumentEntry& entry) const {
  if (entry.path.empty() || !fs::path(entry.path).is_absolute()) return std::nullopt;
  return entry.path;
}

}  // namespace quorvane::session_video
