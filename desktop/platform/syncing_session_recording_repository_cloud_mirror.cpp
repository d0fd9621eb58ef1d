// The cloud mirror: sync passes, and the push of the sessions authored on this install that the account's
// cloud copy lacks, telemetry objects first so that a document never names an object that is not there.

#include "desktop/platform/syncing_session_recording_repository.h"

#include <set>
#include <utility>
#include <variant>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/settled.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/database/error_text.h"
#include "desktop/platform/syncing_session_recording_repository_shared.h"

namespace quorvane::desktop {

namespace syncing_repository {
namespace {

// The user or the session's owner changed while its telemetry went up.
struct SessionOwnershipChanged {};
// Object storage refused or failed a telemetry upload.
struct TelemetryUploadFailure {
  // The failure as the cloud call raised it, kept unwrapped so that saveSessionToCloud can ask
  // whether it spends a retry attempt and hand it on as the error of the pass.
  std::exception_ptr error;
  std::string streamId;
  std::int64_t payloadBytes = 0;
  // Covers the failed upload alone, not the preparation before it or the streams that went up
  // earlier.
  std::int64_t uploadMs = 0;
};

// What preparing one push's telemetry cost: the streams that gave a payload, their sizes before and after
// compression, and the time spent preparing them (uploads not counted).
struct TelemetryPrepareStats {
  // Summed in microseconds and divided once when logged, so short preparations are not lost to
  // rounding: three streams of 600 µs log as 1 ms, where rounding each one down would give 0.
  std::int64_t prepareMicros = 0;
  std::int64_t streamCount = 0;
  std::int64_t payloadBytes = 0;
  std::int64_t compressedBytes = 0;
};

// Stays silent when no stream gave a payload, as when the local streams all turned out to have
// nothing to send.
void logTelemetryPrepared(const SessionRecordingSummary& session, const TelemetryPrepareStats& stats) {
  if (stats.streamCount == 0) return;
  syncLog().debug("Telemetry upload prepared off the main isolate", {{"session_id", session.id},
                                                                     {"stream_count", stats.streamCount},
                                                                     {"payload_bytes", stats.payloadBytes},
                                                                     {"compressed_bytes", stats.compressedBytes},
                                                                     {"prepare_ms", stats.prepareMicros / 1000}});
}

// An exception_ptr can be inspected by rethrowing it only. An error that is not a CloudException,
// or one with an empty code, gives no value, and the caller then reports its own placeholder.
std::optional<std::string> backendErrorCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const cloud::CloudException& failure) {
    if (!failure.code().empty()) return failure.code();
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

// A missing gear source or capture clock is sent as a fixed word, so those keys are present on
// every trace. The GPS calibration key is left out instead when the stream has no calibration.
TraceAttributes telemetryStreamAttributes(const SessionTelemetryStreamSummary& stream) {
  TraceAttributes attributes{
      {"device_type", stream.deviceType},
      {"format", stream.format},
      {"gear_source", stream.gearSource ? std::string(storageValueOf(*stream.gearSource)) : "none"},
      {"capture_clock", stream.captureClock ? std::string(storageValueOf(*stream.captureClock)) : "unknown"}};
  if (stream.gpsTimeCalibration) {
    attributes.emplace_back("gps_time_calibration", std::string(storageValueOf(stream.gpsTimeCalibration->source)));
  }
  attributes.emplace_back("has_storage_path", stream.storagePath ? "true" : "false");
  return attributes;
}

// Unknown values are omitted rather than sent as zero, so that they do not pull down the figures
// gathered from the traces. byteCount is the payload about to be transferred and may differ from
// the sizes stored in the stream summary.
TraceMetrics telemetryStreamMetrics(const SessionTelemetryStreamSummary& stream, std::optional<std::int64_t> byteCount) {
  TraceMetrics metrics;
  const auto add = [&metrics](const char* name, const std::optional<std::int64_t>& value) {
    if (value) metrics.emplace_back(name, *value);
  };
  add("bytes", byteCount);
  add("sample_count", stream.sampleCount);
  add("file_size_bytes", stream.fileSizeBytes);
  add("storage_size_bytes", stream.storageSizeBytes);
  add("nominal_sample_rate_hz", stream.nominalSampleRateHz);
  return metrics;
}

}  // namespace syncing_repository

using namespace syncing_repository;

// ---- passes ----

sync::SyncPassScheduler& SyncingSessionRecordingRepository::scheduler() {
  // Built on first use, with callbacks that capture this. Code that merely asks about the
  // scheduler, as synchronize does, tests the pointer so that it does not create one.
  if (!scheduler_) {
    scheduler_ = std::make_unique<sync::SyncPassScheduler>(
        [this](std::exception_ptr error, StackTrace) { noteSyncPassFailure(error); },
        [this] { return runSyncPass(); }, "sessions_sync", [](const std::exception_ptr&) { return false; });
  }
  return *scheduler_;
}

// Requests add up: one with includeCloudPull sets a flag that a later request without it leaves
// alone, so the next pass still pulls. The call does nothing once shutdown has begun, after
// closing, or on an instance configured not to run passes.
void SyncingSessionRecordingRepository::scheduleSync(bool includeCloudPull) {
  if (shuttingDown_ || closed_ || !c_.runsPasses) return;
  if (includeCloudPull) pendingCloudPull_ = true;
  auto& passes = scheduler();
  // With a retry already waiting, the syncing indicator is left as the last pass set it.
  if (!passes.isRetryPending()) setSyncingSessions(true);
  passes.schedule();
}

QCoro::Task<void> SyncingSessionRecordingRepository::runSyncPass() {
  // The request is taken before the first suspension. A pull asked for while this pass runs sets
  // pendingCloudPull_ again and belongs to the next pass, instead of being cleared together with
  // this one.
  passIncludesCloudPull_ = std::exchange(pendingCloudPull_, false);
  co_await synchronize(passIncludesCloudPull_);
  // Reached when synchronize did not throw. After a throw the flag stays set, and
  // noteSyncPassFailure uses it to put the pull request back.
  passIncludesCloudPull_ = false;
}

// Reached in two ways: from the scheduler when a pass throws, and from pushAuthoredSessions while
// the pass is still running. Moving the flag back to pendingCloudPull_ makes the retry a full pass
// again; clearing it here keeps a second call for the same pass from asking twice.
void SyncingSessionRecordingRepository::noteSyncPassFailure(std::exception_ptr error) {
  if (passIncludesCloudPull_) {
    pendingCloudPull_ = true;
    passIncludesCloudPull_ = false;
  }
  syncLog().warning("Session sync pass failed.", {{"errorType", db::errorTypeName(error)}});
}

// Both scheduled passes and refreshSessionsFromCloud come through here, and syncMutex_ lets one
// body run at a time. Failures are held with settle() until the counters and the indicator are put
// right, then rethrown to the caller.
QCoro::Task<void> SyncingSessionRecordingRepository::synchronize(bool includeCloudPull) {
  // Counted for dispose(): a pass waits on the database and the cloud, and its frame must not outlive us.
  struct PassInFlight {
    SyncingSessionRecordingRepository* repository;
    explicit PassInFlight(SyncingSessionRecordingRepository* r) : repository(r) { ++repository->passesInFlight_; }
    ~PassInFlight() {
      // Only the last pass to end signals the waiter, and only if there is one.
      if (--repository->passesInFlight_ > 0 || !repository->passesEnded_) return;
      // The promise is moved to a local and the member emptied before complete(), because
      // completing may resume a waiter that tears the repository down. Nothing of the repository
      // may be touched after that call.
      auto ended = std::move(*repository->passesEnded_);
      repository->passesEnded_.reset();
      ended.complete();
    }
  } inFlight(this);
  // Read once, before the first suspension: the count must go down under the same user id it went
  // up under, even if another user signs in meanwhile.
  const auto uid = signedInUid();
  if (includeCloudPull && uid) ++fullPassesInFlight_[*uid];
  auto starting = co_await settle(startDurableWork());
  if (starting.failed()) {
    // The entry is erased at zero, so a user id found in the map means that a full pass for that
    // user is running or waiting its turn.
    if (includeCloudPull && uid && --fullPassesInFlight_[*uid] <= 0) fullPassesInFlight_.erase(*uid);
    std::move(starting).get();
  }
  setSyncingSessions(true);
  auto passing = syncMutex_.run([this, includeCloudPull] { return synchronizeLocked(includeCloudPull); });
  auto outcome = co_await settle(std::move(passing));
  // The indicator stays on between passes when the scheduler still has a run ahead and that run
  // owes a pull, so it does not flicker off before a retry. In the other cases this pass was the
  // last visible work and it goes off.
  if (!(scheduler_ && (scheduler_->isRetryPending() || scheduler_->isDraining()) && pendingCloudPull_)) {
    setSyncingSessions(false);
  }
  if (includeCloudPull && uid) {
    if (--fullPassesInFlight_[*uid] <= 0) fullPassesInFlight_.erase(*uid);
  }
  // Rethrows the failure of the body, if there was one, now that the bookkeeping is done.
  std::move(outcome).get();
}

// Runs with syncMutex_ held. The deletions and the coordinator are visited again after the body,
// which picks up what was queued while it ran; the user is read afresh because a sign-out may have
// happened in the meantime.
QCoro::Task<void> SyncingSessionRecordingRepository::synchronizeLocked(bool includeCloudPull) {
  co_await syncBody_(includeCloudPull);
  if (!signedInUid()) co_return;
  // Deletions go first: a pass must never upload or pull back a session that is being deleted.
  co_await processPendingSessionDeletions(false);
  co_await operationCoordinator().refresh();
}

QCoro::Task<void> SyncingSessionRecordingRepository::defaultSyncBody(bool includeCloudPull) {
  // Valid for one pass: once the cloud refuses a read during reconcileDeniedCloudSave, the
  // remaining denied saves of that pass skip the read, and the next pass may try again.
  deniedSaveReadsRefused_ = false;
  lastCloudSessionIds_.reset();
  const auto uid = signedInUid();
  // Signed out: the active user is cleared, so canUseSessionForUser has no signed-in user to
  // match, and the pass ends without error.
  if (!uid) {
    co_await clearActiveUser();
    co_return;
  }
  co_await adoptActiveUser(*uid);
  // Without a cloud the user is still adopted locally, but there is nothing to exchange.
  if (!c_.cloud) co_return;
  // Notes other installs changed are read before any session moves, and applied after the pull, so that the
  // notes of sessions this pass pulls are applied in it.
  std::optional<SessionNotesPull> notesPull;
  if (includeCloudPull) notesPull = co_await readChangedSessionNotes(*uid);
  // Deletions go first: a pass must never upload or pull back a session that is being deleted.
  co_await processPendingSessionDeletions(false);
  co_await operationCoordinator().refresh();
  if (includeCloudPull) {
    auto deletions = co_await pendingSessionDeletions();
    auto loading = c_.local->loadSessions();
    auto all = co_await std::move(loading);
    std::map<std::string, SessionRecordingSummary> byKey;
    // Keyed from the full list, before sessions awaiting deletion are filtered out, since the ids
    // of exactly those sessions have to be looked up below. The pull gets them separately, next to
    // the visible sessions this user owns.
    for (const auto& session : all) byKey[session.storageKey()] = session;
    auto visible = co_await withoutPendingSessionDeletions(all);
    auto owned = sessionsOwnedBy(visible, *uid);
    auto pendingIds = pendingDeletionCloudSessionIds(deletions, byKey, *uid);
    co_await pullCloudSessions(std::move(all), std::move(pendingIds), std::move(owned), *uid);
  }
  // The steps above suspend many times, and the user may have signed out or changed by now. What
  // follows writes to the cloud under uid, so it must not start for a user who is no longer
  // active.
  if (!isActiveUserFor(*uid)) co_return;
  co_await publishPendingVideoAlignments(*uid);
  co_await pushAuthoredSessions(*uid);
  // notesPull is empty on a pass without a pull.
  co_await syncSessionNotes(*uid, std::move(notesPull));
}

// ---- push of sessions authored here ----

bool SyncingSessionRecordingRepository::canUseSessionForUser(const std::string& key, const std::string& uid) const {
  // Both halves are needed: the user must still be the active one, and the session must still
  // belong to that user. The answer can change at any suspension, so the save path asks again
  // after its long waits instead of keeping an earlier result.
  return isActiveUserFor(uid) && c_.syncState->sessionOwnerUserId(key) == uid;
}

// Returns a copy of the row whose streams carry what the uploads returned; the local database is
// not written here, completeCloudSave does that later. It fails in three ways that
// saveSessionToCloud tells apart by type: SessionOwnershipChanged, TelemetryUploadFailure, and
// whatever the preparation itself threw.
QCoro::Task<SessionRecordingSummary> SyncingSessionRecordingRepository::prepareSessionForCloud(
    SessionRecordingSummary row, DateTime savedAt, std::string uid) {
  if (!needsTelemetryUpload(row) || !c_.payloads) co_return row;
  const std::string key = row.storageKey();
  auto streams = row.normalizedTelemetryStreams();
  TelemetryPrepareStats stats;
  for (auto& stream : streams) {
    // A stream without a local file has nothing to send, and one with a storage path is already
    // up.
    if (!stream.localPath || stream.storagePath) continue;
    const std::int64_t preparedFrom = nowMicros();
    auto preparing = c_.payloads->prepareTelemetryUpload(row, stream);
    auto prepared = co_await settle(std::move(preparing));
    stats.prepareMicros += nowMicros() - preparedFrom;
    // Rethrows a preparation error as it is. Being neither of the two types above, it makes the
    // caller park the session.
    auto upload = std::move(prepared).get();
    // No payload is not an error: the stream keeps its entry unchanged and is not counted.
    if (!upload) continue;
    ++stats.streamCount;
    stats.payloadBytes += upload->fileSizeBytes;
    stats.compressedBytes += static_cast<std::int64_t>(upload->bytes.size());
    // Preparing can take long enough for the user to change, so ownership is checked again right
    // before bytes leave the machine.
    if (!canUseSessionForUser(key, uid)) throw SessionOwnershipChanged();
    const std::int64_t uploadedFrom = nowMicros();
    // Copied out first, because the upload object is moved into the callable below while its size
    // is still needed for the metrics and for a failure report.
    const std::int64_t payloadBytes = upload->fileSizeBytes;
    auto uploading = PerformanceMonitor::trace(
        "session_sync_telemetry_upload",
        [this, id = row.id, payload = std::move(*upload), savedAt, uid]() mutable {
          return c_.cloud->saveTelemetryStream(id, std::move(payload), savedAt, uid);
        },
        telemetryStreamAttributes(stream), telemetryStreamMetrics(stream, payloadBytes));
    auto uploaded = co_await settle(std::move(uploading));
    if (uploaded.failed()) {
      // Wrapped so that a refused upload, which may succeed later, is not mistaken for a
      // preparation error, which parks the session at once.
      throw TelemetryUploadFailure{uploaded.error, stream.streamId, payloadBytes, (nowMicros() - uploadedFrom) / 1000};
    }
    // The entry is replaced by the summary the upload returned, and the next streams go on from
    // the same list.
    stream = std::move(uploaded).get();
  }
  logTelemetryPrepared(row, stats);
  row.telemetryStreams = std::move(streams);
  co_return row;
}

// Selects visible sessions that belong to uid, were authored here and have no cloud copy yet,
// queues those that need it, then uploads them one after another.
QCoro::Task<void> SyncingSessionRecordingRepository::pushAuthoredSessions(std::string uid) {
  // Spares the database read on installs that have authored nothing.
  if (!c_.syncState->hasAuthoredSessions()) co_return;
  auto loading = c_.local->loadSessions();
  auto all = co_await std::move(loading);
  auto visible = co_await withoutPendingSessionDeletions(std::move(all));
  std::vector<SessionRecordingSummary> candidates;
  for (auto& session : visible) {
    const std::string key = session.storageKey();
    if (c_.syncState->sessionOwnerUserId(key) != uid) continue;
    if (!c_.syncState->isAuthoredLocally(key) || c_.syncState->hasCloudCopy(key)) continue;
    candidates.push_back(std::move(session));
  }
  if (candidates.empty()) co_return;
  co_await queueUnsavedSessions(candidates, uid);
  // Read after queueing, so that it holds the sessions just added as well as those left from
  // earlier. A candidate missing here, such as a parked one, is passed over in the loop below.
  const auto pendingKeys = c_.syncState->pendingSessionIdsForUser(uid);
  const std::set<std::string> pending(pendingKeys.begin(), pendingKeys.end());
  int pushed = 0;
  std::exception_ptr passFailure;
  for (const auto& candidate : candidates) {
    // A quit lets the upload in flight land and leaves the rest queued for the next start.
    if (shuttingDown_ || closed_) break;
    if (!pending.contains(candidate.storageKey())) continue;
    if (!co_await firstUploadStillOwed(uid, candidate)) continue;
    // That check reads the cloud copy, and a quit may have come during the read: it starts no upload then.
    if (shuttingDown_ || closed_) break;
    auto outcome = co_await saveSessionToCloud(candidate, uid);
    // The first failure stands for the whole pass; later ones have been logged and recorded by
    // saveSessionToCloud itself.
    if (outcome.error && !passFailure) passFailure = outcome.error;
    ++pushed;
  }
  if (pushed > 0) syncLog().info("Pushed sessions authored on this install.", {{"count", pushed}});
  // One session's failure does not stop the others; the pass is then marked failed so that it is retried.
  if (passFailure) {
    // The pull request is restored before the scheduler learns of the failure, so that the retry
    // it plans finds the request in place.
    noteSyncPassFailure(passFailure);
    scheduler().noteFailure(passFailure);
  }
}

// Marks as pending the sessions that still owe something to the cloud. Sessions still recording
// are left out, as are sessions already saved with no telemetry left to upload.
QCoro::Task<void> SyncingSessionRecordingRepository::queueUnsavedSessions(std::vector<SessionRecordingSummary> sessions,
                                                                          std::string uid) {
  // Pending keys of all users, unlike the per-user list read in pushAuthoredSessions: a key
  // already queued is not marked again.
  const auto pendingKeys = c_.syncState->pendingSessionIds();
  const std::set<std::string> pending(pendingKeys.begin(), pendingKeys.end());
  for (const auto& session : sessions) {
    const std::string key = session.storageKey();
    if (session.phase == SessionRecordingPhase::recording) continue;
    if (session.firebaseSaveState == SessionFirebaseSaveState::saved && !needsTelemetryUpload(session)) continue;
    if (c_.syncState->sessionOwnerUserId(key) != uid || pending.contains(key)) continue;
    // A parked session has used up its attempts and stays out of the queue until its entry in
    // cloudSaveAttempts_ is cleared; without this test every pass would queue it again.
    if (auto attempts = cloudSaveAttempts_.find(key);
        attempts != cloudSaveAttempts_.end() && attempts->second >= kParkedCloudSaveAttempts) {
      continue;
    }
    auto marking = storeMutex_.run([this, key, uid, id = session.id] { return c_.syncState->markPending(key, uid, id); });
    co_await std::move(marking);
  }
}

// True means that the upload has to be made. An earlier upload may have reached the cloud without
// this install recording it, for example when the app stopped in between, so the cloud is asked
// before a first upload.
QCoro::Task<bool> SyncingSessionRecordingRepository::firstUploadStillOwed(std::string uid,
                                                                         SessionRecordingSummary session) {
  auto loading = c_.cloud->loadSession(session.id, uid, true);
  auto reading = co_await settle(std::move(loading));
  // An unreadable cloud is not taken for an empty one. The session stays queued and the question
  // is put again in a later pass.
  if (reading.failed()) {
    syncLog().info("First upload of an authored session deferred: could not confirm it is not already in the cloud.",
                   {{"sessionId", session.id}, {"type", db::errorTypeName(reading.error)}});
    co_return false;
  }
  if (!std::move(reading).get()) co_return true;
  const std::string key = session.storageKey();
  auto settling = storeMutex_.run([this, key, uid, session]() -> QCoro::Task<void> {
    // The state is checked again under storeMutex_, since the owner or the authored mark may have
    // changed during the cloud read.
    if (!c_.syncState->isAuthoredLocally(key) || c_.syncState->sessionOwnerUserId(key) != uid) co_return;
    co_await c_.syncState->markFirstUploadLanded(key);
    co_await settleOvertakenFirstUpload(session, key);
  });
  co_await std::move(settling);
  syncLog().info("An authored session was already in the cloud; its interrupted first upload is treated as landed.",
                 {{"sessionId", session.id}});
  co_return false;
}

// The returned error is set only when the failure should mark the pass as failed. Success, a
// dropped or postponed session, a parked preparation failure and a reconciled denial all return it
// empty.
QCoro::Task<SyncingSessionRecordingRepository::CloudSaveFailure> SyncingSessionRecordingRepository::saveSessionToCloud(SessionRecordingSummary session,
                                                                                      std::string uid) {
  const std::string key = session.storageKey();
  // Takes storeMutex_ by itself, so it is for use outside the lock. completeCloudSave and
  // settleOvertakenFirstUpload run inside it and call removePending directly.
  const auto dropPending = [this, key] { return storeMutex_.run([this, key] { return c_.syncState->removePending(key); }); };
  if (!canUseSessionForUser(key, uid)) {
    auto dropping = dropPending();
    co_await std::move(dropping);
    co_return CloudSaveFailure{};
  }
  std::int64_t revision = 0;
  std::optional<SessionRecordingSummary> row;
  // Revision and row are read under one lock so that they describe the same state. The revision is
  // compared again after the upload: a different number means that a local save came in between.
  auto reading = storeMutex_.run([this, key, &revision, &row]() -> QCoro::Task<void> {
    revision = c_.syncState->revision(key);
    row = co_await c_.local->loadSessionByStorageKey(key);
  });
  co_await std::move(reading);
  // The row has gone since the session was queued, so there is nothing left to save and the key
  // leaves the queue.
  if (!row) {
    auto dropping = dropPending();
    co_await std::move(dropping);
    co_return CloudSaveFailure{};
  }
  // Left in the queue, unlike the cases above: the session can go up once its recording has ended.
  if (row->phase == SessionRecordingPhase::recording) co_return CloudSaveFailure{};
  // Nor does a quit during the read of the row: the session stays queued for the next start.
  if (shuttingDown_ || closed_) co_return CloudSaveFailure{};
  // One timestamp serves the telemetry objects, the document and the local row, so the three agree
  // on when the save took place.
  const DateTime savedAt = DateTime::fromEpochMicroseconds(nowMicros(), true);
  // Telemetry objects go first, so that the document never names an object that is not there.
  auto preparing = prepareSessionForCloud(*row, savedAt, uid);
  auto preparation = co_await settle(std::move(preparing));
  if (preparation.failed()) {
    // Sorted first: a coroutine cannot await inside a catch handler.
    enum class Kind { ownership, upload, preparation } kind = Kind::preparation;
    TelemetryUploadFailure upload;
    try {
      std::rethrow_exception(preparation.error);
    } catch (const SessionOwnershipChanged&) {
      kind = Kind::ownership;
    } catch (const TelemetryUploadFailure& failure) {
      kind = Kind::upload;
      upload = failure;
    } catch (...) {
    }
    const std::exception_ptr uploadError = upload.error;
    if (kind == Kind::ownership) {
      auto dropping = dropPending();
      co_await std::move(dropping);
      co_return CloudSaveFailure{};
    }
    if (kind == Kind::upload) {
      // Some failures do not count against the session's attempts. With consumes false the session
      // goes back to pending and its count stays as it was.
      const bool consumes = cloud::cloudFailureSpendsRetryAttempt(uploadError);
      // Done before the report below, which reads cloudSaveAttempts_: the attempt number and the
      // parked flag it sends then include this failure.
      co_await recordCloudSaveFailureState(true, revision, *row, consumes);
      syncLog().warning("Session telemetry upload failed.",
                        {{"session_id", session.id}, {"code", cloud::cloudFailureCode(uploadError).value_or("none")}});
      co_await recordTelemetryUploadFailure(uploadError, *row, upload.uploadMs, upload.payloadBytes, upload.streamId,
                                            uid);
      co_return CloudSaveFailure{uploadError};
    }
    // A stream without its local file, or one that cannot be read: parked at once, the pass goes on.
    co_await recordCloudSaveFailureState(false, revision, *row, false);
    syncLog().warning("Session telemetry preparation failed.",
                      {{"session_id", session.id}, {"type", db::errorTypeName(preparation.error)}});
    co_await recordTelemetryPreparationFailure(preparation.error, *row);
    co_return CloudSaveFailure{};
  }
  const SessionRecordingSummary prepared = std::move(preparation).get();
  // The telemetry uploads may have taken long, so ownership is checked once more before the
  // document itself is written.
  if (!canUseSessionForUser(key, uid)) {
    auto dropping = dropPending();
    co_await std::move(dropping);
    co_return CloudSaveFailure{};
  }
  const std::string described = "user=" + describeUser(uid) + " session=" + session.id +
                                " revision=" + std::to_string(revision);
  syncLog().info("Cloud session save started: " + described);
  // Tasks and callables are bound to names before they are awaited (g++ 12, docs/async.md).
  const std::int64_t generation = currentVideoAlignmentPublishGeneration(key);
  // The cloud layer may call this after the repository has gone. The weak pointer is therefore
  // tested first, and the short-circuit keeps the second half from touching a dead object.
  std::function<bool()> stillValid = [this, key, generation, alive = std::weak_ptr<bool>(alive_)] {
    return !alive.expired() && currentVideoAlignmentPublishGeneration(key) == generation;
  };
  auto uploading = c_.cloud->saveSession(prepared.videoAlignmentPendingPublish, prepared, savedAt, uid, stillValid);
  auto saving = co_await settle(std::move(uploading));
  if (!saving.failed()) {
    auto complete = [this, key, revision, uid, prepared, result = std::move(saving).get(), savedAt]() {
      return completeCloudSave(key, revision, uid, prepared, result, savedAt);
    };
    // Recording the result runs under storeMutex_, so no other change made under that lock can
    // slip in between its revision check and its writes.
    auto recording = storeMutex_.run(std::move(complete));
    auto completing = co_await settle(std::move(recording));
    if (!completing.failed()) {
      syncLog().info("Cloud session save succeeded: " + described);
      co_return CloudSaveFailure{};
    }
    // The cloud took the document but the local bookkeeping failed. It is handled like a failed
    // save, so the session is counted and stays due for another attempt unless that count parks
    // it.
    saving.error = completing.error;
  }
  const bool consumesAttempt = cloud::cloudFailureSpendsRetryAttempt(saving.error);
  // Written before reconciling, which may still cancel the effect: on success the attempt count is
  // cleared again below.
  co_await recordCloudSaveFailureState(true, revision, *row, consumesAttempt);
  auto reconciling = reconcileDeniedCloudSave(saving.error, revision, *row, uid);
  const bool reconciled = co_await std::move(reconciling);
  syncLog().warning("Cloud session save failed.",
                    {{"session_id", session.id},
                     {"type", db::errorTypeName(saving.error)},
                     {"code", cloud::cloudFailureCode(saving.error).value_or("none")},
                     {"reconciled", reconciled}});
  if (reconciled) {
    // The corrected row goes out with the next pass, without the back-off of a failed one.
    cloudSaveAttempts_.erase(key);
    scheduleSync(false);
    co_return CloudSaveFailure{};
  }
  co_return CloudSaveFailure{saving.error};
}

// Handles a save denied because the local row says false where the cloud already says true for
// gpsSampleRateResolved. Returns true only if the local row was changed, in which case a new save
// has a different content to offer.
QCoro::Task<bool> SyncingSessionRecordingRepository::reconcileDeniedCloudSave(std::exception_ptr error,
                                                                             std::int64_t revision,
                                                                             SessionRecordingSummary session,
                                                                             std::string uid) {
  static const std::string permissionDenied = "document_store/permission-denied";
  if (cloud::cloudFailureCode(error) != permissionDenied) co_return false;
  const std::string key = session.storageKey();
  // A key is reconciled once. If the save is denied again after the value was adopted, the cause
  // lies elsewhere, and repeating the step would schedule passes without end.
  if (deniedSaveReconciledKeys_.contains(key) || deniedSaveReadsRefused_) co_return false;
  auto loading = c_.cloud->loadSession(session.id, uid, true);
  auto reading = co_await settle(std::move(loading));
  if (reading.failed()) {
    const auto code = cloud::cloudFailureCode(reading.error);
    if (code == permissionDenied) deniedSaveReadsRefused_ = true;
    syncLog().debug("Could not read the cloud session while reconciling a denied save.",
                    {{"session_id", session.id}, {"error_code", code.value_or("none")}});
    co_return false;
  }
  const auto cloudCopy = std::move(reading).get();
  // The value moves in one direction: cloud true and local false is adopted, while local true with
  // cloud false, or equal values, leave the denial as an ordinary failure.
  if (!cloudCopy || !cloudCopy->gpsSampleRateResolved || session.gpsSampleRateResolved) co_return false;
  bool adopted = false;
  auto adopting = storeMutex_.run([this, key, uid, revision, &adopted]() -> QCoro::Task<void> {
    // The cloud read took time, so the row is changed only if it is still at the revision whose
    // save was denied and still usable for this user.
    if (c_.syncState->revision(key) != revision || !canUseSessionForUser(key, uid)) co_return;
    auto fresh = co_await c_.local->loadSessionByStorageKey(key);
    if (!fresh || fresh->gpsSampleRateResolved) co_return;
    fresh->gpsSampleRateResolved = true;
    co_await c_.local->saveSession(*fresh);
    // Noted after the write, so a write that throws does not use up the one try.
    deniedSaveReconciledKeys_.insert(key);
    adopted = true;
  });
  co_await std::move(adopting);
  if (adopted) {
    syncLog().warning("Adopted the cloud value for a monotonic session field after a denied save; the local row had "
                      "contradicted it and every retry would have been denied identically.",
                      {{"session_id", session.id}, {"field", "gpsSampleRateResolved"}, {"revision", revision}});
  }
  co_return adopted;
}

// Expects storeMutex_ to be held. Merges what the cloud returned with what changed locally during
// the upload, then takes the session off the queue.
QCoro::Task<void> SyncingSessionRecordingRepository::completeCloudSave(std::string key, std::int64_t revision,
                                                                      std::string uid,
                                                                      SessionRecordingSummary prepared,
                                                                      session::SessionCloudSaveResult result,
                                                                      DateTime savedAt) {
  // Read before the landing is marked and used again afterwards, so the later test does not depend
  // on what marking does to this flag.
  const bool authored = c_.syncState->isAuthoredLocally(key);
  if (authored) {
    co_await c_.syncState->markFirstUploadLanded(key);
    syncLog().info("First upload of a session authored here landed.",
                   {{"sessionId", prepared.id}, {"policy", "companion"}});
  }
  // Say the upload began at revision 4 and a local edit made it 5: writing the result now would
  // undo the edit. The row is left alone, and a session not authored here also keeps its place in
  // the queue, so the newer content goes up later.
  if (c_.syncState->revision(key) != revision || !canUseSessionForUser(key, uid)) {
    // A local save overtook the upload: the row keeps what that save wrote, apart from its save state.
    if (authored && c_.syncState->sessionOwnerUserId(key) == uid) co_await settleOvertakenFirstUpload(prepared, key);
    co_return;
  }
  auto fresh = co_await c_.local->loadSessionByStorageKey(key);
  if (!fresh) co_return;
  // Compared with the row that was uploaded, not with the cloud's answer, to find out whether the
  // alignment was edited here during the upload.
  const bool alignmentUnchanged = fresh->videoAlignmentId == prepared.videoAlignmentId &&
                                  fresh->videoTelemetryOffsetMs == prepared.videoTelemetryOffsetMs;
  if (!alignmentUnchanged) {
    syncLog().debug("Kept a newer local video alignment while completing a cloud save.",
                    {{"operation", "complete_cloud_save"}});
  }
  SessionRecordingSummary saved = result.session;
  // The four alignment fields come from a single source, so an id from one side is never paired
  // with an offset from the other.
  const SessionRecordingSummary& alignment = alignmentUnchanged ? result.session : *fresh;
  saved.videoTelemetryOffsetMs = alignment.videoTelemetryOffsetMs;
  saved.videoAlignmentId = alignment.videoAlignmentId;
  saved.videoAlignmentFootageId = alignment.videoAlignmentFootageId;
  // The debt is cleared when the alignment just sent is still the current one. If it was edited
  // meanwhile, the local flag stands: prepared true, changed, fresh true gives true, and the new
  // alignment is still published.
  saved.videoAlignmentPendingPublish =
      alignmentUnchanged && prepared.videoAlignmentPendingPublish ? false : fresh->videoAlignmentPendingPublish;
  saved.firebaseSaveState = SessionFirebaseSaveState::saved;
  saved.firebaseSavedAt = savedAt;
  // Notes have their own sync step, so the local text and its pending flag win over the copy in
  // the upload result.
  saved.notes = fresh->notes;
  saved.notesPendingPublish = fresh->notesPendingPublish;
  co_await c_.local->saveSession(saved);
  co_await c_.syncState->rememberSessionCloudHash(key, prepared.id, result.summaryHash, uid);
  // Last of the stored changes: if the app stops before this line, the session is still queued and
  // is saved again rather than forgotten.
  co_await c_.syncState->removePending(key);
  cloudSaveAttempts_.erase(key);
  notifySessionsChanged();
}

// Both callers hold storeMutex_. The row keeps its local content and is marked saved without a
// save time, and the key leaves the queue, so the first upload is not repeated.
QCoro::Task<void> SyncingSessionRecordingRepository::settleOvertakenFirstUpload(SessionRecordingSummary session,
                                                                               std::string key) {
  auto fresh = co_await c_.local->loadSessionByStorageKey(key);
  if (!fresh) co_return;
  fresh->firebaseSaveState = SessionFirebaseSaveState::saved;
  fresh->firebaseSavedAt.reset();
  co_await c_.local->saveSession(*fresh);
  co_await c_.syncState->removePending(key);
  cloudSaveAttempts_.erase(key);
  syncLog().info("Authored session changed during its first upload; the next pull adopts the cloud copy.",
                 {{"sessionId", session.id}, {"alignmentOwed", fresh->videoAlignmentPendingPublish}});
  notifySessionsChanged();
}

// Reads the row again and changes its save state only, since the session passed in may be older
// than what is stored. The save time is cleared because the row no longer counts as saved.
QCoro::Task<void> SyncingSessionRecordingRepository::markSaveState(SessionRecordingSummary session,
                                                                  SessionFirebaseSaveState state) {
  auto fresh = co_await c_.local->loadSessionByStorageKey(session.storageKey());
  if (!fresh) co_return;
  fresh->firebaseSaveState = state;
  fresh->firebaseSavedAt.reset();
  co_await c_.local->saveSession(*fresh);
}

// Sets how a failed save is remembered. Without a cloud attempt the session is parked at once;
// with one that spends an attempt the count goes up and may park it; otherwise the row just
// returns to pending.
QCoro::Task<void> SyncingSessionRecordingRepository::recordCloudSaveFailureState(bool cloudAttempted,
                                                                                std::int64_t revision,
                                                                                SessionRecordingSummary session,
                                                                                bool consumesAttempt) {
  const std::string key = session.storageKey();
  auto recording = storeMutex_.run([this, key, cloudAttempted, revision, session, consumesAttempt]() -> QCoro::Task<void> {
    const auto owner = c_.syncState->sessionOwnerUserId(key);
    // A newer revision means that the failure concerns outdated content, and a different owner or
    // active user means that it is no longer this user's matter. Neither may count against the
    // session.
    if (c_.syncState->revision(key) != revision || !owner || c_.syncState->activeUserId() != owner) co_return;
    if (!cloudAttempted || consumesAttempt) {
      // A missing entry starts at 0, so the first counted failure is attempt 1. Without a cloud
      // attempt the count jumps straight to the limit.
      const int attempt = cloudAttempted ? cloudSaveAttempts_[key] + 1 : kParkedCloudSaveAttempts;
      cloudSaveAttempts_[key] = attempt;
      if (attempt >= kParkedCloudSaveAttempts) {
        syncLog().warning("Parked cloud save for session after " + std::to_string(attempt) +
                              " failed attempt(s); will retry when it changes locally or on next launch.",
                          {{"session_id", session.id}, {"attempt", attempt}});
        // The row is set to notSaved and the key leaves the queue together, so a parked session
        // does not show as waiting for an upload.
        co_await markSaveState(session, SessionFirebaseSaveState::notSaved);
        co_await c_.syncState->removePending(key);
        notifySessionsChanged();
        co_return;
      }
    }
    co_await markSaveState(session, SessionFirebaseSaveState::pending);
    notifySessionsChanged();
  });
  co_await std::move(recording);
}

QCoro::Task<void> SyncingSessionRecordingRepository::recordTelemetryPreparationFailure(std::exception_ptr error,
                                                                                      SessionRecordingSummary session) {
  LogFields parameters{{"session_id", session.id},
                       {"pending_count", static_cast<std::int64_t>(c_.syncState->pendingSessionIds().size())},
                       {"local_revision", c_.syncState->revision(session.storageKey())}};
  auto reporting = AppObservability::recordNonFatal(
      error, StackTrace{"SyncingSessionRecordingRepository.prepareSessionForCloud"}, "session_telemetry_prepare_failed",
      "sessions_sync", std::nullopt, std::move(parameters));
  co_await std::move(reporting);
}

// Must run after recordCloudSaveFailureState, whose updated count it reports.
QCoro::Task<void> SyncingSessionRecordingRepository::recordTelemetryUploadFailure(
    std::exception_ptr error, SessionRecordingSummary session, std::int64_t uploadMs, std::int64_t payloadBytes,
    std::string streamId, std::string uid) {
  const std::string key = session.storageKey();
  const bool userChanged = cloud::cloudUserChanged(uid, [this] { return signedInUid(); });
  const auto code = cloud::cloudFailureCode(error);
  // A changed user, a missing object or an unauthorized call can follow from ordinary use, such as
  // signing out during an upload, and is reported as expected.
  const bool expected = userChanged ||
                        code == "object_storage/" + std::string(cloud::cloud_code::objectNotFound) ||
                        code == "object_storage/unauthorized";
  LogFields fields{{"storage_error_code", backendErrorCode(error).value_or("unknown")}, {"user_changed", userChanged}};
  const auto presence = cloud::describeLocalSessionPresence([this] { return signedInUid().has_value(); });
  // The presence comes as a yes or no, or as a text when it could not be told that way; either
  // form goes out under the same key.
  if (const bool* present = std::get_if<bool>(&presence)) fields.set("has_user", *present);
  else fields.set("has_user", std::get<std::string>(presence));
  const auto attempts = cloudSaveAttempts_.find(key);
  // No entry means that no attempt has been spent so far, which is the case after a first failure
  // that does not consume one.
  const std::int64_t attempt = attempts == cloudSaveAttempts_.end() ? 0 : attempts->second;
  fields.set("session_id", session.id);
  fields.set("stream_id", streamId);
  fields.set("upload_ms", uploadMs);
  fields.set("payload_bytes", payloadBytes);
  fields.set("attempt", attempt);
  fields.set("parked", attempt >= kParkedCloudSaveAttempts);
  fields.set("pending_count", static_cast<std::int64_t>(c_.syncState->pendingSessionIds().size()));
  fields.set("local_revision", c_.syncState->revision(key));
  auto recording = cloud::recordCloudSyncFailure(
      error, StackTrace{"SyncingSessionRecordingRepository.uploadTelemetryStream"}, std::move(fields),
      "session_telemetry_upload_failed", "sessions_sync", expected);
  co_await std::move(recording);
}

// Goes around the scheduler: the caller waits for the full pass and receives its exception, while
// syncMutex_ still keeps it from overlapping a scheduled pass.
QCoro::Task<void> SyncingSessionRecordingRepository::refreshSessionsFromCloud() { return synchronize(true); }

}  // namespace quorvane::desktop
