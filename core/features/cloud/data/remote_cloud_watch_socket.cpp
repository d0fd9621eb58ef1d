/*
 * Keeps document and query watches going over one WebSocket at a time, from a table of watches
 * that outlives any single socket. A new watch enters the table and is registered at once on an
 * open socket; otherwise the whole table is registered when one opens. Incoming frames find their
 * watch by id, and its callback runs only if the snapshot is news. Opening takes two steps, the
 * token and then the connection, and a generation number makes late results and signals of an
 * abandoned attempt harmless.
 */
#include "core/features/cloud/data/remote_cloud_watch_socket.h"

#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <map>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/http/loopback_hosts.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"

namespace quorvane::cloud {

namespace {

constexpr const char* kClient = kDocumentStoreClient;

const AppLogger& socketLog() { return AppLog::of("cloud.watch_socket"); }

// One watch of either kind; isQuery tells which path or query, callbacks and last snapshot are in
// use. The table and the caller's registration share it, so both see the same alive flag.
struct RemoteWatch {
  std::int64_t id = 0;
  bool isQuery = false;
  std::string path;
  CloudQuery query;
  CloudWatchCallbacks<DocumentSnapshot> documentCallbacks;
  CloudWatchCallbacks<QuerySnapshot> queryCallbacks;
  std::optional<DocumentSnapshot> lastDocument;
  std::optional<QuerySnapshot> lastQuery;
  bool force = false;  // the next snapshot is delivered even when it shows nothing new
  bool alive = true;

  void fail(const CloudException& error) {
    if (!alive) return;
    // Cleared before the callback runs, so a watch reports one error at most. A posted error also
    // stays silent if the listener was removed before it ran.
    alive = false;
    const auto& onError = isQuery ? queryCallbacks.onError : documentCallbacks.onError;
    if (onError) onError(error);
  }
};

}  // namespace

// Must be owned by a shared_ptr, since signals, timers and registrations reach it through weak
// pointers.
struct RemoteCloudWatchSocket::State : std::enable_shared_from_this<RemoteCloudWatchSocket::State> {
  RemoteCloudServers servers;
  std::size_t current = 0;  // the listed server the socket opens to
  RemoteCloudTokenSource idToken;
  RemoteCloudTrust trust;
  std::map<std::int64_t, std::shared_ptr<RemoteWatch>> watches;
  std::int64_t nextId = 1;
  std::unique_ptr<QWebSocket> socket;
  std::uint64_t generation = 0;  // of the socket; signals of an older one are ignored
  // True from the start of the token fetch until the socket opens or the attempt is given up. It
  // covers the time when there is no socket object yet.
  bool connecting = false;
  bool open = false;
  bool networkOn = true;
  bool terminated = false;
  int failures = 0;
  // Set only while a reopening is being waited for; ensureSocket reads it as "already planned".
  std::unique_ptr<ClockTimer> retry;

  // Tells a watch's error on the main loop, never inside the call that started it.
  static void postError(std::shared_ptr<RemoteWatch> watch, CloudException error) {
    QTimer::singleShot(0, [watch = std::move(watch), error = std::move(error)] { watch->fail(error); });
  }

  CloudListener add(std::shared_ptr<RemoteWatch> watch);

  // The server is told only over an open socket. On one still opening, the erased watch is simply
  // never registered.
  void remove(std::int64_t id) {
    watches.erase(id);
    if (open) sendFrame(Json{{"type", "unwatch"}, {"id", id}});
  }

  void sendFrame(const Json& frame) {
    if (socket) socket->sendTextMessage(QString::fromStdString(jsonCompactText(frame)));
  }

  void registerWatch(const RemoteWatch& watch) {
    Json frame{{"type", "watch"}, {"id", watch.id}};
    if (watch.isQuery) {
      frame["query"] = cloudQueryToWire(watch.query);
    } else {
      frame["document"] = watch.path;
    }
    sendFrame(frame);
  }

  // May be called at any time and starts an attempt only when none is open, under way or planned.
  // A new watch therefore does not cut a reconnect wait short.
  void ensureSocket() {
    if (terminated || !networkOn || socket || connecting || retry || watches.empty()) return;
    connecting = true;
    // The number is raised before the token is fetched, so closing meanwhile outdates this
    // attempt. The returned task is dropped, as a QCoro task starts at once and runs on without
    // its handle.
    openSocket(weak_from_this(), ++generation);
  }

  static QCoro::Task<void> openSocket(std::weak_ptr<State> weak, std::uint64_t generation) {
    std::optional<std::string> token;
    if (auto self = weak.lock(); self && self->idToken) {
      auto fetching = self->idToken();
      try {
        token = co_await std::move(fetching);
      } catch (const std::exception&) {
        // A token that cannot be fetched does not stop the attempt: the socket opens without an
        // Authorization header.
        token.reset();
      }
    }
    const auto self = weak.lock();
    // Much can happen during the fetch. If attempt 1 is closed (generation 2) and the network
    // comes back (generation 3), the first coroutine finds 3 instead of 1 and ends, leaving the
    // opening to the newer one.
    if (!self || self->generation != generation || !self->connecting) co_return;
    self->connect(token);
  }

  void connect(const std::optional<std::string>& token) {
    // Trailing slashes are cut so that a base with or without them gives a single slash before
    // v1/watch.
    QString base = servers[current].toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    QUrl url(base + QStringLiteral("/v1/watch"), QUrl::StrictMode);
    const bool secure = url.scheme() == QLatin1String("https");
    if (!url.isValid() || (!secure && url.scheme() != QLatin1String("http"))) {
      // Cleared by hand because no socket was made whose signals would do it. The watches end
      // instead of being retried, since waiting does not mend a URL.
      connecting = false;
      return failAll(CloudException(kClient, cloud_code::invalidArgument, "The cloud server's URL is not a valid HTTP(S) URL."));
    }
    if (nonLoopbackHostsRefused() && !isLoopbackHost(url.host())) {
      connecting = false;
      return failAll(CloudException(kClient, cloud_code::unavailable, "Requests to hosts other than loopback are refused here."));
    }
    url.setScheme(secure ? QStringLiteral("wss") : QStringLiteral("ws"));
    QNetworkRequest request(url);
    if (token && !token->empty()) request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + *token));
    socket = std::make_unique<QWebSocket>();
    if (secure && !trust.certificatesPem.empty()) {
      auto tls = QSslConfiguration::defaultConfiguration();
      // Replaces the list of authorities instead of adding to it, so only the given certificates
      // vouch for the server. Without any, the socket keeps its default TLS configuration.
      tls.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(trust.certificatesPem), QSsl::Pem));
      socket->setSslConfiguration(tls);
    }
    // The handlers keep the state weakly and remember the number of their socket. A socket already
    // let go lives on until deleteLater takes effect, and what it still signals no longer matches.
    const auto weak = weak_from_this();
    const auto current = generation;
    QObject::connect(socket.get(), &QWebSocket::connected, socket.get(), [weak, current] {
      if (auto self = weak.lock(); self && self->generation == current) self->opened();
    });
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(), [weak, current](const QString& text) {
      if (auto self = weak.lock(); self && self->generation == current) self->received(text.toStdString());
    });
    QObject::connect(socket.get(), &QWebSocket::disconnected, socket.get(), [weak, current] {
      if (auto self = weak.lock(); self && self->generation == current) self->dropped();
    });
    // One failure can signal both an error and a disconnect. The first calls dropped, which raises
    // the generation, so the second is ignored and the failure is counted once.
    QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket.get(), [weak, current](QAbstractSocket::SocketError) {
      if (auto self = weak.lock(); self && self->generation == current) self->dropped();
    });
    socket->open(request);
  }

  void opened() {
    connecting = false;
    open = true;
    failures = 0;
    // Registers the full table, which covers both watches added while the socket was opening and
    // those carried over from an earlier one.
    for (const auto& [id, watch] : watches) registerWatch(*watch);
  }

  // Lets the socket go (later: this may run inside one of its signals).
  void closeSocket() {
    // Raised before close, whose disconnected signal would otherwise come back into dropped and
    // plan a reconnect.
    ++generation;
    connecting = false;
    open = false;
    if (socket) {
      socket->close();
      socket.release()->deleteLater();
    }
  }

  void dropped() {
    closeSocket();
    if (terminated || !networkOn || watches.empty()) return;
    // The next listed server may still be there; the wait stays, so a cloud whose servers are all down is not
    // asked in a tight loop.
    if (servers.size() > 1) current = (current + 1) % servers.size();
    // Without failures the wait is 250 ms, after one 500 ms, after six 16,000 ms; after seven,
    // 32,000 is cut to 30,000. Capping the shift at 16 keeps the product from overflowing however
    // long the outage lasts.
    const auto delay = std::min(kLastReconnectDelay, kFirstReconnectDelay * (1 << std::min(failures, 16)));
    ++failures;
    socketLog().debug("The watch socket dropped; opening it again.", {{"delayMs", static_cast<std::int64_t>(delay.count())}});
    retry = Clock::current().startTimer(delay, [weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        // The timer must be cleared first, as ensureSocket does nothing while one is set.
        self->retry.reset();
        self->ensureSocket();
      }
    });
  }

  // Ends every watch with the error, told on the main loop (this may run inside the call that started one).
  void failAll(const CloudException& error) {
    // The table is emptied before any error is told, so callbacks find none of the ended watches
    // in it and a later drop has nothing to reconnect for.
    auto ending = std::move(watches);
    watches.clear();
    for (const auto& [id, watch] : ending) postError(watch, error);
  }

  void received(const std::string& text) {
    const auto keep = shared_from_this();  // a callback may drop the store
    // Declared outside the try so that the catch can tell which watch a bad frame belonged to.
    std::optional<std::int64_t> id;
    try {
      auto frame = parseCloudWireText(text, kClient);
      const auto* type = jsonText(jsonMemberOrNull(frame, "type"));
      if (type == nullptr) throw CloudException(kClient, cloud_code::internal, "A watch frame of the server has no type.");
      if (const auto* idJson = jsonMember(frame, "id")) id = jsonInteger(*idJson);
      if (*type == "error") {
        const auto* error = jsonMember(frame, "error");
        const auto* code = error != nullptr ? jsonText(jsonMemberOrNull(*error, "code")) : nullptr;
        const auto* message = error != nullptr ? jsonText(jsonMemberOrNull(*error, "message")) : nullptr;
        // A missing or unknown code becomes internal, so callbacks see only codes known here.
        const CloudException failure(kClient, code != nullptr && isKnownCloudCode(*code) ? *code : cloud_code::internal,
                                     message != nullptr ? *message : "The cloud server ended the watch.");
        if (id) return endWatch(*id, failure);
        // The socket ends: for good when the member may not watch at all, else it is opened again.
        if (failure.code() == cloud_code::unavailable) return;
        return failAll(failure);
      }
      if (*type != "snapshot" || !id) throw CloudException(kClient, cloud_code::internal, "Unknown watch frame of the server.");
      const auto found = watches.find(*id);
      if (found == watches.end() || !networkOn) return;  // removed, or held still
      // Holds the watch through its callback, which may remove it from the table.
      const auto watch = found->second;
      if (watch->isQuery) {
        const auto* documents = jsonMember(frame, "documents");
        if (documents == nullptr || !documents->is_array()) {
          throw CloudException(kClient, cloud_code::internal, "A query snapshot lacks its documents.");
        }
        QuerySnapshot snapshot;
        for (const auto& document : *documents) snapshot.documents.push_back(documentSnapshotFromWire(document, kClient));
        // The first snapshot always passes, as there is no last one to compare with. Later ones
        // must differ, unless force was set when the network came back.
        if (!watch->force && watch->lastQuery && *watch->lastQuery == snapshot) return;
        // The flag and the last snapshot are updated before the callback, so the watch is already
        // consistent if the callback changes the network or the watches.
        watch->force = false;
        watch->lastQuery = snapshot;
        if (watch->queryCallbacks.onSnapshot) watch->queryCallbacks.onSnapshot(snapshot);
      } else {
        const auto* document = jsonMember(frame, "document");
        if (document == nullptr) throw CloudException(kClient, cloud_code::internal, "A document snapshot lacks its document.");
        auto snapshot = documentSnapshotFromWire(*document, kClient);
        if (!watch->force && watch->lastDocument && *watch->lastDocument == snapshot) return;
        watch->force = false;
        watch->lastDocument = snapshot;
        if (watch->documentCallbacks.onSnapshot) watch->documentCallbacks.onSnapshot(snapshot);
      }
    } catch (const CloudException& error) {
      socketLog().warning("A watch frame of the server could not be read.", {{"code", error.code()}});
      const CloudException failure(kClient, cloud_code::internal, error.message());
      // A bad frame ends as little as possible: one with id 3 but no documents ends watch 3, while
      // text that is not JSON names no watch and ends them all.
      if (id && watches.contains(*id)) return endWatch(*id, failure);
      failAll(failure);
    }
  }

  void endWatch(std::int64_t id, const CloudException& error) {
    const auto found = watches.find(id);
    if (found == watches.end()) return;
    const auto watch = found->second;
    // Erased before its error is told, so a callback that starts the watch anew finds the old one
    // gone. The error is told directly because frames already arrive on the main loop.
    watches.erase(found);
    watch->fail(error);
  }
};

namespace {

// The caller's handle on a watch: destroying it stops the watch. Its weak pointer lets it outlive
// the socket's state, in which case only the alive flag is cleared.
class Registration final : public CloudListenerRegistration {
 public:
  Registration(std::weak_ptr<RemoteCloudWatchSocket::State> state, std::shared_ptr<RemoteWatch> watch)
      : state_(std::move(state)), watch_(std::move(watch)) {}
  ~Registration() override { remove(); }
  void remove() override {
    // Makes removal repeatable, and sends no unwatch for a watch that an error or shutdown has
    // already ended.
    if (!watch_->alive) return;
    watch_->alive = false;
    if (auto state = state_.lock()) state->remove(watch_->id);
  }

 private:
  std::weak_ptr<RemoteCloudWatchSocket::State> state_;
  std::shared_ptr<RemoteWatch> watch_;
};

}  // namespace

// Defined after Registration because it creates one. The watch must be in the table before
// ensureSocket runs, which does nothing for an empty table; if the socket is not open yet, opened
// registers the watch later.
CloudListener RemoteCloudWatchSocket::State::add(std::shared_ptr<RemoteWatch> watch) {
  watch->id = nextId++;
  auto registration = std::make_unique<Registration>(weak_from_this(), watch);
  if (terminated) {
    postError(watch, CloudException(kClient, cloud_code::failedPrecondition, "The document store was shut down."));
    return registration;
  }
  watches.emplace(watch->id, watch);
  if (open) registerWatch(*watch);
  ensureSocket();
  return registration;
}

RemoteCloudWatchSocket::RemoteCloudWatchSocket(QUrl baseUrl, RemoteCloudTokenSource idToken, RemoteCloudTrust trust)
    : RemoteCloudWatchSocket(RemoteCloudServers{std::move(baseUrl)}, std::move(idToken), std::move(trust)) {}

RemoteCloudWatchSocket::RemoteCloudWatchSocket(RemoteCloudServers servers, RemoteCloudTokenSource idToken,
                                               RemoteCloudTrust trust)
    : state_(std::make_shared<State>()) {
  // An empty list gets one empty URL, so indexing the list stays valid and connect fails the
  // watches with invalidArgument.
  if (servers.empty()) servers.emplace_back();
  state_->servers = std::move(servers);
  state_->idToken = std::move(idToken);
  state_->trust = std::move(trust);
}

// The state can outlive this object, for instance while a token fetch holds it, so it is shut down
// explicitly.
RemoteCloudWatchSocket::~RemoteCloudWatchSocket() { shutdown(); }

CloudListener RemoteCloudWatchSocket::watchDocument(std::string path, CloudWatchCallbacks<DocumentSnapshot> callbacks) {
  auto watch = std::make_shared<RemoteWatch>();
  watch->documentCallbacks = std::move(callbacks);
  try {
    watch->path = CloudPath::document(path).text();
  } catch (const CloudException& error) {
    // The watch never enters the table. The caller still gets a registration, and dropping it
    // before the main loop runs again silences the error.
    State::postError(watch, error);
    return std::make_unique<Registration>(state_, watch);
  }
  return state_->add(std::move(watch));
}

CloudListener RemoteCloudWatchSocket::watchQuery(CloudQuery query, CloudWatchCallbacks<QuerySnapshot> callbacks) {
  auto watch = std::make_shared<RemoteWatch>();
  watch->isQuery = true;
  watch->queryCallbacks = std::move(callbacks);
  try {
    // Called only for its exception; the parsed path is not used.
    CloudPath::collection(query.collection);
    validateCloudQuery(query);
  } catch (const CloudException& error) {
    State::postError(watch, error);
    return std::make_unique<Registration>(state_, watch);
  }
  watch->query = std::move(query);
  return state_->add(std::move(watch));
}

void RemoteCloudWatchSocket::setNetworkEnabled(bool enabled) {
  if (state_->networkOn == enabled) return;
  state_->networkOn = enabled;
  if (!enabled) {
    // Both ways back to a socket are cut, the planned retry and the open or opening one, while the
    // table stays for when the network returns.
    state_->retry.reset();
    state_->closeSocket();
    return;
  }
  // Each watch delivers its state once it is registered again, changed or not.
  for (const auto& [id, watch] : state_->watches) watch->force = true;
  // The outage before the pause no longer counts, so the next drop waits the first delay again.
  state_->failures = 0;
  state_->ensureSocket();
}

void RemoteCloudWatchSocket::shutdown() {
  // Never reset: a watch added later gets failedPrecondition.
  state_->terminated = true;
  state_->retry.reset();
  // Clearing alive keeps errors already posted for these watches from reaching their callbacks.
  for (const auto& [id, watch] : state_->watches) watch->alive = false;
  state_->watches.clear();
  state_->closeSocket();
}

}  // namespace quorvane::cloud
