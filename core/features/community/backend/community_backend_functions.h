#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <string>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/cloud_functions.h"

namespace quorvane::community {

// The backend's community work, on whichever cloud runs the functions (the embedded cloud, the cloud server): the activity events and leaderboard entries that members' session
// documents, profiles and backfill requests call for. Each function reads the documents as they stand and
// writes what follows from them (nothing when that is already stored), in one transaction of the backend's
// own store, so running it again, or after a later change, leaves the same result.
class CommunityBackendFunctions {
 public:
  static constexpr const char* kSessionFunction = "community.session";
  static constexpr const char* kProfileFunction = "community.profile";
  static constexpr const char* kBackfillFunction = "community.leaderboardBackfill";

  // `documents` acts with the backend's access (no member's rule applies).
  explicit CommunityBackendFunctions(std::shared_ptr<cloud::CloudDocumentStore> documents);

  // Registers the three functions: users/{uid}/sessions/{id}, profiles/{uid} and
  // leaderboardBackfillRequests/{uid}.
  static void addTo(cloud::CloudFunctions& functions, std::shared_ptr<cloud::CloudDocumentStore> documents);

  // The author's event (when the profile opts into the feed) and the author's best-lap entry of the session's
  // layout, and of any layout an entry of this session names; a deleted session loses its event and its
  // entries are worked out again. A document that does not decode as a session writes nothing.
  QCoro::Task<void> sessionWritten(std::string uid, std::string sessionId);
  // The member's names and photo on every event and entry, `isPublic` from the leaderboard opt-in; events go
  // when the member opts out of the feed, everything goes with the profile.
  QCoro::Task<void> profileWritten(std::string uid);
  // Rebuilds the member's entries from all the member's sessions, then marks the request "complete"
  // (`statusSchemaVersion` 2). A request already complete, or gone, is left alone.
  QCoro::Task<void> backfillRequested(std::string uid);

  // The id of a member's entry of one layout: the uid, "__" and a digest of the track and layout ids, so
  // that any ids make one valid, distinct document id.
  static std::string entryId(const std::string& uid, const std::string& trackId, const std::string& layoutId);

 private:
  std::shared_ptr<cloud::CloudDocumentStore> documents_;
};

}  // namespace quorvane::community
