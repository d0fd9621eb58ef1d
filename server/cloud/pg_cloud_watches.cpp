#include "server/cloud/pg_cloud_watches.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <libpq-fe.h>

#include <algorithm>
#include <optional>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "server/cloud/pg_cloud_changes.h"
#include "server/cloud/pg_cloud_documents.h"

namespace quorvane::cloud_server {

using namespace quorvane::cloud;

namespace {

constexpr const char* kClient = kDocumentStoreClient;
// Waits before a lost database connection is made again: doubling up to the last.
constexpr int kReconnectFirstMs = 100;
constexpr int kReconnectLastMs = 5'000;
constexpr int kPruneIntervalMs = 60'000;

const AppLogger& watchLog() { return AppLog::of("cloud_server.watches"); }

std::string errorFrame(std::optional<std::int64_t> id, const std::string& code, const std::string& message) {
  auto frame = cloudErrorToWire(code, message);
  frame["type"] = "error";
  if (id) frame["id"] = *id;
  return jsonCompactText(frame);
}

struct Watch {
  bool isQuery = false;
  CloudPath documentPath;
  CloudQuery query;
  std::map<std::string, DocumentSnapshot> matching;  // by id, before ordering and paging
  std::map<std::string, std::int64_t> versions;      // of `matching`, by id
  DocumentSnapshot document;
  std::int64_t version = 0;
  std::optional<DocumentSnapshot> lastDocument;
  std::optional<QuerySnapshot> lastQuery;
};

struct Socket {
  std::shared_ptr<http_server::HttpServerWebSocket> socket;
  CloudCaller caller;
  std::map<std::int64_t, Watch> watches;
};

DocumentSnapshot snapshotOf(const CloudChange& change) {
  DocumentSnapshot snapshot;
  snapshot.path = change.path;
  snapshot.id = change.id;
  snapshot.exists = change.data.has_value();
  if (snapshot.exists) {
    snapshot.data = *change.data;
    snapshot.updateTime = CloudTimestamp{change.updateMicros};
  }
  return snapshot;
}

}  // namespace

namespace detail {

// Every socket and watch of the process, on a thread of its own: it blocks on the database, never the server.
class WatchHub final : public QObject {
 public:
  explicit WatchHub(std::string conninfo) : conninfo_(std::move(conninfo)) {}

  void start() {
    pruneTimer_ = new QTimer(this);
    pruneTimer_->setInterval(kPruneIntervalMs);
    QObject::connect(pruneTimer_, &QTimer::timeout, this, [this] { prune(); });
    pruneTimer_->start();
    connectListener();
  }

  void stop() {
    notifier_.reset();
    listener_.reset();
    reader_.reset();
    for (auto& [id, socket] : sockets_) socket.socket->close();
    sockets_.clear();
  }

  void open(std::uint64_t id, std::shared_ptr<http_server::HttpServerWebSocket> socket, CloudCaller caller) {
    sockets_.emplace(id, Socket{std::move(socket), std::move(caller), {}});
  }

  void closed(std::uint64_t id) { sockets_.erase(id); }

  void expired(std::uint64_t id) {
    endSocket(id, cloud_code::unavailable, "The ID token of this socket expired; open it again with a fresh one.");
  }

  void message(std::uint64_t socketId, const std::string& text) {
    const auto found = sockets_.find(socketId);
    if (found == sockets_.end()) return;
    auto& socket = found->second;
    Json frame;
    try {
      frame = parseCloudWireText(text, kClient);
    } catch (const CloudException& error) {
      return endSocket(socketId, error.code(), "The frame is not JSON: " + error.message());
    }
    const auto* type = jsonText(jsonMemberOrNull(frame, "type"));
    const auto* idJson = frame.is_object() ? jsonMember(frame, "id") : nullptr;
    const auto id = idJson != nullptr ? jsonInteger(*idJson) : std::nullopt;
    if (type == nullptr || !id) return endSocket(socketId, cloud_code::invalidArgument, "A frame needs a \"type\" and an \"id\".");
    if (*type == "unwatch") {
      socket.watches.erase(*id);
      return;
    }
    if (*type != "watch" || socket.watches.contains(*id)) {
      return endSocket(socketId, cloud_code::invalidArgument, "Unknown frame, or a watch id in use.");
    }
    Watch watch;
    try {
      const auto* document = jsonMember(frame, "document");
      const auto* query = jsonMember(frame, "query");
      if ((document == nullptr) == (query == nullptr) || frame.size() != 3) {
        throw CloudException(kClient, cloud_code::invalidArgument, "A watch names one document or one query.");
      }
      if (document != nullptr) {
        const auto* path = jsonText(*document);
        if (path == nullptr) throw CloudException(kClient, cloud_code::invalidArgument, "\"document\" must be text.");
        watch.documentPath = CloudPath::document(*path);
      } else {
        watch.isQuery = true;
        watch.query = cloudQueryFromWire(*query, kClient);
        CloudPath::collection(watch.query.collection);
        validateCloudQuery(watch.query);
      }
    } catch (const CloudException& error) {
      socket.socket->send(errorFrame(*id, error.code(), error.message()));
      return;
    }
    attach(socketId, *id, std::move(watch));
  }

 private:
  // --- the database ------------------------------------------------------------------------------------------

  void connectListener() {
    try {
      listener_ = std::make_unique<pg::PgConnection>(conninfo_);
      listener_->script(std::string("LISTEN ") + kCloudChangesChannel);
    } catch (const pg::PgException& error) {
      listener_.reset();
      watchLog().warning("The change listener could not connect.", {{"sqlState", error.sqlState()}});
      return retryListenerLater();
    }
    reconnectDelayMs_ = kReconnectFirstMs;
    notifier_ = std::make_unique<QSocketNotifier>(PQsocket(listener_->raw()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { listenerReadable(); });
    // Whatever was committed while nobody listened is in the log.
    followChanges();
  }

  void retryListenerLater() {
    QTimer::singleShot(reconnectDelayMs_, this, [this] { connectListener(); });
    reconnectDelayMs_ = std::min(reconnectDelayMs_ * 2, kReconnectLastMs);
  }

  void listenerReadable() {
    auto* raw = listener_->raw();
    if (PQconsumeInput(raw) == 0 || PQstatus(raw) != CONNECTION_OK) {
      watchLog().warning("The change listener lost its connection; listening again.");
      notifier_.reset();
      listener_.reset();
      return retryListenerLater();
    }
    bool heard = false;
    while (PGnotify* notify = PQnotifies(raw)) {
      heard = true;
      PQfreemem(notify);
    }
    if (heard) followChanges();
  }

  pg::PgConnection& reader() {
    if (!reader_ || !reader_->stillOpen()) reader_ = std::make_unique<pg::PgConnection>(conninfo_);
    return *reader_;
  }

  // Runs `work` in one read transaction of the reader; a database failure drops the reader and reads the log
  // again soon.
  template <typename F>
  bool reading(F&& work) {
    try {
      auto& connection = reader();
      pg::PgTransaction transaction(connection);
      beginConsistentRead(connection);
      work(connection);
      transaction.commit();
      return true;
    } catch (const pg::PgException& error) {
      watchLog().warning("Watches could not read the database.", {{"sqlState", error.sqlState()}});
      reader_.reset();
      if (!retryPending_) {
        retryPending_ = true;
        QTimer::singleShot(reconnectDelayMs_, this, [this] {
          retryPending_ = false;
          followChanges();
        });
      }
      return false;
    } catch (const CloudException& error) {
      // A change the log cannot give back: every watch hears it, as in the embedded cloud.
      watchLog().warning("Watches could not read the change log.", {{"code", error.code()}});
      for (auto& [socketId, socket] : sockets_) {
        for (const auto& [id, watch] : socket.watches) socket.socket->send(errorFrame(id, error.code(), error.message()));
        socket.watches.clear();
      }
      return false;
    }
  }

  void followChanges() {
    reading([&](pg::PgConnection& connection) { catchUp(connection); });
  }

  // Applies the log's entries after the last one seen, commit by commit, delivering what changed.
  void catchUp(pg::PgConnection& connection) {
    if (!anyWatch()) {
      lastSeq_ = lastCloudChangeSeq(connection);
      return;
    }
    auto since = readCloudChanges(connection, lastSeq_);
    if (since.pruned) {
      lastSeq_ = lastCloudChangeSeq(connection);
      for (auto& [socketId, socket] : sockets_) {
        for (auto& [id, watch] : socket.watches) load(connection, watch);
      }
      return deliverAll(connection);
    }
    const auto& changes = since.changes;
    for (std::size_t i = 0; i < changes.size();) {
      std::size_t end = i;
      while (end < changes.size() && changes[end].seq == changes[i].seq) ++end;
      for (auto& [socketId, socket] : sockets_) {
        for (auto& [id, watch] : socket.watches) {
          for (std::size_t k = i; k < end; ++k) apply(watch, changes[k]);
        }
      }
      deliverAll(connection);
      lastSeq_ = changes[i].seq;
      i = end;
    }
  }

  void prune() {
    try {
      pruneCloudChanges(reader(), PgCloudWatches::kChangeLogKeepSeconds);
    } catch (const pg::PgException& error) {
      watchLog().debug("The change log was not pruned.", {{"sqlState", error.sqlState()}});
      reader_.reset();
    }
  }

  // --- watches -----------------------------------------------------------------------------------------------

  bool anyWatch() const {
    return std::any_of(sockets_.begin(), sockets_.end(), [](const auto& entry) { return !entry.second.watches.empty(); });
  }

  void load(pg::PgConnection& connection, Watch& watch) {
    if (watch.isQuery) {
      watch.matching.clear();
      watch.versions.clear();
      for (auto& document : readCollectionForWatch(connection, watch.query.collection)) {
        if (!matchesCloudQuery(watch.query, document.snapshot)) continue;
        watch.versions[document.snapshot.id] = document.version;
        watch.matching.emplace(document.snapshot.id, std::move(document.snapshot));
      }
    } else {
      auto document = readDocumentForWatch(connection, watch.documentPath.text());
      watch.document = std::move(document.snapshot);
      watch.version = document.version;
    }
  }

  static void apply(Watch& watch, const CloudChange& change) {
    if (watch.isQuery) {
      if (change.collection != watch.query.collection) return;
      auto snapshot = snapshotOf(change);
      if (matchesCloudQuery(watch.query, snapshot)) {
        watch.versions[change.id] = change.version;
        watch.matching.insert_or_assign(change.id, std::move(snapshot));
      } else {
        watch.versions.erase(change.id);
        watch.matching.erase(change.id);
      }
    } else if (change.path == watch.documentPath.text()) {
      watch.document = snapshotOf(change);
      watch.version = change.version;
    }
  }

  static QuerySnapshot currentResult(const Watch& watch) {
    std::vector<DocumentSnapshot> documents;
    documents.reserve(watch.matching.size());
    for (const auto& [id, document] : watch.matching) documents.push_back(document);
    QuerySnapshot result;
    result.documents = orderAndPage(watch.query, std::move(documents));
    return result;
  }

  // A new watch: the log is read up to now, then the watch's first state from the same snapshot.
  void attach(std::uint64_t socketId, std::int64_t watchId, Watch watch) {
    bool attached = false;
    const bool read = reading([&](pg::PgConnection& connection) {
      catchUp(connection);
      load(connection, watch);
      auto& socket = sockets_.at(socketId);
      socket.watches.emplace(watchId, std::move(watch));
      attached = true;
      deliver(connection, socketId, watchId, true);
    });
    if (!read) {
      const auto socket = sockets_.find(socketId);
      if (socket == sockets_.end()) return;
      if (attached && !socket->second.watches.contains(watchId)) return;  // already told
      socket->second.socket->send(errorFrame(watchId, cloud_code::unavailable, "The watch could not read the database."));
      socket->second.watches.erase(watchId);
    }
  }

  void deliverAll(pg::PgConnection& connection) {
    std::vector<std::pair<std::uint64_t, std::int64_t>> all;
    for (const auto& [socketId, socket] : sockets_) {
      for (const auto& [id, watch] : socket.watches) all.emplace_back(socketId, id);
    }
    for (const auto& [socketId, id] : all) deliver(connection, socketId, id, false);
  }

  // Sends a watch its state when it differs from what it last sent (or always, when forced); a state its member
  // may not read ends the watch.
  void deliver(pg::PgConnection& connection, std::uint64_t socketId, std::int64_t id, bool force) {
    auto& socket = sockets_.at(socketId);
    auto& watch = socket.watches.at(id);
    Json frame{{"type", "snapshot"}, {"id", id}};
    try {
      if (watch.isQuery) {
        auto result = currentResult(watch);
        if (!force && watch.lastQuery && *watch.lastQuery == result) return;
        requireWatchedQueryReadable(connection, socket.caller, watch.query.collection, result.documents);
        Json documents = Json::array();
        for (const auto& document : result.documents) {
          documents.push_back(documentSnapshotToWire(document, watch.versions[document.id]));
        }
        frame["documents"] = std::move(documents);
        watch.lastQuery = std::move(result);
      } else {
        if (!force && watch.lastDocument && *watch.lastDocument == watch.document) return;
        requireWatchedDocumentReadable(connection, socket.caller, watch.document);
        frame["document"] = documentSnapshotToWire(watch.document, watch.version);
        watch.lastDocument = watch.document;
      }
    } catch (const CloudException& error) {
      socket.socket->send(errorFrame(id, error.code(), error.message()));
      socket.watches.erase(id);
      return;
    }
    socket.socket->send(jsonCompactText(frame));
  }

  void endSocket(std::uint64_t socketId, const std::string& code, const std::string& message) {
    const auto found = sockets_.find(socketId);
    if (found == sockets_.end()) return;
    found->second.socket->send(errorFrame(std::nullopt, code, message));
    found->second.socket->close();
    sockets_.erase(found);
  }

  std::string conninfo_;
  std::unique_ptr<pg::PgConnection> listener_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<pg::PgConnection> reader_;
  QTimer* pruneTimer_ = nullptr;
  int reconnectDelayMs_ = kReconnectFirstMs;
  bool retryPending_ = false;
  std::int64_t lastSeq_ = 0;
  std::map<std::uint64_t, Socket> sockets_;
};

}  // namespace detail

PgCloudWatches::PgCloudWatches(std::string conninfo, ServerAuthService& auth)
    : auth_(auth), thread_(std::make_unique<QThread>()) {
  hub_ = new detail::WatchHub(std::move(conninfo));
  hub_->moveToThread(thread_.get());
  QObject::connect(thread_.get(), &QThread::finished, hub_, &QObject::deleteLater);
  thread_->start();
  QMetaObject::invokeMethod(hub_, [hub = hub_] { hub->start(); }, Qt::QueuedConnection);
}

PgCloudWatches::~PgCloudWatches() {
  expiries_.clear();
  QMetaObject::invokeMethod(hub_, [hub = hub_] { hub->stop(); }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

std::optional<http_server::HttpServerWebSocketHandlers> PgCloudWatches::upgrade(
    const http_server::HttpServerRequest& request, std::shared_ptr<http_server::HttpServerWebSocket> socket) {
  if (request.method != "GET" || request.path() != "/v1/watch") return std::nullopt;
  CloudCaller caller;
  try {
    caller = auth_.callerOf(request, kClient);
  } catch (const CloudException& error) {
    // Accepted only to say why it ends: the client reads the code from the frame.
    socket->send(errorFrame(std::nullopt, error.code(), error.message()));
    socket->close();
    return http_server::HttpServerWebSocketHandlers{};
  }
  const auto uid = caller.uid.value_or("");
  if (socketsOf_[uid] >= kMaxSocketsPerMember) {
    socket->send(errorFrame(std::nullopt, cloud_code::unavailable, "Too many watch sockets are open for this member."));
    socket->close();
    return http_server::HttpServerWebSocketHandlers{};
  }
  ++socketsOf_[uid];
  const auto id = nextSocket_++;
  QMetaObject::invokeMethod(hub_, [hub = hub_, id, socket, caller] { hub->open(id, socket, caller); }, Qt::QueuedConnection);
  if (const auto expiry = auth_.tokens().idTokenExpiry(bearerToken(request).value_or(""))) {
    auto& clock = Clock::current();
    const auto left = std::max<std::int64_t>(0, *expiry * 1000 - clock.nowMicros() / 1000);
    expiries_[id] = clock.startTimer(std::chrono::milliseconds(left), [hub = hub_, id] {
      QMetaObject::invokeMethod(hub, [hub, id] { hub->expired(id); }, Qt::QueuedConnection);
    });
  }
  http_server::HttpServerWebSocketHandlers handlers;
  handlers.onMessage = [hub = hub_, id](std::string message) {
    QMetaObject::invokeMethod(hub, [hub, id, message = std::move(message)] { hub->message(id, message); }, Qt::QueuedConnection);
  };
  handlers.onClosed = [this, hub = hub_, id, uid] {
    if (--socketsOf_[uid] <= 0) socketsOf_.erase(uid);
    expiries_.erase(id);
    QMetaObject::invokeMethod(hub, [hub, id] { hub->closed(id); }, Qt::QueuedConnection);
  };
  return handlers;
}

}  // namespace quorvane::cloud_server
