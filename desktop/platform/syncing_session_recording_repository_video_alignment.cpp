// Video alignments owed to the cloud. A session whose next push is not a whole first upload carries its
// alignment as a narrow patch of the cloud document (alignment fields, `updatedAt`, index row); until that
// lands the local row owes it, and local saves without a video mutation token, whole-document saves and
// pulled cloud copies all keep an owed alignment.

#include "desktop/platform/syncing_session_recording_repository.h"

#include <utility>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "desktop/platform/syncing_session_recording_repository_shared.h"

namespace quorvane::desktop {

using namespace syncing_repository;

// Returns the incoming session with the stored alignment put back where they differ. For example,
// if the stored row owes an offset of 1200 and the incoming copy has 0 and owes nothing, the
// result has 1200 and still owes it. If the stored row owes nothing, only the id and the owed flag
// are taken over and the incoming offset stays.
SessionRecordingSummary SyncingSessionRecordingRepository::keepStoredVideoAlignment(
    SessionRecordingSummary incoming, const std::optional<SessionRecordingSummary>& stored) {
  if (!stored) return incoming;
  const bool sameIdentity = incoming.videoAlignmentId == stored->videoAlignmentId &&
                            incoming.videoAlignmentPendingPublish == stored->videoAlignmentPendingPublish;
  // With nothing owed, a differing offset under the same id is let through. With an alignment
  // owed, the offset must match too, or it would be lost before it was published.
  if (sameIdentity &&
      (!stored->videoAlignmentPendingPublish || incoming.videoTelemetryOffsetMs == stored->videoTelemetryOffsetMs)) {
    return incoming;
  }
  incoming.videoAlignmentId = stored->videoAlignmentId;
  incoming.videoAlignmentPendingPublish = stored->videoAlignmentPendingPublish;
  if (stored->videoAlignmentPendingPublish) {
    incoming.videoTelemetryOffsetMs = stored->videoTelemetryOffsetMs;
    incoming.videoAlignmentFootageId = stored->videoAlignmentFootageId;
  }
  return incoming;
}

// While the local row owes an alignment, its id, offset and footage id replace the pulled ones and
// the flag is set again, so the next pass still publishes it. With no local row or nothing owed,
// the cloud's values win.
SessionRecordingSummary SyncingSessionRecordingRepository::keepOwedVideoAlignment(SessionRecordingSummary pulled,
                                                                                   const SessionRecordingSummary* local) {
  if (local == nullptr || !local->videoAlignmentPendingPublish) return pulled;
  pulled.videoAlignmentId = local->videoAlignmentId;
  pulled.videoTelemetryOffsetMs = local->videoTelemetryOffsetMs;
  pulled.videoAlignmentFootageId = local->videoAlignmentFootageId;
  pulled.videoAlignmentPendingPublish = true;
  return pulled;
}

// A key without an entry counts as generation 0, and looking it up adds none. A publish compares
// the number it started with against this one to learn whether it was cancelled.
std::int64_t SyncingSessionRecordingRepository::currentVideoAlignmentPublishGeneration(const std::string& key) const {
  const auto found = videoAlignmentPublishGenerations_.find(key);
  return found == videoAlignmentPublishGenerations_.end() ? 0 : found->second;
}

// True only for a session authored here that has no cloud copy yet. publishPendingVideoAlignments
// leaves those out, so a session is not patched before its document exists.
bool SyncingSessionRecordingRepository::mayPushWholeDocument(const std::string& key) const {
  return c_.syncState->isAuthoredLocally(key) && !c_.syncState->hasCloudCopy(key);
}

// Collects the user's sessions that owe an alignment and publishes them one after another. A
// failure that publishVideoAlignmentOf records does not stop the remaining ones.
QCoro::Task<void> SyncingSessionRecordingRepository::publishPendingVideoAlignments(std::string uid) {
  auto loading = c_.local->loadSessions();
  const auto all = co_await std::move(loading);
  std::vector<SessionRecordingSummary> candidates;
  for (const auto& session : sessionsOwnedBy(all, uid)) {
    // A session the push writes whole carries its alignment in the document instead.
    if (session.videoAlignmentPendingPublish && !mayPushWholeDocument(session.storageKey())) {
      candidates.push_back(session);
    }
  }
  if (candidates.empty()) co_return;
  syncLog().info("Publishing pending video alignments.", {{"count", static_cast<std::int64_t>(candidates.size())}});
  for (auto& candidate : candidates) {
    const std::string key = candidate.storageKey();
    // Checked for each candidate, because the publish before it was awaited and the account or the
    // owner may have changed in that time.
    if (!isActiveUserFor(uid) || c_.syncState->sessionOwnerUserId(key) != uid) continue;
    // The count is kept by storage key. With the limit of 5, a session with 4 failures is still
    // tried and one with 5 is passed over.
    if (auto attempts = cloudSaveAttempts_.find(key);
        attempts != cloudSaveAttempts_.end() && attempts->second >= kParkedCloudSaveAttempts) {
      continue;
    }
    co_await publishVideoAlignmentOf(std::move(candidate), uid);
  }
}

// The candidate supplies only the key; what gets published is read afresh from the store. The
// outcome is a recorded failure, an empty result that drops the debt, or a success applied to the
// row.
QCoro::Task<void> SyncingSessionRecordingRepository::publishVideoAlignmentOf(SessionRecordingSummary candidate,
                                                                             std::string uid) {
  const std::string key = candidate.storageKey();
  std::int64_t revision = 0;
  std::optional<SessionRecordingSummary> row;
  // Revision and row are read under one hold of the mutex so that they belong together; otherwise
  // a save in between could pair a new revision with an old row, and the check before applying
  // would miss it.
  auto reading = storeMutex_.run([this, key, &revision, &row]() -> QCoro::Task<void> {
    revision = c_.syncState->revision(key);
    row = co_await c_.local->loadSessionByStorageKey(key);
  });
  co_await std::move(reading);
  // The row may have been deleted or its alignment settled since the candidates were listed.
  if (!row || !row->videoAlignmentPendingPublish) co_return;
  const DateTime publishedAt = DateTime::fromEpochMicroseconds(nowMicros(), true);
  const std::int64_t generation = currentVideoAlignmentPublishGeneration(key);
  // Lets the cloud call ask whether this publish still counts. The liveness test comes first and
  // short-circuits, so the members behind the captured pointer are not touched once alive_ is
  // gone.
  std::function<bool()> stillValid = [this, key, generation, alive = std::weak_ptr<bool>(alive_)] {
    return !alive.expired() && currentVideoAlignmentPublishGeneration(key) == generation;
  };
  auto publishing = c_.cloud->publishVideoAlignment(row->id, stillValid, publishedAt, uid, row->videoAlignmentFootageId,
                                                    row->videoAlignmentId, row->videoTelemetryOffsetMs);
  auto published = co_await settle(std::move(publishing));
  if (published.failed()) {
    co_await recordVideoAlignmentPublishFailure(published.error, key, row->id);
    co_return;
  }
  const auto result = std::move(published).get();
  // An empty result is not counted as a failure. The row stops owing the alignment, so that later
  // passes do not try it again.
  if (!result) {
    syncLog().info("Video alignment not published: no cloud document, or cancelled.", {{"sessionId", row->id}});
    auto dropping = storeMutex_.run([this, key, alignmentId = row->videoAlignmentId]() -> QCoro::Task<void> {
      auto fresh = co_await c_.local->loadSessionByStorageKey(key);
      // A session aligned anew during the call has another alignment id and goes on owing that
      // one.
      if (!fresh || fresh->videoAlignmentId != alignmentId) co_return;
      fresh->videoAlignmentPendingPublish = false;
      fresh->firebaseSaveState = SessionFirebaseSaveState::saved;
      // The row is saved before the pending entry goes: if the save throws, the entry and the
      // attempt count are still there for another pass.
      co_await c_.local->saveSession(*fresh);
      co_await c_.syncState->removePending(key);
      cloudSaveAttempts_.erase(key);
    });
    co_await std::move(dropping);
    notifySessionsChanged();
    co_return;
  }
  // Applied only while no local save came in: a newer local alignment is never marked published.
  auto applying = storeMutex_.run([this, key, uid, revision, &row]() -> QCoro::Task<void> {
    if (c_.syncState->revision(key) != revision || !canUseSessionForUser(key, uid)) co_return;
    auto fresh = co_await c_.local->loadSessionByStorageKey(key);
    if (!fresh) co_return;
    // Compares against the row whose values were sent. The owed flag, the pending entry and the
    // attempt count are cleared only if both id and offset are still those.
    const bool unchanged = fresh->videoAlignmentId == row->videoAlignmentId &&
                           fresh->videoTelemetryOffsetMs == row->videoTelemetryOffsetMs;
    fresh->firebaseSaveState = SessionFirebaseSaveState::saved;
    if (unchanged) fresh->videoAlignmentPendingPublish = false;
    co_await c_.local->saveSession(*fresh);
    if (unchanged) {
      co_await c_.syncState->removePending(key);
      cloudSaveAttempts_.erase(key);
    }
    notifySessionsChanged();
  });
  co_await std::move(applying);
  syncLog().info("Video alignment published.",
                 {{"sessionId", row->id}, {"offsetMs", result->session.videoTelemetryOffsetMs}});
}

// Sorts a failed publish into one to defer without counting and one that counts towards parking.
// It changes neither the row nor its owed flag, so the alignment remains to be published.
QCoro::Task<void> SyncingSessionRecordingRepository::recordVideoAlignmentPublishFailure(std::exception_ptr error,
                                                                                       std::string key,
                                                                                       std::string sessionId) {
  if (cloud::isExpectedTransientCloudFailure(error)) {
    // Nothing is counted: a link that comes back lets the next pass publish it.
    syncLog().debug("Video alignment publish deferred; will retry.",
                    {{"sessionId", sessionId}, {"code", cloud::cloudFailureCode(error).value_or("unknown")}});
    co_return;
  }
  // A key without an entry starts at 0, so the first counted failure is attempt 1. Attempts 1 to 4
  // log a warning and attempt 5 parks the session.
  const int attempt = ++cloudSaveAttempts_[key];
  if (attempt < kParkedCloudSaveAttempts) {
    syncLog().warning("Video alignment publish failed; will retry.",
                      {{"sessionId", sessionId}, {"attempt", attempt}, {"type", db::errorTypeName(error)}});
    co_return;
  }
  // Parked from here on until a local change, a successful save or the next launch clears the count.
  if (attempt == kParkedCloudSaveAttempts) {
    syncLog().reportable(error, StackTrace{"SyncingSessionRecordingRepository.publishPendingVideoAlignments"},
                         "Video alignment publish parked after repeated failures.",
                         std::string("video_alignment_publish_parked"),
                         LogFields{{"sessionId", sessionId}, {"attempt", attempt}});
  }
  co_return;
}

}  // namespace quorvane::desktop
