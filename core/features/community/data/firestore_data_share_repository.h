#pragma once

#include <QCoro/QCoroTask>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/account/data/auth_repository.h"
#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/session/data/session_recording_cloud_store.h"
#include "core/features/session/presentation/reference_laps.h"
#include "core/platform/sync/read_through_cache.h"

namespace quorvane::community {

// The member's shares toward friends (dataShares/{owner__viewer}) and the read side of friends' shares: who
// shares with the member, a friend's sessions, one session, one telemetry stream, and a playback source over
// a friend's session. Sessions and telemetry are read through the session cloud store under the friend's
// account; whether that is allowed is the cloud's access rule's decision. Made once by start-up; main loop.
class FirestoreDataShareRepository final : public session::DataShareRepository,
                                           public std::enable_shared_from_this<FirestoreDataShareRepository> {
 public:
  static constexpr std::chrono::seconds kInboundSharersTimeToLive{60};

  FirestoreDataShareRepository(std::shared_ptr<cloud::CloudDocumentStore> documents,
                               std::shared_ptr<account::AuthRepository> auth,
                               std::shared_ptr<session::SessionRecordingCloudStore> sessions);

  // Writes the share toward `viewerUid` ("createdAt" only the first time). CommunityNotSignedInException
  // when signed out.
  QCoro::Task<void> setSharing(bool active, std::string viewerUid);
  // Viewer id → whether the share is on, for every share the member owns; signed out, one empty map (on a
  // later turn) and no watch.
  cloud::CloudListener watchOutgoingShares(cloud::CloudWatchCallbacks<std::map<std::string, bool>> callbacks);

  // The members whose share toward the signed-in member is on, through a 60 s cache; empty when signed out.
  QCoro::Task<std::vector<std::string>> loadInboundSharerUids() override;
  // The friend's sessions, newest first; sessions whose document is gone are left out. Any failed read fails
  // the call.
  QCoro::Task<std::vector<SessionRecordingSummary>> loadSharedSessions(std::string ownerUid) override;
  QCoro::Task<std::optional<SessionRecordingSummary>> loadSharedSession(std::string ownerUid, std::string sessionId);
  // The stream's verified bytes; fails for a stream without a storage path or one outside the owner's folder.
  QCoro::Task<std::vector<std::uint8_t>> loadSharedTelemetry(std::string ownerUid,
                                                             SessionTelemetryStreamSummary stream);
  // A new source reading that friend's streams; reads nothing until asked.
  std::shared_ptr<session::SessionStreamSource> playbackDataSourceFor(const std::string& ownerUid) override;

 private:
  std::shared_ptr<cloud::CloudDocumentStore> documents_;
  std::shared_ptr<account::AuthRepository> auth_;
  std::shared_ptr<session::SessionRecordingCloudStore> sessions_;
  sync::ReadThroughCache<std::string, std::vector<std::string>> inboundSharers_{kInboundSharersTimeToLive};
};

}  // namespace quorvane::community
