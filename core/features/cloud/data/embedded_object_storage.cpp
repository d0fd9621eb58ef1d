/*
 * Stores object bytes as files and their metadata as database rows keyed by object path, and keeps
 * the two in step through the order of its steps. A put writes a file under a fresh name, switches
 * the row in a transaction, and only then deletes the replaced file; a remove deletes the row
 * before the file. Reads go from path to row with findObject and from row to bytes with
 * readObjectFile. Each operation first lets an injected failure throw, then calls require, and
 * touches the database or disk only after both.
 */
#include "core/features/cloud/data/embedded_object_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/features/cloud/data/cloud_value_codec.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/transaction.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

namespace {

constexpr const char* kClient = kObjectStorageClient;

[[noreturn]] void fail(const char* code, const std::string& message) { throw CloudException(kClient, code, message); }

const AppLogger& objectLog() { return AppLog::of("cloud.object_storage"); }


// Pairs the metadata callers receive with the file name, which stays inside this storage.
struct ObjectRow {
  std::string fileName;
  CloudObjectMetadata metadata;
};

// Object paths are checked like document paths (no empty, "." or ".."
// segments) and only ever used as index keys.
std::vector<std::string> checkedSegments(std::string_view path) {
  try {
    return CloudPath::parse(path).segments();
  } catch (const CloudException& e) {
    // Rethrown under this storage's client name, so callers see an invalid argument from object
    // storage and not an error of the path parser.
    fail(cloud_code::invalidArgument, e.message());
  }
}

std::vector<std::uint8_t> encodeMetadata(const std::map<std::string, std::string>& custom) {
  CloudMap map;
  for (const auto& [key, value] : custom) map.set(key, CloudValue(value));
  return encodeCloudMap(map);
}

std::map<std::string, std::string> decodeMetadata(const db::SqlBlob& bytes) {
  std::map<std::string, std::string> custom;
  for (const auto& [key, value] : decodeCloudMap(bytes)) {
    // Values that are not text are skipped, so an unexpected entry costs that entry and not the
    // whole read.
    if (const auto* text = value.asString()) custom.emplace(key, *text);
  }
  return custom;
}

std::optional<ObjectRow> findObject(db::Database& db, const std::string& path) {
  auto statement = db.cached(
      "SELECT file_name, content_type, metadata, size, generation, updated FROM objects WHERE path = ?");
  statement->bindAll({path});
  if (!statement->step()) return std::nullopt;
  ObjectRow row;
  row.fileName = statement->text(0);
  row.metadata.path = path;
  row.metadata.contentType = statement->text(1);
  row.metadata.customMetadata = decodeMetadata(statement->blob(2));
  row.metadata.size = statement->int64(3);
  row.metadata.generation = statement->int64(4);
  row.metadata.updatedMicros = statement->int64(5);
  return row;
}

// Two 64-bit numbers at 16 hex digits each. generatedFileName and isGeneratedFileName must agree
// on this length, the lower-case digits and the extension, or the storage would reject its own
// files.
constexpr std::size_t kFileNameHexDigits = 32;
constexpr std::string_view kFileNameExtension = ".obj";

std::string generatedFileName() {
  auto* random = QRandomGenerator::system();
  // Room for the 32 digits and the terminating zero; the extension is appended afterwards.
  char name[40];
  std::snprintf(name, sizeof name, "%016llx%016llx", static_cast<unsigned long long>(random->generate64()),
                static_cast<unsigned long long>(random->generate64()));
  return std::string(name) + std::string(kFileNameExtension);
}

// Only a name this storage makes is joined to the objects folder: a row naming anything else (another
// folder, "..", a path) may have been written by someone else and is never opened or deleted.
bool isGeneratedFileName(std::string_view name) {
  // The length test comes first because the digit check below reads the first 32 characters
  // without looking at the size.
  if (name.size() != kFileNameHexDigits + kFileNameExtension.size() || !name.ends_with(kFileNameExtension)) {
    return false;
  }
  return std::all_of(name.begin(), name.begin() + kFileNameHexDigits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The caller gets the same error as for a path without a row; only the log tells the two apart,
// through the reason.
[[noreturn]] void failMissingFile(const char* why) {
  objectLog().warning("An object's file cannot be read; it counts as missing.", {{"reason", why}});
  fail(cloud_code::objectNotFound, "No object exists at the desired reference.");
}

// Closes the descriptor on every way out.
struct ObjectFile {
  // Owned by this struct, so it must not be copied: each copy would close the same descriptor.
  int fd;
  ~ObjectFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The object's bytes: a regular file (never through a link, never a FIFO or device) of exactly its
// recorded size. Anything else counts as a missing object, and nothing beyond the recorded size is read.
std::vector<std::uint8_t> readObjectFile(const std::filesystem::path& folder, const ObjectRow& row) {
  if (!isGeneratedFileName(row.fileName)) failMissingFile("a file name this storage did not make");
  // Must precede the cast to size_t below, where a negative size would turn into an enormous
  // allocation.
  if (row.metadata.size < 0) failMissingFile("a negative recorded size");
  const std::filesystem::path file = folder / row.fileName;
  // O_NOFOLLOW makes the open fail with ELOOP when the last component is a link, and O_NONBLOCK
  // keeps it from waiting on a FIFO that has no writer. O_NOCTTY stops a terminal device from
  // becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of executed
  // programs.
  const ObjectFile in{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (in.fd < 0) failMissingFile(errno == ELOOP ? "a link" : "no file");
  struct stat info {};
  // Asks about the open descriptor and not the name, so the answer holds for the very file that is
  // read, even if the name is replaced meanwhile.
  if (::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) failMissingFile("not a regular file");
  if (info.st_size != row.metadata.size) failMissingFile("a size other than the recorded one");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(row.metadata.size));
  std::size_t length = 0;
  // One read may return fewer bytes than asked for, so the loop continues from where it stopped. A
  // signal interruption is retried, while a result of 0 means the file ended early, for instance
  // by being cut after the size check. An empty object skips the loop.
  while (length < bytes.size()) {
    const ssize_t n = ::read(in.fd, bytes.data() + length, bytes.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failMissingFile("shorter than the recorded size");
    length += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Reports failure only to the log, because its callers have already settled the outcome by the
// time they clean up. A file that is already gone is no error: remove returns false and leaves ec
// clear.
void removeQuietly(const std::filesystem::path& folder, const std::string& fileName) {
  if (!isGeneratedFileName(fileName)) {
    objectLog().warning("An object's file name was not made by this storage; the file is left alone.");
    return;
  }
  std::error_code ec;
  // Removes a link itself, never what it points at.
  std::filesystem::remove(folder / fileName, ec);
  if (ec) objectLog().warning("An object file could not be removed.", {{"error", ec.message()}});
}

}  // namespace

EmbeddedObjectStorage::EmbeddedObjectStorage(std::shared_ptr<EmbeddedCloud> cloud, Access access)
    : cloud_(std::move(cloud)), access_(access) {}

void EmbeddedObjectStorage::require(std::string_view path, CloudAccess access) const {
  // Runs for backend access too, so a malformed path is refused even where no access rule applies.
  const auto segments = checkedSegments(path);
  if (access_ != Access::ruled) return;
  CloudAccessRequest request;
  request.segments = segments;
  request.kind = access == CloudAccess::write ? CloudAccessRequest::Kind::write : CloudAccessRequest::Kind::read;
  request.target = CloudAccessRequest::Target::object;
  cloud_->requireAccess(kClient, std::move(request));
}

QCoro::Task<CloudObjectMetadata> EmbeddedObjectStorage::put(std::string path, std::vector<std::uint8_t> bytes,
                                                            std::string contentType,
                                                            std::map<std::string, std::string> customMetadata) {
  cloud_->throwIfInjected(kClient, "put");
  // Checked before any byte is written, so a refused put leaves no file behind.
  require(path, CloudAccess::write);
  auto& db = cloud_->database();
  // A fresh name for every put means the new bytes never overwrite the file that the current row
  // points at.
  const auto fileName = generatedFileName();
  const auto file = cloud_->objectsFolder() / fileName;
  try {
    writeStringAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception& e) {
    fail(cloud_code::unavailable, std::string("The object could not be written: ") + e.what());
  }
  CloudObjectMetadata metadata;
  std::optional<std::string> replacedFile;
  try {
    withCloudErrors(kClient, [&] {
      // Immediate mode takes the write lock before findObject reads, so no other writer can change
      // the generation or file name between that read and the replacement.
      db::Transaction transaction(db, db::Transaction::Mode::Immediate);
      const auto previous = findObject(db, path);
      const std::int64_t now = cloud_->clock().nowMicros();
      metadata.path = path;
      metadata.contentType = contentType;
      metadata.size = static_cast<std::int64_t>(bytes.size());
      metadata.customMetadata = customMetadata;
      metadata.updatedMicros = now;
      // Generations of a path rise even when the clock stands still or steps back: after
      // generation 1000, a put at time 990 gets 1001 and a put at time 2000 gets 2000. A path
      // without a row starts from the clock.
      metadata.generation = previous ? std::max(now, previous->metadata.generation + 1) : now;
      auto statement = db.cached(
          "INSERT OR REPLACE INTO objects(path, file_name, content_type, metadata, size, generation, updated) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)");
      statement->bindAll({path, fileName, contentType, encodeMetadata(customMetadata), metadata.size,
                          metadata.generation, now});
      statement->run();
      transaction.commit();
      // Set only after the commit, so a failed transaction never leads to deleting the file the
      // old row still names.
      if (previous) replacedFile = previous->fileName;
    });
  } catch (...) {
    // No row was committed for the new file, so it is taken away again before the error goes on to
    // the caller.
    removeQuietly(cloud_->objectsFolder(), fileName);
    throw;
  }
  // The row now names the new file, so the old one can go. If that fails, the put still succeeds
  // and an unreferenced file remains.
  if (replacedFile) removeQuietly(cloud_->objectsFolder(), *replacedFile);
  co_return metadata;
}

std::vector<std::uint8_t> EmbeddedObjectStorage::getNow(const std::string& path, std::int64_t maxBytes) {
  cloud_->throwIfInjected(kClient, "get");
  require(path, CloudAccess::read);
  const auto row = withCloudErrors(kClient, [&] { return findObject(cloud_->database(), path); });
  if (!row) fail(cloud_code::objectNotFound, "No object exists at the desired reference.");
  // Judged by the recorded size before the file is opened, so an oversized object costs no read or
  // allocation. A size equal to maxBytes is allowed.
  if (row->metadata.size > maxBytes) {
    fail(cloud_code::downloadSizeExceeded, "The object is larger than the " + std::to_string(maxBytes) +
                                               " bytes allowed (" + std::to_string(row->metadata.size) + ").");
  }
  return readObjectFile(cloud_->objectsFolder(), *row);
}

QCoro::Task<std::vector<std::uint8_t>> EmbeddedObjectStorage::get(std::string path, std::int64_t maxBytes) {
  co_return getNow(path, maxBytes);
}

QCoro::Task<CloudObjectMetadata> EmbeddedObjectStorage::writeToFile(std::string path, std::filesystem::path file) {
  cloud_->throwIfInjected(kClient, "writeToFile");
  require(path, CloudAccess::read);
  const auto row = withCloudErrors(kClient, [&] { return findObject(cloud_->database(), path); });
  if (!row) fail(cloud_code::objectNotFound, "No object exists at the desired reference.");
  // The whole object is held in memory, with no size limit as in getNow, before the local file is
  // written.
  const auto bytes = readObjectFile(cloud_->objectsFolder(), *row);
  try {
    writeStringAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception& e) {
    // A failure on the local side is reported as unavailable, unlike a missing object, which has
    // already thrown by this point.
    fail(cloud_code::unavailable, std::string("The local file could not be written: ") + e.what());
  }
  co_return row->metadata;
}

CloudObjectMetadata EmbeddedObjectStorage::metadataNow(const std::string& path) {
  cloud_->throwIfInjected(kClient, "metadata");
  require(path, CloudAccess::read);
  // Answers from the row alone and does not open the file, so metadata can succeed for an object
  // whose bytes getNow reports as missing.
  const auto row = withCloudErrors(kClient, [&] { return findObject(cloud_->database(), path); });
  if (!row) fail(cloud_code::objectNotFound, "No object exists at the desired reference.");
  return row->metadata;
}

QCoro::Task<CloudObjectMetadata> EmbeddedObjectStorage::metadata(std::string path) { co_return metadataNow(path); }

QCoro::Task<void> EmbeddedObjectStorage::remove(std::string path) {
  cloud_->throwIfInjected(kClient, "remove");
  require(path, CloudAccess::write);
  auto& db = cloud_->database();
  const auto fileName = withCloudErrors(kClient, [&]() -> std::optional<std::string> {
    db::Transaction transaction(db, db::Transaction::Mode::Immediate);
    const auto row = findObject(db, path);
    // Nothing has been changed yet, so leaving without a commit loses nothing; the empty result
    // becomes the not-found error below.
    if (!row) return std::nullopt;
    db.run("DELETE FROM objects WHERE path = ?", {path});
    transaction.commit();
    // The name is carried out of the transaction because the deleted row was the only record of
    // which file to remove.
    return row->fileName;
  });
  if (!fileName) fail(cloud_code::objectNotFound, "No object exists at the desired reference.");
  // Comes after the commit: were the file deleted first and the transaction to fail, the row would
  // point at nothing. A file that cannot be removed is logged, and the object still counts as
  // removed.
  removeQuietly(cloud_->objectsFolder(), *fileName);
  co_return;
}

}  // namespace quorvane::cloud
