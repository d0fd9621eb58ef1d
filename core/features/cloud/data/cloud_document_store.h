#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/cloud/domain/cloud_query.h"
#include "core/features/cloud/domain/cloud_snapshot.h"
#include "core/features/cloud/domain/cloud_value.h"

namespace quorvane::cloud {

// One write of a batch or transaction. `update` names fields (dotted names
// reach into maps) of a document that must exist; `merge` keeps fields it
// does not name; `set` replaces the document; `remove` deletes it (no error
// when it is absent).
struct CloudWrite {
  enum class Kind { set, merge, update, remove };
  Kind kind = Kind::set;
  std::string path;
  CloudMap data;

  static CloudWrite setDocument(std::string path, CloudMap data) { return {Kind::set, std::move(path), std::move(data)}; }
  static CloudWrite mergeDocument(std::string path, CloudMap data) { return {Kind::merge, std::move(path), std::move(data)}; }
  static CloudWrite updateDocument(std::string path, CloudMap data) { return {Kind::update, std::move(path), std::move(data)}; }
  static CloudWrite removeDocument(std::string path) { return {Kind::remove, std::move(path), {}}; }
};

// The handle a transaction body reads and writes through. Every read comes
// before the first write; the writes are committed together when the body
// returns, provided nothing it read changed meanwhile.
class CloudTransaction {
 public:
  virtual ~CloudTransaction() = default;
  // Fails with invalid-argument once the body has written.
  virtual QCoro::Task<DocumentSnapshot> get(std::string path) = 0;
  virtual void write(CloudWrite write) = 0;

  void set(std::string path, CloudMap data) { write(CloudWrite::setDocument(std::move(path), std::move(data))); }
  void merge(std::string path, CloudMap data) { write(CloudWrite::mergeDocument(std::move(path), std::move(data))); }
  void update(std::string path, CloudMap data) { write(CloudWrite::updateDocument(std::move(path), std::move(data))); }
  void remove(std::string path) { write(CloudWrite::removeDocument(std::move(path))); }
};

// An open document or query watch; destroying the handle (or remove()) stops it.
class CloudListenerRegistration {
 public:
  virtual ~CloudListenerRegistration() = default;
  virtual void remove() = 0;
};
using CloudListener = std::unique_ptr<CloudListenerRegistration>;

template <typename Snapshot>
struct CloudWatchCallbacks {
  std::function<void(const Snapshot&)> onSnapshot;
  std::function<void(const CloudException&)> onError;
};

// The cloud document store: documents of ordered fields at slash-separated
// paths, with queries, batches, transactions and live watches. Created once
// by start-up; every failure is a CloudException of client "document_store".
class CloudDocumentStore {
 public:
  enum class Source { defaultSource, server };
  using TransactionBody = std::function<QCoro::Task<void>(CloudTransaction&)>;

  virtual ~CloudDocumentStore() = default;

  // A missing document reads as a snapshot with exists false.
  virtual QCoro::Task<DocumentSnapshot> get(std::string path, Source source = Source::defaultSource) = 0;
  // Every document of a collection, ordered by id; `server` reads past any cached copy.
  virtual QCoro::Task<QuerySnapshot> getCollection(std::string collection, Source source = Source::defaultSource) = 0;
  virtual QCoro::Task<QuerySnapshot> query(CloudQuery query) = 0;

  // All writes or none; the commit time replaces every server-time marker.
  virtual QCoro::Task<void> commit(std::vector<CloudWrite> writes) = 0;
  // Runs the body, rerunning it when a document it read changed before its
  // commit (at most five runs, then aborted). An error raised by the body
  // reaches the caller and nothing is written.
  virtual QCoro::Task<void> runTransaction(TransactionBody body) = 0;

  // The first snapshot comes at once, then one for every commit that changes
  // the result, in commit order, on the main loop.
  virtual CloudListener watchDocument(std::string path, CloudWatchCallbacks<DocumentSnapshot> callbacks) = 0;
  virtual CloudListener watchQuery(CloudQuery query, CloudWatchCallbacks<QuerySnapshot> callbacks) = 0;

  // With the network off watches hold still and every other call fails with
  // unavailable; turning it on delivers each watch's current state.
  virtual QCoro::Task<void> disableNetwork() = 0;
  virtual QCoro::Task<void> enableNetwork() = 0;
  // Ends every watch; later calls fail with failed-precondition.
  virtual QCoro::Task<void> shutdown() = 0;

  QCoro::Task<void> set(std::string path, CloudMap data);
  QCoro::Task<void> merge(std::string path, CloudMap data);
  // Fails with not-found when the document does not exist.
  QCoro::Task<void> update(std::string path, CloudMap data);
  QCoro::Task<void> remove(std::string path);
};

}  // namespace quorvane::cloud
