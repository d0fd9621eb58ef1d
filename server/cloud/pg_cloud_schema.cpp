#include "server/cloud/pg_cloud_schema.h"

#include "core/features/cloud/data/hs256_jwt.h"
#include "server/cloud/pg_cloud_changes.h"

namespace quorvane::cloud_server {

namespace {

constexpr const char* kApplication = "quorvane-cloud";
// Held while the schema is created, so that servers started together take turns.
constexpr const char* kInitLock = "SELECT pg_advisory_xact_lock(7305421906651)";

const char* const kSchema = R"sql(
CREATE TABLE cloud_meta(name text PRIMARY KEY, value text NOT NULL);
CREATE SEQUENCE document_versions;
CREATE TABLE documents(
  path text COLLATE "C" PRIMARY KEY,
  collection text COLLATE "C" NOT NULL,
  id text COLLATE "C" NOT NULL,
  data jsonb NOT NULL,
  version bigint NOT NULL,
  update_time timestamptz NOT NULL);
CREATE INDEX documents_by_collection ON documents(collection, id);
CREATE TABLE document_fields(
  path text COLLATE "C" NOT NULL REFERENCES documents(path) ON DELETE CASCADE,
  collection text COLLATE "C" NOT NULL,
  field text COLLATE "C" NOT NULL,
  kind_rank smallint NOT NULL,
  number double precision,
  text text COLLATE "C",
  element boolean NOT NULL);
CREATE INDEX document_fields_by_path ON document_fields(path);
CREATE INDEX document_fields_by_number ON document_fields(collection, field, element, kind_rank, number);
CREATE INDEX document_fields_by_text ON document_fields(collection, field, element, kind_rank, text);
CREATE SEQUENCE object_generations;
CREATE TABLE objects(
  path text COLLATE "C" PRIMARY KEY,
  oid oid NOT NULL,
  size bigint NOT NULL,
  content_type text NOT NULL,
  metadata jsonb NOT NULL,
  sha256 text NOT NULL,
  generation bigint NOT NULL,
  update_time timestamptz NOT NULL);
)sql";

// Version 2: each field's values in query order (kind, number or text, then the document), so an ordered page
// reads only its own rows, and the few values that order cannot place, so a query finds at once whether any are;
// members, the keys every server signs tokens with, refresh tokens (their SHA-256 only), device links and staged
// bug reports.
const char* const kVersion2Schema = R"sql(
CREATE INDEX document_fields_in_order ON document_fields(collection, field, element, kind_rank,
  (coalesce(number, 0)), (coalesce(text, '')), path);
CREATE INDEX document_fields_unordered ON document_fields(collection, field) WHERE element = false AND
  (kind_rank >= 5 OR (kind_rank IN (1, 2, 3) AND number IS NULL) OR (kind_rank = 4 AND text IS NULL));
CREATE TABLE members(
  name text COLLATE "C" PRIMARY KEY,
  uid text COLLATE "C" NOT NULL UNIQUE,
  password_hash text NOT NULL,
  disabled boolean NOT NULL DEFAULT false,
  created timestamptz NOT NULL DEFAULT now());
CREATE TABLE signing_keys(
  purpose text PRIMARY KEY,
  key bytea NOT NULL,
  created timestamptz NOT NULL DEFAULT now());
CREATE TABLE refresh_tokens(
  token_hash bytea PRIMARY KEY,
  uid text COLLATE "C" NOT NULL,
  sign_in_provider text NOT NULL,
  created timestamptz NOT NULL DEFAULT now());
CREATE INDEX refresh_tokens_by_uid ON refresh_tokens(uid);
CREATE TABLE desktop_links(
  code text COLLATE "C" PRIMARY KEY,
  secret_hash bytea NOT NULL,
  expires_at bigint NOT NULL,
  state text NOT NULL,
  uid text COLLATE "C");
CREATE TABLE bug_reports(
  uid text COLLATE "C" NOT NULL,
  report_id text COLLATE "C" NOT NULL,
  storage_path text NOT NULL,
  size_bytes bigint NOT NULL,
  checksum_sha256 text NOT NULL,
  status text NOT NULL,
  staged timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (uid, report_id));
)sql";

// The backend jobs members' commits queue (run by any server process, docs/cloud_server.md), and the failed
// sign-ins of the last minute, so that every server process counts one name's failures together.
const char* const kJobsAndSignInsSchema = R"sql(
CREATE TABLE cloud_jobs(
  id bigserial PRIMARY KEY,
  function text NOT NULL,
  path text COLLATE "C" NOT NULL,
  queued_at timestamptz NOT NULL DEFAULT now());
CREATE TABLE sign_in_failures(
  name text COLLATE "C" NOT NULL,
  failed_at bigint NOT NULL);
CREATE INDEX sign_in_failures_by_name ON sign_in_failures(name, failed_at);
CREATE INDEX sign_in_failures_by_time ON sign_in_failures(failed_at);
)sql";

// Version 4: a document's index rows by path and value, so that a query checks one filter of one document with a
// single index read; the ordered index carries the stored values too, so that a page read in order needs no table
// rows; and the indexes no query reads any more are dropped, which every commit no longer has to write.
const char* const kVersion4Schema = R"sql(
CREATE INDEX IF NOT EXISTS document_fields_by_path_and_value ON document_fields(path, field, element, kind_rank, number, text);
DROP INDEX IF EXISTS document_fields_by_path, document_fields_by_number, document_fields_by_text;
DROP INDEX IF EXISTS document_fields_in_order;
CREATE INDEX document_fields_in_order ON document_fields(collection, field, element, kind_rank,
  (coalesce(number, 0)), (coalesce(text, '')), path) INCLUDE (number, text);
)sql";

// Version 5: each server process's share of every member's open watch sockets and watches, so that a member's
// caps count every server of the database (server/cloud/pg_watch_usage.h).
const char* const kVersion5Schema = R"sql(
CREATE TABLE watch_servers(
  id text COLLATE "C" PRIMARY KEY,
  seen_at timestamptz NOT NULL DEFAULT now());
CREATE TABLE watch_usage(
  uid text COLLATE "C" NOT NULL,
  server text COLLATE "C" NOT NULL REFERENCES watch_servers(id) ON DELETE CASCADE,
  sockets integer NOT NULL,
  watches integer NOT NULL,
  PRIMARY KEY (uid, server));
CREATE INDEX watch_usage_by_server ON watch_usage(server);
)sql";

// Version 6: documents too large for the field index are marked, and found by collection in a small index; their
// data, and the change log's copy of it, are kept out of line uncompressed once large, for compressing a document
// of many fields cost its commit much of its time. Stored rows read as before: they are all indexed, and only
// values written from now on are kept uncompressed.
const char* const kVersion6Schema = R"sql(
ALTER TABLE documents ADD COLUMN IF NOT EXISTS unindexed boolean NOT NULL DEFAULT false;
CREATE INDEX IF NOT EXISTS documents_unindexed ON documents(collection) WHERE unindexed;
ALTER TABLE documents ALTER COLUMN data SET STORAGE EXTERNAL;
ALTER TABLE changes ALTER COLUMN data SET STORAGE EXTERNAL;
)sql";

// One key per kind of token, made once; every server process reads the same keys.
void addSigningKeys(pg::PgConnection& connection) {
  for (const char* purpose : {"id", "custom", "attestation"}) {
    connection.exec("INSERT INTO signing_keys(purpose, key) VALUES ($1, decode($2, 'hex')) ON CONFLICT DO NOTHING",
                    {std::string(purpose), cloud::lowerHex(cloud::secureRandomBytes(32))});
  }
}

void migrateToVersion2(pg::PgConnection& connection) {
  connection.script(kVersion2Schema);
  addSigningKeys(connection);
}

// Version 3: the change log watches follow (server/cloud/pg_cloud_changes.h), the backend's job queue and the
// failed sign-ins every server process counts.
void migrateToVersion3(pg::PgConnection& connection) {
  connection.script(kChangeLogSchema);
  connection.script(kJobsAndSignInsSchema);
}

void migrateToVersion4(pg::PgConnection& connection) { connection.script(kVersion4Schema); }

void migrateToVersion5(pg::PgConnection& connection) { connection.script(kVersion5Schema); }

void migrateToVersion6(pg::PgConnection& connection) { connection.script(kVersion6Schema); }

// Each step takes the schema from the version before it to its own; a new database runs them all.
struct Migration {
  int version;
  void (*apply)(pg::PgConnection& connection);
};
const Migration kMigrations[] = {
    {2, migrateToVersion2},
    {3, migrateToVersion3},
    {4, migrateToVersion4},
    {5, migrateToVersion5},
    {6, migrateToVersion6},
};

void migrate(pg::PgConnection& connection, int from) {
  for (const auto& migration : kMigrations) {
    if (migration.version <= from) continue;
    migration.apply(connection);
  }
  connection.exec("UPDATE cloud_meta SET value = $1 WHERE name = 'schema_version'", {std::to_string(kCloudSchemaVersion)});
}

bool hasMetaTable(pg::PgConnection& connection) {
  return connection.exec("SELECT to_regclass('cloud_meta') IS NOT NULL").text(0, 0) == "t";
}

int userTableCount(pg::PgConnection& connection) {
  return static_cast<int>(connection
                              .exec("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname NOT IN "
                                    "('pg_catalog', 'information_schema')")
                              .int64(0, 0));
}

// The recorded schema version; refuses another program's tables.
int recordedVersion(pg::PgConnection& connection) {
  const auto rows = connection.exec("SELECT name, value FROM cloud_meta WHERE name IN ('application', 'schema_version')");
  std::string application;
  int version = 0;
  for (int row = 0; row < rows.rows(); ++row) {
    if (rows.text(row, 0) == "application") application = rows.text(row, 1);
    if (rows.text(row, 0) == "schema_version") version = static_cast<int>(rows.int64(row, 1));
  }
  if (application != kApplication) throw CloudSchemaRefused("The database belongs to another program; refusing to use it.");
  if (version > kCloudSchemaVersion) {
    throw CloudSchemaRefused("The database has schema version " + std::to_string(version) + ", newer than this server's " +
                             std::to_string(kCloudSchemaVersion) + "; refusing to use it.");
  }
  return version;
}

}  // namespace

void initCloudSchema(pg::PgConnection& connection) {
  pg::PgTransaction transaction(connection);
  connection.exec(kInitLock);
  if (hasMetaTable(connection)) {
    // Older schemas are migrated step by step.
    const int version = recordedVersion(connection);
    if (version < kCloudSchemaVersion) migrate(connection, version);
    transaction.commit();
    return;
  }
  if (userTableCount(connection) > 0) {
    throw CloudSchemaRefused("The database holds another program's tables; refusing to initialise it.");
  }
  connection.script(kSchema);
  connection.exec("INSERT INTO cloud_meta(name, value) VALUES ('application', $1), ('schema_version', '1')",
                  {std::string(kApplication)});
  migrate(connection, 1);
  transaction.commit();
}

void checkCloudSchema(pg::PgConnection& connection) {
  if (!hasMetaTable(connection)) {
    if (userTableCount(connection) > 0) throw CloudSchemaRefused("The database belongs to another program; refusing to use it.");
    throw CloudSchemaRefused("The database has no cloud tables; run `quorvane-server init` first.");
  }
  if (recordedVersion(connection) < kCloudSchemaVersion) {
    throw CloudSchemaRefused("The database has an older schema; run `quorvane-server init` to migrate it.");
  }
}

}  // namespace quorvane::cloud_server
