/*
 * Packs a session's stored folder into a zip, and offers a second, caller-fed zip for bulk
 * exports. In the first path the service asks its provider for a summary, then hands the blocking
 * build to a worker, where the folder walk puts one entry after another to a filter that both
 * decides and counts. Those counts settle whether there is anything to export, and end up in the
 * log line. In the second path a sink wraps one zip writer: entries go in while it is open, and
 * closing or aborting gives the writer up. In both paths the archive is finished only by the
 * writer's commit.
 */
#include "core/features/session_export/data/session_data_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "core/features/session_export/domain/export_file_name.h"
#include "core/platform/archive/zip_archive_writer.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/session_folder.h"

namespace quorvane::session_export {
namespace {

namespace fs = std::filesystem;

const AppLogger& dataExportLog() { return AppLog::of("session_data_export"); }

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of
// multi-byte UTF-8 characters pass through untouched.
std::string lowerCased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Looks at the last path segment alone, so a dot in a folder name does not count: "run.mp4/notes"
// gives "", "a/clip.mp4" gives "mp4", and both "clip" and "clip." give "".
std::string extensionAfterLastDot(const std::string& lowerPath) {
  const auto slash = lowerPath.find_last_of('/');
  const std::string segment = slash == std::string::npos ? lowerPath : lowerPath.substr(slash + 1);
  const auto dot = segment.find_last_of('.');
  return dot == std::string::npos ? std::string() : segment.substr(dot + 1);
}

bool hasArchivedVideoExtension(const std::string& lowerPath) {
  static constexpr std::array<std::string_view, 9> kVideo = {"mp4", "mov", "m4v", "avi", "mkv",
                                                             "3gp", "webm", "mts", "m2ts"};
  const std::string extension = extensionAfterLastDot(lowerPath);
  return !extension.empty() && std::find(kVideo.begin(), kVideo.end(), extension) != kVideo.end();
}

bool hasArchivedAudioExtension(const std::string& lowerPath) {
  static constexpr std::array<std::string_view, 4> kAudio = {"wav", "m4a", "mp3", "aac"};
  const std::string extension = extensionAfterLastDot(lowerPath);
  return !extension.empty() && std::find(kAudio.begin(), kAudio.end(), extension) != kAudio.end();
}

// Matches the folder itself or something below it, and needs the "/" right after the name: "video"
// and "video/a.txt" match "video", while "videos/a.txt" does not. The comparison starts at the
// beginning of the path, so a nested "old/video" is not matched either.
bool underFolder(const std::string& lowerPath, std::string_view folder) {
  return lowerPath == folder || (lowerPath.size() > folder.size() && lowerPath.starts_with(folder) &&
                                 lowerPath[folder.size()] == '/');
}

// What goes into the archive: telemetry files and folders, without footage, audio, temporary files and
// (when a fresh one is added) the stored summary.
class SessionDataArchiveFilter {
 public:
  // With `freshManifest` set, a stored "manifest.json" at the top of the session folder is left
  // out, because the caller adds its own entry under that name.
  explicit SessionDataArchiveFilter(bool freshManifest) : freshManifest_(freshManifest) {}

  // `relativePath` with "/" separators.
  bool includes(const std::string& relativePath, bool isFile) {
    // Rules are matched against a lower-case copy, so "CLIP.MP4" is recognised as video; the entry
    // name is built by the caller from the original spelling.
    const std::string lower = lowerCased(relativePath);
    // Tested before the media rules, so "video/clip.mp4.tmp" counts as a temporary file and not as
    // a skipped video.
    if (isFile && lower.ends_with(".tmp")) {
      ++skippedTemporaryFiles;
      return false;
    }
    // Left out without being counted as skipped. The comparison is with the whole relative path,
    // so "sub/manifest.json" stays in.
    if (isFile && freshManifest_ && lower == "manifest.json") return false;
    // Extensions are tested for files only: a folder called "trip.mp4" is kept, and its contents
    // are judged one by one. Under "video" each remaining file counts as a video whatever its
    // extension.
    if (underFolder(lower, "video") || (isFile && (lower.ends_with(".lrv") || hasArchivedVideoExtension(lower)))) {
      if (isFile) ++skippedVideos;
      return false;
    }
    if (underFolder(lower, "audio") || (isFile && hasArchivedAudioExtension(lower))) {
      if (isFile) ++skippedAudioFiles;
      return false;
    }
    if (isFile) ++includedFiles;
    return true;
  }

  // Files only; folders change none of these counters. The builder also adds one here for the
  // fresh manifest.
  int includedFiles = 0;
  int skippedVideos = 0;
  int skippedAudioFiles = 0;
  int skippedTemporaryFiles = 0;

 private:
  bool freshManifest_;
};

std::time_t modifiedTimeOf(const struct stat& info) { return info.st_mtim.tv_sec; }

// Offers every real file and folder below `folder` to the filter, folders before their contents and names in
// byte order; links and special files are passed over.
void addFolderEntries(ZipArchiveWriter& writer, SessionDataArchiveFilter& filter, const fs::path& folder,
                      const std::string& entryPrefix, const std::string& relativePrefix) {
  // The names are gathered and sorted first because a directory iterator gives them in no
  // specified order; sorting keeps the entry order the same for the same folder content.
  std::vector<fs::path> children;
  for (const auto& entry : fs::directory_iterator(folder)) children.push_back(entry.path());
  std::sort(children.begin(), children.end());
  for (const fs::path& child : children) {
    struct stat info {};
    // lstat describes a link itself instead of its target, so a link is neither a regular file nor
    // a directory here and is dropped below. An entry that cannot be examined, for instance
    // because it has just vanished, is skipped without failing the export.
    if (::lstat(child.c_str(), &info) != 0) continue;
    const bool isFile = S_ISREG(info.st_mode);
    const bool isFolder = S_ISDIR(info.st_mode);
    if (!isFile && !isFolder) continue;
    // Relative to the session folder, since the filter's "video", "audio" and "manifest.json"
    // rules are anchored there; `entryPrefix` is put in front only for the name inside the zip.
    const std::string relative = relativePrefix + child.filename().string();
    const bool included = filter.includes(relative, isFile);
    const std::string name = entryPrefix + relative;
    if (isFolder) {
      if (included) writer.addDirectory(name, modifiedTimeOf(info), info.st_mode);
      // A left-out folder is still walked, so the footage inside it is counted as skipped.
      addFolderEntries(writer, filter, child, entryPrefix, relative + "/");
    } else if (included) {
      writer.addFile(name, child, ZipArchiveWriter::Compression::deflated, modifiedTimeOf(info), info.st_mode);
    }
  }
}


}  // namespace

std::string sessionDataArchiveFileName(std::string_view storageKey) {
  return "quorvane-" + safeSessionFileName(storageKey) + ".zip";
}

// Checks the key, finds the folder, fills a writer through the filter, and commits only once at
// least one file went in. A missing folder is acceptable when a manifest is given: the archive
// then holds that single entry.
SessionDataArchiveResult buildSessionDataArchive(const fs::path& outputDirectory, const std::string& fileName,
                                                 const std::optional<std::string>& manifest,
                                                 const fs::path& sessionRoot, const std::string& storageKey) {
  // Only a key that names one folder directly under sessions/ is looked up: "..", "" or a key with a
  // separator would otherwise reach the whole data folder.
  if (!isValidSessionStorageKey(storageKey)) throw SessionDataUnavailable();
  const fs::path folder = sessionFolderPath(sessionRoot, storageKey);
  const std::string folderName = sessionFolderName(storageKey);
  struct stat folderInfo {};
  // A link standing where the session folder should be counts as no folder, so the walk never
  // starts outside the session's own directory.
  const bool folderExists = ::lstat(folder.c_str(), &folderInfo) == 0 && S_ISDIR(folderInfo.st_mode);
  if (!folderExists && !manifest) throw SessionDataUnavailable();

  fs::create_directories(outputDirectory);
  const fs::path archivePath = outputDirectory / fileName;
  std::error_code ignored;
  // An error here, such as there being no earlier file, is ignored on purpose and the build goes
  // on.
  fs::remove(archivePath, ignored);

  auto writer = ZipArchiveWriter::create(archivePath);
  SessionDataArchiveFilter filter(manifest.has_value());
  // A failure below drops the writer, which leaves no archive behind.
  if (folderExists) addFolderEntries(*writer, filter, folder, folderName + "/", "");
  if (manifest) {
    writer->addText(folderName + "/manifest.json", *manifest, ZipArchiveWriter::Compression::deflated);
    // Keeps the empty check below right for a summary-only archive. The stored manifest was not
    // counted by the filter, so the two never add up to 2.
    ++filter.includedFiles;
  }
  // A folder holding nothing of a session, and no summary of one, is no session to export: an empty
  // archive would pass for one.
  if (filter.includedFiles == 0) throw SessionDataUnavailable();
  writer->commit();

  SessionDataArchiveResult result;
  result.archive.path = archivePath.string();
  // Measured after the commit, because the writer assembles the zip elsewhere until then.
  result.archive.sizeBytes = static_cast<std::int64_t>(fs::file_size(archivePath));
  result.includedFiles = filter.includedFiles;
  result.skippedVideos = filter.skippedVideos;
  result.skippedAudioFiles = filter.skippedAudioFiles;
  result.skippedTemporaryFiles = filter.skippedTemporaryFiles;
  return result;
}

FileSessionDataExportService::FileSessionDataExportService(fs::path sessionRoot, fs::path outputDirectory,
                                                           ManifestProvider manifestProvider)
    : sessionRoot_(std::move(sessionRoot)),
      outputDirectory_(std::move(outputDirectory)),
      manifestProvider_(std::move(manifestProvider)) {}

// The key is taken by value so that it outlives the suspensions. A failing provider surfaces at
// its await, before anything is built and without the warning below.
QCoro::Task<SessionDataExport> FileSessionDataExportService::exportSessionData(std::string storageKey) const {
  const std::string fileName = sessionDataArchiveFileName(storageKey);
  dataExportLog().info("Preparing session data export for storageKey=" + storageKey + ".");
  auto asking = manifestProvider_(storageKey);
  std::optional<std::string> manifest = co_await std::move(asking);
  auto building = WorkerPool::shared().run(&buildSessionDataArchive, outputDirectory_, fileName, std::move(manifest),
                                           sessionRoot_, storageKey);
  // Settling turns an exception from the worker into a value, so the failure can be logged by type
  // and then rethrown unchanged to the caller.
  auto built = co_await settle(std::move(building));
  if (built.failed()) {
    dataExportLog().warning("Session data export failed for storageKey=" + storageKey +
                            " errorType=" + db::errorTypeName(built.error) + ".");
    std::rethrow_exception(built.error);
  }
  const SessionDataArchiveResult result = std::move(built).get();
  dataExportLog().info("Prepared session data export for storageKey=" + storageKey +
                       " fileSizeBytes=" + std::to_string(result.archive.sizeBytes) +
                       " includedFiles=" + std::to_string(result.includedFiles) +
                       " skippedVideos=" + std::to_string(result.skippedVideos) +
                       " skippedAudio=" + std::to_string(result.skippedAudioFiles) +
                       " skippedTemporaryFiles=" + std::to_string(result.skippedTemporaryFiles) + ".");
  co_return result.archive;
}

namespace {

// Owns the writer until `close` or `abort`. An empty `writer_` is the closed state: adding or
// closing then throws std::logic_error, while aborting does nothing.
class ZipInteropArchiveSink final : public InteropArchiveSink {
 public:
  ZipInteropArchiveSink(std::unique_ptr<ZipArchiveWriter> writer, fs::path path)
      : writer_(std::move(writer)), path_(std::move(path)) {}

  QCoro::Task<void> add(std::string name, std::string text) override {
    writer().addText(name, std::move(text), ZipArchiveWriter::Compression::deflated);
    co_return;
  }

  QCoro::Task<void> addFile(std::string name, fs::path file) override {
    struct stat info {};
    // Unlike the session walk, stat follows links, so time and mode come from the target. The
    // error names the entry and not the path on disk.
    if (::stat(file.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + name);
    writer().addFile(name, file, ZipArchiveWriter::Compression::stored, modifiedTimeOf(info), info.st_mode);
    co_return;
  }

  // The files added from disk are read while the archive is finished, so that runs on a worker.
  QCoro::Task<std::string> close() override {
    // Called just for its check, so that closing twice throws here instead of committing through a
    // null pointer on the worker.
    writer();
    // Moving the writer out closes the sink before the first suspension, so nothing can be added
    // while the worker commits. The task holds its own reference, which keeps the writer alive
    // until the commit has ended.
    std::shared_ptr<ZipArchiveWriter> finishing = std::move(writer_);
    auto committing = WorkerPool::shared().run([finishing] { finishing->commit(); });
    co_await std::move(committing);
    co_return path_.string();
  }

  // The writer put nothing at the path yet (it assembles beside it), so a file there is the user's own and stays.
  QCoro::Task<void> abort() override {
    if (writer_) {
      writer_->discard();
      writer_.reset();
    }
    co_return;
  }

 private:
  ZipArchiveWriter& writer() {
    if (!writer_) throw std::logic_error("The archive sink is closed.");
    return *writer_;
  }

  std::unique_ptr<ZipArchiveWriter> writer_;
  fs::path path_;
};

}  // namespace

QCoro::Task<std::shared_ptr<InteropArchiveSink>> openZipInteropArchiveSinkAt(fs::path path) {
  // The writer must be created before `path` is moved into the sink on the next line.
  auto writer = ZipArchiveWriter::create(path);
  co_return std::make_shared<ZipInteropArchiveSink>(std::move(writer), std::move(path));
}

}  // namespace quorvane::session_export
