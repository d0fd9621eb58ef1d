/*
 * Settles one access by the members' rule: the rule gets a reader over the caller's connection,
 * and a refusal leaves as an exception. The server's own work returns before that reader is set
 * up. For the rule to see the snapshot of the access itself, beginConsistentRead has to come
 * before any query of the transaction, as PostgreSQL refuses a later change of isolation level.
 */
#include "server/auth/server_access.h"

#include "core/features/cloud/data/cloud_member_access.h"
#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/json/json_text.h"

namespace quorvane::cloud_server {

void requireServerAccess(pg::PgConnection& connection, const CloudCaller& caller, const char* client,
                         cloud::CloudAccessRequest request) {
  if (caller.backend) return;
  request.uid = caller.uid;
  request.readDocument = [&connection, client](const std::string& path) -> std::optional<cloud::CloudMap> {
    try {
      cloud::CloudPath::document(path);
    } catch (const cloud::CloudException&) {
      // A malformed path reads as a missing document, so the rule still decides.
      return std::nullopt;
    }
    const auto rows = connection.exec("SELECT data::text FROM documents WHERE path = $1", {path});
    if (rows.rows() == 0) return std::nullopt;
    const auto data = parseJsonText(rows.text(0, 0));
    if (!data) throw cloud::CloudException(client, cloud::cloud_code::internal, "A stored document is not JSON.");
    return cloud::cloudMapFromWire(*data, client);
  };
  if (cloud::cloudMemberAccessAllowed(request)) return;
  throw cloud::CloudException(client, cloud::cloud_code::permissionDenied, "Missing or insufficient permissions.");
}

void beginConsistentRead(pg::PgConnection& connection) {
  connection.script("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
}

}  // namespace quorvane::cloud_server
