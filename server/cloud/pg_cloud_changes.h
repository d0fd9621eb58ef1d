#pragma once

// The change log of the document store: every commit writes the new state of each document it touched to the
// `changes` table in its own transaction, under one sequence number per commit, and tells every listening server
// process with `pg_notify`. Sequence numbers are taken in commit order (under a lock held to the commit), so a
// reader that sees number N sees every commit before it.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/cloud/domain/cloud_value.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

// The notification channel; its payload is the commit's sequence number.
inline constexpr const char* kCloudChangesChannel = "quorvane_changes";
// Notified by a commit that queued backend jobs (pg_cloud_functions.h), so that every server drains the queue.
inline constexpr const char* kCloudJobsChannel = "quorvane_jobs";

// The tables of the change log (schema version 3).
extern const char* const kChangeLogSchema;

// One document a commit wrote: its new data (none: deleted), version and update time.
struct CloudChange {
  std::int64_t seq = 0;
  std::string path;
  std::string collection;
  std::string id;
  std::optional<cloud::CloudMap> data;
  std::int64_t version = 0;
  std::int64_t updateMicros = 0;
  // Its data could not be read back (a document stored past the key bound): why, for the watches that show it.
  std::optional<cloud::CloudException> unreadable;
  // Its data's text while not yet decoded (readCloudChanges past its decode bound): decodeCloudChange decodes it.
  std::string text;
};

// Decodes the change's data from its text, if not yet decoded; data that cannot be read makes it `unreadable`.
void decodeCloudChange(CloudChange& change);

// Records the documents of a commit in its open transaction and notifies the listeners on its commit; answers
// the commit's sequence number. A change with data names a document this transaction has written to `documents`
// with the change's version: its entry copies the stored data from there. The lock it takes is held until the transaction ends: call it last.
std::int64_t recordCloudChanges(pg::PgConnection& connection, const std::vector<CloudChange>& changes);

// What the log holds after `afterSeq`, read in the caller's transaction. An entry whose data cannot be read is
// given as `unreadable`, so that the log is followed past it.
struct CloudChangesSince {
  // Entries after `afterSeq` were pruned before they were read: a reader must read its watches whole.
  bool pruned = false;
  std::vector<CloudChange> changes;  // in sequence order
};
// Of one document or one collection alone, when named: what else the log holds is neither sent nor decoded.
struct CloudChangesOf {
  std::string path;
  std::string collection;
};
// Data whose text is past `decodeBytes` is left as text, for decodeCloudChange on another thread.
CloudChangesSince readCloudChanges(pg::PgConnection& connection, std::int64_t afterSeq, const CloudChangesOf& of = {},
                                   std::uint64_t decodeBytes = std::numeric_limits<std::uint64_t>::max());

// The last sequence number whose commit the caller's transaction sees: the log's newest entry, or the prune's
// mark when the log was pruned past every entry.
std::int64_t lastCloudChangeSeq(pg::PgConnection& connection);

// Drops entries older than `keepMs`, recording the newest sequence number dropped.
void pruneCloudChanges(pg::PgConnection& connection, std::int64_t keepMs);

}  // namespace quorvane::cloud_server
