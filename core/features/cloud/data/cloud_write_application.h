#pragma once

#include "core/features/cloud/data/cloud_document_store.h"

namespace quorvane::cloud {

// One document as a commit builds it up, write by write.
struct CloudDocumentState {
  bool exists = false;
  CloudMap data;
};

// Applies one write of a batch or transaction to the document's state, server-time markers stamped with `now`:
// a set replaces, a merge keeps what it does not name (maps named on both sides merge key by key), an update sets
// dotted fields of an existing document (not-found otherwise), a delete leaves nothing. A write that would
// leave a map at any level with more than kCloudWireMaxMapKeys keys is "invalid-argument": no reader could take
// the document back. Failures are CloudExceptions of `client`.
void applyCloudWrite(CloudDocumentState& state, const CloudWrite& write, CloudTimestamp now, const char* client);

// What every store checks of a write before anything is committed: a document path, and an update naming at
// least one field. invalid-argument otherwise.
void checkCloudWrite(const CloudWrite& write, const char* client);

}  // namespace quorvane::cloud
