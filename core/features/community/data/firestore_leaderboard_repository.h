#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/community/domain/leaderboard_entry.h"
#include "core/platform/sync/read_through_cache.h"

namespace quorvane::community {

// The read side of the per-layout leaderboards (leaderboardEntries, written by the backend): the global
// board, the board of a group of members, the member's own entries and track keys, and the member's request
// for a backfill of entries from older sessions (leaderboardBackfillRequests/{uid}). Finished boards are
// kept 120 s. Made once by the community services; main loop.
class FirestoreLeaderboardRepository {
 public:
  static constexpr std::size_t kBoardLimit = 50;
  static constexpr std::size_t kMemberChunkSize = 30;
  static constexpr std::chrono::seconds kBoardTimeToLive{120};
  static constexpr const char* kEntries = "leaderboardEntries";
  static constexpr const char* kBackfillRequests = "leaderboardBackfillRequests";
  static constexpr std::int64_t kBackfillRequestSchemaVersion = 1;
  // The completion a request counts as: "status" "complete" with this "statusSchemaVersion".
  static constexpr std::int64_t kBackfillStatusSchemaVersion = 2;

  explicit FirestoreLeaderboardRepository(std::shared_ptr<cloud::CloudDocumentStore> documents);

  // Public entries of the layout, fastest first, at most 50.
  QCoro::Task<std::vector<LeaderboardEntry>> loadGlobalLeaderboard(std::string trackId, std::string layoutId);
  // The members' entries of the layout, public or not, fastest first, at most 50; empty without members.
  QCoro::Task<std::vector<LeaderboardEntry>> loadFriendsLeaderboard(std::string trackId, std::string layoutId,
                                                                    std::vector<std::string> memberUids);
  // Uncached; empty for an empty uid.
  QCoro::Task<std::vector<LeaderboardEntry>> loadMyEntries(std::string uid);
  QCoro::Task<std::set<std::string>> loadMyTrackKeys(std::string uid);
  void invalidateCachedBoards();

  // Replaces the member's request (clearing any earlier status); nothing for an empty uid.
  QCoro::Task<void> requestBackfill(std::string uid);
  QCoro::Task<bool> hasAttemptedBackfill(std::string uid);
  // Whether the request counts as completed, for every snapshot of it; no watch (null) for an empty uid.
  cloud::CloudListener watchBackfillSettled(std::string uid, cloud::CloudWatchCallbacks<bool> callbacks);

  static std::string globalBoardKey(const std::string& trackId, const std::string& layoutId);
  // `sortedUids` without repeats, in ascending code-unit order.
  static std::string groupBoardKey(const std::string& trackId, const std::string& layoutId,
                                   const std::vector<std::string>& sortedUids);
  // None when a required field is missing or of another type (an integer for bestLapMs); throws
  // std::invalid_argument for an optional text field of another type.
  static std::optional<LeaderboardEntry> decodeEntry(const cloud::CloudMap& data);
  // The document exists with "status" "complete" and "statusSchemaVersion" 2.
  static bool backfillCompleted(const cloud::DocumentSnapshot& request);

 private:
  std::shared_ptr<cloud::CloudDocumentStore> documents_;
  sync::ReadThroughCache<std::string, std::vector<LeaderboardEntry>> boards_{kBoardTimeToLive};
};

}  // namespace quorvane::community
