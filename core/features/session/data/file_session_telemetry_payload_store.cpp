/*
 * Keeps telemetry stream files below a root folder and prepares them for upload, download and
 * deletion. Recorded paths are checked before any of them is joined to the root: upload passes a
 * refusal on, staging falls back to the default path, and deletion skips the stream. An upload is
 * read, hashed and gzipped in one worker call. A download takes two steps: staging hands out an
 * object that names a temporary file, and the stream file changes only when that object's commit
 * renames it into place.
 */
#include "core/features/session/data/file_session_telemetry_payload_store.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/platform/async/worker_pool.h"
#include "core/platform/compression/gzip_bytes.h"
#include "core/platform/database/state_error.h"
#include "core/platform/storage/session_folder.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::session {

namespace telemetry_payload_files {
namespace {

// Empty segments are kept, so callers can see doubled and trailing slashes: "a//b" gives "a", "",
// "b", and an empty path gives one empty segment.
std::vector<std::string> splitSegments(const std::string& path) {
  std::vector<std::string> segments;
  std::string current;
  for (char c : path) {
    if (c == '/') {
      segments.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  segments.push_back(current);
  return segments;
}

// "." segments go; ".." takes the segment before it away (a leading ".." stays, and is refused later).
std::vector<std::string> normalizedSegments(const std::string& path) {
  std::vector<std::string> kept;
  for (const auto& segment : splitSegments(path)) {
    if (segment == ".") continue;
    // A ".." with nothing before it to cancel is kept: "a/../../b" loses "a" to the first "..",
    // keeps the second and ends as "..", "b".
    if (segment == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  return kept;
}

// The format becomes part of a file name, so only letters and digits get through: " CSV " gives
// "csv", while an empty format or one like "a/b" falls back to "csv".
std::string safeExtension(const std::string& format) {
  std::string lowered;
  for (char c : format) {
    // The cast matters: the cctype functions are undefined for negative char values, which bytes
    // above 127 can be.
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  if (lowered.empty()) return "csv";
  for (char c : lowered) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return "csv";
  }
  return lowered;
}

// Checksum and length describe the file as it lies on disk; only the byte vector is gzipped.
struct EncodedTelemetryFile {
  std::string checksum;
  std::vector<std::uint8_t> compressed;
  std::int64_t length = 0;
};

// Runs on a worker, so it takes its path by value and touches no store state. The whole file and
// its compressed copy are in memory together.
EncodedTelemetryFile encodeTelemetryFile(std::filesystem::path file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Telemetry file could not be opened.");
  const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Telemetry file could not be read.");
  EncodedTelemetryFile encoded;
  encoded.length = static_cast<std::int64_t>(contents.size());
  encoded.checksum = QCryptographicHash::hash(QByteArrayView(contents.data(), static_cast<qsizetype>(contents.size())),
                                              QCryptographicHash::Sha256)
                         .toHex()
                         .toStdString();
  encoded.compressed = gzipBytes(contents);
  return encoded;
}

class FileStagedTelemetryPayload final : public StagedTelemetryPayload {
 public:
  FileStagedTelemetryPayload(SessionTelemetryStreamSummary stream, std::string localPath, std::filesystem::path file,
                             std::filesystem::path temporaryFile)
      : stream_(std::move(stream)), localPath_(std::move(localPath)), file_(std::move(file)),
        temporaryFile_(std::move(temporaryFile)) {}

  const std::filesystem::path& temporaryFile() const override { return temporaryFile_; }

  QCoro::Task<SessionTelemetryStreamSummary> commit(std::int64_t decodedBytes) override {
    // The session folder may not exist yet, and a rename needs its target's parent.
    createPrivateFolders(file_.parent_path());
    // A rename within one file system: the stream file is either the old one or the whole new one.
    std::filesystem::rename(temporaryFile_, file_);
    // Reached only when the rename did not throw, so a discard after a failed commit still removes
    // the temporary file.
    committed_ = true;
    SessionTelemetryStreamSummary restored = stream_;
    restored.localPath = localPath_;
    restored.fileSizeBytes = decodedBytes;
    co_return restored;
  }

  QCoro::Task<void> discard() override {
    // The temporary name depends only on session and file name, so after a commit a newer staging
    // of the same stream may already be using it.
    if (committed_) co_return;
    std::error_code ignored;
    std::filesystem::remove(temporaryFile_, ignored);
    co_return;
  }

 private:
  SessionTelemetryStreamSummary stream_;
  std::string localPath_;
  std::filesystem::path file_;
  std::filesystem::path temporaryFile_;
  bool committed_ = false;
};

}  // namespace
}  // namespace telemetry_payload_files

using namespace telemetry_payload_files;

FileSessionTelemetryPayloadStore::FileSessionTelemetryPayloadStore(std::filesystem::path root)
    : root_(std::move(root)) {}

std::string FileSessionTelemetryPayloadStore::validatedLocalPath(const std::string& localPath, const std::string& key) {
  const std::string prefix = "sessions/" + sessionFolderName(key) + "/";
  const auto refused = [&] { return db::StateError("Telemetry local path must stay under " + prefix + "."); };
  if (localPath.empty() || localPath.front() == '/' || localPath.find('\\') != std::string::npos ||
      localPath.find('\0') != std::string::npos || std::filesystem::path(localPath).is_absolute()) {
    throw refused();
  }
  std::string normalized;
  for (const auto& segment : normalizedSegments(localPath)) {
    if (segment.empty() || segment == "..") throw refused();
    if (!normalized.empty()) normalized += "/";
    normalized += segment;
  }
  // Checked after normalising, because the raw text can mislead: "sessions/<key>/../other/x"
  // begins with the prefix but normalises to "sessions/other/x" and is refused.
  if (!normalized.starts_with(prefix) || normalized.size() == prefix.size()) throw refused();
  return normalized;
}

std::string FileSessionTelemetryPayloadStore::defaultLocalPath(const std::string& key,
                                                               const SessionTelemetryStreamSummary& stream) {
  std::string name;
  for (char c : stream.streamId) {
    // Any other byte becomes "_", slashes included, so the id stays one path segment: "gps/1"
    // gives "gps_1".
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ? c : '_');
  }
  if (name.empty() || name == "." || name == "..") name = "stream";
  return "sessions/" + sessionFolderName(key) + "/" + name + "." + safeExtension(stream.format);
}

QCoro::Task<std::optional<SessionTelemetryUpload>> FileSessionTelemetryPayloadStore::prepareTelemetryUpload(
    SessionRecordingSummary session, SessionTelemetryStreamSummary stream) {
  if (!stream.localPath) co_return std::nullopt;
  const std::string key = session.storageKey();
  const std::filesystem::path file = root_ / validatedLocalPath(*stream.localPath, key);
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    // A missing file is an error only when the record claims bytes or samples; a stream recorded
    // as empty has nothing to upload.
    if (stream.fileSizeBytes.value_or(0) > 0 || stream.sampleCount.value_or(0) > 0) {
      throw db::StateError("Telemetry stream " + stream.streamId + " is missing local file " + *stream.localPath + ".");
    }
    co_return std::nullopt;
  }
  auto encoding = WorkerPool::shared().run(&encodeTelemetryFile, file);
  EncodedTelemetryFile encoded = co_await std::move(encoding);
  co_return SessionTelemetryUpload{std::move(stream), encoded.length, std::move(encoded.checksum),
                                   std::move(encoded.compressed)};
}

QCoro::Task<std::unique_ptr<StagedTelemetryPayload>> FileSessionTelemetryPayloadStore::stageTelemetryPayload(
    std::string sessionKey, SessionTelemetryStreamSummary stream) {
  std::string localPath;
  bool owned = false;
  if (stream.localPath) {
    try {
      localPath = validatedLocalPath(*stream.localPath, sessionKey);
      owned = true;
    } catch (const db::StateError&) {
      // A recorded path outside the session's folder is never written: the stream gets the default one.
    }
  }
  if (!owned) localPath = defaultLocalPath(sessionKey, stream);
  const std::filesystem::path file = root_ / localPath;
  // Sweeping again later would delete downloads staged since. The flag is set before the attempt,
  // so this store does not repeat a failed sweep either.
  if (!stagingSwept_) {
    stagingSwept_ = true;
    std::error_code ignored;
    std::filesystem::remove_all(root_ / kStagingFolderName, ignored);
  }
  const std::filesystem::path staging = root_ / kStagingFolderName / sessionFolderName(sessionKey);
  createPrivateFolders(staging);
  // The session's own staging folder keeps equal file names of different sessions apart; "gps.csv"
  // is staged as "gps.csv.download".
  const std::filesystem::path temporary = staging / (file.filename().string() + ".download");
  co_return std::make_unique<FileStagedTelemetryPayload>(std::move(stream), localPath, file, temporary);
}

QCoro::Task<SessionTelemetryPayloadDeletion> FileSessionTelemetryPayloadStore::deleteTelemetryPayloads(
    SessionRecordingSummary summary) {
  SessionTelemetryPayloadDeletion outcome;
  const std::string key = summary.storageKey();
  for (const auto& stream : summary.normalizedTelemetryStreams()) {
    if (!stream.localPath) continue;
    std::string localPath;
    try {
      localPath = validatedLocalPath(*stream.localPath, key);
    } catch (const db::StateError&) {
      continue;  // not a file of this session's folder: never removed from here
    }
    std::error_code error;
    // remove reports a file that is already gone as false without an error, so such a stream
    // counts as neither deleted nor failed.
    if (std::filesystem::remove(root_ / localPath, error)) {
      ++outcome.deleted;
    } else if (error) {
      ++outcome.failed;
    }
  }
  co_return outcome;
}

}  // namespace quorvane::session
