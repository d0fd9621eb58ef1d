#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/embedded_cloud.h"

namespace quorvane::cloud {

// The document store of the embedded cloud. Every commit appends its
// documents' new states to a change log in the same SQLite transaction;
// watches replay that log commit by commit, so each one sees every commit
// that changed its result, in order. Commits of another process are found by
// polling SQLite's data_version while any watch is open. Commits keep the field index
// (embedded_field_index.h) and queue the jobs of installed backend functions in the same transaction.
class EmbeddedDocumentStore final : public CloudDocumentStore {
 public:
  static constexpr int kMaxTransactionAttempts = 5;
  static constexpr std::chrono::milliseconds kPollInterval{100};

  // `member` reads and writes as the cloud's signed-in account under its access rule; `backend` is the
  // backend's own access (its functions and operators): no rule applies and its commits start no functions.
  enum class Access { member, backend };

  explicit EmbeddedDocumentStore(std::shared_ptr<EmbeddedCloud> cloud, Access access = Access::member);
  ~EmbeddedDocumentStore() override;

  QCoro::Task<DocumentSnapshot> get(std::string path, Source source = Source::defaultSource) override;
  QCoro::Task<QuerySnapshot> getCollection(std::string collection, Source source = Source::defaultSource) override;
  QCoro::Task<QuerySnapshot> query(CloudQuery query) override;
  QCoro::Task<void> commit(std::vector<CloudWrite> writes) override;
  QCoro::Task<void> runTransaction(TransactionBody body) override;
  CloudListener watchDocument(std::string path, CloudWatchCallbacks<DocumentSnapshot> callbacks) override;
  CloudListener watchQuery(CloudQuery query, CloudWatchCallbacks<QuerySnapshot> callbacks) override;
  QCoro::Task<void> disableNetwork() override;
  QCoro::Task<void> enableNetwork() override;
  QCoro::Task<void> shutdown() override;

  EmbeddedCloud& cloud() { return *cloud_; }
  // Reads the change log now instead of at the next poll.
  void pollNow();

  struct Impl;

 private:
  std::shared_ptr<EmbeddedCloud> cloud_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvane::cloud
