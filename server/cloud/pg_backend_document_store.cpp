/*
 * Turns the blocking reads and commits of PgCloudDocuments into coroutines by handing each to the
 * worker pool and resuming with its result. Reads go through the server's caller and lose their
 * versions on the way out, except in getVersioned, which keeps them for transactions. Both commit
 * paths meet in commitChecked. The store borrows PgCloudDocuments, which must outlive it and the
 * work it has queued.
 */
#include "server/cloud/pg_backend_document_store.h"

#include "core/features/cloud/data/versioned_cloud_transaction.h"

namespace quorvane::cloud_server {

using namespace quorvane::cloud;

namespace {

// Keeps the order of the documents, so a query's ordering survives; the versions are dropped.
QuerySnapshot snapshotOf(std::vector<VersionedDocument> documents) {
  QuerySnapshot snapshot;
  snapshot.documents.reserve(documents.size());
  for (auto& document : documents) snapshot.documents.push_back(std::move(document.snapshot));
  return snapshot;
}

}  // namespace

PgBackendDocumentStore::PgBackendDocumentStore(PgCloudDocuments& documents) : documents_(documents) {}

// The version returned here is what a transaction later hands to commitChecked to show that its
// read still holds.
QCoro::Task<std::pair<DocumentSnapshot, std::int64_t>> PgBackendDocumentStore::getVersioned(std::string path) {
  auto* documents = &documents_;
  auto document = co_await workers_.run(
      [documents](const std::string& text) { return documents->get(text, CloudCaller::server()); }, std::move(path));
  co_return std::make_pair(std::move(document.snapshot), document.version);
}

// The source is ignored: each read goes to the database.
QCoro::Task<DocumentSnapshot> PgBackendDocumentStore::get(std::string path, Source) {
  auto versioned = co_await getVersioned(std::move(path));
  co_return std::move(versioned.first);
}

QCoro::Task<QuerySnapshot> PgBackendDocumentStore::getCollection(std::string collection, Source) {
  auto* documents = &documents_;
  auto listed = co_await workers_.run(
      [documents](const std::string& text) { return documents->collection(text, CloudCaller::server()); },
      std::move(collection));
  co_return snapshotOf(std::move(listed));
}

QCoro::Task<QuerySnapshot> PgBackendDocumentStore::query(CloudQuery query) {
  auto* documents = &documents_;
  auto answer = co_await workers_.run(
      [documents](const CloudQuery& asked) { return documents->query(asked, CloudCaller::server()); }, std::move(query));
  co_return snapshotOf(std::move(answer));
}

// Answers false, with nothing written, when a document in `reads` no longer has the version given.
// Read at version 7 and now stored at 9, it fails; a version of 0 requires that the document does
// not exist.
QCoro::Task<bool> PgBackendDocumentStore::commitChecked(std::vector<CloudWrite> writes,
                                                        std::vector<std::pair<std::string, std::int64_t>> reads) {
  auto* documents = &documents_;
  const auto [committed, time] = co_await workers_.run(
      [documents](const std::vector<CloudWrite>& all, const std::vector<std::pair<std::string, std::int64_t>>& read) {
        return documents->commit(all, read, CloudCaller::server());
      },
      std::move(writes), std::move(reads));
  co_return committed;
}

// With no reads given, no version is compared, so the writes apply over whatever was committed
// since the caller last looked.
QCoro::Task<void> PgBackendDocumentStore::commit(std::vector<CloudWrite> writes) {
  if (!co_await commitChecked(std::move(writes), {})) {
    throw CloudException(kDocumentStoreClient, cloud_code::aborted, "The batch met a concurrent commit.");
  }
}

QCoro::Task<void> PgBackendDocumentStore::runTransaction(TransactionBody body) {
  // Both functions hold `this`, so the store must stay alive until the transaction has finished.
  VersionedCloudStore versioned{[this](std::string path) { return getVersioned(std::move(path)); },
                                [this](std::vector<CloudWrite> writes, CloudReadVersions reads) {
                                  return commitChecked(std::move(writes), std::move(reads));
                                }};
  co_await runVersionedTransaction(std::move(versioned), std::move(body), kMaxTransactionAttempts);
}

// Throws at the call itself, so the callbacks are never used.
CloudListener PgBackendDocumentStore::watchDocument(std::string, CloudWatchCallbacks<DocumentSnapshot>) {
  throw CloudException(kDocumentStoreClient, cloud_code::failedPrecondition, "The backend's store serves no watches.");
}

CloudListener PgBackendDocumentStore::watchQuery(CloudQuery, CloudWatchCallbacks<QuerySnapshot>) {
  throw CloudException(kDocumentStoreClient, cloud_code::failedPrecondition, "The backend's store serves no watches.");
}

QCoro::Task<void> PgBackendDocumentStore::disableNetwork() { co_return; }
QCoro::Task<void> PgBackendDocumentStore::enableNetwork() { co_return; }
// Stops only this store's workers; the borrowed PgCloudDocuments is left as it is.
QCoro::Task<void> PgBackendDocumentStore::shutdown() {
  workers_.shutdown();
  co_return;
}

}  // namespace quorvane::cloud_server
