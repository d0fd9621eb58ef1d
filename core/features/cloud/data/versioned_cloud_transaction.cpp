/*
 * Runs a transaction without locks: the body reads documents and queues writes, and the store's
 * commit takes the writes only if the versions read still hold. When it refuses, the body runs
 * again from the start, so it must bear being repeated.
 */
#include "core/features/cloud/data/versioned_cloud_transaction.h"

#include <algorithm>

#include "core/features/cloud/data/cloud_write_application.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

namespace {

class VersionedTransaction final : public CloudTransaction {
 public:
  explicit VersionedTransaction(const VersionedCloudStore& store) : store_(store) {}

  QCoro::Task<DocumentSnapshot> get(std::string path) override { return read(this, std::move(path)); }

  void write(CloudWrite write) override {
    // Checked before it is queued, so a bad write throws inside the body at the call that made it.
    checkCloudWrite(write, kDocumentStoreClient);
    writes_.push_back(std::move(write));
  }

  std::vector<CloudWrite>& pendingWrites() { return writes_; }
  CloudReadVersions& reads() { return reads_; }

 private:
  static QCoro::Task<DocumentSnapshot> read(VersionedTransaction* self, std::string text) {
    if (!self->writes_.empty()) {
      throw CloudException(kDocumentStoreClient, cloud_code::invalidArgument,
                           "A transaction reads every document before it writes.");
    }
    auto reading = self->store_.read(std::move(text));
    auto [snapshot, version] = co_await std::move(reading);
    const bool seen = std::any_of(self->reads_.begin(), self->reads_.end(),
                                  [&](const auto& entry) { return entry.first == snapshot.path; });
    // The first version read is kept. If a document is read at version 3 and again at 5, commit
    // gets 3 and can notice the change.
    if (!seen) self->reads_.emplace_back(snapshot.path, version);
    co_return snapshot;
  }

  const VersionedCloudStore& store_;
  std::vector<CloudWrite> writes_;
  CloudReadVersions reads_;
};

}  // namespace

QCoro::Task<void> runVersionedTransaction(VersionedCloudStore store, CloudDocumentStore::TransactionBody body,
                                          int maxAttempts) {
  for (int attempt = 1;; ++attempt) {
    // A fresh transaction for each run, so no reads or writes of a refused run carry over.
    VersionedTransaction transaction(store);
    co_await body(transaction);
    auto committing = store.commit(std::move(transaction.pendingWrites()), std::move(transaction.reads()));
    if (co_await std::move(committing)) co_return;
    AppLog::of("cloud.document_store").debug("Transaction rerun after contention.", {{"attempt", attempt}});
    // With maxAttempts 3 the third refusal throws; a value below 1 still gives one run. Exceptions
    // from the body or commit end the loop at once.
    if (attempt >= maxAttempts) {
      throw CloudException(kDocumentStoreClient, cloud_code::aborted,
                           "The transaction met contention on every one of its attempts.");
    }
  }
}

}  // namespace quorvane::cloud
