/*
 * Stores, reads and removes objects whose bytes live in PostgreSQL large objects and whose
 * description lives in a row of `objects`. The two ways to store share putFrom and the two ways to
 * fetch share readInto, differing only in the callback that supplies or receives chunks. Each
 * operation checks the path, opens a transaction on a pooled connection, asks the access rule, and
 * only then touches the object. Row and large object change in that one transaction, so a throw
 * before the commit undoes both. PostgreSQL failures become CloudExceptions in withDatabase, while
 * those raised by fail pass through it as they are.
 */
#include "server/cloud/pg_cloud_objects.h"

#include <libpq-fe.h>
#include <libpq/libpq-fs.h>

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/json/json_text.h"
#include "server/cloud/pg_cloud_documents.h"

namespace quorvane::cloud_server {

using namespace quorvane::cloud;

namespace {

constexpr const char* kClient = kObjectStorageClient;

[[noreturn]] void fail(const char* code, const std::string& message) { throw CloudException(kClient, code, message); }

// Gives the parsed path's own text, which then serves as row key and lock key alike. A parse error
// is thrown again as "invalid-argument" of object storage, so callers see one client's errors
// whatever rejected the path.
std::string checkedPath(const std::string& path) {
  try {
    return CloudPath::parse(path).text();
  } catch (const CloudException& error) {
    fail(cloud_code::invalidArgument, error.message());
  }
}

// findObject reads these columns by position, so their order must match its indexes. The time is
// turned into whole microseconds since the epoch: 1.5 seconds past it reads as 1500000.
const char* const kSelectObject =
    "SELECT oid, size, content_type, metadata::text, generation, (extract(epoch FROM update_time) * 1000000)::bigint "
    "FROM objects WHERE path = $1";

struct ObjectRow {
  Oid oid = InvalidOid;
  CloudObjectMetadata metadata;
};

// With `forUpdate` the row stays locked until the transaction ends; a path without a row locks
// nothing.
std::optional<ObjectRow> findObject(pg::PgConnection& connection, const std::string& path, bool forUpdate = false) {
  const auto rows = connection.exec(std::string(kSelectObject) + (forUpdate ? " FOR UPDATE" : ""), {path});
  if (rows.rows() == 0) return std::nullopt;
  ObjectRow row;
  row.oid = static_cast<Oid>(rows.int64(0, 0));
  row.metadata.path = path;
  row.metadata.size = rows.int64(0, 1);
  row.metadata.contentType = rows.text(0, 2);
  const auto custom = parseJsonText(rows.text(0, 3));
  if (!custom) fail(cloud_code::internal, "Stored object metadata is not JSON.");
  row.metadata.customMetadata = customMetadataFromWire(*custom, kClient);
  row.metadata.generation = rows.int64(0, 4);
  row.metadata.updatedMicros = rows.int64(0, 5);
  return row;
}

// Throws when the rule refuses, so returning means access was granted. It runs on the operation's
// own connection, and so inside its open transaction.
void requireObjectAccess(pg::PgConnection& connection, const CloudCaller& caller, const std::string& path,
                         CloudAccessRequest::Kind kind) {
  CloudAccessRequest request;
  request.segments = CloudPath::parse(path).segments();
  request.kind = kind;
  request.target = CloudAccessRequest::Target::object;
  requireServerAccess(connection, caller, kClient, std::move(request));
}

// libpq's large object calls report failure by return value instead of throwing, so this raises
// the PgException that withDatabase expects. A connection still healthy gives SQLSTATE XX000,
// PostgreSQL's internal error; a lost one gives an empty state, which keeps the two cases apart.
[[noreturn]] void largeObjectFailed(pg::PgConnection& connection, const char* step) {
  throw pg::PgException(connection.healthy() ? "XX000" : "", std::string("Could not ") + step +
                                                                  " a large object: " + PQerrorMessage(connection.raw()));
}

}  // namespace

CloudObjectMetadata PgCloudObjects::put(const std::string& path, std::string_view bytes, const std::string& contentType,
                                        const std::map<std::string, std::string>& customMetadata,
                                        const CloudCaller& caller) {
  std::size_t offset = 0;
  return putFrom(path, [&](char* buffer, std::size_t capacity) {
    // Once all bytes are handed over the length is 0, which ends putFrom's loop. A body of
    // 2,500,000 bytes goes out as 1,048,576, 1,048,576 and 402,848, then 0.
    const auto length = std::min(capacity, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, length);
    offset += length;
    return length;
  }, contentType, customMetadata, caller);
}

CloudObjectMetadata PgCloudObjects::putFile(const std::string& path, const std::filesystem::path& file,
                                            const std::string& contentType,
                                            const std::map<std::string, std::string>& customMetadata,
                                            const CloudCaller& caller) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail(cloud_code::internal, "The uploaded body could not be opened.");
  return putFrom(path, [&](char* buffer, std::size_t capacity) {
    in.read(buffer, static_cast<std::streamsize>(capacity));
    if (in.bad()) fail(cloud_code::internal, "The uploaded body could not be read.");
    // The last read usually comes up short and sets the stream's eof and fail bits, which is no
    // error here: gcount still tells what arrived, and the following call gets 0. Only `bad` means
    // a real read failure.
    return static_cast<std::size_t>(in.gcount());
  }, contentType, customMetadata, caller);
}

CloudObjectMetadata PgCloudObjects::putFrom(const std::string& rawPath, const ChunkSource& source,
                                            const std::string& contentType,
                                            const std::map<std::string, std::string>& customMetadata,
                                            const CloudCaller& caller) {
  const auto path = checkedPath(rawPath);
  return withDatabase(kClient, [&] {
    auto connection = pool_.acquire();
    pg::PgTransaction transaction(*connection);
    // Two puts of one path take turns, so each unlinks the object the other replaced.
    requireObjectAccess(*connection, caller, path, CloudAccessRequest::Kind::write);
    // A row lock would not be enough: on a path with no row yet, two first puts would both find
    // nothing to replace, and the large object of the one overwritten would stay behind with no
    // row naming it. The lock goes with the transaction. 7306 seeds the hash, and remove uses the
    // same seed so that it waits for puts too; two paths that hash alike merely wait for each
    // other.
    connection->exec("SELECT pg_advisory_xact_lock(hashtextextended($1, 7306))", {path});
    auto* conn = connection->raw();
    // Every put writes a new large object instead of overwriting the old one, whose row keeps
    // naming it until the commit. Creation is transactional as well, so a failed upload leaves no
    // object behind.
    const Oid oid = lo_creat(conn, INV_READ | INV_WRITE);
    if (oid == InvalidOid) largeObjectFailed(*connection, "create");
    const int fd = lo_open(conn, oid, INV_WRITE);
    if (fd < 0) largeObjectFailed(*connection, "open");
    QCryptographicHash digest(QCryptographicHash::Sha256);
    std::vector<char> chunk(kChunkBytes);
    std::int64_t size = 0;
    // Size and digest are gathered as the chunks pass, so the body is never held whole here. An
    // empty body skips the loop and is still stored, as an empty large object with size 0.
    while (const auto length = source(chunk.data(), chunk.size())) {
      digest.addData(QByteArrayView(chunk.data(), static_cast<qsizetype>(length)));
      // A short write counts as a failure too, or the recorded size would exceed what is stored.
      if (lo_write(conn, fd, chunk.data(), length) != static_cast<int>(length)) largeObjectFailed(*connection, "write");
      size += static_cast<std::int64_t>(length);
    }
    if (lo_close(conn, fd) != 0) largeObjectFailed(*connection, "close");
    // Read before the upsert, which overwrites the old oid and returns only values of the new row.
    const auto previous = findObject(*connection, path, true);
    // The generation comes from a sequence, so a replacement gets a new number, and a rolled back
    // put may leave a gap. now() is the time the transaction started, not the time the upload
    // ended.
    const auto rows = connection->exec(
        "INSERT INTO objects(path, oid, size, content_type, metadata, sha256, generation, update_time) "
        "VALUES ($1, $2, $3, $4, $5::jsonb, $6, nextval('object_generations'), now()) "
        "ON CONFLICT (path) DO UPDATE SET oid = excluded.oid, size = excluded.size, content_type = excluded.content_type, "
        "metadata = excluded.metadata, sha256 = excluded.sha256, generation = excluded.generation, "
        "update_time = excluded.update_time "
        "RETURNING generation, (extract(epoch FROM update_time) * 1000000)::bigint",
        {path, std::to_string(oid), std::to_string(size), contentType,
         jsonCompactText(customMetadataToWire(customMetadata)), digest.result().toHex().toStdString()});
    // Unlinking belongs to the transaction: should the commit fail, the old row and its bytes are
    // both still there.
    if (previous && lo_unlink(conn, previous->oid) < 0) largeObjectFailed(*connection, "unlink");
    transaction.commit();
    CloudObjectMetadata metadata;
    metadata.path = path;
    metadata.contentType = contentType;
    metadata.size = size;
    metadata.generation = rows.int64(0, 0);
    metadata.updatedMicros = rows.int64(0, 1);
    metadata.customMetadata = customMetadata;
    return metadata;
  });
}

std::string PgCloudObjects::get(const std::string& path, std::int64_t maxBytes, const CloudCaller& caller,
                                CloudObjectMetadata* metadata) {
  std::string bytes;
  // The size is known before the first chunk arrives, so the string reserves its room once instead
  // of growing chunk by chunk.
  auto found = readInto(
      path, maxBytes, caller, [&](std::int64_t size) { bytes.reserve(static_cast<std::size_t>(size)); },
      [&](const char* chunk, std::size_t length) { bytes.append(chunk, length); });
  if (metadata != nullptr) *metadata = std::move(found);
  return bytes;
}

CloudObjectMetadata PgCloudObjects::getToFile(const std::string& path, std::int64_t maxBytes,
                                              const std::filesystem::path& file, const CloudCaller& caller) {
  std::ofstream out;
  return readInto(
      path, maxBytes, caller,
      [&](std::int64_t) {
        // Opened only once access, existence and size have passed, so a refused download leaves an
        // existing file untouched. An empty object still gets here, and so yields an empty file.
        out.open(file, std::ios::binary | std::ios::trunc);
        if (!out) fail(cloud_code::internal, "The object's bytes could not be staged for sending.");
      },
      [&](const char* chunk, std::size_t length) {
        out.write(chunk, static_cast<std::streamsize>(length));
        if (!out) fail(cloud_code::internal, "The object's bytes could not be staged for sending.");
      });
}

CloudObjectMetadata PgCloudObjects::readInto(const std::string& rawPath, std::int64_t maxBytes, const CloudCaller& caller,
                                             const std::function<void(std::int64_t size)>& begin, const ChunkSink& sink) {
  const auto path = checkedPath(rawPath);
  return withDatabase(kClient, [&] {
    auto connection = pool_.acquire();
    pg::PgTransaction transaction(*connection);
    // Asked before the lookup, so a refused caller gets the refusal whether or not the object
    // exists.
    requireObjectAccess(*connection, caller, path, CloudAccessRequest::Kind::read);
    const auto row = findObject(*connection, path);
    if (!row) fail(cloud_code::objectNotFound, "No object exists at the desired reference.");
    // An object of exactly `maxBytes` is allowed. The check rests on the recorded size and comes
    // before `begin`, so nothing is reserved or opened for an object that is too large.
    if (row->metadata.size > maxBytes) {
      fail(cloud_code::downloadSizeExceeded, "The object is larger than the " + std::to_string(maxBytes) +
                                                 " bytes allowed.");
    }
    begin(row->metadata.size);
    auto* conn = connection->raw();
    // The descriptor is valid only within this transaction, which therefore stays open until the
    // last chunk is read.
    const int fd = lo_open(conn, row->oid, INV_READ);
    if (fd < 0) largeObjectFailed(*connection, "open");
    std::vector<char> chunk(kChunkBytes);
    std::int64_t offset = 0;
    while (offset < row->metadata.size) {
      // Never asks past the recorded size: with 2,500,000 bytes the third request is for 402,848.
      const auto length = std::min<std::int64_t>(kChunkBytes, row->metadata.size - offset);
      const int read = lo_read(conn, fd, chunk.data(), static_cast<std::size_t>(length));
      if (read < 0) largeObjectFailed(*connection, "read");
      // The large object ended early; leaving the loop lets the check below report it, where going
      // on would repeat the same empty read forever.
      if (read == 0) break;
      sink(chunk.data(), static_cast<std::size_t>(read));
      offset += read;
    }
    lo_close(conn, fd);
    // Chunks have already gone to the sink by now, so what it holds is valid only if this call
    // returns.
    if (offset != row->metadata.size) fail(cloud_code::internal, "A stored object is shorter than its recorded size.");
    transaction.commit();
    return row->metadata;
  });
}

// Answers from the row alone; the large object is not opened.
CloudObjectMetadata PgCloudObjects::metadata(const std::string& rawPath, const CloudCaller& caller) {
  const auto path = checkedPath(rawPath);
  return withDatabase(kClient, [&] {
    auto connection = pool_.acquire();
    pg::PgTransaction transaction(*connection);
    requireObjectAccess(*connection, caller, path, CloudAccessRequest::Kind::read);
    const auto row = findObject(*connection, path);
    if (!row) fail(cloud_code::objectNotFound, "No object exists at the desired reference.");
    transaction.commit();
    return row->metadata;
  });
}

void PgCloudObjects::remove(const std::string& rawPath, const CloudCaller& caller) {
  const auto path = checkedPath(rawPath);
  withDatabase(kClient, [&] {
    auto connection = pool_.acquire();
    pg::PgTransaction transaction(*connection);
    requireObjectAccess(*connection, caller, path, CloudAccessRequest::Kind::write);
    connection->exec("SELECT pg_advisory_xact_lock(hashtextextended($1, 7306))", {path});
    // Deleting and learning the oid in one statement leaves no gap in which the row could change
    // between the two.
    const auto rows = connection->exec("DELETE FROM objects WHERE path = $1 RETURNING oid", {path});
    if (rows.rows() == 0) fail(cloud_code::objectNotFound, "No object exists at the desired reference.");
    // Deleting the row does not free the bytes; without this unlink they would remain with nothing
    // naming them. If it fails, the throw skips the commit and the row stays.
    if (lo_unlink(connection->raw(), static_cast<Oid>(rows.int64(0, 0))) < 0) largeObjectFailed(*connection, "unlink");
    transaction.commit();
  });
}

}  // namespace quorvane::cloud_server
