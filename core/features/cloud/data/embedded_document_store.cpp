/*
 * Reads, writes and watches documents kept in SQLite, asking the cloud's access rule unless the
 * store acts as the backend. A commit writes the documents, one change-log row per touched
 * document, the field index and the function jobs in one transaction. Watches load their state
 * once and then replay the change log by sequence number, after this store's own commits and on a
 * timer for commits made elsewhere. Snapshots and errors are queued to the event loop, so a
 * callback does not run inside the call that caused it.
 */
#include "core/features/cloud/data/embedded_document_store.h"

#include "core/features/cloud/data/cloud_write_application.h"
#include "core/features/cloud/data/embedded_cloud_functions.h"
#include "core/features/cloud/data/embedded_field_index.h"

#include <algorithm>
#include <chrono>

#include "core/features/cloud/data/cloud_value_codec.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/transaction.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

namespace {

constexpr const char* kClient = kDocumentStoreClient;
// Change-log entries older than this go; a process that slept longer re-reads
// its watches whole.
constexpr std::int64_t kChangeLogKeepMs = 60'000;
// Pruning is a separate write after the commit, so it is tried once per this many commits of this
// store.
constexpr int kPruneEveryCommits = 100;

const AppLogger& storeLog() { return AppLog::of("cloud.document_store"); }

[[noreturn]] void fail(const char* code, const std::string& message) { throw CloudException(kClient, code, message); }


// A document as its row holds it. `version` is the id of the commit that last wrote it; it stays 0
// when there is no row, so a transaction that read a missing document notices when somebody
// creates it.
struct StoredDocument {
  bool exists = false;
  CloudMap data;
  std::int64_t version = 0;
  std::int64_t updateMicros = 0;
};

StoredDocument readDocument(db::Database& db, const CloudPath& path) {
  auto statement = db.cached("SELECT data, version, update_time FROM documents WHERE collection = ? AND id = ?");
  statement->bindAll({path.parentText(), path.id()});
  StoredDocument doc;
  if (!statement->step()) return doc;
  const auto bytes = statement->blob(0);
  doc.exists = true;
  doc.data = decodeCloudMap(bytes);
  doc.version = statement->int64(1);
  doc.updateMicros = statement->int64(2);
  return doc;
}

// A missing document gets time 0 whatever time the caller passes, so a deletion replayed from the
// log looks the same as an absence read from the table.
DocumentSnapshot snapshotOf(const CloudPath& path, StoredDocument doc) {
  DocumentSnapshot snapshot;
  snapshot.path = path.text();
  snapshot.id = path.id();
  snapshot.exists = doc.exists;
  snapshot.data = std::move(doc.data);
  snapshot.updateTime = CloudTimestamp{doc.exists ? doc.updateMicros : 0};
  return snapshot;
}

// Reads and decodes the whole collection, so the cost follows the collection's size and not the
// size of the answer.
std::vector<DocumentSnapshot> readCollection(db::Database& db, const std::string& collection) {
  auto statement = db.cached("SELECT id, data, update_time FROM documents WHERE collection = ? ORDER BY id");
  statement->bindAll({collection});
  std::vector<DocumentSnapshot> documents;
  while (statement->step()) {
    DocumentSnapshot snapshot;
    snapshot.id = statement->text(0);
    snapshot.path = collection + "/" + snapshot.id;
    snapshot.exists = true;
    const auto bytes = statement->blob(1);
    snapshot.data = decodeCloudMap(bytes);
    snapshot.updateTime = CloudTimestamp{statement->int64(2)};
    documents.push_back(std::move(snapshot));
  }
  return documents;
}

// SQLite keeps the highest number ever given out here, and deleting rows does not lower it. After
// entries 1 to 50 are pruned this still answers 50, and the next entry is 51. There is no row,
// hence 0, before the first entry.
std::int64_t lastChangeSeq(db::Database& db) {
  auto statement = db.cached("SELECT seq FROM sqlite_sequence WHERE name = 'changes'");
  return statement->step() ? statement->int64(0) : 0;
}

std::int64_t wallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The state of one watch, for a document or a query as `isQuery` says. Impl's list, the
// registration and the queued callbacks share it, so it can outlast its place in the list; `alive`
// tells a late callback to stay silent.
struct Listener {
  bool isQuery = false;
  CloudPath documentPath;
  CloudQuery query;
  // Matches outside the page are kept too. With a limit of 2 and matches a, b and c, deleting b
  // lets currentResult show a and c without reading the collection again.
  std::map<std::string, DocumentSnapshot> matching;  // by id, before ordering and paging
  DocumentSnapshot document;
  // The state last queued for delivery, none before the first one; evaluate compares against it to
  // skip a repeat.
  std::optional<DocumentSnapshot> lastDocument;
  std::optional<QuerySnapshot> lastQuery;
  CloudWatchCallbacks<DocumentSnapshot> documentCallbacks;
  CloudWatchCallbacks<QuerySnapshot> queryCallbacks;
  bool alive = true;
  bool refused = false;  // ended by the access rule; its error is on its way
};

// One row of the change log: the state a commit left a document in. Rows of one commit share
// `commitId`.
struct Change {
  std::int64_t seq = 0;
  std::int64_t commitId = 0;
  std::string collection;
  std::string id;
  // None when the commit deleted the document.
  std::optional<CloudMap> data;
  std::int64_t updateMicros = 0;
};

}  // namespace

struct EmbeddedDocumentStore::Impl {
  std::shared_ptr<EmbeddedCloud> cloud;
  // The backend's own view: no access rule applies and its commits start no functions.
  bool backend = false;
  // The receiver of all queued calls. Qt discards calls still waiting for it once it is destroyed,
  // so a lambda that captures `this` does not run after Impl is gone.
  QObject context;
  QTimer pollTimer;
  bool networkOn = true;
  bool terminated = false;
  // The last change-log entry the watches' state includes. It falls behind while there are no
  // listeners, and attach sets it afresh for the first one.
  std::int64_t lastSeq = 0;
  std::int64_t lastDataVersion = -1;
  int commitsSincePrune = 0;
  std::vector<std::shared_ptr<Listener>> listeners;
  // Filled in by the store's constructor, once a shared_ptr owns this object. Registrations get
  // this weak form, so a watch handle the caller still holds does not keep Impl alive.
  std::weak_ptr<Impl> weakFromThis;

  Impl(std::shared_ptr<EmbeddedCloud> c, bool asBackend) : cloud(std::move(c)), backend(asBackend) {
    pollTimer.setInterval(kPollInterval);
    QObject::connect(&pollTimer, &QTimer::timeout, &context, [this] { poll(); });
  }

  // A store that is shut down or offline fails before the injected failures are looked at, so such
  // a call does not use one up.
  void ensureUsable(std::string_view operation) {
    if (terminated || !cloud->isOpen()) fail(cloud_code::failedPrecondition, "The document store was shut down.");
    if (!networkOn) fail(cloud_code::unavailable, "The document store is offline.");
    cloud->throwIfInjected(kClient, operation);
  }

  // Reads the document and asks the rule with what it holds; rule reads see the same state.
  StoredDocument readChecked(const CloudPath& path) {
    return withCloudErrors(kClient, [&] {
      auto& db = cloud->database();
      db::Transaction reading(db, db::Transaction::Mode::Deferred);
      auto doc = readDocument(db, path);
      // A missing document goes to the rule as null, so the rule also decides who may learn that
      // it is absent.
      requireRead(path.segments(), doc.exists ? &doc.data : nullptr);
      reading.commit();
      return doc;
    });
  }

  void requireRead(std::vector<std::string> segments, const CloudMap* stored) {
    CloudAccessRequest request;
    request.segments = std::move(segments);
    request.kind = CloudAccessRequest::Kind::read;
    request.stored = stored;
    require(std::move(request));
  }

  void require(CloudAccessRequest request) const {
    if (!backend) cloud->requireAccess(kClient, std::move(request));
  }
  void require(const std::vector<std::string>& segments, CloudAccess access) const {
    if (!backend) cloud->requireAccess(kClient, segments, access);
  }

  // Every document a query answers must be readable on its own, or the whole query is refused.
  void requireEachReadable(const std::vector<DocumentSnapshot>& documents) {
    for (const auto& doc : documents) requireRead(CloudPath::document(doc.path).segments(), &doc.data);
  }

  // Lists a collection's documents, shapes them into the answer (filters, order, page) and checks each
  // document of the answer against the rule, all in one consistent view.
  std::vector<DocumentSnapshot> readCollectionChecked(
      const std::string& collection,
      const std::function<std::vector<DocumentSnapshot>(std::vector<DocumentSnapshot>)>& shape) {
    return withCloudErrors(kClient, [&] {
      auto& db = cloud->database();
      db::Transaction reading(db, db::Transaction::Mode::Deferred);
      auto documents = readCollection(db, collection);
      if (shape) documents = shape(std::move(documents));
      requireEachReadable(documents);
      reading.commit();
      return documents;
    });
  }

  // The query's answer, read through the field index where its filters allow, and checked document by
  // document against the rule, all in one consistent view.
  std::vector<DocumentSnapshot> readQueryChecked(const CloudQuery& query) {
    return withCloudErrors(kClient, [&] {
      auto& db = cloud->database();
      db::Transaction reading(db, db::Transaction::Mode::Deferred);
      auto documents = readIndexedCandidates(db, query);
      // No value means the index cannot serve this query's filters, which is different from an
      // empty list of candidates.
      if (!documents) documents = readCollection(db, query.collection);
      // Candidates from either source pass the full match. The index may therefore hand over too
      // many documents, but must not leave out one that matches.
      std::erase_if(*documents, [&](const DocumentSnapshot& doc) { return !matchesCloudQuery(query, doc); });
      auto answer = orderAndPage(query, std::move(*documents));
      // Checked after paging, so a forbidden document refuses the query only when it would be part
      // of the answer.
      requireEachReadable(answer);
      reading.commit();
      return answer;
    });
  }

  // Applies the writes atomically; false when a document read at `reads`
  // changed since (the caller reruns its transaction).
  bool commitWrites(const std::vector<CloudWrite>& writes, const std::vector<std::pair<CloudPath, std::int64_t>>& reads) {
    const auto functions = backend ? nullptr : cloud->functions();
    bool jobsQueued = false;
    std::vector<CloudPath> paths;
    paths.reserve(writes.size());
    // Parsed before the transaction opens, so a malformed path fails without taking the write
    // lock.
    for (const auto& write : writes) paths.push_back(CloudPath::document(write.path));
    const bool committed = withCloudErrors(kClient, [&] {
      auto& db = cloud->database();
      // Immediate mode takes the write lock at the start. No other process can then commit between
      // the version check below and the writes that rely on it.
      db::Transaction transaction(db, db::Transaction::Mode::Immediate);
      for (const auto& [path, version] : reads) {
        // If the body read the document at version 7 and commit 9 has rewritten it since, 9
        // differs from 7 and the commit gives up before writing anything. A document read as
        // missing was recorded with 0, so its creation is noticed too.
        if (readDocument(db, path).version != version) return false;
      }
      const std::int64_t now = cloud->clock().nowMicros();
      auto counter = db.cached("SELECT value FROM counters WHERE name = 'commit'");
      counter->step();
      // This id becomes the version of each document written here and groups their rows in the
      // change log. The counter is stored back only at the end of the transaction, so a commit
      // that fails earlier uses up no id.
      const std::int64_t commitId = counter->int64(0) + 1;

      // Later writes to one document build on the earlier ones of the same commit.
      std::vector<std::pair<CloudPath, StoredDocument>> touched;
      std::vector<StoredDocument> before;  // each touched document as stored, for the rule
      // Gives the working copy of a document, reading it from the table on first use. `touched`
      // and `before` grow together and share their indexes. The returned reference holds only
      // until the next call, because adding an entry may move the vector's contents.
      const auto stateOf = [&](const CloudPath& path) -> StoredDocument& {
        for (auto& entry : touched) {
          if (entry.first == path) return entry.second;
        }
        touched.emplace_back(path, readDocument(db, path));
        before.push_back(touched.back().second);
        return touched.back().second;
      };
      std::optional<std::string> missingUpdate;
      for (std::size_t i = 0; i < writes.size(); ++i) {
        StoredDocument& doc = stateOf(paths[i]);
        // Reported after the access check, so that a refused caller learns nothing of the document.
        if (writes[i].kind == CloudWrite::Kind::update && !doc.exists) {
          // An earlier write of this commit that created the document makes `exists` true, so the
          // update passes; an update placed before the creating write does not. The document stays
          // in `touched`, so the rule is still asked about it, and the first missing path is the
          // one reported.
          if (!missingUpdate) missingUpdate = paths[i].text();
          continue;
        }
        // The fields are moved out and back to avoid a copy. If applyCloudWrite throws, the whole
        // commit is abandoned, so the emptied working copy is not used again.
        CloudDocumentState state{doc.exists, std::move(doc.data)};
        applyCloudWrite(state, writes[i], CloudTimestamp{now}, kClient);
        doc.exists = state.exists;
        doc.data = std::move(state.data);
      }
      // The rule sees each document before and after the whole commit, and reads inside this transaction.
      for (std::size_t i = 0; i < touched.size(); ++i) {
        CloudAccessRequest request;
        request.segments = touched[i].first.segments();
        request.kind = CloudAccessRequest::Kind::write;
        // Null here means the document did not exist before, and null in `written` that it does
        // not exist afterwards. Both are null for an update of a missing document.
        request.stored = before[i].exists ? &before[i].data : nullptr;
        request.written = touched[i].second.exists ? &touched[i].second.data : nullptr;
        require(std::move(request));
      }
      if (missingUpdate) fail(cloud_code::notFound, "No document to update: " + *missingUpdate);
      // Pruning goes by this wall-clock time, while `update_time` comes from the cloud's clock. A
      // clock given to the cloud therefore has no influence on how long entries are kept.
      const std::int64_t writtenAt = wallClockMs();
      for (const auto& [path, doc] : touched) {
        const auto collection = path.parentText();
        // Stays SQL null for a document that no longer exists; followChanges recognises a deletion
        // by that null.
        db::SqlValue stored = db::SqlNull{};
        if (doc.exists) {
          stored = encodeCloudMap(doc.data);
          auto put = db.cached(
              "INSERT OR REPLACE INTO documents(collection, id, data, version, update_time) VALUES (?, ?, ?, ?, ?)");
          put->bindAll({collection, path.id(), stored, commitId, now});
          put->run();
        } else {
          auto drop = db.cached("DELETE FROM documents WHERE collection = ? AND id = ?");
          drop->bindAll({collection, path.id()});
          drop->run();
        }
        // Written in the same transaction as the document, so a watch can neither miss a committed
        // change nor see one that was rolled back.
        auto log = db.cached(
            "INSERT INTO changes(commit_id, collection, id, data, update_time, written_at) VALUES (?, ?, ?, ?, ?, ?)");
        log->bindAll({commitId, collection, path.id(), stored, now, writtenAt});
        log->run();
        writeFieldIndex(db, collection, path.id(), doc.exists ? &doc.data : nullptr);
        if (functions && functions->queueJobs(db, path)) jobsQueued = true;
      }
      auto advance = db.cached("UPDATE counters SET value = ? WHERE name = 'commit'");
      advance->bindAll({commitId});
      advance->run();
      transaction.commit();
      return true;
    });
    if (committed) afterCommit();
    // The drain is asked for only after the commit, when the job rows are there to be found.
    if (committed && jobsQueued) functions->scheduleDrain();
    return committed;
  }

  void afterCommit() {
    if (++commitsSincePrune >= kPruneEveryCommits) {
      // Reset before the delete, so a prune that fails waits for another full round of commits.
      commitsSincePrune = 0;
      try {
        cloud->database().run("DELETE FROM changes WHERE written_at < ?", {wallClockMs() - kChangeLogKeepMs});
      } catch (const db::SqliteException& e) {
        // Another process holding the write lock: the next pass prunes.
        storeLog().debug("Change log not pruned.", {{"error", e.message()}});
      }
    }
    // The watches take even this store's own commit from the log. Commits of other processes that
    // came just before it are then applied first, in their true order.
    deliverChanges([&] { followChanges(true); });
  }

  // --- watches ---------------------------------------------------------------

  void load(Listener& listener) {
    auto& db = cloud->database();
    if (listener.isQuery) {
      // resync loads listeners that already hold state; without clearing, documents deleted in the
      // meantime would remain.
      listener.matching.clear();
      for (auto& doc : readCollection(db, listener.query.collection)) {
        if (matchesCloudQuery(listener.query, doc)) listener.matching.emplace(doc.id, std::move(doc));
      }
    } else {
      listener.document = snapshotOf(listener.documentPath, readDocument(db, listener.documentPath));
    }
  }

  // Folds one log entry into the state a listener holds, ignoring entries for other documents or
  // collections. Entries must come in log order, since each replaces what was there and an older
  // one would bring back old data.
  void apply(Listener& listener, const Change& change) {
    if (listener.isQuery) {
      if (change.collection != listener.query.collection) return;
      DocumentSnapshot doc;
      doc.id = change.id;
      doc.path = change.collection + "/" + change.id;
      doc.exists = change.data.has_value();
      if (doc.exists) doc.data = *change.data;
      doc.updateTime = CloudTimestamp{doc.exists ? change.updateMicros : 0};
      if (matchesCloudQuery(listener.query, doc)) {
        listener.matching.insert_or_assign(change.id, std::move(doc));
      } else {
        // Covers a document whose new fields no longer meet the filters; erasing an id that is not
        // in the map does nothing.
        listener.matching.erase(change.id);
      }
    } else if (change.id == listener.documentPath.id() && change.collection == listener.documentPath.parentText()) {
      StoredDocument doc;
      doc.exists = change.data.has_value();
      if (doc.exists) doc.data = *change.data;
      doc.updateMicros = change.updateMicros;
      listener.document = snapshotOf(listener.documentPath, std::move(doc));
    }
  }

  QuerySnapshot currentResult(const Listener& listener) const {
    // Ordering pointers keeps a large result from being copied whole for one page.
    std::vector<const DocumentSnapshot*> ordered;
    ordered.reserve(listener.matching.size());
    for (const auto& entry : listener.matching) ordered.push_back(&entry.second);
    const auto& query = listener.query;
    std::sort(ordered.begin(), ordered.end(),
              [&](const DocumentSnapshot* a, const DocumentSnapshot* b) { return compareInCloudQuery(query, *a, *b) < 0; });
    auto first = ordered.begin();
    if (query.startAfter) {
      // Finds the first document that sorts after the cursor, which need not exist itself. With
      // documents at 10, 20 and 30 and a cursor at 20, the page starts at 30. The search relies on
      // the range being sorted by the same comparison.
      first = std::upper_bound(ordered.begin(), ordered.end(), &*query.startAfter,
                               [&](const DocumentSnapshot* cursor, const DocumentSnapshot* doc) {
                                 return compareInCloudQuery(query, *cursor, *doc) < 0;
                               });
    }
    auto last = ordered.end();
    // With five documents left after the cursor and a limit of 2, the page ends two past `first`;
    // with fewer left than the limit it simply runs to the end.
    if (query.limit && static_cast<std::size_t>(last - first) > *query.limit) {
      last = first + static_cast<std::ptrdiff_t>(*query.limit);
    }
    QuerySnapshot result;
    result.documents.reserve(static_cast<std::size_t>(last - first));
    for (auto it = first; it != last; ++it) result.documents.push_back(**it);
    return result;
  }

  // Delivers the listener's state when it differs from what it last heard (or always, when forced).
  void evaluate(const std::shared_ptr<Listener>& listener, bool force) {
    // A refused listener stays alive until its error is delivered, but must get no further
    // snapshots in between.
    if (!listener->alive || listener->refused) return;
    if (listener->isQuery) {
      auto result = currentResult(*listener);
      if (!force && listener->lastQuery && *listener->lastQuery == result) return;
      if (!stillReadable(listener, [&] { requireEachReadable(result.documents); })) return;
      // Recorded when the snapshot is queued, not when it is heard, so a second pass before the
      // loop turns does not queue the same result again. A refused result is not recorded.
      listener->lastQuery = result;
      QMetaObject::invokeMethod(
          &context,
          [listener, result = std::move(result)] {
            // Asked again at delivery, because the watch may have been removed after the snapshot
            // was queued.
            if (listener->alive && listener->queryCallbacks.onSnapshot) listener->queryCallbacks.onSnapshot(result);
          },
          Qt::QueuedConnection);
    } else {
      if (!force && listener->lastDocument && *listener->lastDocument == listener->document) return;
      const auto& current = listener->document;
      if (!stillReadable(listener, [&] {
            requireRead(listener->documentPath.segments(), current.exists ? &current.data : nullptr);
          })) {
        return;
      }
      listener->lastDocument = listener->document;
      QMetaObject::invokeMethod(
          &context,
          [listener, snapshot = listener->document] {
            if (listener->alive && listener->documentCallbacks.onSnapshot) listener->documentCallbacks.onSnapshot(snapshot);
          },
          Qt::QueuedConnection);
    }
  }

  // A watch that would show something its account may not read ends with the refusal.
  template <typename Check>
  bool stillReadable(const std::shared_ptr<Listener>& listener, Check&& check) {
    try {
      withCloudErrors(kClient, check);
      return true;
    } catch (const CloudException& error) {
      // The error is queued before the detach. Detaching leaves `alive` as it is, so the callback
      // still hears why the watch ended.
      postError(listener, error);
      listener->refused = true;
      const auto self = listener;
      // Callers may be walking `listeners` at this moment, so the removal waits for a later turn.
      QMetaObject::invokeMethod(&context, [this, self] { detach(self); }, Qt::QueuedConnection);
      return false;
    }
  }

  // Reports without ending the watch: after a failed pass over the log the listeners stay
  // attached, and a later pass tries again. It also serves listeners that were never attached.
  void postError(const std::shared_ptr<Listener>& listener, const CloudException& error) {
    QMetaObject::invokeMethod(
        &context,
        [listener, error] {
          if (!listener->alive) return;
          const auto& onError = listener->isQuery ? listener->queryCallbacks.onError : listener->documentCallbacks.onError;
          if (onError) onError(error);
        },
        Qt::QueuedConnection);
  }

  // Replays the change log since the last entry seen, commit by commit.
  void followChanges(bool deliver) {
    if (listeners.empty() || terminated || !cloud->isOpen()) return;
    // The rows are read out completely before one is applied, so a row that fails to decode leaves
    // the watches and `lastSeq` as they were.
    std::vector<Change> changes;
    withCloudErrors(kClient, [&] {
      auto statement = cloud->database().cached(
          "SELECT seq, commit_id, collection, id, data, update_time FROM changes WHERE seq > ? ORDER BY seq");
      statement->bindAll({lastSeq});
      while (statement->step()) {
        Change change;
        change.seq = statement->int64(0);
        change.commitId = statement->int64(1);
        change.collection = statement->text(2);
        change.id = statement->text(3);
        if (!statement->isNull(4)) {
          const auto bytes = statement->blob(4);
          change.data = decodeCloudMap(bytes);
        }
        change.updateMicros = statement->int64(5);
        changes.push_back(std::move(change));
      }
    });
    if (changes.empty()) return;
    // Sequence numbers run without gaps. If the last entry seen was 40, the next must be 41;
    // finding 57 first means 41 to 56 are gone and replaying would miss them.
    if (changes.front().seq != lastSeq + 1) {
      // Entries this process never saw were pruned: read every watch anew.
      resync(deliver);
      return;
    }
    const auto watching = listeners;
    for (std::size_t i = 0; i < changes.size();) {
      // Applies all rows of one commit before delivering, so a watch does not show half of it.
      // Rows with commit ids 8, 8 and 9 form two steps, and a query touched by both can deliver
      // two snapshots.
      std::size_t end = i;
      while (end < changes.size() && changes[end].commitId == changes[i].commitId) ++end;
      for (const auto& listener : watching) {
        for (std::size_t k = i; k < end; ++k) apply(*listener, changes[k]);
        if (deliver) evaluate(listener, false);
      }
      i = end;
    }
    // Moved on only after every entry is applied, so a pass that breaks off is read again from the
    // same place.
    lastSeq = changes.back().seq;
  }

  void resync(bool deliver) {
    withCloudErrors(kClient, [&] {
      auto& db = cloud->database();
      db::Transaction reading(db, db::Transaction::Mode::Deferred);
      // Read in the same transaction as the documents. A commit landing between the two would
      // otherwise be counted as seen but missing from the state, or the other way round.
      lastSeq = lastChangeSeq(db);
      for (const auto& listener : listeners) load(*listener);
      reading.commit();
    });
    if (deliver) {
      // Only the final state is delivered here; the steps between are no longer known.
      for (const auto& listener : listeners) evaluate(listener, false);
    }
  }

  void poll() {
    if (listeners.empty() || !networkOn || terminated || !cloud->isOpen()) return;
    deliverChanges([&] {
      // SQLite changes this value when another connection commits to the database, so a tick with
      // nothing new costs two small reads.
      auto dataVersion = cloud->database().cached("PRAGMA data_version");
      dataVersion->step();
      const auto version = dataVersion->int64(0);
      // Another store of this process on the same connection (the backend's functions) leaves data_version
      // as it was; its commits show in the change log's sequence.
      if (version == lastDataVersion && lastChangeSeq(cloud->database()) == lastSeq) return;
      // Stored before the pass. If the pass fails, `lastSeq` remains behind the log's sequence,
      // and that difference makes the next tick try again.
      lastDataVersion = version;
      followChanges(true);
    });
  }

  // Runs a pass over the change log; a failure goes to every watch's error
  // callback and never to the caller, whose own commit has already succeeded.
  template <typename F>
  void deliverChanges(F&& pass) {
    try {
      pass();
    } catch (const std::exception& e) {
      const CloudException error = [&] {
        // Keeps the original code, such as "unavailable", for the callbacks; other exceptions are
        // reported as internal.
        if (const auto* cloudError = dynamic_cast<const CloudException*>(&e)) return *cloudError;
        return CloudException(kClient, cloud_code::internal, e.what());
      }();
      storeLog().warning("Watches could not read the change log.", {{"code", error.code()}});
      for (const auto& listener : listeners) postError(listener, error);
    }
  }

  void attach(const std::shared_ptr<Listener>& listener) {
    withCloudErrors(kClient, [&] {
      auto& db = cloud->database();
      db::Transaction reading(db, db::Transaction::Mode::Deferred);
      // The first listener starts from the log's present end. With others attached, their state is
      // brought up to date first, because all listeners share one `lastSeq` and the new one is
      // loaded from the current tables.
      if (listeners.empty()) {
        lastSeq = lastChangeSeq(db);
      } else {
        followChanges(networkOn);
      }
      load(*listener);
      reading.commit();
    });
    // Added only after loading succeeded, so a failed attach leaves no listener without state in
    // the list.
    listeners.push_back(listener);
    if (!pollTimer.isActive()) {
      // Makes the first tick look at the log instead of trusting a value remembered from an
      // earlier run of the timer.
      lastDataVersion = -1;
      pollTimer.start();
    }
    // Forced, so the first snapshot comes even for a missing document or an empty result. Offline,
    // it waits for enableNetwork.
    if (networkOn) evaluate(listener, true);
  }

  void detach(const std::shared_ptr<Listener>& listener) {
    std::erase(listeners, listener);
    if (listeners.empty()) pollTimer.stop();
  }

  CloudListener watch(std::shared_ptr<Listener> listener, const std::vector<std::string>& segments);
};

namespace {
// The caller's handle on a watch; destroying it ends the watch, just as remove does. It can
// outlive the store, in which case there is nothing left to detach from.
class Registration final : public CloudListenerRegistration {
 public:
  Registration(std::weak_ptr<EmbeddedDocumentStore::Impl> impl, std::shared_ptr<Listener> listener)
      : impl_(std::move(impl)), listener_(std::move(listener)) {}
  ~Registration() override { remove(); }
  void remove() override {
    if (!listener_->alive) return;
    // Set before detaching, so snapshots and errors already queued are dropped when their turn
    // comes.
    listener_->alive = false;
    if (auto impl = impl_.lock()) impl->detach(listener_);
  }

 private:
  std::weak_ptr<EmbeddedDocumentStore::Impl> impl_;
  std::shared_ptr<Listener> listener_;
};

// Gathers what one attempt reads and wants to write. The writes stay in memory until
// runTransaction hands them, with the versions read, to commitWrites.
class EmbeddedTransaction final : public CloudTransaction {
 public:
  explicit EmbeddedTransaction(std::shared_ptr<EmbeddedDocumentStore::Impl> impl) : impl_(std::move(impl)) {}

  QCoro::Task<DocumentSnapshot> get(std::string path) override { return read(impl_, this, std::move(path)); }

  void write(CloudWrite write) override {
    // Checked here so that a bad path fails inside the body, where the caller expects it.
    const auto path = CloudPath::document(write.path);
    if (write.kind == CloudWrite::Kind::update && write.data.empty()) {
      fail(cloud_code::invalidArgument, "An update names no field.");
    }
    writes_.push_back(std::move(write));
  }

  const std::vector<CloudWrite>& writes() const { return writes_; }
  const std::vector<std::pair<CloudPath, std::int64_t>>& reads() const { return reads_; }

 private:
  static QCoro::Task<DocumentSnapshot> read(std::shared_ptr<EmbeddedDocumentStore::Impl> impl,
                                            EmbeddedTransaction* self, std::string text) {
    // Reads go to the database and would not show the writes gathered so far, so reading after a
    // write is refused.
    if (!self->writes_.empty()) fail(cloud_code::invalidArgument, "A transaction reads every document before it writes.");
    impl->ensureUsable("get");
    const auto path = CloudPath::document(text);
    auto doc = impl->readChecked(path);
    const bool seen = std::any_of(self->reads_.begin(), self->reads_.end(),
                                  [&](const auto& entry) { return entry.first == path; });
    // Keeps the version of the first read. If a document is read at version 7 and again at 9, 7
    // stays recorded, the commit finds a mismatch and the body runs again with consistent data.
    if (!seen) self->reads_.emplace_back(path, doc.exists ? doc.version : 0);
    co_return snapshotOf(path, std::move(doc));
  }

  std::shared_ptr<EmbeddedDocumentStore::Impl> impl_;
  std::vector<CloudWrite> writes_;
  std::vector<std::pair<CloudPath, std::int64_t>> reads_;
};
}  // namespace

CloudListener EmbeddedDocumentStore::Impl::watch(std::shared_ptr<Listener> listener,
                                                 const std::vector<std::string>& segments) {
  try {
    // Being offline is no error here: the watch attaches and gets its first snapshot when the
    // network is turned on.
    if (terminated || !cloud->isOpen()) fail(cloud_code::failedPrecondition, "The document store was shut down.");
    // A document watch is checked against what the document holds, when its first snapshot is made.
    if (listener->isQuery) require(segments, CloudAccess::read);
    cloud->throwIfInjected(kClient, "watch");
    attach(listener);
  } catch (const CloudException& error) {
    // Failures go to the callback, and the caller gets a registration all the same. Removing a
    // listener that was never attached finds nothing to erase.
    postError(listener, error);
  }
  return std::make_unique<Registration>(weakFromThis, listener);
}

EmbeddedDocumentStore::EmbeddedDocumentStore(std::shared_ptr<EmbeddedCloud> cloud, Access access)
    : cloud_(cloud), impl_(std::make_shared<Impl>(std::move(cloud), access == Access::backend)) {
  impl_->weakFromThis = impl_;
}

EmbeddedDocumentStore::~EmbeddedDocumentStore() {
  impl_->pollTimer.stop();
  // A running transaction may keep Impl alive beyond the store, so queued callbacks are silenced
  // here and not left to Impl's destruction.
  for (const auto& listener : impl_->listeners) listener->alive = false;
  impl_->listeners.clear();
}

QCoro::Task<DocumentSnapshot> EmbeddedDocumentStore::get(std::string path, Source) {
  impl_->ensureUsable("get");
  const auto parsed = CloudPath::document(path);
  co_return snapshotOf(parsed, impl_->readChecked(parsed));
}

// The embedded cloud keeps no cached copies: every read is a server read.
QCoro::Task<QuerySnapshot> EmbeddedDocumentStore::getCollection(std::string collection, Source) {
  impl_->ensureUsable("getCollection");
  const auto parsed = CloudPath::collection(collection);
  // The collection's own path must be readable before its documents are read; the documents in the
  // answer are then checked one by one.
  impl_->require(parsed.segments(), CloudAccess::read);
  QuerySnapshot result;
  result.documents = impl_->readCollectionChecked(parsed.text(), {});
  co_return result;
}

QCoro::Task<QuerySnapshot> EmbeddedDocumentStore::query(CloudQuery query) {
  impl_->ensureUsable("query");
  const auto parsed = CloudPath::collection(query.collection);
  validateCloudQuery(query);
  impl_->require(parsed.segments(), CloudAccess::read);
  QuerySnapshot result;
  result.documents = impl_->readQueryChecked(query);
  co_return result;
}

QCoro::Task<void> EmbeddedDocumentStore::commit(std::vector<CloudWrite> writes) {
  impl_->ensureUsable("commit");
  for (const auto& write : writes) {
    if (write.kind == CloudWrite::Kind::update && write.data.empty()) {
      fail(cloud_code::invalidArgument, "An update names no field.");
    }
  }
  // With no reads to verify, commitWrites cannot report contention, so its result needs no look.
  impl_->commitWrites(writes, {});
  co_return;
}

QCoro::Task<void> EmbeddedDocumentStore::runTransaction(TransactionBody body) {
  auto impl = impl_;
  impl->ensureUsable("transaction");
  for (int attempt = 1;; ++attempt) {
    // Made anew for each attempt, so reads and writes of a failed one do not carry over. The body
    // itself may run several times and must bear being repeated.
    EmbeddedTransaction transaction(impl);
    co_await body(transaction);
    // Shutdown or loss of the network while the body was suspended is caught here. ensureUsable is
    // called only when it will fail on that, so a transaction does not use up a failure injected
    // for "commit".
    if (impl->terminated || !impl->networkOn) impl->ensureUsable("commit");
    if (impl->commitWrites(transaction.writes(), transaction.reads())) co_return;
    storeLog().debug("Transaction rerun after contention.", {{"attempt", attempt}});
    if (attempt >= kMaxTransactionAttempts) {
      fail(cloud_code::aborted, "The transaction met contention on every one of its attempts.");
    }
  }
}

CloudListener EmbeddedDocumentStore::watchDocument(std::string path, CloudWatchCallbacks<DocumentSnapshot> callbacks) {
  auto listener = std::make_shared<Listener>();
  listener->documentCallbacks = std::move(callbacks);
  std::vector<std::string> segments;
  try {
    listener->documentPath = CloudPath::document(path);
    segments = listener->documentPath.segments();
  } catch (const CloudException& error) {
    impl_->postError(listener, error);
    return std::make_unique<Registration>(impl_, listener);
  }
  return impl_->watch(std::move(listener), segments);
}

CloudListener EmbeddedDocumentStore::watchQuery(CloudQuery query, CloudWatchCallbacks<QuerySnapshot> callbacks) {
  auto listener = std::make_shared<Listener>();
  listener->isQuery = true;
  listener->queryCallbacks = std::move(callbacks);
  std::vector<std::string> segments;
  try {
    segments = CloudPath::collection(query.collection).segments();
    validateCloudQuery(query);
  } catch (const CloudException& error) {
    impl_->postError(listener, error);
    return std::make_unique<Registration>(impl_, listener);
  }
  listener->query = std::move(query);
  return impl_->watch(std::move(listener), segments);
}

QCoro::Task<void> EmbeddedDocumentStore::disableNetwork() {
  // Watches stay attached and the timer keeps ticking, but poll returns at once until the network
  // is back.
  impl_->networkOn = false;
  co_return;
}

QCoro::Task<void> EmbeddedDocumentStore::enableNetwork() {
  if (impl_->terminated) fail(cloud_code::failedPrecondition, "The document store was shut down.");
  if (impl_->networkOn) co_return;
  impl_->networkOn = true;
  // Catches up without delivering, so commits made while offline are not shown step by step. Each
  // watch then gets one forced snapshot of the present state.
  impl_->followChanges(false);
  for (const auto& listener : impl_->listeners) impl_->evaluate(listener, true);
  co_return;
}

QCoro::Task<void> EmbeddedDocumentStore::shutdown() {
  // Ends this store only; the cloud it shares with others stays open. Unlike disableNetwork, this
  // cannot be undone.
  impl_->terminated = true;
  impl_->pollTimer.stop();
  for (const auto& listener : impl_->listeners) listener->alive = false;
  impl_->listeners.clear();
  co_return;
}

void EmbeddedDocumentStore::pollNow() {
  // Forgets the remembered data version, so this poll reads the change log even when nothing seems
  // to have changed.
  impl_->lastDataVersion = -1;
  impl_->poll();
}

}  // namespace quorvane::cloud
