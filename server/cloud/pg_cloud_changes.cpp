#include "server/cloud/pg_cloud_changes.h"

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/data/cloud_document_store.h"
#include "core/platform/json/json_text.h"

namespace quorvane::cloud_server {

using namespace quorvane::cloud;

const char* const kChangeLogSchema = R"sql(
CREATE SEQUENCE change_sequence;
CREATE TABLE changes(
  seq bigint NOT NULL,
  path text COLLATE "C" NOT NULL,
  collection text COLLATE "C" NOT NULL,
  id text COLLATE "C" NOT NULL,
  data jsonb,
  version bigint NOT NULL,
  update_time bigint NOT NULL,
  recorded timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (seq, path));
INSERT INTO cloud_meta(name, value) VALUES ('changes_pruned_through', '0');
)sql";

namespace {
// Held from taking a sequence number to the commit, so numbers become visible in the order they were given.
// The number is taken once the lock is held (the sequence is read from the lock's row), and the rows and the
// notification, delivered at the commit, go in the same statement. A written document's data is the one its row in
// `documents` got earlier in this transaction (the same version), copied as it is stored rather than sent and
// parsed a second time; a deleted one has no row there, so its entry holds none.
constexpr const char* kLoggedUnderChangeOrderLock =
    "WITH numbered AS MATERIALIZED (SELECT nextval('change_sequence') AS seq FROM "
    "(SELECT pg_advisory_xact_lock(7305421906652)) locked), "
    "logged AS (INSERT INTO changes(seq, path, collection, id, data, version, update_time) "
    "SELECT numbered.seq, c.path, c.collection, c.id, d.data, c.version, c.update_time FROM numbered, "
    "jsonb_to_recordset($1::jsonb) AS c(path text, collection text, id text, written boolean, version bigint, "
    "update_time bigint) LEFT JOIN documents d ON c.written AND d.path = c.path AND d.version = c.version) "
    "SELECT seq, pg_notify($2, seq::text) FROM numbered";
}  // namespace

std::int64_t recordCloudChanges(pg::PgConnection& connection, const std::vector<CloudChange>& changes) {
  Json rows = Json::array();
  for (const auto& change : changes) {
    rows.push_back(Json{{"path", change.path},
                        {"collection", change.collection},
                        {"id", change.id},
                        {"written", change.data.has_value()},
                        {"version", change.version},
                        {"update_time", change.updateMicros}});
  }
  return connection.exec(kLoggedUnderChangeOrderLock, {jsonCompactText(rows), std::string(kCloudChangesChannel)})
      .int64(0, 0);
}

void decodeCloudChange(CloudChange& change) {
  if (change.text.empty()) return;
  try {
    auto data = parseJsonText(change.text);
    if (!data) throw CloudException(kDocumentStoreClient, cloud_code::internal, "A change is not JSON: " + change.path);
    // Goes without allocating, also when the decoding finds no memory.
    const JsonRelease released(*data);
    change.data = cloudMapFromWire(*data, kDocumentStoreClient);
  } catch (const CloudException& error) {
    change.unreadable = error;
  }
  std::string().swap(change.text);
}

CloudChangesSince readCloudChanges(pg::PgConnection& connection, std::int64_t afterSeq, const CloudChangesOf& of,
                                   std::uint64_t decodeBytes) {
  CloudChangesSince since;
  const auto pruned = connection.exec("SELECT value FROM cloud_meta WHERE name = 'changes_pruned_through'");
  if (pruned.rows() > 0 && std::stoll(pruned.text(0, 0)) > afterSeq) {
    since.pruned = true;
    return since;
  }
  const auto rows = connection.exec(
      "SELECT seq, path, collection, id, data::text, version, update_time FROM changes WHERE seq > $1 AND ($2 = '' OR "
      "path = $2) AND ($3 = '' OR collection = $3) ORDER BY seq, path",
      {std::to_string(afterSeq), of.path, of.collection});
  since.changes.reserve(static_cast<std::size_t>(rows.rows()));
  for (int row = 0; row < rows.rows(); ++row) {
    CloudChange change;
    change.seq = rows.int64(row, 0);
    change.path = rows.text(row, 1);
    change.collection = rows.text(row, 2);
    change.id = rows.text(row, 3);
    if (!rows.isNull(row, 4)) {
      change.text = rows.text(row, 4);
      if (change.text.size() <= decodeBytes) decodeCloudChange(change);
    }
    change.version = rows.int64(row, 5);
    change.updateMicros = rows.int64(row, 6);
    since.changes.push_back(std::move(change));
  }
  return since;
}

std::int64_t lastCloudChangeSeq(pg::PgConnection& connection) {
  // A log pruned empty still holds every commit through its pruned-through mark: those were committed before the
  // prune this snapshot sees. A mark ahead of every number the sequence gave out names no commit, and is not
  // taken for one.
  return connection
      .exec("SELECT greatest(coalesce(max(seq), 0), (SELECT m.value::bigint FROM cloud_meta m, change_sequence s "
            "WHERE m.name = 'changes_pruned_through' AND s.is_called AND m.value::bigint <= s.last_value)) FROM changes")
      .int64(0, 0);
}

void pruneCloudChanges(pg::PgConnection& connection, std::int64_t keepMs) {
  pg::PgTransaction transaction(connection);
  const auto dropped = connection.exec(
      "WITH gone AS (DELETE FROM changes WHERE recorded < clock_timestamp() - $1::bigint * interval '1 millisecond' "
      "RETURNING seq) SELECT coalesce(max(seq), 0) FROM gone",
      {std::to_string(keepMs)});
  const auto through = dropped.int64(0, 0);
  if (through > 0) {
    connection.exec(
        "UPDATE cloud_meta SET value = greatest(value::bigint, $1::bigint)::text WHERE name = 'changes_pruned_through'",
        {std::to_string(through)});
  }
  transaction.commit();
}

}  // namespace quorvane::cloud_server
