#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "server/auth/server_access.h"
#include "server/cloud/watch_memory.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

class PgCloudFunctions;

// A document as the server reads it, with the version its last write got (0 when missing).
struct VersionedDocument {
  cloud::DocumentSnapshot snapshot;
  std::int64_t version = 0;
};

// The document store on PostgreSQL. Every call runs on a worker thread with a connection of the pool; failures
// are CloudExceptions of the document store ("unavailable" when the database cannot be reached). Every read, every
// document of a list or query answer and every write passes the members' access rule for `caller` in the same
// database transaction ("permission-denied" when refused).
class PgCloudDocuments {
 public:
  explicit PgCloudDocuments(pg::PgPool& pool) : pool_(pool) {}

  // The backend functions whose jobs a member's commit queues in its transaction, and which then drain them;
  // set before the first commit.
  void setFunctions(PgCloudFunctions* functions) { functions_ = functions; }

  VersionedDocument get(const std::string& path, const CloudCaller& caller);
  std::vector<VersionedDocument> collection(const std::string& collection, const CloudCaller& caller);
  std::vector<VersionedDocument> query(const cloud::CloudQuery& query, const CloudCaller& caller);
  // The documents one member's commit may name, its writes' and reads' paths together: each takes a lock of
  // PostgreSQL's shared table until the commit ends, so one huge commit would leave other members' commits none.
  // The application's own commits name one to three, a seeding batch 500.
  static constexpr std::size_t kMaxCommitPaths = 500;

  // Applies the writes in one database transaction, provided every document read still has the version the
  // reader saw (0: still missing). False when one changed: nothing was written. Answers the commit time. A
  // member's commit naming more than `kMaxCommitPaths` documents is "invalid-argument" before any database work.
  std::pair<bool, std::int64_t> commit(const std::vector<cloud::CloudWrite>& writes,
                                       const std::vector<std::pair<std::string, std::int64_t>>& reads,
                                       const CloudCaller& caller);

 private:
  pg::PgPool& pool_;
  PgCloudFunctions* functions_ = nullptr;
};

// Reads for the watches, in a read transaction the caller holds open on `connection`: a document (missing: version
// 0) and every document of a collection, with no rule asked.
VersionedDocument readDocumentForWatch(pg::PgConnection& connection, const std::string& path);
std::vector<VersionedDocument> readCollectionForWatch(pg::PgConnection& connection, const std::string& collection);
// What a document's data takes stored, and how many fields its top level holds, learnt without sending or decoding
// it: its decoded form takes at least as much as either tells (watch_memory.h), so a watch can be refused by them
// before the read.
struct StoredSize {
  std::uint64_t bytes = 0;
  std::uint64_t fields = 0;
};
// None when the document is missing.
std::optional<StoredSize> storedSizeForWatch(pg::PgConnection& connection, const std::string& path);
// What the document's fields hold nested (the keys of its maps, the elements of its lists), counted by the database
// as it walks the stored value, still without sending or decoding it: a watch that storedSizeForWatch lets through
// can still be refused by it before the read. None when the document is missing.
std::optional<NestedEntries> nestedEntriesForWatch(pg::PgConnection& connection, const std::string& path);
// Told each document a watch's read has decoded and keeps (one that matches, past the cursor), before the next is
// decoded: may throw to end the read there (a watch past its memory budget).
using WatchReadCheck = std::function<void(const VersionedDocument&)>;
// A watch's read held to about `bytes` of documents before they are sent and decoded (the read of the worker kept
// for light frames): a document stored past it is not sent at all, and `cut` (which throws) is told before a
// document is decoded that is stored past it, or whose text takes the texts decoded so far past it.
struct WatchReadBound {
  std::uint64_t bytes = 0;
  std::function<void()> cut;
};
// What a query answers, its filters, order, cursor and limit run in SQL as a query of the route does, with no rule
// asked.
std::vector<VersionedDocument> readQueryForWatch(pg::PgConnection& connection, const cloud::CloudQuery& query,
                                                 const WatchReadCheck& check = {}, const WatchReadBound* bound = nullptr);
// What a watch is about to send passes the members' access rule as a read of the same would; "permission-denied"
// otherwise.
void requireWatchedDocumentReadable(pg::PgConnection& connection, const CloudCaller& caller,
                                    const cloud::DocumentSnapshot& document);
void requireWatchedQueryReadable(pg::PgConnection& connection, const CloudCaller& caller, const std::string& collection,
                                 const std::vector<const cloud::DocumentSnapshot*>& documents);

// The CloudException of `client` a database failure is answered with: "unavailable", "aborted" or "internal",
// each with a fixed message. PostgreSQL's own text (which may name tables, settings or a member's values) goes to
// the server's log only.
cloud::CloudException databaseFailure(const char* client, const pg::PgException& error);

// Runs database work, turning database failures into CloudExceptions of `client`.
template <typename F>
auto withDatabase(const char* client, F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const pg::PgException& error) {
    throw databaseFailure(client, error);
  }
}

}  // namespace quorvane::cloud_server
