/*
 * Reads best-lap boards for one track layout, either over public entries or over a given group of
 * members, and handles a member's backfill request. Both kinds of board share one cache, whose
 * keys spell out everything the query depends on, so different questions cannot share an answer. A
 * member's own entries and the backfill state are read from the store at each call. Requesting a
 * backfill writes the document that the check and the watch later read, and one function decides
 * for both whether it is complete.
 */
#include "core/features/community/data/firestore_leaderboard_repository.h"

#include <algorithm>

#include "core/features/cloud/domain/cloud_path.h"
#include "core/features/community/data/community_document_fields.h"
#include "core/features/community/domain/activity_feed_merge.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::community {

namespace {

const AppLogger& leaderboardLog() { return AppLog::of("community_leaderboard"); }

// Documents that do not decode are left out without an error, and the rest keep the order of the
// snapshot. A result can thus be shorter than the number of documents read.
std::vector<LeaderboardEntry> decodeAll(const cloud::QuerySnapshot& snapshot) {
  std::vector<LeaderboardEntry> entries;
  entries.reserve(snapshot.documents.size());
  for (const auto& document : snapshot.documents) {
    if (auto entry = FirestoreLeaderboardRepository::decodeEntry(document.data)) entries.push_back(std::move(*entry));
  }
  return entries;
}

// Holds just the part both boards share. The callers add who is included, the order and the limit.
cloud::CloudQuery layoutBoard(const std::string& trackId, const std::string& layoutId) {
  cloud::CloudQuery query;
  query.collection = FirestoreLeaderboardRepository::kEntries;
  query.where("trackId", cloud::CloudQuery::Op::equal, trackId).where("layoutId", cloud::CloudQuery::Op::equal, layoutId);
  return query;
}

QCoro::Task<std::vector<LeaderboardEntry>> queryGlobal(std::shared_ptr<cloud::CloudDocumentStore> documents,
                                                       std::string trackId, std::string layoutId) {
  auto query = layoutBoard(trackId, layoutId);
  // The store applies the limit before decoding, so an entry that fails to decode still uses up
  // one of the places.
  query.where("isPublic", cloud::CloudQuery::Op::equal, true)
      .order("bestLapMs")
      .take(FirestoreLeaderboardRepository::kBoardLimit);
  const cloud::QuerySnapshot snapshot = co_await documents->query(std::move(query));
  co_return decodeAll(snapshot);
}

// The store accepts a limited number of values in an "in" filter, so the members are split into
// chunks with one query each and the answers are merged into one board.
QCoro::Task<std::vector<LeaderboardEntry>> queryGroup(std::shared_ptr<cloud::CloudDocumentStore> documents,
                                                      std::string trackId, std::string layoutId,
                                                      std::vector<std::string> sortedUids) {
  const auto chunks = chunkDistinctIds(sortedUids, FirestoreLeaderboardRepository::kMemberChunkSize);
  std::vector<QCoro::Task<Settled<cloud::QuerySnapshot>>> running;
  for (const auto& chunk : chunks) {
    auto query = layoutBoard(trackId, layoutId);
    // Each chunk asks for a full board, because the best laps may all belong to one chunk. With a
    // limit of 3, laps of 61000, 61200 and 61500 in one chunk fill the board when the other chunk
    // starts at 62000.
    query.where("uid", cloud::CloudQuery::Op::in, cloud::CloudValue(cloud::CloudList(chunk.begin(), chunk.end())))
        .order("bestLapMs")
        .take(FirestoreLeaderboardRepository::kBoardLimit);
    // The queries are all started before the first is awaited, so the wait is about that of the
    // slowest one and not their sum.
    running.push_back(settle(documents->query(std::move(query))));
  }
  std::vector<LeaderboardEntry> board;
  std::exception_ptr failure;
  for (auto& task : running) {
    auto outcome = co_await std::move(task);
    if (outcome.failed()) {
      if (!failure) failure = outcome.error;
      continue;
    }
    auto entries = decodeAll(*outcome.value);
    board.insert(board.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  // One failed chunk fails the board. Without its members the ranking would look complete while
  // drivers were absent from it.
  if (failure) std::rethrow_exception(failure);
  // The chunks are sorted within themselves but simply joined together, so the whole has to be
  // sorted again. Equal laps keep the order of their chunks.
  std::stable_sort(board.begin(), board.end(),
                   [](const LeaderboardEntry& a, const LeaderboardEntry& b) { return a.bestLapMs < b.bestLapMs; });
  // Three full chunks hold three times the limit before this cut. The size test keeps resize from
  // padding a short board with empty entries.
  if (board.size() > FirestoreLeaderboardRepository::kBoardLimit) board.resize(FirestoreLeaderboardRepository::kBoardLimit);
  co_return board;
}

std::string backfillPath(const std::string& uid) {
  return cloud::cloudDocumentPath(FirestoreLeaderboardRepository::kBackfillRequests, uid);
}

}  // namespace

FirestoreLeaderboardRepository::FirestoreLeaderboardRepository(std::shared_ptr<cloud::CloudDocumentStore> documents)
    : documents_(std::move(documents)) {}

// The limit is part of the key because it shapes the result. Track "t1" and layout "l1" give
// "global|t1|l1|" followed by the limit.
std::string FirestoreLeaderboardRepository::globalBoardKey(const std::string& trackId, const std::string& layoutId) {
  return "global|" + trackId + "|" + layoutId + "|" + std::to_string(kBoardLimit);
}

// The ids must come sorted and without duplicates, or one group gets several keys. Members "a" and
// "b" end the key with "a,b"; the "friends" prefix keeps it apart from the global board.
std::string FirestoreLeaderboardRepository::groupBoardKey(const std::string& trackId, const std::string& layoutId,
                                                          const std::vector<std::string>& sortedUids) {
  std::string members;
  for (const auto& uid : sortedUids) {
    if (!members.empty()) members += ",";
    members += uid;
  }
  return "friends|" + trackId + "|" + layoutId + "|" + std::to_string(kBoardLimit) + "|" + members;
}

std::optional<LeaderboardEntry> FirestoreLeaderboardRepository::decodeEntry(const cloud::CloudMap& data) {
  const std::string* uid = requiredTextField(data, "uid");
  const std::string* displayName = requiredTextField(data, "displayName");
  const std::string* trackId = requiredTextField(data, "trackId");
  const std::string* layoutId = requiredTextField(data, "layoutId");
  const std::string* sessionId = requiredTextField(data, "sessionId");
  const cloud::CloudValue* bestLap = data.find("bestLapMs");
  const std::int64_t* bestLapMs = bestLap == nullptr ? nullptr : bestLap->asInt();
  // These six fields make an entry usable, so lacking one drops the document. The lap time must
  // also answer as an integer. The fields read further down may be absent.
  if (uid == nullptr || displayName == nullptr || trackId == nullptr || layoutId == nullptr || sessionId == nullptr ||
      bestLapMs == nullptr) {
    return std::nullopt;
  }
  LeaderboardEntry entry;
  entry.uid = *uid;
  entry.displayName = *displayName;
  entry.trackId = *trackId;
  entry.layoutId = *layoutId;
  entry.bestLapMs = *bestLapMs;
  entry.sessionId = *sessionId;
  entry.gpsNominalSampleRateHz = truncatedIntegerField(data, "gpsNominalSampleRateHz");
  constexpr std::string_view kDocument = "Leaderboard entry";
  entry.handle = optionalTextField(data, "handle", kDocument);
  entry.trackName = optionalTextField(data, "trackName", kDocument);
  entry.layoutName = optionalTextField(data, "layoutName", kDocument);
  entry.carName = optionalTextField(data, "carName", kDocument);
  entry.isPublic = isTrueField(data, "isPublic");
  entry.achievedAt = localTimeField(data, "achievedAt");
  return entry;
}

// Both the status and its version must match. A "complete" written under another version counts as
// not done, so changing the version constant makes earlier completions count as open again. A
// missing document is not done either.
bool FirestoreLeaderboardRepository::backfillCompleted(const cloud::DocumentSnapshot& request) {
  if (!request.exists) return false;
  const std::string* status = requiredTextField(request.data, "status");
  const cloud::CloudValue* version = request.data.find("statusSchemaVersion");
  return status != nullptr && *status == "complete" && version != nullptr && version->asInt() != nullptr &&
         *version->asInt() == kBackfillStatusSchemaVersion;
}

QCoro::Task<std::vector<LeaderboardEntry>> FirestoreLeaderboardRepository::loadGlobalLeaderboard(std::string trackId,
                                                                                                 std::string layoutId) {
  auto documents = documents_;
  // The loader holds copies of the store pointer and the ids, not this, so the query does not
  // depend on the repository's lifetime.
  auto reading = boards_.read(globalBoardKey(trackId, layoutId), [documents, trackId, layoutId] {
    return queryGlobal(documents, trackId, layoutId);
  });
  co_return co_await std::move(reading);
}

QCoro::Task<std::vector<LeaderboardEntry>> FirestoreLeaderboardRepository::loadFriendsLeaderboard(
    std::string trackId, std::string layoutId, std::vector<std::string> memberUids) {
  // unique removes neighbours only, so the sort has to come first: "c", "a", "c" becomes "a",
  // "a"-free "a", "c". The same group in another order then finds the same cached board.
  std::sort(memberUids.begin(), memberUids.end());
  memberUids.erase(std::unique(memberUids.begin(), memberUids.end()), memberUids.end());
  // An empty group has an empty board, so neither the cache nor the store is asked.
  if (memberUids.empty()) co_return std::vector<LeaderboardEntry>{};
  auto documents = documents_;
  auto reading = boards_.read(groupBoardKey(trackId, layoutId, memberUids), [documents, trackId, layoutId, memberUids] {
    return queryGroup(documents, trackId, layoutId, memberUids);
  });
  co_return co_await std::move(reading);
}

QCoro::Task<std::vector<LeaderboardEntry>> FirestoreLeaderboardRepository::loadMyEntries(std::string uid) {
  if (uid.empty()) co_return std::vector<LeaderboardEntry>{};
  cloud::CloudQuery query;
  query.collection = kEntries;
  // Has no public filter, order or limit, so private entries are included and the list is not
  // ranked.
  query.where("uid", cloud::CloudQuery::Op::equal, uid);
  const cloud::QuerySnapshot snapshot = co_await documents_->query(std::move(query));
  co_return decodeAll(snapshot);
}

QCoro::Task<std::set<std::string>> FirestoreLeaderboardRepository::loadMyTrackKeys(std::string uid) {
  const auto entries = co_await loadMyEntries(std::move(uid));
  std::set<std::string> keys;
  for (const auto& entry : entries) {
    // A key needs both ids, so an entry with an empty one is skipped. The set folds several
    // entries for the same track and layout into one key.
    if (!entry.trackId.empty() && !entry.layoutId.empty()) keys.insert(entry.trackKey());
  }
  co_return keys;
}

void FirestoreLeaderboardRepository::invalidateCachedBoards() {
  // Drops global and group boards together, so the next load of either goes to the store again.
  boards_.clear();
  leaderboardLog().debug("Dropped cached leaderboard results.");
}

QCoro::Task<void> FirestoreLeaderboardRepository::requestBackfill(std::string uid) {
  if (uid.empty()) co_return;
  // Carries no status, so backfillCompleted answers false for a document with just these two
  // fields.
  cloud::CloudMap request;
  request.set("schemaVersion", kBackfillRequestSchemaVersion);
  request.set("requestedAt", cloud::CloudValue::serverTime());
  co_await documents_->set(backfillPath(uid), std::move(request));
}

// True means a completed backfill under the current status version. A request that is still
// waiting gives false, the same as no request.
QCoro::Task<bool> FirestoreLeaderboardRepository::hasAttemptedBackfill(std::string uid) {
  if (uid.empty()) co_return false;
  const cloud::DocumentSnapshot snapshot = co_await documents_->get(backfillPath(uid));
  co_return backfillCompleted(snapshot);
}

cloud::CloudListener FirestoreLeaderboardRepository::watchBackfillSettled(std::string uid,
                                                                          cloud::CloudWatchCallbacks<bool> callbacks) {
  // Without a member there is no watch and no callback, so the caller must not wait for a first
  // value.
  if (uid.empty()) return nullptr;
  cloud::CloudWatchCallbacks<cloud::DocumentSnapshot> watching;
  watching.onSnapshot = [onSnapshot = callbacks.onSnapshot](const cloud::DocumentSnapshot& snapshot) {
    // Passes on false as well as true, so a caller waiting for the end has to look at the value
    // and not just at the call.
    if (onSnapshot) onSnapshot(backfillCompleted(snapshot));
  };
  watching.onError = callbacks.onError;
  return documents_->watchDocument(backfillPath(uid), std::move(watching));
}

}  // namespace quorvane::community
