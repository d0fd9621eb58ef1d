#pragma once

#include <QUrl>

#include <memory>
#include <string>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/remote_cloud_connection.h"

namespace quorvane::cloud {

// The watches of one RemoteCloudDocumentStore over one WebSocket to the server's `/v1/watch` (frames in
// server/cloud/pg_cloud_watches.h). Opened when the first watch starts, with the member's ID token; a socket that
// drops is opened again after a growing wait (the installed Clock's timers) and every live watch registered
// again. A snapshot equal to the one a watch last delivered is not delivered again, so a reconnect shows nothing
// twice. Snapshots and errors reach the callbacks on the main loop, never inside the call that started the watch;
// an error ends its watch. With the network off the socket is closed and watches hold still; turning it on
// delivers each watch's current state. With several servers listed, a socket that drops (or cannot open) is
// opened again on the next listed one: every server of the cloud reads the same database, so the watches
// registered there deliver their current state and miss nothing. Main loop only.
class RemoteCloudWatchSocket {
 public:
  // The waits before reopening a dropped socket: doubling from the first to the last.
  static constexpr std::chrono::milliseconds kFirstReconnectDelay{250};
  static constexpr std::chrono::milliseconds kLastReconnectDelay{30'000};

  RemoteCloudWatchSocket(QUrl baseUrl, RemoteCloudTokenSource idToken, RemoteCloudTrust trust);
  // `servers` must name at least one server.
  RemoteCloudWatchSocket(RemoteCloudServers servers, RemoteCloudTokenSource idToken, RemoteCloudTrust trust);
  ~RemoteCloudWatchSocket();
  RemoteCloudWatchSocket(const RemoteCloudWatchSocket&) = delete;
  RemoteCloudWatchSocket& operator=(const RemoteCloudWatchSocket&) = delete;

  CloudListener watchDocument(std::string path, CloudWatchCallbacks<DocumentSnapshot> callbacks);
  CloudListener watchQuery(CloudQuery query, CloudWatchCallbacks<QuerySnapshot> callbacks);
  void setNetworkEnabled(bool enabled);
  // Ends every watch without a word (the store was shut down).
  void shutdown();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::cloud
