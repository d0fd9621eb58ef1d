#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/domain/cloud_query.h"
#include "core/features/cloud/domain/cloud_snapshot.h"
#include "core/platform/database/database.h"

namespace quorvane::cloud {

// The embedded store's field index: for every document of a top-level collection, one row per top-level
// text or boolean field (and per text or boolean element of a top-level list field). Equality, membership
// and array-contains filters on such values read their candidates through it instead of the whole
// collection; the candidates are exactly the documents those filters pass, and the query's own matching,
// order and paging still run over them, so answers are those of a full scan.

// The index's table; part of the cloud database's schema.
extern const char* const kFieldIndexSchema;

// Replaces the document's rows (none when `data` is null, a deleted document). Inside the caller's transaction.
void writeFieldIndex(db::Database& db, const std::string& collection, const std::string& id, const CloudMap* data);

// Rebuilds the rows of every document of the top-level collections (a database from before the index).
void rebuildFieldIndex(db::Database& db);

// The documents of the query's collection that pass its indexed filters, in no particular order; none when
// no filter of the query can use the index (the caller reads the whole collection).
std::optional<std::vector<DocumentSnapshot>> readIndexedCandidates(db::Database& db, const CloudQuery& query);

}  // namespace quorvane::cloud
