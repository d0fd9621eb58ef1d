/*
 * Keeps the signed-in member's shares toward friends in one collection and reads what friends
 * share in return. Writing a share needs a signed-in member and throws without one, while the
 * outgoing watch and the inbound list answer with an empty result. The inbound list passes through
 * a cache keyed by the member's id. Session and telemetry reads take the owner's id from the
 * caller and go straight to the session store, without looking at the share document first.
 */
#include "core/features/community/data/firestore_data_share_repository.h"

#include <QTimer>
#include <algorithm>

#include "core/features/cloud/domain/cloud_path.h"
#include "core/features/community/data/community_member.h"
#include "core/features/community/data/shared_session_playback_data_source.h"
#include "core/features/community/domain/friendship.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::community {

namespace {

const AppLogger& shareLog() { return AppLog::of("community_data_share"); }

constexpr const char* kDataShares = "dataShares";

// A free coroutine that takes its arguments by value, so its frame owns the store pointer and the
// id and needs no repository while the query runs. The result keeps the order of the query.
QCoro::Task<std::vector<std::string>> queryInboundSharers(std::shared_ptr<cloud::CloudDocumentStore> documents,
                                                          std::string uid) {
  cloud::CloudQuery query;
  query.collection = kDataShares;
  query.where("viewerUid", cloud::CloudQuery::Op::equal, uid);
  query.where("active", cloud::CloudQuery::Op::equal, true);
  const cloud::QuerySnapshot snapshot = co_await documents->query(std::move(query));
  std::vector<std::string> owners;
  for (const auto& doc : snapshot.documents) {
    const cloud::CloudValue* owner = doc.data.find("ownerUid");
    // The id goes into paths of the owner's data, so only a text that is a valid id is kept.
    if (owner != nullptr && owner->asString() != nullptr && cloud::isValidCloudId(*owner->asString())) {
      owners.push_back(*owner->asString());
    }
  }
  co_return owners;
}

}  // namespace

FirestoreDataShareRepository::FirestoreDataShareRepository(std::shared_ptr<cloud::CloudDocumentStore> documents,
                                                           std::shared_ptr<account::AuthRepository> auth,
                                                           std::shared_ptr<session::SessionRecordingCloudStore> sessions)
    : documents_(std::move(documents)), auth_(std::move(auth)), sessions_(std::move(sessions)) {}

QCoro::Task<void> FirestoreDataShareRepository::setSharing(bool active, std::string viewerUid) {
  // Throws when nobody is signed in, before a path is built or the store is touched. The owner is
  // taken from the session, so a member can write shares in no other name.
  const std::string ownerUid = requireMemberUid(*auth_);
  const std::string path = cloud::cloudDocumentPath(kDataShares, DataShare::shareIdFor(ownerUid, viewerUid));
  // The body refers to this frame's locals, which outlive the transaction.
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    const cloud::DocumentSnapshot stored = co_await transaction.get(path);
    cloud::CloudMap fields{{"schemaVersion", 1},
                           {"ownerUid", ownerUid},
                           {"viewerUid", viewerUid},
                           {"active", active},
                           {"updatedAt", cloud::CloudValue::serverTime()}};
    // The read inside the transaction decides this. Turning a share on, off and on again sets
    // "createdAt" at the first write and leaves it alone at the next two, because the merge keeps
    // fields that it does not name.
    if (!stored.exists) fields.set("createdAt", cloud::CloudValue::serverTime());
    transaction.merge(path, std::move(fields));
  };
  auto transacting = documents_->runTransaction(std::move(body));
  co_await std::move(transacting);
  shareLog().info(std::string("Set data sharing toward a friend: ") + (active ? "true" : "false") + ".");
}

cloud::CloudListener FirestoreDataShareRepository::watchOutgoingShares(
    cloud::CloudWatchCallbacks<std::map<std::string, bool>> callbacks) {
  const auto uid = currentMemberUid(*auth_);
  if (!uid) {
    // The empty map comes on a later event loop turn, so the caller already holds the return value
    // when its callback runs. The lambda copies the callback alone and does not need the
    // repository to live that long.
    QTimer::singleShot(0, [onSnapshot = callbacks.onSnapshot] {
      if (onSnapshot) onSnapshot({});
    });
    return nullptr;
  }
  cloud::CloudQuery query;
  query.collection = kDataShares;
  query.where("ownerUid", cloud::CloudQuery::Op::equal, *uid);
  cloud::CloudWatchCallbacks<cloud::QuerySnapshot> watching;
  watching.onSnapshot = [onSnapshot = callbacks.onSnapshot](const cloud::QuerySnapshot& snapshot) {
    std::map<std::string, bool> shares;
    for (const auto& doc : snapshot.documents) {
      const cloud::CloudValue* viewer = doc.data.find("viewerUid");
      // Without a text viewer id there is no key for the map, so the document is skipped and the
      // rest still count.
      if (viewer == nullptr || viewer->asString() == nullptr) continue;
      const cloud::CloudValue* active = doc.data.find("active");
      // A missing or non-boolean "active" reads as off, so a damaged document never shows a share
      // as on. If two documents name the same viewer, the later one wins.
      shares[*viewer->asString()] = active != nullptr && active->asBool() != nullptr && *active->asBool();
    }
    if (onSnapshot) onSnapshot(shares);
  };
  watching.onError = callbacks.onError;
  return documents_->watchQuery(std::move(query), std::move(watching));
}

QCoro::Task<std::vector<std::string>> FirestoreDataShareRepository::loadInboundSharerUids() {
  const auto uid = currentMemberUid(*auth_);
  if (!uid) co_return std::vector<std::string>{};
  auto documents = documents_;
  // The key is the member's id, so after a change of account the new member does not get the
  // previous one's list. The loader captures copies instead of this, which lets a load run on
  // without the repository.
  auto reading = inboundSharers_.read(*uid, [documents, id = *uid] { return queryInboundSharers(documents, id); });
  co_return co_await std::move(reading);
}

QCoro::Task<std::vector<SessionRecordingSummary>> FirestoreDataShareRepository::loadSharedSessions(
    std::string ownerUid) {
  const auto references = co_await sessions_->loadSessionReferences(ownerUid, false);
  // Every session loads at once.
  std::vector<QCoro::Task<std::optional<SessionRecordingSummary>>> loads;
  loads.reserve(references.size());
  for (const auto& reference : references) loads.push_back(sessions_->loadSession(reference.id, ownerUid, false));
  std::vector<SessionRecordingSummary> sessions;
  std::exception_ptr firstError;
  for (auto& load : loads) {
    // Settling turns a failure into a value, so the loop goes on to wait for the remaining loads
    // before the error is thrown.
    auto outcome = co_await settle(std::move(load));
    if (outcome.failed()) {
      if (!firstError) firstError = outcome.error;
      continue;
    }
    // An empty result means the session is gone and is not an error: five references with one gone
    // give four sessions.
    if (auto session = std::move(outcome).get()) sessions.push_back(std::move(*session));
  }
  // The first failure in reference order is the one reported, and the sessions that did load are
  // dropped with it.
  if (firstError) std::rethrow_exception(firstError);
  // Sessions with the same start time keep the order of their references.
  std::stable_sort(sessions.begin(), sessions.end(), [](const SessionRecordingSummary& a,
                                                        const SessionRecordingSummary& b) {
    return a.startedAt.isAfter(b.startedAt);
  });
  shareLog().info("Loaded " + std::to_string(sessions.size()) + " shared session(s) from a friend.");
  co_return sessions;
}

QCoro::Task<std::optional<SessionRecordingSummary>> FirestoreDataShareRepository::loadSharedSession(
    std::string ownerUid, std::string sessionId) {
  // The session store takes the session id first and the owner second, the reverse of this method.
  // Both are strings, so the compiler would not notice a swap.
  co_return co_await sessions_->loadSession(std::move(sessionId), std::move(ownerUid), false);
}

QCoro::Task<std::vector<std::uint8_t>> FirestoreDataShareRepository::loadSharedTelemetry(
    std::string ownerUid, SessionTelemetryStreamSummary stream) {
  co_return co_await sessions_->loadTelemetryStream(std::move(stream), std::move(ownerUid));
}

std::shared_ptr<session::SessionStreamSource> FirestoreDataShareRepository::playbackDataSourceFor(
    const std::string& ownerUid) {
  // shared_from_this needs the repository to be owned by a shared_ptr already; on an object made
  // any other way it throws std::bad_weak_ptr.
  return std::make_shared<SharedSessionPlaybackDataSource>(shared_from_this(), ownerUid);
}

}  // namespace quorvane::community
