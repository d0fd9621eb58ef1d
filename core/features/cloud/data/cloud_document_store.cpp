/*
 * Expresses each single-document write as a batch of one, passed to the store's own `commit`, so a
 * store implements its writing rules in one place.
 */
#include "core/features/cloud/data/cloud_document_store.h"

namespace quorvane::cloud {

namespace {
// The write is taken by value so the coroutine owns it across suspension; the store is a plain
// pointer and must outlive the task.
QCoro::Task<void> commitOne(CloudDocumentStore* store, CloudWrite write) {
  std::vector<CloudWrite> writes;
  writes.push_back(std::move(write));
  co_await store->commit(std::move(writes));
}
}  // namespace

QCoro::Task<void> CloudDocumentStore::set(std::string path, CloudMap data) {
  return commitOne(this, CloudWrite::setDocument(std::move(path), std::move(data)));
}
QCoro::Task<void> CloudDocumentStore::merge(std::string path, CloudMap data) {
  return commitOne(this, CloudWrite::mergeDocument(std::move(path), std::move(data)));
}
QCoro::Task<void> CloudDocumentStore::update(std::string path, CloudMap data) {
  return commitOne(this, CloudWrite::updateDocument(std::move(path), std::move(data)));
}
QCoro::Task<void> CloudDocumentStore::remove(std::string path) {
  return commitOne(this, CloudWrite::removeDocument(std::move(path)));
}

}  // namespace quorvane::cloud
