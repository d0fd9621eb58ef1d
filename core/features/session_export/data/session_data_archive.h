#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The session data archive: a zip of one session's stored telemetry files with a fresh copy of its summary,
// footage, audio and temporary files left out; and the zip that bulk exports write many files into.
namespace quorvane::session_export {

// The failure text for a key that names no session data here.
inline constexpr const char* kSessionDataNotAvailable = "Session data is not available on this device.";

// A session that cannot be archived: its key names no session folder and the library has no summary of it.
class SessionDataUnavailable : public std::runtime_error {
 public:
  SessionDataUnavailable() : std::runtime_error(kSessionDataNotAvailable) {}
};

struct SessionDataExport {
  std::string path;
  std::int64_t sizeBytes = 0;
  bool operator==(const SessionDataExport&) const = default;
};

struct SessionDataArchiveResult {
  SessionDataExport archive;
  int includedFiles = 0;
  int skippedVideos = 0;
  int skippedAudioFiles = 0;
  int skippedTemporaryFiles = 0;
  bool operator==(const SessionDataArchiveResult&) const = default;
};

// "quorvane-" + the key made safe for a file name + ".zip": runs of characters other than letters, digits,
// ".", "_" and "-" become one "_", runs of "_" collapse, outer "_" go, nothing left gives "session", and the
// name part keeps at most 64 characters.
std::string sessionDataArchiveFileName(std::string_view storageKey);

// Builds the archive of the session stored under `storageKey` below `sessionRoot` (the folder holding
// "sessions/") as `outputDirectory/fileName`, replacing a file of that name. Entries are named under the
// session folder's name; `manifest`, when given, becomes its "manifest.json" in place of a stored one.
// Links inside the folder are neither followed nor stored. Throws SessionDataUnavailable for a key that
// names no session folder when there is no manifest either; on any other failure no archive is left.
// Blocking: runs on a worker.
SessionDataArchiveResult buildSessionDataArchive(const std::filesystem::path& outputDirectory,
                                                 const std::string& fileName,
                                                 const std::optional<std::string>& manifest,
                                                 const std::filesystem::path& sessionRoot,
                                                 const std::string& storageKey);

// Packs sessions' stored files into archives in an output directory.
class FileSessionDataExportService {
 public:
  // The summary JSON of a session visible to the account, or none.
  using ManifestProvider = std::function<QCoro::Task<std::optional<std::string>>(std::string storageKey)>;

  FileSessionDataExportService(std::filesystem::path sessionRoot, std::filesystem::path outputDirectory,
                               ManifestProvider manifestProvider);

  // The archive of one session, built on a worker. The file belongs to the caller once answered.
  QCoro::Task<SessionDataExport> exportSessionData(std::string storageKey) const;

 private:
  std::filesystem::path sessionRoot_;
  std::filesystem::path outputDirectory_;
  ManifestProvider manifestProvider_;
};

// Where a bulk export writes its files, one entry after another.
class InteropArchiveSink {
 public:
  virtual ~InteropArchiveSink() = default;
  // An entry holding the text, compressed.
  virtual QCoro::Task<void> add(std::string name, std::string text) = 0;
  // An entry holding the file as it is on disk, stored without compression (read when the archive closes).
  virtual QCoro::Task<void> addFile(std::string name, std::filesystem::path file) = 0;
  // Finishes the archive; the path it was opened at.
  virtual QCoro::Task<std::string> close() = 0;
  // Drops the archive: nothing this sink wrote is left, and a file that was at its path before stays. Never fails.
  virtual QCoro::Task<void> abort() = 0;
};

// A sink writing a new zip file at `path` (an existing file there is replaced when the sink closes).
QCoro::Task<std::shared_ptr<InteropArchiveSink>> openZipInteropArchiveSinkAt(std::filesystem::path path);

}  // namespace quorvane::session_export
