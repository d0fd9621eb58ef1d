#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/features/cloud/data/remote_cloud_watch_socket.h"

namespace quorvane::cloud {

// The document store of a cloud server (quorvane-server) over HTTP. A transaction's body runs here; its commit
// carries the versions of what it read, and the server refuses it ("aborted") when one changed, so the body runs
// again, five runs at most. Watches go over one WebSocket per store (remote_cloud_watch_socket.h).
class RemoteCloudDocumentStore final : public CloudDocumentStore {
 public:
  static constexpr int kMaxTransactionAttempts = 5;

  // `idToken` gives the signed-in member's ID token for every request; `trust`: whom an https server's
  // certificate must come from.
  explicit RemoteCloudDocumentStore(QUrl baseUrl, RemoteCloudTokenSource idToken = {}, RemoteCloudTrust trust = {});
  // Over the listed servers of one cloud: requests and the watch socket move on to the next one when theirs
  // cannot be reached.
  explicit RemoteCloudDocumentStore(RemoteCloudServers servers, RemoteCloudTokenSource idToken = {},
                                    RemoteCloudTrust trust = {});
  ~RemoteCloudDocumentStore() override;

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

  // The document with the version the server gave it (0 when missing): what a transaction's read records.
  QCoro::Task<std::pair<DocumentSnapshot, std::int64_t>> getVersioned(std::string path);
  // Commits the writes provided every read document still has its version; false when the server refused it
  // as contended.
  QCoro::Task<bool> commitChecked(std::vector<CloudWrite> writes, std::vector<std::pair<std::string, std::int64_t>> reads);

 private:
  void ensureUsable() const;

  std::unique_ptr<RemoteCloudWatchSocket> watches_;
  std::unique_ptr<RemoteCloudConnection> connection_;
  bool networkOn_ = true;
  bool terminated_ = false;
};

}  // namespace quorvane::cloud
