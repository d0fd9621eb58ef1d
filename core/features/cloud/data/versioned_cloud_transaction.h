#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"

namespace quorvane::cloud {

// The documents a transaction read, each with the version it had then (0: missing).
using CloudReadVersions = std::vector<std::pair<std::string, std::int64_t>>;

// How a store whose documents carry versions runs a transaction: the body reads through `read` (the document
// and its version), its writes are held, and `commit` applies them only when every document read still has its
// version, answering false (nothing written) when one changed. The body then runs again, `maxAttempts` runs at
// most, then the transaction fails "aborted". Failures are CloudExceptions of the document store.
struct VersionedCloudStore {
  std::function<QCoro::Task<std::pair<DocumentSnapshot, std::int64_t>>(std::string path)> read;
  std::function<QCoro::Task<bool>(std::vector<CloudWrite> writes, CloudReadVersions reads)> commit;
};

QCoro::Task<void> runVersionedTransaction(VersionedCloudStore store, CloudDocumentStore::TransactionBody body,
                                          int maxAttempts);

}  // namespace quorvane::cloud
