#include "server/cloud/pg_cloud_watches.h"

#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <libpq-fe.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/platform/async/resident_threads.h"
#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/memory/memory_reserve.h"
#include "server/cloud/pg_cloud_changes.h"
#include "server/cloud/pg_cloud_documents.h"
#include "server/cloud/pg_watch_usage.h"
#include "server/cloud/watch_memory.h"
#include "server/cloud/watch_read_turns.h"

namespace quorvane::cloud_server {

using namespace quorvane::cloud;

namespace {

constexpr const char* kClient = kDocumentStoreClient;
// Waits before a lost database connection is made again: doubling up to the last.
constexpr int kReconnectFirstMs = 100;
constexpr int kReconnectLastMs = 5'000;
// Past this many bytes let go since the last time, the allocator hands its free pages back to the system.
constexpr std::uint64_t kTrimAfterBytes = 8ull * 1'048'576;
constexpr const char* kResourceExhausted = "resource-exhausted";
// Wide snapshots handed to the writer and not yet written, at most: each keeps the documents it shows until it is,
// so past them the watch thread writes the next itself, as it keeps up with the log.
constexpr int kWritesWaiting = 4;
// A limited query's watch holds matches after its page only within this part of what its member may still hold
// beyond the page: held for wide documents without a share, 16 of them took nearly all of a member's budget.
constexpr std::uint64_t kExtrasShare = 8;

const AppLogger& watchLog() { return AppLog::of("cloud_server.watches"); }

std::string errorFrame(std::optional<std::int64_t> id, const std::string& code, const std::string& message) {
  auto frame = cloudErrorToWire(code, message);
  frame["type"] = "error";
  if (id) frame["id"] = *id;
  return jsonCompactText(frame);
}

// One decoded document as the watches hold it: never changed once made, and shared by every watch of the process
// that shows that state of it (WatchHub::share), so that many watches of one document hold it once.
struct HeldDocument {
  DocumentSnapshot snapshot;
  std::int64_t version = 0;
  std::uint64_t bytes = 0;  // decoded, as the budgets count it
};
using Held = std::shared_ptr<const HeldDocument>;

Held heldOf(DocumentSnapshot snapshot, std::int64_t version) {
  auto held = std::make_shared<HeldDocument>();
  held->bytes = sizeof(HeldDocument) + decodedBytesOf(snapshot);
  held->snapshot = std::move(snapshot);
  held->version = version;
  return held;
}

struct Watch {
  bool isQuery = false;
  CloudPath documentPath;
  CloudQuery query;
  // A query's documents that can show, by id: every match when it has no limit or fewer matches than it holds;
  // else the first matches past its cursor, its page and as many again (heldCountOf), and `partial` says that
  // matches past the last of them are not held.
  std::map<std::string, Held> matching;
  bool partial = false;
  // Must be read again before it shows anything: what it holds no longer follows from the log.
  bool stale = false;
  // Changed by a commit the watch thread has applied (or must read it again for) and not yet sent: a database
  // failure on the way leaves it to the catch-up's next try, which finishes it without applying the commit again.
  bool owed = false;
  // The last change in what it holds: its read saw the entries of the log up to it, or the watch thread applied
  // them. Older entries are never applied again.
  std::int64_t loadedThrough = 0;
  // Its entries since its read are with the decoder: the commits followed meanwhile reach it after them.
  bool catchingUp = false;
  Held document;
  // What it last sent: once sent, the very documents it holds, never copies of them.
  Held lastDocument;
  std::optional<std::vector<Held>> lastQuery;
  // Its query or path, as its budgets count them.
  std::uint64_t ownBytes = 0;
  // What its member's and the process's counts were charged for it (recount keeps it to heldBytesOf): a read
  // changes what it holds, never what it was charged.
  std::uint64_t heldBytes = 0;
  // Which watch of the process it is: a later one of the same id on its socket is another.
  std::uint64_t serial = 0;
};

// What the watch holds, as its budgets count it.
std::uint64_t heldBytesOf(const Watch& watch) {
  auto bytes = watch.ownBytes + (watch.document ? watch.document->bytes : 0);
  for (const auto& [id, document] : watch.matching) bytes += document->bytes;
  return bytes;
}

CloudException overBudget() {
  return CloudException(kClient, kResourceExhausted,
                        "The watches of this member, or of this server, hold as much as they may; end some first.");
}

struct WireError {
  std::string code;
  std::string message;
};

// A watch whose work on the watch thread, or its writer, found no memory: it ends, the server goes on.
CloudException outOfMemory() {
  return CloudException(kClient, kResourceExhausted, "The server ran out of memory working on this watch; try again later.");
}

// Logs a warning unless that too finds no memory: the handler of a failed allocation must not fail again, which
// would take the failure past every handler of the job and end the process.
void warnUnlessOutOfMemory(const char* message) noexcept {
  try {
    watchLog().warning(message);
  } catch (...) {
  }
}

// How long a job waits before it tries again to hand its outcome to the watch thread when that found no memory.
constexpr int kPostAgainMs = 10;

// What a worker made of one frame, for the watch thread to apply in the socket's order.
struct FrameOutcome {
  std::optional<WireError> socketError;  // the socket ends with it
  std::int64_t id = 0;
  bool unwatch = false;
  std::optional<WireError> refused;  // not a watch that can be served: refused before any cap is counted
  std::optional<WireError> failed;   // its read failed, or its first state may not be shown: the watch ends
  Watch watch;
  std::int64_t readThrough = 0;  // the last change of the log its read's snapshot holds
  std::string firstFrame;
  std::uint64_t letGo = 0;  // decoded by a read that was refused, and freed
  // What its read took from the budgets, until the watch is charged what it holds.
  std::shared_ptr<WatchReadFlight> flight;
  // Its read decoded past what a light frame's may (WatchTurns): `cut`, when it was stopped there on the worker
  // kept for light frames, whose frame then waits again with its text.
  bool heavy = false;
  bool cut = false;
  std::string text;
  std::shared_ptr<const void> held;
};

// A frame in the socket's order: its text until a worker takes it, then what the worker made of it. Its text's
// bytes count against the socket's share in the transport (`held`) and the member's frames waiting, until the
// worker is done with it.
struct PendingFrame {
  std::uint64_t serial = 0;
  std::string text;
  std::shared_ptr<const void> held;
  std::uint64_t bytes = 0;
  bool working = false;  // handed to a worker
  std::shared_ptr<FrameOutcome> outcome;
};

// What a snapshot frame shows, of documents that never change once held: its text can be written on any thread.
struct SnapshotContent {
  std::int64_t id = 0;
  bool isQuery = false;
  std::vector<Held> documents;
  std::uint64_t bytes = 0;  // decoded
};

// A frame for a socket, in the order the watch thread made it: a wide snapshot's text is written meanwhile by the
// watch thread's writer, and the socket's later frames wait for it.
struct OutgoingFrame {
  std::string text;
  bool ready = true;
  // A snapshot's: its watch, which ends when its text could not be written, for want of memory or otherwise.
  std::optional<std::pair<std::int64_t, std::uint64_t>> watch;
  enum class Failure { none, outOfMemory, unwritable };
  Failure failure = Failure::none;
};

struct Socket {
  std::shared_ptr<http_server::HttpServerWebSocket> socket;
  CloudCaller caller;
  std::map<std::int64_t, Watch> watches;
  std::deque<PendingFrame> frames;
  // Frames to send once the wide snapshot before them is written; empty when none is being written.
  std::deque<std::shared_ptr<OutgoingFrame>> outbox;
  // Set when the socket is forgotten: its frames not yet begun are not worked on.
  std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
};

// A watch that ends with a failure of its own while the others go on.
struct EndedWatch {
  std::uint64_t socketId = 0;
  std::int64_t id = 0;
  CloudException error;
};

// The state a change leaves its document in; its data moves into it.
Held heldOf(CloudChange& change) {
  DocumentSnapshot snapshot;
  snapshot.path = change.path;
  snapshot.id = change.id;
  snapshot.exists = change.data.has_value();
  if (snapshot.exists) {
    snapshot.data = std::move(*change.data);
    snapshot.updateTime = CloudTimestamp{change.updateMicros};
  }
  return heldOf(std::move(snapshot), change.version);
}

// Whether two of a watch's results show the same: the same documents, or equal ones.
bool sameDocuments(const std::vector<Held>& a, const std::vector<Held>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Held& x, const Held& y) { return x == y || x->snapshot == y->snapshot; });
}

}  // namespace

namespace detail {

using Kind = PgWatchUsage::Kind;

// The workers and connections frames are worked on with, shared by the watch thread and the jobs it starts.
struct WatchWork {
  WatchWork(pg::PgPool& pool, QThreadPool& threads) : pool(pool), threads(threads) {}

  // Counts a job about to start; false once stopping.
  bool begin() {
    const std::lock_guard lock(mutex);
    if (stopping) return false;
    ++running;
    return true;
  }
  void end() {
    {
      const std::lock_guard lock(mutex);
      --running;
    }
    idle.notify_all();
  }
  bool stopped() {
    const std::lock_guard lock(mutex);
    return stopping;
  }
  // Ends the job `begin` counted once it is destroyed, however the job ended.
  struct Ending {
    WatchWork& work;
    ~Ending() { work.end(); }
  };

  // Hands a job's outcome to the watch thread (`hub`), which must hear of every job it started whatever became of
  // it: a post that finds no memory is tried again once some is freed, as the reads that failed free theirs.
  template <typename F>
  static void post(QObject* hub, const F& call) noexcept {
    while (true) {
      try {
        QMetaObject::invokeMethod(hub, call, Qt::QueuedConnection);
        return;
      } catch (...) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPostAgainMs));
      }
    }
  }

  // Waits for the jobs under way; those that begin from now on do nothing.
  void stop() {
    std::unique_lock lock(mutex);
    stopping = true;
    idle.wait(lock, [this] { return running == 0; });
  }

  pg::PgPool& pool;
  QThreadPool& threads;
  std::function<void(PgCloudWatches::ReadStep, const std::string& uid)> step;
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  bool stopping = false;
};

// Every socket and watch of the process, on a thread of its own: it blocks on the database, never the server.
class WatchHub final : public QObject {
 public:
  WatchHub(std::string conninfo, PgCloudWatches::Limits limits, std::shared_ptr<WatchWork> work)
      : conninfo_(std::move(conninfo)),
        limits_(limits),
        work_(std::move(work)),
        usage_(std::make_unique<PgWatchUsage>(conninfo_)),
        dropsLeft_(std::max(0, limits_.catchUpReadsDropped)),
        budgets_(std::make_shared<WatchBudgets>(limits_.heldBytesPerMember, limits_.heldBytes)),
        turns_(limits_.readsAtOnce > 0 ? limits_.readsAtOnce : std::max(1, work_->threads.maxThreadCount() / 2),
               limits_.readsPerMember) {}

  void start() {
    // One writer, made on this thread, which it ends on.
    writer_ = residentPool("The writer thread of wide snapshots could not be made; the watch thread writes them.");
    decoder_ = residentPool("The decoder thread of wide change-log entries could not be made; the watch thread decodes them.");
    pruneTimer_ = new QTimer(this);
    pruneTimer_->setInterval(limits_.pruneIntervalMs);
    QObject::connect(pruneTimer_, &QTimer::timeout, this, [this] { prune(); });
    pruneTimer_->start();
    heartbeatTimer_ = new QTimer(this);
    heartbeatTimer_->setInterval(limits_.heartbeatMs);
    QObject::connect(heartbeatTimer_, &QTimer::timeout, this, [this] {
      if (!stopped_) usage_->heartbeat();
    });
    heartbeatTimer_->start();
    usage_->heartbeat();
    connectListener();
  }

  // A pool of one thread, made now and kept (startResidentThreads); none when it could not be made, the work it was
  // for then done on this thread. A pool whose thread was not made is never destroyed: it would wait for that thread.
  static std::unique_ptr<QThreadPool> residentPool(const char* failure) {
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(1);
    if (startResidentThreads(*pool) == 1) return pool;
    watchLog().warning(failure);
    (void)pool.release();
    return nullptr;
  }

  // After it the hub does nothing more: its timers, retries and reconnects still due, and any event that reaches it
  // before its thread ends, find it stopped (its usage counts, connections and sockets are gone).
  void stop() {
    stopped_ = true;
    pruneTimer_->stop();
    heartbeatTimer_->stop();
    notifier_.reset();
    listener_.reset();
    reader_.reset();
    dropReloadSnapshot();
    reloadConnection_.reset();
    // Closed as "going away": the client knows the server stopped, and opens its socket again on another.
    for (auto& [id, socket] : sockets_) {
      socket.gone->store(true);
      socket.socket->goAway();
    }
    sockets_.clear();
    turns_.clear();
    budgets_->clear();
    shared_.clear();
    usage_.reset();
  }

  // A socket is served once the member's sockets on every server leave room for it.
  void open(std::uint64_t id, std::shared_ptr<http_server::HttpServerWebSocket> socket, CloudCaller caller) {
    if (stopped_) return socket->goAway();
    const auto uid = caller.uid.value_or("");
    if (!usage_->admit(uid, Kind::socket, limits_.socketsPerMember)) {
      socket->send(errorFrame(std::nullopt, cloud_code::unavailable, "Too many watch sockets are open for this member."));
      socket->close();
      return;
    }
    Socket served;
    served.socket = std::move(socket);
    served.caller = std::move(caller);
    sockets_.emplace(id, std::move(served));
  }

  void closed(std::uint64_t id) {
    const auto found = sockets_.find(id);
    if (found != sockets_.end()) forgetSocket(found);
  }

  void expired(std::uint64_t id) {
    endSocket(id, cloud_code::unavailable, "The ID token of this socket expired; open it again with a fresh one.");
  }

  // A frame waits for its member's turn on a worker; what the worker made of it is applied in the socket's order.
  // One that would take the member's frames waiting past their budget ends its socket.
  void message(std::uint64_t socketId, std::string text, std::shared_ptr<const void> held) {
    if (stopped_) return;
    const auto found = sockets_.find(socketId);
    if (found == sockets_.end()) return;
    auto& socket = found->second;
    const auto uid = socket.caller.uid.value_or("");
    const std::uint64_t bytes = text.size();
    if (const auto waiting = turns_.bytesOf(uid); waiting + bytes > limits_.frameBytesWaitingPerMember) {
      watchLog().info("A member's watch frames waiting past their budget ended a socket.", {{"bytes", static_cast<qint64>(waiting)}});
      return endSocket(socketId, kResourceExhausted, "Too many watch frames of this member wait to be worked on; send fewer at once.");
    }
    const auto serial = nextFrame_++;
    try {
      socket.frames.push_back(PendingFrame{serial, std::move(text), std::move(held), bytes, false, nullptr});
      turns_.add(uid, socketId, serial, bytes);
    } catch (const std::bad_alloc&) {
      // Its frame is lost: the socket cannot go on in order.
      endSocketForMemory(socketId);
    }
    try {
      pump();
    } catch (const std::bad_alloc&) {
      watchLog().warning("Watch frames could not be handed to workers for want of memory.");
    }
  }

 private:
  // --- the database ------------------------------------------------------------------------------------------

  void connectListener() {
    if (stopped_) return;
    try {
      listener_ = std::make_unique<pg::PgConnection>(conninfo_);
      listener_->script(std::string("LISTEN ") + kCloudChangesChannel + "; LISTEN " + kCloudJobsChannel);
    } catch (const pg::PgException& error) {
      listener_.reset();
      watchLog().warning("The change listener could not connect.", {{"sqlState", error.sqlState()}});
      return retryListenerLater();
    }
    reconnectDelayMs_ = kReconnectFirstMs;
    notifier_ = std::make_unique<QSocketNotifier>(PQsocket(listener_->raw()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { listenerReadable(); });
    // Whatever was committed while nobody listened is in the log, and its jobs in the queue.
    if (jobsQueued_) jobsQueued_();
    followChanges();
  }

 public:
  void setJobsQueued(std::function<void()> queued) { jobsQueued_ = std::move(queued); }

 private:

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
    bool jobs = false;
    while (PGnotify* notify = PQnotifies(raw)) {
      (std::string_view(notify->relname) == kCloudJobsChannel ? jobs : heard) = true;
      PQfreemem(notify);
    }
    if (jobs && jobsQueued_) jobsQueued_();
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
      followChangesLater();
      return false;
    } catch (const CloudException& error) {
      // A change the log cannot give back: every watch hears it, as in the embedded cloud.
      watchLog().warning("Watches could not read the change log.", {{"code", error.code()}});
      for (auto& [socketId, socket] : sockets_) {
        for (const auto& [id, watch] : socket.watches) send(socket, errorFrame(id, error.code(), error.message()));
        forgetWatches(socket);
      }
      return false;
    } catch (const std::bad_alloc&) {
      // The log's entries could not be decoded (a watch's own work that finds no memory ends that watch alone):
      // read from the same entry again after the wait, as after a database failure.
      watchLog().warning("Watches ran out of memory reading the change log.");
      outOfMemory_ = true;
      followChangesLater();
      return false;
    }
  }

  void followChangesLater() {
    if (retryPending_) return;
    retryPending_ = true;
    QTimer::singleShot(reconnectDelayMs_, this, [this] {
      retryPending_ = false;
      followChanges();
    });
  }

  void followChanges() {
    if (stopped_) return;
    // The log's entries are being decoded off this thread: it reads on from them once they are applied.
    if (decoding_) return;
    reading([&](pg::PgConnection& connection) { catchUp(connection); });
  }

  // Applies the log's entries after the last one seen, commit by commit, delivering what changed.
  void catchUp(pg::PgConnection& connection) {
    if (!anyWatch()) {
      lastSeq_ = lastCloudChangeSeq(connection);
      return;
    }
    auto since = readCloudChanges(connection, lastSeq_, {}, PgCloudWatches::kWideFrameBytes);
    if (since.pruned) {
      // The log no longer holds what was missed: every watch is read again, a batch at a time, in a snapshot of
      // from now on.
      lastSeq_ = lastCloudChangeSeq(connection);
      for (auto& [socketId, socket] : sockets_) {
        for (auto& [id, watch] : socket.watches) {
          watch.stale = true;
          watch.owed = false;  // its read again sends what it shows
        }
      }
      dropReloadSnapshot();
      return scheduleReload();
    }
    applyCommits(connection, since.changes);
  }

  // Applies the commits in `changes` in order, delivering what changed, as far as the first commit with an entry
  // not yet decoded: from there on they are decoded by the decoder, off this thread, which meanwhile answers every
  // other socket, and applied once they are (decoded). No later entry is applied before them.
  void applyCommits(pg::PgConnection& connection, std::vector<CloudChange>& changes) {
    for (std::size_t i = 0; i < changes.size();) {
      std::size_t end = i;
      while (end < changes.size() && changes[end].seq == changes[i].seq) ++end;
      const auto first = changes.begin() + static_cast<std::ptrdiff_t>(i);
      if (std::any_of(first, changes.begin() + static_cast<std::ptrdiff_t>(end), [](const auto& change) { return !change.text.empty(); })) {
        if (decoder_ && work_->begin()) {
          std::vector<CloudChange> rest(std::make_move_iterator(first), std::make_move_iterator(changes.end()));
          changes.erase(first, changes.end());
          return decodeLater(std::move(rest));
        }
        for (std::size_t k = i; k < end; ++k) decodeCloudChange(changes[k]);
      }
      const auto states = sharedStates(changes, i, end);
      std::vector<std::pair<std::uint64_t, std::int64_t>> touched;
      std::vector<EndedWatch> ended;
      for (auto& [socketId, socket] : sockets_) {
        for (auto& [id, watch] : socket.watches) {
          // Read again after a fall behind the pruned log: that read says what it shows. One being brought
          // through the commits its read missed is brought through these after them.
          if ((watch.stale && !watch.owed) || watch.catchingUp) continue;
          try {
            // A watch this commit changed on an earlier try that failed is finished now; the commit is not
            // applied to it again (apply skips what it already holds).
            bool changed = watch.owed;
            for (std::size_t k = i; k < end; ++k) changed = apply(watch, changes[k], states[k - i]) || changed;
            if (!changed) continue;
            watch.owed = true;
            if (!watch.stale) watch.loadedThrough = std::max(watch.loadedThrough, changes[i].seq);
            // A page that lost track of its matches reads its query again, in this transaction's snapshot, which
            // holds every change read here.
            if (watch.stale) {
              if (dropsLeft_ > 0) {
                // Tests only (Limits::catchUpReadsDropped): the read finds its connection gone.
                --dropsLeft_;
                connection.exec("SELECT pg_terminate_backend(pg_backend_pid())");
              }
              loadAgain(connection, socket, watch, changes.back().seq);
              share(watch);
            }
            recount(socket, watch);
            touched.emplace_back(socketId, id);
          } catch (const CloudException& error) {
            ended.push_back({socketId, id, error});
          } catch (const std::bad_alloc&) {
            ended.push_back({socketId, id, outOfMemory()});
          }
        }
      }
      for (const auto& watch : ended) endWatch(watch);
      for (const auto& [socketId, id] : touched) deliver(connection, socketId, id, false);
      lastSeq_ = changes[i].seq;
      i = end;
    }
  }

  // The decoder decodes the entries' texts; this thread applies them, and reads the log on from them, once it has.
  // Until then the log is not followed further, so that every commit is applied once and in order.
  void decodeLater(std::vector<CloudChange> changes) {
    decoding_ = true;
    auto entries = std::make_shared<std::vector<CloudChange>>(std::move(changes));
    decoder_->start([work = work_, hub = this, entries] {
      const WatchWork::Ending ending{*work};
      const bool decoded = decodeEntries(*work, *entries);
      WatchWork::post(hub, [hub, entries, decoded] { hub->decodedChanges(*entries, decoded); });
    });
  }

  // On the decoder: false when it found no memory, the entries then dropped.
  static bool decodeEntries(const WatchWork& work, std::vector<CloudChange>& entries) {
    try {
      for (auto& change : entries) {
        if (change.text.empty()) continue;
        if (work.step) work.step(PgCloudWatches::ReadStep::decodeChange, "");
        decodeCloudChange(change);
      }
      return true;
    } catch (const std::bad_alloc&) {
      std::vector<CloudChange>().swap(entries);
      return false;
    }
  }

  void decodedChanges(std::vector<CloudChange>& changes, bool decoded) {
    decoding_ = false;
    if (stopped_) return;
    if (!decoded) {
      // Read from the same entry again after the wait, as when the watch thread finds no memory decoding it.
      watchLog().warning("Watches ran out of memory reading the change log.");
      outOfMemory_ = true;
      return followChangesLater();
    }
    // In a newer transaction, which holds at least these entries: a failure on the way reads the log again from
    // the first commit not yet applied. Then on from them, for what was committed meanwhile.
    reading([&](pg::PgConnection& connection) {
      applyCommits(connection, changes);
      if (!decoding_) catchUp(connection);
    });
  }

  void scheduleReload() {
    if (reloadPending_) return;
    reloadPending_ = true;
    QTimer::singleShot(0, this, [this] {
      reloadPending_ = false;
      reloadBatch();
    });
  }

  // Reads again up to a batch of stale watches, sending each what it now shows. Every turn reads in the one
  // snapshot the first took, held open on a connection of its own until no watch is stale: each watch then jumps
  // once, to the same commit, over what the log lost, and is brought from there through the commits this thread
  // followed meanwhile, one snapshot per commit, as a new watch is. Later commits reach it with every other watch.
  void reloadBatch() {
    if (stopped_) return;
    bool more = false;
    std::int64_t seen = 0;
    std::vector<std::pair<std::uint64_t, std::int64_t>> reloaded;
    try {
      if (!anyStale()) return dropReloadSnapshot();
      auto& connection = reloadSnapshot();
      seen = reloadSeen_;
      std::vector<EndedWatch> ended;
      for (auto& [socketId, socket] : sockets_) {
        for (auto& [id, watch] : socket.watches) {
          if (!watch.stale) continue;
          if (reloaded.size() + ended.size() == static_cast<std::size_t>(PgCloudWatches::kReloadBatch)) {
            more = true;
            break;
          }
          try {
            loadAgain(connection, socket, watch, seen);
            share(watch);
            recount(socket, watch);
            reloaded.emplace_back(socketId, id);
          } catch (const CloudException& error) {
            ended.push_back({socketId, id, error});
          } catch (const std::bad_alloc&) {
            ended.push_back({socketId, id, outOfMemory()});
          }
        }
        if (more) break;
      }
      for (const auto& watch : ended) endWatch(watch);
      for (const auto& [socketId, id] : reloaded) deliver(connection, socketId, id, false);
    } catch (const std::exception& error) {
      // A database failure, or no memory outside a watch's own read: the watches stay stale, read again soon, in a
      // new snapshot. Those this turn read are not yet sent, nor brought through the commits after its snapshot:
      // they are read again with the rest.
      const auto* database = dynamic_cast<const pg::PgException*>(&error);
      if (database == nullptr && dynamic_cast<const std::bad_alloc*>(&error) == nullptr) throw;
      watchLog().warning("Watches could not be read again.", {{"sqlState", database != nullptr ? database->sqlState() : "none"}});
      for (const auto& [socketId, id] : reloaded) {
        if (auto* watch = watchOf(socketId, id)) watch->stale = true;
      }
      dropReloadSnapshot();
      QTimer::singleShot(reconnectDelayMs_, this, [this] { scheduleReload(); });
      return;
    }
    if (!more) dropReloadSnapshot();
    for (const auto& [socketId, id] : reloaded) {
      if (seen < lastSeq_) catchUpWatch(socketId, id, seen);
    }
    if (more) scheduleReload();
  }

  bool anyStale() const {
    return std::any_of(sockets_.begin(), sockets_.end(), [](const auto& entry) {
      return std::any_of(entry.second.watches.begin(), entry.second.watches.end(),
                         [](const auto& watch) { return watch.second.stale; });
    });
  }

  // The read transaction stale watches are read again in, and the last change it holds (reloadSeen_).
  pg::PgConnection& reloadSnapshot() {
    if (reloadTransaction_) return *reloadConnection_;
    if (!reloadConnection_ || !reloadConnection_->stillOpen()) reloadConnection_ = std::make_unique<pg::PgConnection>(conninfo_);
    reloadTransaction_ = std::make_unique<pg::PgTransaction>(*reloadConnection_);
    beginConsistentRead(*reloadConnection_);
    reloadSeen_ = lastCloudChangeSeq(*reloadConnection_);
    return *reloadConnection_;
  }

  // Ends that transaction: every stale watch was read in it, or the log was pruned past it and a newer one is due.
  void dropReloadSnapshot() {
    reloadTransaction_.reset();
    if (reloadConnection_ && !reloadConnection_->stillOpen()) reloadConnection_.reset();
  }

  void prune() {
    if (stopped_) return;
    try {
      pruneCloudChanges(reader(), limits_.changeLogKeepMs);
    } catch (const pg::PgException& error) {
      watchLog().debug("The change log was not pruned.", {{"sqlState", error.sqlState()}});
      reader_.reset();
    }
  }

  // --- watches -----------------------------------------------------------------------------------------------

  bool anyWatch() const {
    return std::any_of(sockets_.begin(), sockets_.end(), [](const auto& entry) { return !entry.second.watches.empty(); });
  }

  // Reads what the watch shows. With a `flight`, what the read decodes is taken from the budgets as it goes, and a
  // read that would hold more (with the watch's own bytes) than they leave stops as soon as it would,
  // "resource-exhausted": a document watch before its document is read when what it takes at least, by its stored
  // size and its fields, is already past it. A limited query's matches past its page are held only as far as the
  // flight covers and within a share of what it allows beyond the page (extrasBound). What was decoded and dropped
  // on the way is added to `letGo`. The watch is changed only by a read that succeeded, which holds the log through
  // `seenThrough`; what it is charged stays (recount charges the difference).
  static void load(pg::PgConnection& connection, Watch& watch, std::int64_t seenThrough, WatchReadFlight* flight = nullptr,
                   std::uint64_t* letGo = nullptr) {
    auto read = watch.ownBytes;
    const auto count = [&](const VersionedDocument& document) {
      const auto bytes = sizeof(HeldDocument) + decodedBytesOf(document.snapshot);
      read += bytes;
      if (flight != nullptr && !flight->covers(read)) {
        if (letGo != nullptr) *letGo += read - watch.ownBytes;
        throw overBudget();
      }
    };
    const auto check = flight != nullptr ? WatchReadCheck(count) : WatchReadCheck();
    // Cut short at its cap before documents past it are sent or decoded, not once one is.
    std::optional<WatchReadBound> bound;
    if (flight != nullptr && flight->cap()) {
      bound = WatchReadBound{*flight->cap(), [&] {
                               flight->cutAtCap();
                               if (letGo != nullptr) *letGo += read - watch.ownBytes;
                               throw overBudget();
                             }};
    }
    const auto* bounded = bound ? &*bound : nullptr;
    if (watch.isQuery) {
      auto documents = readQueryForWatch(connection, watch.query, check, bounded);
      // What the page holds, whatever else the read decoded on its way to it.
      auto pageRead = watch.ownBytes;
      for (const auto& document : documents) pageRead += sizeof(HeldDocument) + decodedBytesOf(document.snapshot);
      if (letGo != nullptr && read > pageRead) *letGo += read - pageRead;
      read = pageRead;
      bool partial = false;
      if (watch.query.limit && documents.size() >= *watch.query.limit) {
        // The matches after the page, as many as it holds more, and of them only those that fit its share.
        auto after = watch.query;
        if (!documents.empty()) {
          // Past the page's last document: by id alone, unless an order needs its value.
          const auto& last = documents.back().snapshot;
          DocumentSnapshot cursor;
          if (watch.query.orderBy) {
            cursor = last;
          } else {
            cursor.path = last.path;
            cursor.id = last.id;
            cursor.exists = true;
          }
          after.startAfter = std::move(cursor);
        }
        const auto more = heldCountOf(watch.query) - *watch.query.limit;
        after.limit = more;
        const auto extras = flight != nullptr ? extrasBound(pageRead, flight->allowed()) : std::numeric_limits<std::uint64_t>::max();
        std::size_t fits = 0;
        try {
          auto extra = readQueryForWatch(
              connection, after,
              [&](const VersionedDocument& document) {
                read += sizeof(HeldDocument) + decodedBytesOf(document.snapshot);
                if (flight != nullptr && (!flight->covers(read) || read > extras)) throw HeldEnough{};
                ++fits;
              },
              bounded);
          partial = extra.size() >= more;
          for (auto& document : extra) documents.push_back(std::move(document));
        } catch (const HeldEnough&) {
          if (letGo != nullptr) *letGo += read - pageRead;
          partial = true;
          read = pageRead;
          if (fits > 0) {
            after.limit = fits;
            for (auto& document : readQueryForWatch(connection, after)) documents.push_back(std::move(document));
          }
        }
      }
      std::map<std::string, Held> matching;
      for (auto& document : documents) {
        auto id = document.snapshot.id;
        matching.emplace(std::move(id), heldOf(std::move(document.snapshot), document.version));
      }
      watch.matching = std::move(matching);
      watch.partial = partial;
      if (flight != nullptr) fitHeld(watch, flight->allowed());
    } else {
      if (flight != nullptr) {
        // Decoded, a document takes at least what it takes stored, and at least an entry per field of its top level
        // (a hundred thousand short fields take about 1.4 MB stored, 14 MB decoded): what the stored value's header
        // tells. Past that, an entry per key or element of what its fields hold nested (three fields of 240,000
        // short keys each: 13 MB as text, 104 MB decoded), which takes the database a walk of the stored value.
        if (const auto stored = storedSizeForWatch(connection, watch.documentPath.text())) {
          const auto top = sizeof(HeldDocument) + leastDecodedBytesOfMap(stored->fields);
          if (!flight->wouldCover(read + std::max(stored->bytes, top))) throw overBudget();
          if (const auto nested = nestedEntriesForWatch(connection, watch.documentPath.text())) {
            if (!flight->wouldCover(read + top + leastDecodedBytesOfNested(*nested))) throw overBudget();
          }
        }
      }
      auto document = readDocumentForWatch(connection, watch.documentPath.text());
      if (flight != nullptr) count(document);
      watch.document = heldOf(std::move(document.snapshot), document.version);
    }
    watch.stale = false;
    watch.loadedThrough = seenThrough;
  }

  // What a limited query's watch may hold in all when it may hold `allowed`: its page of `page` bytes, and matches
  // after it only within a share of the rest, so that they never crowd out the member's next watches.
  static std::uint64_t extrasBound(std::uint64_t page, std::uint64_t allowed) {
    return page + (allowed > page ? (allowed - page) / kExtrasShare : 0);
  }

  // Thrown by a read of matches past a page once they would pass what the watch may hold.
  struct HeldEnough {};

  // How many of a limited query's first matches its watch holds: its page and as many again (at least 16 more),
  // so that matches leaving the page are replaced from what it holds, commit by commit, instead of by a read.
  static std::size_t heldCountOf(const CloudQuery& query) {
    return *query.limit + std::max<std::size_t>(*query.limit, 16);
  }

  // The held documents in the query's order, past its cursor, at most `limit` of them (orderAndPage over the
  // documents the watch holds, without copying them).
  static std::vector<Held> orderAndPageHeld(const CloudQuery& query, std::optional<std::size_t> limit, const Watch& watch) {
    std::vector<Held> documents;
    documents.reserve(watch.matching.size());
    for (const auto& [id, document] : watch.matching) documents.push_back(document);
    std::sort(documents.begin(), documents.end(),
              [&](const Held& a, const Held& b) { return compareInCloudQuery(query, a->snapshot, b->snapshot) < 0; });
    auto first = documents.begin();
    if (query.startAfter) {
      first = std::upper_bound(documents.begin(), documents.end(), *query.startAfter,
                               [&](const DocumentSnapshot& cursor, const Held& document) {
                                 return compareInCloudQuery(query, cursor, document->snapshot) < 0;
                               });
    }
    auto last = documents.end();
    if (limit && static_cast<std::size_t>(last - first) > *limit) last = first + static_cast<std::ptrdiff_t>(*limit);
    return {first, last};
  }

  // The held matches past the query's cursor, in its order, without its limit.
  static std::vector<Held> orderedHeld(const Watch& watch) { return orderAndPageHeld(watch.query, std::nullopt, watch); }

  // Whether `document` sorts after `last` in the query's order.
  static bool sortsAfter(const CloudQuery& query, const DocumentSnapshot& document, const DocumentSnapshot& last) {
    return compareInCloudQuery(query, document, last) > 0;
  }

  // A limited query's watch keeps its first heldCountOf matches; holding fewer than its page while matches past
  // them may exist, only a read can tell the page.
  static void trimHeld(Watch& watch) {
    auto ordered = orderedHeld(watch);
    const auto count = heldCountOf(watch.query);
    if (ordered.size() > count) {
      ordered.resize(count);
      watch.partial = true;
    }
    std::map<std::string, Held> kept;
    for (auto& document : ordered) {
      auto id = document->snapshot.id;
      kept.emplace(std::move(id), std::move(document));
    }
    watch.matching = std::move(kept);
    if (watch.partial && watch.matching.size() < *watch.query.limit) watch.stale = true;
  }

  // A limited query's watch that may hold `allowed` keeps its matches after the page only within their share of it
  // (extrasBound): past it, it lets go of them, the last first, until it fits or holds its page alone; matches past
  // the last it holds are then not held.
  static void fitHeld(Watch& watch, std::uint64_t allowed) {
    if (!watch.isQuery || !watch.query.limit || heldBytesOf(watch) <= watch.ownBytes) return;
    auto ordered = orderedHeld(watch);
    if (ordered.size() <= *watch.query.limit) return;
    auto page = watch.ownBytes;
    for (std::size_t i = 0; i < *watch.query.limit; ++i) page += ordered[i]->bytes;
    const auto bound = extrasBound(page, allowed);
    auto held = heldBytesOf(watch);
    while (ordered.size() > *watch.query.limit && held > bound) {
      held -= ordered.back()->bytes;
      watch.matching.erase(ordered.back()->snapshot.id);
      ordered.pop_back();
      watch.partial = true;
    }
  }

  // Whether the change may alter what the watch shows; a page that cannot tell without its query turns stale.
  // `state` is the document as the change leaves it, shared by every watch that holds it. Throws the entry's
  // failure for a document watch of an entry that cannot be read.
  static bool apply(Watch& watch, const CloudChange& change, const Held& state) {
    if (watch.stale || change.seq <= watch.loadedThrough) return false;
    if (watch.isQuery) {
      if (change.collection != watch.query.collection) return false;
      if (change.unreadable) {
        // Whether it shows cannot be told from the entry: the query's own read says (and fails if it does).
        watch.stale = true;
        return true;
      }
      const auto& snapshot = state->snapshot;
      const bool held = watch.matching.contains(change.id);
      const bool matches = matchesCloudQuery(watch.query, snapshot);
      if (!held && !matches) return false;
      if (held) watch.matching.erase(change.id);
      bool beyond = false;
      if (matches && watch.partial) {
        // Matches past the last held one are not held: a document that now sorts after it is one of them.
        const auto ordered = orderedHeld(watch);
        if (ordered.empty()) {
          watch.stale = true;
          return true;
        }
        beyond = sortsAfter(watch.query, snapshot, ordered.back()->snapshot);
      }
      if (matches && !beyond) watch.matching.insert_or_assign(change.id, state);
      if (watch.query.limit) trimHeld(watch);
      return true;
    }
    if (change.path != watch.documentPath.text()) return false;
    if (change.unreadable) throw *change.unreadable;
    watch.document = state;
    return true;
  }

  static std::vector<Held> currentResult(const Watch& watch) { return orderAndPageHeld(watch.query, watch.query.limit, watch); }

  // The states the changes [first, end) of one commit leave their documents in, each made once for every watch.
  std::vector<Held> sharedStates(std::vector<CloudChange>& changes, std::size_t first, std::size_t end) {
    std::vector<Held> states;
    states.reserve(end - first);
    for (std::size_t k = first; k < end; ++k) states.push_back(share(heldOf(changes[k])));
    return states;
  }

  // --- what watches hold -------------------------------------------------------------------------------------

  // The one copy of that state of the document the process's watches hold, `document` when none holds it yet.
  Held share(Held document) {
    auto& known = shared_[document->snapshot.path];
    if (auto held = known.lock(); held && held->version == document->version && held->snapshot == document->snapshot) {
      return held;
    }
    known = document;
    if (shared_.size() > sweepAt_) {
      std::erase_if(shared_, [](const auto& entry) { return entry.second.expired(); });
      sweepAt_ = std::max<std::size_t>(1024, 2 * shared_.size());
    }
    return document;
  }

  // What the watch holds and last sent, as the copies other watches hold.
  void share(Watch& watch) {
    for (auto& [id, document] : watch.matching) document = share(std::move(document));
    if (watch.document) watch.document = share(std::move(watch.document));
    if (watch.lastDocument) watch.lastDocument = share(std::move(watch.lastDocument));
    if (watch.lastQuery) {
      for (auto& document : *watch.lastQuery) document = share(std::move(document));
    }
  }

  std::uint64_t allowanceOf(const std::string& uid) const { return budgets_->allowanceOf(uid); }

  // Reads the watch again on this thread: it may hold what it is charged, and what it decodes past that is taken
  // as a worker's read takes it, until the read is done (recount then charges what it holds).
  void loadAgain(pg::PgConnection& connection, const Socket& socket, Watch& watch, std::int64_t seenThrough) {
    if (work_->step) work_->step(PgCloudWatches::ReadStep::readAgain, socket.caller.uid.value_or(""));
    const auto flight = budgets_->flight(socket.caller.uid.value_or(""), watch.heldBytes);
    load(connection, watch, seenThrough, flight.get());
  }

  void discharge(const std::string& uid, std::uint64_t bytes) {
    budgets_->discharge(uid, bytes);
    letGo(bytes);
    countsChanged();
  }

  // Tests read the counts from a file the server is told of (QUORVANE_SERVER_WATCH_COUNTS_FILE): written once the
  // thread is done with what changed them.
  void countsChanged() {
    if (limits_.countsFile.empty() || countsPending_) return;
    countsPending_ = true;
    QTimer::singleShot(0, this, [this] {
      countsPending_ = false;
      Json members = Json::object();
      const auto held = budgets_->held();
      for (const auto& [uid, bytes] : held.byMember) members[uid] = bytes;
      try {
        writeStringAtomically(limits_.countsFile, jsonCompactText(Json{{"server", held.inAll}, {"members", members}}));
      } catch (const std::exception&) {
        watchLog().warning("The watch counts could not be written.");
      }
    });
  }

  // Decoded documents about to be freed.
  void letGo(std::uint64_t bytes) {
    letGone_ += bytes;
    if (letGone_ >= kTrimAfterBytes && !trimPending_) {
      // Once the documents let go are freed (those of the frames being sent with the rest), the allocator's free
      // pages go back to the system, on whichever threads' arenas they were taken.
      trimPending_ = true;
      QTimer::singleShot(0, this, [this] {
        trimPending_ = false;
        letGone_ = 0;
        ::malloc_trim(0);
      });
    }
  }

  // After what the watch holds changed (a commit, a read again, its first read): its member's and the process's
  // counts are charged or given back the difference from what it was charged. Growth is held to what the member
  // may still take as a new watch's read is: a limited query first lets go of matches after its page, and a watch
  // still past it ends "resource-exhausted" (thrown, charged as before: forgetting it gives that back).
  void recount(const Socket& socket, Watch& watch) {
    const auto uid = socket.caller.uid.value_or("");
    if (heldBytesOf(watch) > watch.heldBytes) fitHeld(watch, watch.heldBytes + allowanceOf(uid));
    const auto bytes = heldBytesOf(watch);
    if (bytes > watch.heldBytes) {
      if (!budgets_->chargeWithin(uid, bytes - watch.heldBytes)) {
        // What it grew by goes with it, and back to the system.
        letGo(bytes - watch.heldBytes);
        throw overBudget();
      }
      countsChanged();
    } else if (bytes < watch.heldBytes) {
      discharge(uid, watch.heldBytes - bytes);
    }
    watch.heldBytes = bytes;
  }

  // --- frames on workers -------------------------------------------------------------------------------------

  // Hands waiting frames to workers as their turns come (WatchTurns).
  void pump() {
    const auto waiting = [this](const WatchTurn& turn) {
      const auto socket = sockets_.find(turn.socketId);
      return socket != sockets_.end() && pendingFrame(socket->second, turn.serial) != nullptr;
    };
    while (const auto turn = turns_.next(waiting)) {
      auto& socket = sockets_.at(turn->socketId);
      try {
        if (!dispatch(*turn, socket, *pendingFrame(socket, turn->serial))) return;  // stopping: nothing more is worked on
      } catch (const std::bad_alloc&) {
        // The frame could not be handed to a worker (and may be lost with its job): its socket cannot go on in order.
        endSocketForMemory(turn->socketId);
        continue;
      }
      turns_.started(*turn);
    }
  }

  static PendingFrame* pendingFrame(Socket& socket, std::uint64_t serial) {
    const auto found = std::find_if(socket.frames.begin(), socket.frames.end(),
                                    [serial](const PendingFrame& frame) { return frame.serial == serial; });
    return found == socket.frames.end() ? nullptr : &*found;
  }

  // The worker parses the frame and reads its watch; its outcome comes back to this thread, which lives until
  // every job it started has ended (PgCloudWatches' destructor waits for them first).
  bool dispatch(const WatchTurn& turn, const Socket& socket, PendingFrame& frame) {
    if (!work_->begin()) return false;
    frame.working = true;
    // What its read decodes is charged to the member and the server while it runs, so that the reads on workers
    // at once never hold more together than the budgets leave. On the worker kept for light frames it is cut short.
    const auto cap = turn.light ? std::optional(PgCloudWatches::kLightReadBytes) : std::nullopt;
    // A job that cannot be made or queued ends nothing it counted.
    struct Unstarted {
      WatchWork& work;
      PendingFrame& frame;
      bool started = false;
      ~Unstarted() {
        if (started) return;
        frame.working = false;
        work.end();
      }
    } unstarted{*work_, frame};
    work_->threads.start([work = work_, hub = this, turn, caller = socket.caller, gone = socket.gone,
                          text = std::move(frame.text), held = std::move(frame.held), bytes = frame.bytes,
                          flight = std::shared_ptr<WatchReadFlight>(budgets_->flight(turn.uid, 0, cap))]() mutable {
      const WatchWork::Ending ending{*work};
      std::shared_ptr<FrameOutcome> outcome;
      if (!gone->load() && !work->stopped()) outcome = outcomeOf(*work, caller, text, std::move(flight));
      if (outcome && outcome->cut) {
        // Worked on again from its text, which holds its socket's share meanwhile.
        outcome->text = std::move(text);
        outcome->held = std::move(held);
      } else {
        // The frame's text is done with: the socket may be read further.
        std::string().swap(text);
        held.reset();
      }
      WatchWork::post(hub, [hub, turn, bytes, outcome] { hub->worked(turn, bytes, outcome); });
    });
    unstarted.started = true;
    return true;
  }

  // A worker's outcome is applied: a failed allocation on the way ends the frame's socket, never this thread.
  void worked(const WatchTurn& turn, std::uint64_t bytes, std::shared_ptr<FrameOutcome> outcome) {
    try {
      applyOutcome(turn, bytes, std::move(outcome));
    } catch (const std::bad_alloc&) {
      watchLog().warning("A watch frame's outcome ran out of memory.");
      endSocketForMemory(turn.socketId);
      try {
        pump();
      } catch (const std::bad_alloc&) {
      }
    }
  }

  void applyOutcome(const WatchTurn& turn, std::uint64_t bytes, std::shared_ptr<FrameOutcome> outcome) {
    const auto socketId = turn.socketId;
    const auto serial = turn.serial;
    if (outcome && outcome->cut) {
      // Too heavy for the light turn: it waits for an ordinary one, in its place among its member's frames.
      letGo(outcome->letGo);
      const auto socket = sockets_.find(socketId);
      auto* frame = socket == sockets_.end() ? nullptr : pendingFrame(socket->second, serial);
      if (frame == nullptr) {
        turns_.ended(turn, bytes, true);
      } else {
        frame->text = std::move(outcome->text);
        frame->held = std::move(outcome->held);
        frame->working = false;
        turns_.cut(turn);
      }
      return pump();
    }
    turns_.ended(turn, bytes, outcome && outcome->heavy);
    if (!outcome && !work_->stopped() && sockets_.contains(socketId)) {
      // Its work left nothing to apply, not even why: the socket cannot go on in order.
      endSocket(socketId, kResourceExhausted, "The server could not work on a frame of this socket; open it again.");
    }
    if (const auto socket = sockets_.find(socketId); socket != sockets_.end() && outcome) {
      if (auto* frame = pendingFrame(socket->second, serial)) frame->outcome = std::move(outcome);
      // The socket's frames are applied in the order they came, each once those before it are.
      while (true) {
        const auto found = sockets_.find(socketId);
        if (found == sockets_.end() || found->second.frames.empty() || !found->second.frames.front().outcome) break;
        const auto next = std::move(found->second.frames.front().outcome);
        found->second.frames.pop_front();
        try {
          conclude(socketId, *next);
        } catch (const std::bad_alloc&) {
          watchLog().warning("A watch frame ran out of memory.");
          endSocket(socketId, kResourceExhausted, "The server ran out of memory working on a frame of this socket.");
        }
      }
    }
    pump();
  }

  // On a worker: what the frame's work made of it, whatever that work threw. A failed allocation ends the frame's
  // watch (its read failed) or, outside a read, its socket; it never reaches the thread pool, which would end the
  // process.
  static std::shared_ptr<FrameOutcome> outcomeOf(WatchWork& work, const CloudCaller& caller, const std::string& text,
                                                 std::shared_ptr<WatchReadFlight> flight) noexcept {
    // Nothing in a handler allocates: what it would say is made once what failed is freed. The frame's allocations
    // are work's, which fail where memory runs out (memory_reserve.h): its watch ends as one that ran out, told off
    // the work's allocations, in the reserve's kept room where the memory has not come back yet.
    bool outOfMemory = false;
    {
      const memory::MemoryReserve::Work working;
      try {
        return std::make_shared<FrameOutcome>(workOn(work, caller, text, std::move(flight)));
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      } catch (...) {
      }
    }
    warnUnlessOutOfMemory(outOfMemory ? "A watch frame ran out of memory." : "A watch frame failed.");
    try {
      auto outcome = std::make_shared<FrameOutcome>();
      outcome->socketError = outOfMemory ? WireError{kResourceExhausted, "The server ran out of memory working on a frame of this socket."}
                                         : WireError{cloud_code::internal, "The server could not work on a frame of this socket."};
      return outcome;
    } catch (...) {
      return nullptr;  // the watch thread ends the socket
    }
  }

  // On a worker: what the frame asks, and for a watch its first read and snapshot.
  static FrameOutcome workOn(WatchWork& work, const CloudCaller& caller, const std::string& text,
                             std::shared_ptr<WatchReadFlight> flight) {
    FrameOutcome outcome;
    Json frame;
    // A frame of many values goes without allocating, also when its work finds no memory.
    const JsonRelease releasedFrame(frame);
    try {
      frame = parseCloudWireText(text, kClient);
    } catch (const CloudException& error) {
      outcome.socketError = WireError{error.code(), "The frame is not JSON: " + error.message()};
      return outcome;
    }
    const auto* type = jsonText(jsonMemberOrNull(frame, "type"));
    const auto* idJson = frame.is_object() ? jsonMember(frame, "id") : nullptr;
    const auto id = idJson != nullptr ? jsonInteger(*idJson) : std::nullopt;
    if (type == nullptr || !id) {
      outcome.socketError = WireError{cloud_code::invalidArgument, "A frame needs a \"type\" and an \"id\"."};
      return outcome;
    }
    outcome.id = *id;
    if (*type == "unwatch") {
      outcome.unwatch = true;
      return outcome;
    }
    if (*type != "watch") {
      outcome.socketError = WireError{cloud_code::invalidArgument, "Unknown frame, or a watch id in use."};
      return outcome;
    }
    auto& watch = outcome.watch;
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
        watch.ownBytes = sizeof(Watch) + watch.documentPath.text().capacity();
      } else {
        watch.isQuery = true;
        watch.query = cloudQueryFromWire(*query, kClient);
        CloudPath::collection(watch.query.collection);
        validateCloudQuery(watch.query);
        watch.ownBytes = sizeof(Watch) + decodedBytesOf(watch.query);
      }
    } catch (const CloudException& error) {
      outcome.refused = WireError{error.code(), error.message()};
      return outcome;
    }
    // The frame's own values are held by the watch: past what its member may still hold, nothing is read.
    if (!flight->wouldCover(watch.ownBytes)) {
      outcome.cut = outcome.heavy = flight->cut();
      if (!outcome.cut) outcome.failed = WireError{kResourceExhausted, overBudget().message()};
      return outcome;
    }
    outcome.flight = std::move(flight);
    readFirst(work, caller, outcome);
    return outcome;
  }

  // The watch's first state and the last change of the log, from one snapshot: the watch thread applies the
  // changes after that one, whether it has followed them already or not.
  static void readFirst(WatchWork& work, const CloudCaller& caller, FrameOutcome& outcome) {
    bool outOfMemory = false;
    try {
      if (work.step) work.step(PgCloudWatches::ReadStep::beforeSnapshot, caller.uid.value_or(""));
      auto lease = work.pool.acquire();
      auto& connection = *lease;
      pg::PgTransaction transaction(connection);
      beginConsistentRead(connection);
      outcome.readThrough = lastCloudChangeSeq(connection);
      load(connection, outcome.watch, outcome.readThrough, outcome.flight.get(), &outcome.letGo);
      if (work.step) work.step(PgCloudWatches::ReadStep::afterRead, caller.uid.value_or(""));
      outcome.firstFrame = writeFrame(work, caller, *snapshotOf(connection, caller, outcome.id, outcome.watch, true));
      transaction.commit();
    } catch (const pg::PgException& error) {
      watchLog().warning("A watch could not read the database.", {{"sqlState", error.sqlState()}});
      outcome.failed = WireError{cloud_code::unavailable, "The watch could not read the database."};
    } catch (const CloudException& error) {
      outcome.failed = WireError{error.code(), error.message()};
    } catch (const std::bad_alloc&) {
      // What it had decoded is freed with it; the server and the member's other watches go on. Said once out of
      // the handler, where what failed is freed.
      outOfMemory = true;
    }
    if (outOfMemory) {
      warnUnlessOutOfMemory("A watch's read ran out of memory.");
      outcome.failed = WireError{kResourceExhausted, "The server ran out of memory reading this watch; try again later."};
      outcome.letGo += outcome.flight->mostTaken();
    }
    // Cut short on the light turn, whatever the read made of it: the frame is worked on again from the start.
    outcome.cut = outcome.flight->cut();
    outcome.heavy = outcome.cut || outcome.flight->mostTaken() > PgCloudWatches::kLightReadBytes;
    // A watch that will not be served holds nothing meanwhile, and no longer takes from the budgets.
    if (outcome.failed || outcome.cut) {
      outcome.watch = Watch{};
      std::string().swap(outcome.firstFrame);
      outcome.flight->land();
    }
  }

  // A worked frame, in its socket's order: the socket's own checks, the caps, then the watch with its first
  // snapshot.
  void conclude(std::uint64_t socketId, FrameOutcome& outcome) {
    auto& socket = sockets_.at(socketId);
    // What its read took is charged as what the watch holds, or freed, from here on.
    if (outcome.flight) outcome.flight->land();
    if (outcome.socketError) return endSocket(socketId, outcome.socketError->code, outcome.socketError->message);
    const auto id = outcome.id;
    if (outcome.unwatch) return forgetWatch(socket, id);
    if (socket.watches.contains(id)) return endSocket(socketId, cloud_code::invalidArgument, "Unknown frame, or a watch id in use.");
    const auto refuse = [&](const WireError& error) { send(socket, errorFrame(id, error.code, error.message)); };
    if (outcome.refused) return refuse(*outcome.refused);
    if (socket.watches.size() >= static_cast<std::size_t>(limits_.watchesPerSocket)) {
      return refuse({cloud_code::failedPrecondition, "Too many watches are open on this socket."});
    }
    const auto uid = socket.caller.uid.value_or("");
    if (!usage_->admit(uid, Kind::watch, limits_.watchesPerMember)) {
      return refuse({cloud_code::failedPrecondition, "Too many watches are open for this member."});
    }
    if (outcome.failed) {
      refuse(*outcome.failed);
      // What the refused read decoded is freed: given back to the system as what a watch lets go is.
      letGo(outcome.letGo);
      return usage_->release(uid, Kind::watch, 1);
    }
    // Other watches may have taken what its read was allowed meanwhile.
    const auto held = heldBytesOf(outcome.watch);
    try {
      outcome.watch.heldBytes = 0;
      recount(socket, outcome.watch);
    } catch (const CloudException& error) {
      refuse({error.code(), error.message()});
      letGo(held);
      return usage_->release(uid, Kind::watch, 1);
    }
    share(outcome.watch);
    outcome.watch.serial = nextWatch_++;
    socket.watches.emplace(id, std::move(outcome.watch));
    send(socket, std::move(outcome.firstFrame));
    if (outcome.readThrough < lastSeq_) catchUpWatch(socketId, id, outcome.readThrough);
  }

  // A new watch whose read is older than the log this thread has followed: the commits between reach it now, one
  // snapshot per commit that changes what it shows. Later ones reach it with every other watch.
  void catchUpWatch(std::uint64_t socketId, std::int64_t id, std::int64_t readThrough) {
    const auto through = lastSeq_;
    outOfMemory_ = false;
    const bool read = reading([&](pg::PgConnection& connection) {
      // Only the entries of what it watches can change it: others' (wide documents among them) are not decoded here.
      CloudChangesOf of;
      if (const auto* watch = watchOf(socketId, id)) {
        (watch->isQuery ? of.collection : of.path) = watch->isQuery ? watch->query.collection : watch->documentPath.text();
      }
      auto since = readCloudChanges(connection, readThrough, of, PgCloudWatches::kWideFrameBytes);
      if (since.pruned) {
        // Read again, in a snapshot newer than the prune.
        if (auto* watch = watchOf(socketId, id)) {
          watch->stale = true;
          watch->owed = false;
        }
        dropReloadSnapshot();
        return scheduleReload();
      }
      auto& changes = since.changes;
      std::erase_if(changes, [&](const CloudChange& change) { return change.seq > through; });
      auto* watch = watchOf(socketId, id);
      if (watch == nullptr) return;
      const bool wide = std::any_of(changes.begin(), changes.end(), [](const auto& change) { return !change.text.empty(); });
      // Its wide entries are decoded by the decoder, a few watches' at a time (each keeps its entries until they are
      // applied); past them, here.
      if (wide && decoder_ && catchUpsDecoding_ < kWritesWaiting && work_->begin()) {
        watch->catchingUp = true;
        return catchUpLater(socketId, id, watch->serial, through, std::move(changes));
      }
      for (auto& change : changes) decodeCloudChange(change);
      bringThrough(connection, socketId, id, changes);
    });
    if (!read) failedCatchUp(socketId, id);
  }

  // The decoder decodes a fresh watch's entries; this thread then brings the watch through them, and through the
  // commits it followed meanwhile (which skipped the watch), in order.
  void catchUpLater(std::uint64_t socketId, std::int64_t id, std::uint64_t serial, std::int64_t through,
                    std::vector<CloudChange> changes) {
    ++catchUpsDecoding_;
    auto entries = std::make_shared<std::vector<CloudChange>>(std::move(changes));
    decoder_->start([work = work_, hub = this, entries, socketId, id, serial, through] {
      const WatchWork::Ending ending{*work};
      const bool decoded = decodeEntries(*work, *entries);
      WatchWork::post(hub, [hub, entries, socketId, id, serial, through, decoded] {
        hub->caughtUp(socketId, id, serial, through, *entries, decoded);
      });
    });
  }

  void caughtUp(std::uint64_t socketId, std::int64_t id, std::uint64_t serial, std::int64_t through,
                std::vector<CloudChange>& changes, bool decoded) {
    --catchUpsDecoding_;
    if (stopped_) return;
    auto* watch = watchOf(socketId, id);
    if (watch == nullptr || watch->serial != serial) return;  // ended meanwhile
    watch->catchingUp = false;
    if (!decoded) return endWatch({socketId, id, outOfMemory()});
    outOfMemory_ = false;
    const bool read = reading([&](pg::PgConnection& connection) { bringThrough(connection, socketId, id, changes); });
    if (!read) return failedCatchUp(socketId, id);
    if (through < lastSeq_ && watchOf(socketId, id) != nullptr) catchUpWatch(socketId, id, through);
  }

  // The watch shows each commit of `changes` (decoded, in order) that changes what it shows.
  void bringThrough(pg::PgConnection& connection, std::uint64_t socketId, std::int64_t id, std::vector<CloudChange>& changes) {
    for (std::size_t i = 0; i < changes.size();) {
      std::size_t end = i;
      while (end < changes.size() && changes[end].seq == changes[i].seq) ++end;
      auto* watch = watchOf(socketId, id);
      if (watch == nullptr) return;  // ended by what it was sent
      bool changed = false;
      try {
        const auto states = sharedStates(changes, i, end);
        for (std::size_t k = i; k < end; ++k) changed = apply(*watch, changes[k], states[k - i]) || changed;
        if (changed && !watch->stale) watch->loadedThrough = std::max(watch->loadedThrough, changes[i].seq);
        if (changed) {
          if (watch->stale) {
            loadAgain(connection, sockets_.at(socketId), *watch, changes.back().seq);
            share(*watch);
          }
          recount(sockets_.at(socketId), *watch);
        }
      } catch (const CloudException& error) {
        return endWatch({socketId, id, error});
      } catch (const std::bad_alloc&) {
        return endWatch({socketId, id, outOfMemory()});
      }
      if (changed) deliver(connection, socketId, id, false);
      i = end;
    }
  }

  // A fresh watch that could not be brought through the commits its read missed ends, with why.
  void failedCatchUp(std::uint64_t socketId, std::int64_t id) {
    const auto socket = sockets_.find(socketId);
    if (socket == sockets_.end() || !socket->second.watches.contains(id)) return;  // already told, and forgotten
    if (outOfMemory_) {
      send(socket->second, errorFrame(id, kResourceExhausted, outOfMemory().message()));
    } else {
      send(socket->second, errorFrame(id, cloud_code::unavailable, "The watch could not read the database."));
    }
    forgetWatch(socket->second, id);
  }

  Watch* watchOf(std::uint64_t socketId, std::int64_t id) {
    const auto socket = sockets_.find(socketId);
    if (socket == sockets_.end()) return nullptr;
    const auto watch = socket->second.watches.find(id);
    return watch == socket->second.watches.end() ? nullptr : &watch->second;
  }

  // What the watch's frame shows, when its state differs from what it last sent (or always, when forced), taken as
  // sent; throws "permission-denied" for a state its member may not read.
  static std::optional<SnapshotContent> snapshotOf(pg::PgConnection& connection, const CloudCaller& caller, std::int64_t id,
                                                   Watch& watch, bool force) {
    SnapshotContent content;
    content.id = id;
    content.isQuery = watch.isQuery;
    if (watch.isQuery) {
      auto result = currentResult(watch);
      if (!force && watch.lastQuery && sameDocuments(*watch.lastQuery, result)) {
        watch.lastQuery = std::move(result);
        return std::nullopt;
      }
      std::vector<const DocumentSnapshot*> documents;
      documents.reserve(result.size());
      for (const auto& document : result) documents.push_back(&document->snapshot);
      requireWatchedQueryReadable(connection, caller, watch.query.collection, documents);
      for (const auto& document : result) content.bytes += document->bytes;
      content.documents = result;
      watch.lastQuery = std::move(result);
    } else {
      const bool same = watch.lastDocument && (watch.lastDocument == watch.document || watch.lastDocument->snapshot == watch.document->snapshot);
      if (!force && same) {
        watch.lastDocument = watch.document;
        return std::nullopt;
      }
      requireWatchedDocumentReadable(connection, caller, watch.document->snapshot);
      content.bytes = watch.document->bytes;
      content.documents.push_back(watch.document);
      watch.lastDocument = watch.document;
    }
    return content;
  }

  // A document's wire text: its JSON goes without allocating, also when the writing finds no memory.
  static void appendDocumentText(const HeldDocument& document, std::string& frame) {
    auto wire = documentSnapshotToWire(document.snapshot, document.version);
    const JsonRelease released(wire);
    frame += jsonCompactText(wire);
  }

  // The snapshot frame's text, written a document at a time, so that no more than one document's JSON is held at
  // once besides it.
  static std::string writeFrame(const WatchWork& work, const CloudCaller& caller, const SnapshotContent& content) {
    if (work.step) work.step(PgCloudWatches::ReadStep::writeFrame, caller.uid.value_or(""));
    std::string frame = "{\"type\":\"snapshot\",\"id\":" + std::to_string(content.id);
    if (content.isQuery) {
      frame += ",\"documents\":[";
      for (std::size_t i = 0; i < content.documents.size(); ++i) {
        if (i > 0) frame += ',';
        appendDocumentText(*content.documents[i], frame);
      }
      frame += ']';
    } else {
      frame += ",\"document\":";
      appendDocumentText(*content.documents.front(), frame);
    }
    frame += '}';
    return frame;
  }

  // Sends a watch its state when it differs from what it last sent (or always, when forced); a state its member
  // may not read ends the watch, as does running out of memory on the way. A wide state's frame is written by the
  // writer, off this thread, and the socket's frames after it wait for it.
  void deliver(pg::PgConnection& connection, std::uint64_t socketId, std::int64_t id, bool force) {
    const auto found = sockets_.find(socketId);
    if (found == sockets_.end() || !found->second.watches.contains(id)) return;
    auto& socket = found->second;
    auto& watch = socket.watches.at(id);
    try {
      auto content = snapshotOf(connection, socket.caller, id, watch, force);
      watch.owed = false;
      if (!content) return;
      if (content->bytes > PgCloudWatches::kWideFrameBytes && writer_ && writesWaiting_ < kWritesWaiting) {
        return writeLater(socketId, socket, watch, std::move(*content));
      }
      send(socket, writeFrame(*work_, socket.caller, *content));
    } catch (const CloudException& error) {
      endWatch({socketId, id, error});
    } catch (const std::bad_alloc&) {
      watchLog().warning("A watch's snapshot ran out of memory.");
      endWatch({socketId, id, outOfMemory()});
    }
  }

  // --- what goes out -----------------------------------------------------------------------------------------

  // Sends the frame now, or after the wide snapshots before it once they are written.
  static void send(Socket& socket, std::string text) {
    if (socket.outbox.empty()) return socket.socket->send(std::move(text));
    auto frame = std::make_shared<OutgoingFrame>();
    frame->text = std::move(text);
    socket.outbox.push_back(std::move(frame));
  }

  // The writer writes the frame's text; the socket's frames go out in order once it has (written).
  void writeLater(std::uint64_t socketId, Socket& socket, const Watch& watch, SnapshotContent content) {
    if (!work_->begin()) return;  // stopping: nothing more is sent
    auto frame = std::make_shared<OutgoingFrame>();
    frame->ready = false;
    frame->watch = std::pair(content.id, watch.serial);
    socket.outbox.push_back(frame);
    ++writesWaiting_;
    writer_->start([work = work_, hub = this, socketId, frame, caller = socket.caller, content = std::move(content)]() mutable {
      const WatchWork::Ending ending{*work};
      try {
        frame->text = writeFrame(*work, caller, content);
      } catch (const std::bad_alloc&) {
        frame->failure = OutgoingFrame::Failure::outOfMemory;
      } catch (...) {
        frame->failure = OutgoingFrame::Failure::unwritable;
      }
      if (frame->failure != OutgoingFrame::Failure::none) {
        std::string().swap(frame->text);
        warnUnlessOutOfMemory(frame->failure == OutgoingFrame::Failure::outOfMemory ? "A watch's snapshot ran out of memory."
                                                                                   : "A watch's snapshot could not be written.");
      }
      // What it shows is let go of here if the watch no longer holds it.
      content = SnapshotContent{};
      WatchWork::post(hub, [hub, socketId, frame] { hub->written(socketId, frame); });
    });
  }

  // A wide frame is written: the socket's frames go out as far as the next one still being written. One that could
  // not be written ends its watch (when it is still that watch), with what it would have sent after it.
  void written(std::uint64_t socketId, const std::shared_ptr<OutgoingFrame>& written) {
    written->ready = true;
    --writesWaiting_;
    const auto found = sockets_.find(socketId);
    if (found == sockets_.end()) return;
    auto& socket = found->second;
    while (!socket.outbox.empty() && socket.outbox.front()->ready) {
      const auto frame = std::move(socket.outbox.front());
      socket.outbox.pop_front();
      if (frame->failure == OutgoingFrame::Failure::none) {
        socket.socket->send(std::move(frame->text));
        continue;
      }
      std::erase_if(socket.outbox, [&](const auto& later) { return later->watch == frame->watch; });
      const auto [id, serial] = *frame->watch;
      const auto watch = socket.watches.find(id);
      if (watch == socket.watches.end() || watch->second.serial != serial) continue;
      if (frame->failure == OutgoingFrame::Failure::outOfMemory) {
        socket.socket->send(errorFrame(id, kResourceExhausted, outOfMemory().message()));
      } else {
        socket.socket->send(errorFrame(id, cloud_code::internal, "The server could not write this watch's snapshot."));
      }
      forgetWatch(socket, id);
    }
  }

  // --- what a member holds -----------------------------------------------------------------------------------

  // A watch whose state cannot be read (a stored document past the key bound shows in it) ends with why; every
  // other watch goes on.
  void endWatch(const EndedWatch& ended) {
    const auto found = sockets_.find(ended.socketId);
    if (found == sockets_.end() || !found->second.watches.contains(ended.id)) return;
    send(found->second, errorFrame(ended.id, ended.error.code(), ended.error.message()));
    forgetWatch(found->second, ended.id);
  }

  void forgetWatch(Socket& socket, std::int64_t id) {
    const auto found = socket.watches.find(id);
    if (found == socket.watches.end()) return;
    const auto uid = socket.caller.uid.value_or("");
    const auto bytes = found->second.heldBytes;
    socket.watches.erase(found);
    discharge(uid, bytes);
    usage_->release(uid, Kind::watch, 1);
  }

  void forgetWatches(Socket& socket) {
    const auto count = static_cast<int>(socket.watches.size());
    std::uint64_t bytes = 0;
    for (const auto& [id, watch] : socket.watches) bytes += watch.heldBytes;
    socket.watches.clear();
    const auto uid = socket.caller.uid.value_or("");
    discharge(uid, bytes);
    usage_->release(uid, Kind::watch, count);
  }

  void forgetSocket(std::map<std::uint64_t, Socket>::iterator found) {
    const auto socketId = found->first;
    const auto uid = found->second.caller.uid.value_or("");
    found->second.gone->store(true);
    forgetWatches(found->second);
    usage_->release(uid, Kind::socket, 1);
    std::uint64_t waitingBytes = 0;
    for (const auto& frame : found->second.frames) waitingBytes += frame.working ? 0 : frame.bytes;
    sockets_.erase(found);
    // Its frames still waiting for a worker are dropped; those on one end unheard.
    turns_.forgetSocket(uid, socketId, waitingBytes);
  }

  // Ends a socket that found no memory for a frame's hand-over or outcome: told why when that can be said, closed
  // and forgotten in any case.
  void endSocketForMemory(std::uint64_t socketId) noexcept {
    try {
      return endSocket(socketId, kResourceExhausted, "The server ran out of memory working on a frame of this socket.");
    } catch (...) {
    }
    try {
      const auto found = sockets_.find(socketId);
      if (found == sockets_.end()) return;
      found->second.socket->close();
      forgetSocket(found);
    } catch (...) {
    }
  }

  void endSocket(std::uint64_t socketId, const std::string& code, const std::string& message) {
    const auto found = sockets_.find(socketId);
    if (found == sockets_.end()) return;
    found->second.socket->send(errorFrame(std::nullopt, code, message));
    found->second.socket->close();
    forgetSocket(found);
  }

  std::string conninfo_;
  std::function<void()> jobsQueued_;
  PgCloudWatches::Limits limits_;
  std::shared_ptr<WatchWork> work_;
  std::unique_ptr<PgWatchUsage> usage_;
  std::unique_ptr<pg::PgConnection> listener_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<pg::PgConnection> reader_;
  // While watches are read again: the snapshot they are read in, and the last change it holds.
  std::unique_ptr<pg::PgConnection> reloadConnection_;
  std::unique_ptr<pg::PgTransaction> reloadTransaction_;
  std::int64_t reloadSeen_ = 0;
  QTimer* pruneTimer_ = nullptr;
  QTimer* heartbeatTimer_ = nullptr;
  int reconnectDelayMs_ = kReconnectFirstMs;
  bool retryPending_ = false;
  bool reloadPending_ = false;
  bool stopped_ = false;
  std::int64_t lastSeq_ = 0;
  std::map<std::uint64_t, Socket> sockets_;
  int dropsLeft_ = 0;  // of Limits::catchUpReadsDropped, still to drop
  std::uint64_t nextFrame_ = 1;
  std::uint64_t nextWatch_ = 1;
  // Set when the last read of the log failed for want of memory.
  bool outOfMemory_ = false;
  // Writes wide snapshots' frames (writeLater).
  std::unique_ptr<QThreadPool> writer_;
  // Decodes wide entries of the log off this thread, one batch at a time (decodeLater).
  std::unique_ptr<QThreadPool> decoder_;
  bool decoding_ = false;
  int catchUpsDecoding_ = 0;  // fresh watches' entries with the decoder
  int writesWaiting_ = 0;
  // What watches hold (Watch::heldBytes), and whose frame goes to a worker next.
  std::shared_ptr<WatchBudgets> budgets_;
  WatchTurns turns_;
  // What was let go since the last trim.
  std::uint64_t letGone_ = 0;
  bool trimPending_ = false;
  bool countsPending_ = false;
  // The one copy of each document state watches hold, by path (share).
  std::unordered_map<std::string, std::weak_ptr<const HeldDocument>> shared_;
  std::size_t sweepAt_ = 1024;
};

}  // namespace detail

PgCloudWatches::PgCloudWatches(std::string conninfo, ServerAuthService& auth, pg::PgPool& pool, QThreadPool& workers)
    : PgCloudWatches(std::move(conninfo), auth, pool, workers, Limits{}) {}

PgCloudWatches::PgCloudWatches(std::string conninfo, ServerAuthService& auth, pg::PgPool& pool, QThreadPool& workers,
                               Limits limits)
    : auth_(auth), work_(std::make_shared<detail::WatchWork>(pool, workers)), thread_(std::make_unique<QThread>()) {
  hub_ = new detail::WatchHub(std::move(conninfo), limits, work_);
  hub_->moveToThread(thread_.get());
  QObject::connect(thread_.get(), &QThread::finished, hub_, &QObject::deleteLater);
  thread_->start();
  // A thread that could not be made is known at once: there are no watches without it.
  if (!thread_->isRunning()) {
    delete hub_;
    throw std::runtime_error("The watch thread could not be made.");
  }
  QMetaObject::invokeMethod(hub_, [hub = hub_] { hub->start(); }, Qt::QueuedConnection);
}

PgCloudWatches::~PgCloudWatches() { stop(); }

void PgCloudWatches::stop() {
  if (stopped_) return;
  stopped_ = true;
  expiries_.clear();
  // Frames under way end first: each tells the watch thread, which is still there to hear it.
  work_->stop();
  QMetaObject::invokeMethod(hub_, [hub = hub_] { hub->stop(); }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

void PgCloudWatches::onFirstRead(std::function<void(ReadStep, const std::string& uid)> step) { work_->step = std::move(step); }

void PgCloudWatches::onJobsQueued(std::function<void()> queued) {
  QMetaObject::invokeMethod(hub_, [hub = hub_, queued = std::move(queued)]() mutable { hub->setJobsQueued(std::move(queued)); },
                            Qt::BlockingQueuedConnection);
}

std::optional<http_server::HttpServerWebSocketHandlers> PgCloudWatches::upgrade(
    const http_server::HttpServerRequest& request, std::shared_ptr<http_server::HttpServerWebSocket> socket) {
  if (request.method != "GET" || request.path() != "/v1/watch") return std::nullopt;
  if (stopped_) {
    // The watch thread is gone: the client opens its socket again on another server.
    socket->goAway();
    return http_server::HttpServerWebSocketHandlers{};
  }
  CloudCaller caller;
  try {
    caller = auth_.callerOf(request, kClient);
  } catch (const CloudException& error) {
    // Accepted only to say why it ends: the client reads the code from the frame.
    socket->send(errorFrame(std::nullopt, error.code(), error.message()));
    socket->close();
    return http_server::HttpServerWebSocketHandlers{};
  }
  const auto id = nextSocket_++;
  // The watch thread counts the socket against the member's cap and ends it when there is no room.
  QMetaObject::invokeMethod(hub_, [hub = hub_, id, socket, caller] { hub->open(id, socket, caller); }, Qt::QueuedConnection);
  if (const auto expiry = auth_.tokens().idTokenExpiry(bearerToken(request).value_or(""))) {
    auto& clock = Clock::current();
    const auto left = std::max<std::int64_t>(0, *expiry * 1000 - clock.nowMicros() / 1000);
    expiries_[id] = clock.startTimer(std::chrono::milliseconds(left), [hub = hub_, id] {
      QMetaObject::invokeMethod(hub, [hub, id] { hub->expired(id); }, Qt::QueuedConnection);
    });
  }
  http_server::HttpServerWebSocketHandlers handlers;
  // Told on the server's Qt thread, as stop() runs: once it has, the watch thread and its hub are gone (and so may
  // be this object), and what the transport still tells of its sockets goes nowhere.
  handlers.onHeldMessage = [work = work_, hub = hub_, id](std::string message, std::shared_ptr<const void> held) {
    if (work->stopped()) return;
    QMetaObject::invokeMethod(
        hub, [hub, id, message = std::move(message), held = std::move(held)]() mutable { hub->message(id, std::move(message), std::move(held)); },
        Qt::QueuedConnection);
  };
  handlers.onClosed = [this, work = work_, hub = hub_, id] {
    if (work->stopped()) return;
    expiries_.erase(id);
    QMetaObject::invokeMethod(hub, [hub, id] { hub->closed(id); }, Qt::QueuedConnection);
  };
  return handlers;
}

}  // namespace quorvane::cloud_server
