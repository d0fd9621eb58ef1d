#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/platform/http_server/http_server.h"
#include "core/platform/time/clock.h"
#include "server/auth/server_auth_service.h"

class QThread;
class QThreadPool;

namespace quorvane::pg {
class PgPool;
}

namespace quorvane::cloud_server {

namespace detail {
class WatchHub;
struct WatchWork;
}

// The document and query watches of one server process, served over WebSockets at `GET /v1/watch`.
//
// The member's ID token ("Authorization: Bearer") is checked at the upgrade. Over the socket (text frames of
// JSON, at most 1 MiB each way in; a larger frame or malformed JSON closes that socket only):
//   client: {"type": "watch", "id": N, "document": PATH} | {"type": "watch", "id": N, "query": QUERY}
//           {"type": "unwatch", "id": N}
//   server: {"type": "snapshot", "id": N, "document": SNAPSHOT} | {"type": "snapshot", "id": N, "documents": [...]}
//           {"type": "error", "id": N, "error": {"code", "message"}}   (the watch has ended)
//           {"type": "error", "error": {"code", "message"}}            (the socket ends: token, caps, bad frame)
// A socket past the member's socket cap ends with "unavailable"; a watch past the socket's or the member's watch
// cap ends at once with "failed-precondition", one past the memory its member's or the server's watches may hold
// with "resource-exhausted" (a document shown by several watches is held once, its bytes counted for each).
// A watch gets its first snapshot, then one per commit that changes what it shows, in commit order, as the
// embedded cloud's watches do; every document of a snapshot passes the members' access rule inside a read
// transaction, and a refusal ends the watch with "permission-denied".
//
// Commits of every server process reach every other through the change log (pg_cloud_changes.h): each process
// LISTENs on a connection of its own, watched by a socket notifier on a thread of its own, and reads the log
// after the last entry it saw. A lost LISTEN connection is made again and the log read from where it stopped;
// a process that fell behind the pruned log reads its watches again, a batch at a time. A query watch reads its
// query (filters, order, cursor and limit) in SQL and holds what it shows: every match without a limit, else the
// page, read again when a document of the page changes.
//
// The watch thread only routes frames and follows the log: a frame's parse, its watch's first read, the access rule
// over it and its first snapshot run on the server's worker threads with a connection of its pool, a few at a time
// per member and one worker kept for light frames (watch_read_turns.h), what each read decodes charged to the
// budgets as it goes; their outcomes are applied on the watch thread in the order of each socket's frames. A later
// snapshot of documents decoded past kWideFrameBytes is written by a writer thread of its own, and the socket's
// frames after it wait for it; an entry of the log whose text is past it is decoded by a decoder thread of its own,
// the commits from it on applied in order once it is. Work on the watch thread or its writer that finds no memory ends its watch with
// "resource-exhausted" (a read of the log itself is tried again); the server goes on. A job of the workers, the
// decoder or the writer always hands its outcome back to the watch thread, however short of memory.
//
// A socket lasts as long as the ID token it was opened with: when the token expires the socket ends with
// "unavailable", and the client opens it again with a fresh token (or cannot, when the member was signed out).
class PgCloudWatches {
 public:
  static constexpr int kMaxSocketsPerMember = 64;
  static constexpr int kMaxWatchesPerSocket = 256;
  static constexpr int kMaxWatchesPerMember = 1024;
  static constexpr std::uint64_t kMaxFrameBytes = 1'048'576;
  // How long the change log keeps entries.
  static constexpr int kChangeLogKeepSeconds = 600;
  // How often the change log is pruned.
  static constexpr int kPruneIntervalMs = 60'000;
  // After a fall behind the pruned log, this many watches are read again per turn of the watch thread.
  static constexpr int kReloadBatch = 32;
  // Frames of one member worked on by workers at once; the member's further frames wait for one of them.
  static constexpr int kMaxReadsPerMember = 2;
  // Of the workers frames may take, one is kept for light frames: the frames of members not known for heavy ones,
  // whose reads there are cut short past kLightReadBytes decoded (or before rows stored past it are sent and
  // decoded) and then wait for another worker, so that a member's small watch never waits behind others' heavy
  // reads. A frame past kLightFrameBytes of text is heavy. A member is known for heavy frames, or for light ones,
  // until kMemberMarkMs after its last frame of that kind (watch_read_turns.h).
  static constexpr std::uint64_t kLightReadBytes = 1'048'576;
  static constexpr std::uint64_t kLightFrameBytes = 65'536;
  static constexpr std::int64_t kMemberMarkMs = 30'000;
  // A snapshot frame of documents decoded past this is written on the watch thread's writer, off the thread that
  // follows the log and answers every other watch; the socket's frames still go out in order.
  static constexpr std::uint64_t kWideFrameBytes = 1'048'576;
  // What watches hold (their documents decoded, their queries): one member's on this server, and all of them.
  static constexpr std::uint64_t kMaxHeldBytesPerMember = 256ull * 1'048'576;
  static constexpr std::uint64_t kMaxHeldBytes = 2048ull * 1'048'576;
  // Of the server's budget, this part (an eighth) is kept for members holding little: a member takes from it only
  // while its watches hold no more than a floor, this many floors making the part (a 512th of the budget).
  static constexpr std::uint64_t kReservedPart = 8;
  static constexpr std::uint64_t kFloorsInReserve = 64;
  // Bytes of one member's frames waiting for a worker or on one, on this server.
  static constexpr std::uint64_t kMaxFrameBytesWaitingPerMember = 16ull * 1'048'576;

  // What one member may hold. The member's caps count every server process of the database (pg_watch_usage.h).
  struct Limits {
    int socketsPerMember = kMaxSocketsPerMember;
    int watchesPerSocket = kMaxWatchesPerSocket;
    int watchesPerMember = kMaxWatchesPerMember;
    int readsPerMember = kMaxReadsPerMember;
    // Frames of every member on workers at once; 0: half the workers (at least one), so that the server's own
    // requests (sign-ins among them) always find workers and connections free.
    int readsAtOnce = 0;
    // A new watch that would take what its member's watches hold, or what every watch of this server holds, past
    // these ends at once with "resource-exhausted"; its read stops as soon as it would, reads under way counted as
    // held. An open watch whose commits
    // would take them past ends the same way. The last part of `heldBytes` is kept for members holding little
    // (kReservedPart).
    std::uint64_t heldBytesPerMember = kMaxHeldBytesPerMember;
    std::uint64_t heldBytes = kMaxHeldBytes;
    // When set, what the watches hold, by member and in all, is written to this file as JSON whenever it changed
    // ({"server": N, "members": {uid: N}}): tests check that it comes back to nothing.
    std::string countsFile;
    // A frame that would take the member's frames waiting past this ends its socket with "resource-exhausted".
    // Each socket's own share is the transport's (HttpServerTransport::webSocketHeldLimit): past it the socket is
    // read no further until its frames are worked on.
    std::uint64_t frameBytesWaitingPerMember = kMaxFrameBytesWaitingPerMember;
    // How long the change log keeps entries, and how often it is pruned: shorter only in tests, which see a
    // server fall behind the pruned log in seconds (the server's QUORVANE_SERVER_CHANGE_LOG_KEEP_MS).
    std::int64_t changeLogKeepMs = kChangeLogKeepSeconds * 1000LL;
    int pruneIntervalMs = kPruneIntervalMs;
    // Tests only (the server's QUORVANE_SERVER_DROP_CATCH_UP_READS): the first this many reads again of a watch
    // within a commit's catch-up find their database connection ended, so that a test sees the catch-up tried again.
    int catchUpReadsDropped = 0;
    // How often this process tells the database it is alive (PgWatchUsage::kHeartbeatMs): shorter only in tests.
    int heartbeatMs = 10'000;
  };

  // Where a worker is in a watch's first read; or, on the watch thread, a watch read again whole; or a snapshot
  // frame about to be written.
  enum class ReadStep {
    beforeSnapshot,  // no transaction open yet: a commit now is in what the read shows
    afterRead,       // read, its snapshot taken, its first snapshot not yet worked out
    readAgain,       // on the watch thread: a watch that lost track of the log, or a page that lost its matches
    writeFrame,      // a snapshot's text: the first on its worker, a later one on the watch thread or its writer
    decodeChange,    // a wide entry of the change log, decoded off the watch thread (told with no uid)
  };

  // Starts the watch thread; it connects to the database with `conninfo` on its own for the change log, and works
  // on frames on `workers` with connections of `pool`. Both must outlive this object, whose destruction waits for
  // the frames under way (those not yet begun are dropped).
  PgCloudWatches(std::string conninfo, ServerAuthService& auth, pg::PgPool& pool, QThreadPool& workers);
  PgCloudWatches(std::string conninfo, ServerAuthService& auth, pg::PgPool& pool, QThreadPool& workers, Limits limits);
  // Stops the watches unless stop() did.
  ~PgCloudWatches();
  PgCloudWatches(const PgCloudWatches&) = delete;
  PgCloudWatches& operator=(const PgCloudWatches&) = delete;

  // Told on the watch thread whenever a server of the database queued backend jobs (and once the listener has
  // connected, for what was queued before), so that every server takes jobs, not only the one whose commit
  // queued them. Set before the first notification can arrive (right after construction).
  void onJobsQueued(std::function<void()> queued);

  // Told on the worker at each step of every watch's first read, with the uid of the watch's member, and the read
  // waits for it: lets a test hold a read in flight. Also told on the watch thread of each watch it reads again,
  // and wherever a snapshot frame is written. Set before the first socket opens.
  void onFirstRead(std::function<void(ReadStep, const std::string& uid)> step);

  // Waits for the frames under way (those not yet begun are dropped), ends every socket and stops the watch
  // thread: no watch is served any more. Called before the transport that holds the sockets closes, for a socket
  // must not outlive it.
  void stop();

  // The transport's upgrade hook; runs on the server's Qt thread.
  std::optional<http_server::HttpServerWebSocketHandlers> upgrade(const http_server::HttpServerRequest& request,
                                                                  std::shared_ptr<http_server::HttpServerWebSocket> socket);

 private:
  ServerAuthService& auth_;
  std::shared_ptr<detail::WatchWork> work_;
  std::unique_ptr<QThread> thread_;
  bool stopped_ = false;
  detail::WatchHub* hub_ = nullptr;  // lives on thread_
  std::uint64_t nextSocket_ = 1;
  std::map<std::uint64_t, std::unique_ptr<ClockTimer>> expiries_;  // per socket, when its token expires (idem)
};

}  // namespace quorvane::cloud_server
