/*
 * Implements document reads, queries, commits and transactions as JSON POST requests, and hands
 * watches to a separate socket. Requests follow one path: ensureUsable(), a check of the input,
 * connection_->send(), then replyJson() and the conversion from the wire form. Transactions are
 * built from getVersioned() and commitChecked(), which carry document versions from the reads to
 * the commit. networkOn_ and terminated_ gate new requests, and the methods that change them tell
 * the watch socket as well, so both channels stay in step.
 */
#include "core/features/cloud/data/remote_cloud_document_store.h"

#include <QMetaObject>
#include <QTimer>


#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/data/cloud_write_application.h"
#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/features/cloud/data/versioned_cloud_transaction.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/json/json_text.h"

namespace quorvane::cloud {

namespace {

constexpr const char* kClient = kDocumentStoreClient;

[[noreturn]] void fail(const char* code, const std::string& message) { throw CloudException(kClient, code, message); }

const std::vector<std::pair<std::string, std::string>> kJsonHeaders{{"Content-Type", "application/json"}};

// The reply already had status 200 here, so text that does not parse, nests too deeply or is not
// an object is reported as an internal error of the server's answer.
Json replyJson(const RemoteCloudReply& reply) {
  auto parsed = parseJsonText(reply.body, kCloudWireMaxDepth);
  if (!parsed || !parsed->is_object()) fail(cloud_code::internal, "The cloud server's answer is not a JSON object.");
  return std::move(*parsed);
}

// Keeps the order of the server's array. An empty array gives an empty snapshot, while a missing
// one is an error, so a malformed answer cannot pass for "no documents".
QuerySnapshot documentsFrom(const Json& answer) {
  const auto* documents = jsonMember(answer, "documents");
  if (documents == nullptr || !documents->is_array()) fail(cloud_code::internal, "The cloud server's answer lacks documents.");
  QuerySnapshot snapshot;
  snapshot.documents.reserve(documents->size());
  for (const auto& document : *documents) snapshot.documents.push_back(documentSnapshotFromWire(document, kClient));
  return snapshot;
}

}  // namespace

RemoteCloudDocumentStore::RemoteCloudDocumentStore(QUrl baseUrl, RemoteCloudTokenSource idToken, RemoteCloudTrust trust)
    : RemoteCloudDocumentStore(RemoteCloudServers{std::move(baseUrl)}, std::move(idToken), std::move(trust)) {}

// The order of the members matters: watches_ is declared first and so is initialized first, from
// copies, before connection_ moves the same arguments away. Swapping the declarations would hand
// the socket moved-from values.
RemoteCloudDocumentStore::RemoteCloudDocumentStore(RemoteCloudServers servers, RemoteCloudTokenSource idToken,
                                                   RemoteCloudTrust trust)
    : watches_(std::make_unique<RemoteCloudWatchSocket>(servers, idToken, trust)),
      connection_(std::make_unique<RemoteCloudConnection>(std::move(servers), std::move(idToken), std::move(trust))) {}

RemoteCloudDocumentStore::~RemoteCloudDocumentStore() = default;

// Shutdown is tested first because it is final, while being offline can be undone. The flags are
// read only when an operation starts, so a request already under way is not stopped by a later
// change.
void RemoteCloudDocumentStore::ensureUsable() const {
  if (terminated_) fail(cloud_code::failedPrecondition, "The document store was shut down.");
  if (!networkOn_) fail(cloud_code::unavailable, "The document store is offline.");
}

QCoro::Task<std::pair<DocumentSnapshot, std::int64_t>> RemoteCloudDocumentStore::getVersioned(std::string path) {
  ensureUsable();
  const auto parsed = CloudPath::document(path);
  auto sending = connection_->send(kClient, "POST", "/v1/documents:get", kJsonHeaders,
                                                jsonCompactText(Json{{"path", parsed.text()}}));
  const auto reply = co_await std::move(sending);
  const auto answer = replyJson(reply);
  const auto* document = jsonMember(answer, "document");
  if (document == nullptr) fail(cloud_code::internal, "The cloud server's answer lacks the document.");
  // Filled in by documentSnapshotFromWire() from the same wire document, so snapshot and version
  // belong together.
  std::int64_t version = 0;
  auto snapshot = documentSnapshotFromWire(*document, kClient, &version);
  co_return std::make_pair(std::move(snapshot), version);
}

// The source is ignored: each read asks the server, and the version is dropped.
QCoro::Task<DocumentSnapshot> RemoteCloudDocumentStore::get(std::string path, Source) {
  auto reading = getVersioned(std::move(path));
  auto versioned = co_await std::move(reading);
  co_return std::move(versioned.first);
}

QCoro::Task<QuerySnapshot> RemoteCloudDocumentStore::getCollection(std::string collection, Source) {
  ensureUsable();
  const auto parsed = CloudPath::collection(collection);
  auto sending = connection_->send(kClient, "POST", "/v1/documents:list", kJsonHeaders,
                                                jsonCompactText(Json{{"collection", parsed.text()}}));
  const auto reply = co_await std::move(sending);
  co_return documentsFrom(replyJson(reply));
}

QCoro::Task<QuerySnapshot> RemoteCloudDocumentStore::query(CloudQuery query) {
  ensureUsable();
  // Called for its check alone; the parsed result is not used.
  CloudPath::collection(query.collection);
  validateCloudQuery(query);
  auto sending = connection_->send(kClient, "POST", "/v1/documents:query", kJsonHeaders,
                                                jsonCompactText(Json{{"query", cloudQueryToWire(query)}}));
  const auto reply = co_await std::move(sending);
  co_return documentsFrom(replyJson(reply));
}

// Sends writes together with the versions they rely on. If a transaction read a document at
// version 7 and it has since become 8, the server refuses and the result is false. With no reads
// there is no version condition.
QCoro::Task<bool> RemoteCloudDocumentStore::commitChecked(std::vector<CloudWrite> writes,
                                                          std::vector<std::pair<std::string, std::int64_t>> reads) {
  ensureUsable();
  Json writesJson = Json::array();
  for (const auto& write : writes) {
    // Runs for the whole batch before anything is sent, so one invalid write stops all of them.
    checkCloudWrite(write, kClient);
    writesJson.push_back(cloudWriteToWire(write));
  }
  Json readsJson = Json::array();
  for (const auto& [path, version] : reads) readsJson.push_back(Json{{"path", path}, {"version", version}});
  try {
    auto sending = connection_->send(kClient, "POST", "/v1/documents:commit", kJsonHeaders,
                                     jsonCompactText(Json{{"writes", std::move(writesJson)}, {"reads", std::move(readsJson)}}));
    co_await std::move(sending);
  } catch (const CloudException& error) {
    // Only contention becomes false, which the transaction loop takes as a reason to run again;
    // other failures, such as an unreachable server, leave as exceptions.
    if (error.code() == cloud_code::aborted) co_return false;
    throw;
  }
  co_return true;
}

QCoro::Task<void> RemoteCloudDocumentStore::commit(std::vector<CloudWrite> writes) {
  auto committing = commitChecked(std::move(writes), {});
  // A plain commit has no body to run again, so the refusal becomes an exception instead of a
  // result the caller could overlook.
  if (!co_await std::move(committing)) {
    fail(cloud_code::aborted, "The cloud server refused the batch as contended.");
  }
}

// Reads go through getVersioned() and the commit through commitChecked(), and both call
// ensureUsable() again, so going offline midway fails the next step. The body may run several
// times and should have no effects outside the transaction. The lambdas hold `this`, so the store
// must outlive the call.
QCoro::Task<void> RemoteCloudDocumentStore::runTransaction(TransactionBody body) {
  ensureUsable();
  VersionedCloudStore versioned{[this](std::string path) { return getVersioned(std::move(path)); },
                                [this](std::vector<CloudWrite> writes, CloudReadVersions reads) {
                                  return commitChecked(std::move(writes), std::move(reads));
                                }};
  co_await runVersionedTransaction(std::move(versioned), std::move(body), kMaxTransactionAttempts);
}

// Does not call ensureUsable(); the socket learns of offline and shutdown states through the
// methods below.
CloudListener RemoteCloudDocumentStore::watchDocument(std::string path, CloudWatchCallbacks<DocumentSnapshot> callbacks) {
  return watches_->watchDocument(std::move(path), std::move(callbacks));
}

CloudListener RemoteCloudDocumentStore::watchQuery(CloudQuery query, CloudWatchCallbacks<QuerySnapshot> callbacks) {
  return watches_->watchQuery(std::move(query), std::move(callbacks));
}

QCoro::Task<void> RemoteCloudDocumentStore::disableNetwork() {
  networkOn_ = false;
  watches_->setNetworkEnabled(false);
  co_return;
}

// Refuses after shutdown(), so a store that was shut down cannot be brought back.
QCoro::Task<void> RemoteCloudDocumentStore::enableNetwork() {
  if (terminated_) fail(cloud_code::failedPrecondition, "The document store was shut down.");
  networkOn_ = true;
  watches_->setNetworkEnabled(true);
  co_return;
}

// No method resets terminated_, so later requests fail with failedPrecondition. connection_ is
// left alone, and requests already sent may still finish.
QCoro::Task<void> RemoteCloudDocumentStore::shutdown() {
  terminated_ = true;
  watches_->shutdown();
  co_return;
}

}  // namespace quorvane::cloud
