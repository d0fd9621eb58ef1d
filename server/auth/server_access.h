#pragma once

#include <optional>
#include <string>

#include "core/features/cloud/domain/cloud_access_request.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

// Who a request acts for: a member (by the uid of their ID token), or the server's own work (the community
// functions, the published catalogue), which no member rule limits. Only server code makes the latter.
struct CloudCaller {
  std::optional<std::string> uid;
  bool backend = false;

  static CloudCaller member(std::string uid) { return CloudCaller{std::move(uid), false}; }
  static CloudCaller server() { return CloudCaller{std::nullopt, true}; }
};

// Asks the members' access rule (the one the embedded cloud asks) about one access; other documents the rule
// reads come from `connection`, inside the transaction the caller holds open. Throws "permission-denied" of
// `client` when refused.
void requireServerAccess(pg::PgConnection& connection, const CloudCaller& caller, const char* client,
                         cloud::CloudAccessRequest request);

// Starts a read transaction whose statements all see one snapshot, so the rule reads what the access reads.
void beginConsistentRead(pg::PgConnection& connection);

}  // namespace quorvane::cloud_server
