#pragma once

#include <memory>
#include <string>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/platform/async/worker_pool.h"
#include "server/cloud/pg_cloud_documents.h"

namespace quorvane::cloud_server {

// The document store the server's own work acts through (the community functions): the server's documents with
// the backend's access, so no member rule applies and its commits queue no jobs. Each call runs on a worker of
// its own and is awaited on the main loop. It serves no watches: watching fails "failed-precondition".
class PgBackendDocumentStore final : public cloud::CloudDocumentStore {
 public:
  static constexpr int kMaxTransactionAttempts = 5;

  explicit PgBackendDocumentStore(PgCloudDocuments& documents);

  QCoro::Task<cloud::DocumentSnapshot> get(std::string path, Source source = Source::defaultSource) override;
  QCoro::Task<cloud::QuerySnapshot> getCollection(std::string collection, Source source = Source::defaultSource) override;
  QCoro::Task<cloud::QuerySnapshot> query(cloud::CloudQuery query) override;
  QCoro::Task<void> commit(std::vector<cloud::CloudWrite> writes) override;
  QCoro::Task<void> runTransaction(TransactionBody body) override;
  cloud::CloudListener watchDocument(std::string path, cloud::CloudWatchCallbacks<cloud::DocumentSnapshot> callbacks) override;
  cloud::CloudListener watchQuery(cloud::CloudQuery query, cloud::CloudWatchCallbacks<cloud::QuerySnapshot> callbacks) override;
  QCoro::Task<void> disableNetwork() override;
  QCoro::Task<void> enableNetwork() override;
  QCoro::Task<void> shutdown() override;

 private:
  QCoro::Task<std::pair<cloud::DocumentSnapshot, std::int64_t>> getVersioned(std::string path);
  QCoro::Task<bool> commitChecked(std::vector<cloud::CloudWrite> writes,
                                  std::vector<std::pair<std::string, std::int64_t>> reads);

  PgCloudDocuments& documents_;
  WorkerPool workers_{"cloud.backend_store", 2};
};

}  // namespace quorvane::cloud_server
