#pragma once

#include <string>

#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

// The version of the tables this build reads and writes.
inline constexpr int kCloudSchemaVersion = 6;

// A database this build must not use: another program's, or one of a newer schema. The message is one line.
class CloudSchemaRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates the tables in an empty database (or one of an older schema) and records the schema version. Two
// servers initialising at once take turns. Throws CloudSchemaRefused for a database it must not touch.
void initCloudSchema(pg::PgConnection& connection);

// Checks that the database holds this build's tables; CloudSchemaRefused otherwise.
void checkCloudSchema(pg::PgConnection& connection);

}  // namespace quorvane::cloud_server
