// Session notes between installs: one cloud document per session (users/{uid}/sessionNotes/{sessionId}).
// A local save marks the notes owed; a pass pushes owed notes one session at a time, and a pass with the
// cloud pull reads the notes other installs changed since the user's cursor and applies them where the
// local notes are not owed. Permanent refusals back off (30, 60, 120, then 300 s) with a retry timer.

#include "desktop/platform/syncing_session_recording_repository.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/platform/async/settled.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/platform/syncing_session_recording_repository_shared.h"

namespace quorvane::desktop {

namespace syncing_repository {
namespace {

// Waits after the first, second, third and every later permanent refusal of one user's notes.
constexpr std::array<std::int64_t, 4> kNotesRefusalDelaysSeconds = {30, 60, 120, 300};

DateTime utcNow() { return DateTime::fromEpochMicroseconds(nowMicros(), true); }

// Used for log fields only. The return after the switch covers a value outside the named
// enumerators.
const char* noteOutcomeName(session::SessionNoteWriteOutcome outcome) {
  switch (outcome) {
    case session::SessionNoteWriteOutcome::written:
      return "written";
    case session::SessionNoteWriteOutcome::unchanged:
      return "unchanged";
    case session::SessionNoteWriteOutcome::sessionMissing:
      return "sessionMissing";
  }
  return "unknown";
}

}  // namespace
}  // namespace syncing_repository

using namespace syncing_repository;

// Tells both the running pass and the scheduler about the failure. Permanent refusals do not come
// through here; they have their own retry timer.
void SyncingSessionRecordingRepository::markPassFailed(std::exception_ptr error) {
  noteSyncPassFailure(error);
  scheduler().noteFailure(error);
}

// ---- refusal state ----

bool SyncingSessionRecordingRepository::sessionNotesRefused(const std::string& uid) const {
  // A refusal counts only for the user it was recorded for, and only until its retry time. Once
  // expired it stays stored, so that another refusal continues the attempt count instead of
  // starting again at the shortest wait.
  return notesRefusal_ && notesRefusal_->uid == uid && nowMicros() < notesRefusal_->retryNotBeforeMicros;
}

// Leaves another user's refusal and its timer alone. Dropping the record also drops the attempt
// count, so the next refusal waits 30 s again.
void SyncingSessionRecordingRepository::clearSessionNotesRefusal(const std::string& uid) {
  if (!notesRefusal_ || notesRefusal_->uid != uid) return;
  notesRefusal_.reset();
  if (notesRetryTimer_) notesRetryTimer_->cancel();
  notesRetryTimer_.reset();
}

// Keeps at most one timer. When closing or shutting down, the old timer is still cancelled but no
// new one is started.
void SyncingSessionRecordingRepository::armSessionNotesRetryTimer(std::chrono::seconds delay) {
  if (notesRetryTimer_) notesRetryTimer_->cancel();
  notesRetryTimer_.reset();
  if (closed_ || shuttingDown_) return;
  std::weak_ptr<bool> alive = alive_;
  // The extra second puts the timer past the refusal's end: with a 30 s delay it fires after 31 s,
  // when sessionNotesRefused already answers false. Firing early would start a pass that skips the
  // notes again.
  notesRetryTimer_ = Clock::current().startTimer(delay + std::chrono::seconds(1), [this, alive] {
    // Must come before any use of this, since the callback may run after the repository is gone.
    if (alive.expired()) return;
    notesRetryTimer_.reset();
    if (signedInUid()) scheduleSync(false);
  });
}

// Sorts a failure into three kinds. A transient one fails the pass and is only logged at debug
// level. A permanent refusal starts or extends the backoff without failing the pass, and is
// reported the first time only. Anything else fails the pass and is reported each time, with no
// backoff.
QCoro::Task<void> SyncingSessionRecordingRepository::recordSessionNotesFailure(std::exception_ptr error,
                                                                               std::string operation,
                                                                               std::string uid) {
  const std::string code = cloud::cloudFailureCode(error).value_or("unknown");
  if (cloud::isExpectedTransientCloudFailure(error)) {
    markPassFailed(error);
    syncLog().debug("Session notes sync deferred: no usable link.", {{"operation", operation}, {"code", code}});
    co_return;
  }
  if (cloud::isPermanentlyRefusedCloudFailure(error)) {
    // The count goes on only for the same user; a refusal left by another account starts this one
    // at 1.
    const int attempts = notesRefusal_ && notesRefusal_->uid == uid ? notesRefusal_->attempts + 1 : 1;
    // The first attempt takes index 0 and waits 30 s, the fourth takes index 3 and waits 300 s,
    // and a seventh is held at index 3 as well.
    const std::int64_t delay =
        kNotesRefusalDelaysSeconds[std::min<std::size_t>(attempts - 1, kNotesRefusalDelaysSeconds.size() - 1)];
    notesRefusal_ = NotesRefusal{attempts, nowMicros() + delay * 1'000'000, uid};
    armSessionNotesRetryTimer(std::chrono::seconds(delay));
    if (attempts >= 2) {
      syncLog().debug("Session notes still refused; backing off.",
                      {{"operation", operation}, {"code", code}, {"retryInSeconds", delay}});
      co_return;
    }
  } else {
    markPassFailed(error);
  }
  // The operation becomes part of the reason, so a failed push is reported as
  // session_notes_push_failed.
  const std::string reason = "session_notes_" + operation + "_failed";
  // During shutdown the failure is recorded as an expected one rather than as a non-fatal error.
  if (shuttingDown_) {
    auto recording = AppObservability::recordExpectedFailure(error, reason, "sessions_sync", LogFields{{"code", code}});
    co_await std::move(recording);
    co_return;
  }
  auto reporting = AppObservability::recordNonFatal(error, StackTrace{"SyncingSessionRecordingRepository.syncSessionNotes"},
                                                    reason, "sessions_sync", std::nullopt, LogFields{{"code", code}});
  co_await std::move(reporting);
}

// ---- reading and applying notes other installs changed ----

QCoro::Task<std::optional<SyncingSessionRecordingRepository::SessionNotesPull>>
SyncingSessionRecordingRepository::readChangedSessionNotes(std::string uid) {
  // An empty result means that nothing was read, through a standing refusal or a failed call. A
  // read that found no changes gives a SessionNotesPull with an empty list instead.
  if (sessionNotesRefused(uid)) co_return std::nullopt;
  const std::optional<DateTime> cursor = c_.syncState->sessionNotesCursor(uid);
  std::optional<DateTime> since;
  // Reads from kNotesReadOverlap before the cursor, so some notes come back a second time. That
  // does no harm, because applyPulledNote leaves a row with equal notes alone. Without a cursor no
  // lower bound is passed.
  if (cursor) {
    since = DateTime::fromEpochMicroseconds(
        cursor->microsecondsSinceEpoch() - std::chrono::microseconds(kNotesReadOverlap).count(), true);
  }
  auto reading = c_.cloud->loadSessionNotesChangedSince(since, uid);
  auto read = co_await settle(std::move(reading));
  if (read.failed()) {
    co_await recordSessionNotesFailure(read.error, "pull", uid);
    co_return std::nullopt;
  }
  clearSessionNotesRefusal(uid);
  // Hands on the stored cursor, not the earlier start of the read; applyPulledSessionNotes takes
  // it as its starting point and compares the new cursor with it.
  co_return SessionNotesPull{cursor, std::move(read).get()};
}

// Pulled notes are applied before owed ones are pushed. Applying skips rows with owed notes, so a
// local edit survives the pull and is then published. The user is checked again in between because
// the account can change while the notes are applied.
QCoro::Task<void> SyncingSessionRecordingRepository::syncSessionNotes(std::string uid,
                                                                      std::optional<SessionNotesPull> pull) {
  if (!c_.cloud || !isActiveUserFor(uid)) co_return;
  if (pull) co_await applyPulledSessionNotes(uid, std::move(*pull));
  if (!isActiveUserFor(uid)) co_return;
  co_await pushOwedSessionNotes(uid);
}

QCoro::Task<SyncingSessionRecordingRepository::PulledNoteOutcome> SyncingSessionRecordingRepository::applyPulledNote(
    std::string uid, session::CloudSessionNote note) {
  const auto key = c_.syncState->localKeyForOwnerSession(uid, note.sessionId);
  if (!key) co_return PulledNoteOutcome::noRow;
  PulledNoteOutcome outcome = PulledNoteOutcome::noRow;
  // The check and the write share one turn of the lock, so a local edit cannot land between them
  // and be overwritten. The references to note and outcome hold because this coroutine awaits the
  // task before it returns.
  auto applying = storeMutex_.run([this, key = *key, &note, &outcome]() -> QCoro::Task<void> {
    auto row = co_await c_.local->loadSessionByStorageKey(key);
    if (!row) co_return;
    // Local edits not yet published win over the cloud's.
    if (row->notesPendingPublish || row->notes == note.notes) {
      // Kept counts as handled, so the cursor may move past this note.
      outcome = PulledNoteOutcome::kept;
      co_return;
    }
    // Stored as not owed; otherwise the next push would send the cloud's own text back to it.
    co_await c_.local->writeSessionNotes(key, note.notes, false);
    outcome = PulledNoteOutcome::written;
  });
  co_await std::move(applying);
  co_return outcome;
}

// Applies the notes one at a time, then moves the cursor to the newest handled note or, if any
// note was held, to just before the earliest held one.
QCoro::Task<void> SyncingSessionRecordingRepository::applyPulledSessionNotes(std::string uid, SessionNotesPull pull) {
  // The known cloud ids are used only if they were listed for this user. Without them no note can
  // be judged gone, so each note without a local row is held.
  const std::set<std::string>* liveIds =
      lastCloudSessionIds_ && lastCloudSessionIds_->first == uid ? &lastCloudSessionIds_->second : nullptr;
  const std::int64_t cutoff = nowMicros() - std::chrono::microseconds(kHeldNoteCutoff).count();
  std::optional<std::int64_t> newest;
  // Starting from the old cursor keeps older notes, read again through the overlap, from pulling
  // the newest time back.
  if (pull.cursor) newest = pull.cursor->microsecondsSinceEpoch();
  std::optional<std::int64_t> earliestHeld;
  int held = 0;
  int applied = 0;
  for (const auto& note : pull.notes) {
    const std::int64_t updatedAt = note.updatedAt.microsecondsSinceEpoch();
    const PulledNoteOutcome outcome = co_await applyPulledNote(uid, note);
    if (outcome == PulledNoteOutcome::noRow) {
      // A note of a session this install has not pulled yet waits for it, unless it is old and its session is
      // gone from the account.
      if (liveIds != nullptr && !liveIds->contains(note.sessionId) && updatedAt <= cutoff) continue;
      ++held;
      // With notes handled up to 900 and held ones at 700 and 500, the earliest is 500 and the
      // cursor becomes 499, so the next read covers both again.
      if (!earliestHeld || updatedAt < *earliestHeld) earliestHeld = updatedAt;
      continue;
    }
    if (!newest || updatedAt > *newest) newest = updatedAt;
    if (outcome == PulledNoteOutcome::written) ++applied;
  }
  // The notes are applied before the cursor moves, and the cursor never passes a held note: a process ended
  // in between reads them again rather than skipping one.
  std::optional<std::int64_t> cursor = earliestHeld ? std::optional<std::int64_t>(*earliestHeld - 1) : newest;
  const std::optional<std::int64_t> previous =
      pull.cursor ? std::optional<std::int64_t>(pull.cursor->microsecondsSinceEpoch()) : std::nullopt;
  // Tests for a difference, not for an increase, because a held note from the overlap can lie
  // before the old cursor: with the cursor at 1000 and a note held at 950, it moves back to 949.
  if (cursor && cursor != previous && isActiveUserFor(uid)) {
    co_await c_.syncState->rememberSessionNotesCursor(uid, DateTime::fromEpochMicroseconds(*cursor, true));
  }
  if (applied > 0) {
    syncLog().info("Applied session notes from the cloud.",
                   {{"applied", applied}, {"read", static_cast<std::int64_t>(pull.notes.size())}});
    notifySessionsChanged();
  }
  if (held > 0) syncLog().debug("Held session notes whose sessions have not been pulled yet.", {{"held", held}});
}

// ---- pushing owed notes ----

QCoro::Task<bool> SyncingSessionRecordingRepository::pushOwedSessionNote(std::string key, std::string uid) {
  // True lets the caller go on to the next key, even when nothing was sent; false is returned only
  // for a failed push. Notes of a session owned by another user stay owed.
  if (c_.syncState->sessionOwnerUserId(key) != uid) co_return true;
  if (co_await hasOutstandingSessionDeletion(key)) co_return true;
  std::optional<SessionRecordingSummary> row;
  // The lock is held for the read alone. The cloud call runs outside it, so local saves need not
  // wait for the network.
  auto reading = storeMutex_.run([this, key, &row]() -> QCoro::Task<void> {
    row = co_await c_.local->loadSessionByStorageKey(key);
  });
  co_await std::move(reading);
  if (!row || !row->notesPendingPublish) co_return true;
  // Notes of a session the cloud does not have yet wait for its upload.
  if (!c_.syncState->hasCloudCopy(key) && !row->firebaseSavedAt) co_return true;
  // Keeps the exact text sent, to compare with the row after the push.
  const std::optional<std::string> pushed = row->notes;
  auto saving = c_.cloud->saveSessionNote(pushed, row->id, uid);
  auto saved = co_await settle(std::move(saving));
  if (saved.failed()) {
    co_await recordSessionNotesFailure(saved.error, "push", uid);
    co_return false;
  }
  const session::SessionNoteWriteOutcome outcome = std::move(saved).get();
  clearSessionNotesRefusal(uid);
  // clearSessionNotesRefusal does nothing without a refusal of this user, so the timer is dropped
  // here in any case: a push has just succeeded.
  if (notesRetryTimer_) notesRetryTimer_->cancel();
  notesRetryTimer_.reset();
  // Notes edited while the push ran stay owed for the next pass.
  auto clearing = storeMutex_.run([this, key, &pushed]() -> QCoro::Task<void> {
    auto fresh = co_await c_.local->loadSessionByStorageKey(key);
    // If "a" was sent and the row now holds "b", the row stays owed. The write outcome is not
    // consulted, so a note whose cloud session is missing is cleared as well and not sent again.
    if (!fresh || !fresh->notesPendingPublish || fresh->notes != pushed) co_return;
    co_await c_.local->writeSessionNotes(key, pushed, false);
  });
  co_await std::move(clearing);
  const LogFields fields{{"sessionId", row->id}, {"hasNotes", pushed.has_value()}, {"outcome", noteOutcomeName(outcome)}};
  syncLog().info(outcome == session::SessionNoteWriteOutcome::sessionMissing
                     ? "Session note not published: its session is gone from the cloud."
                     : "Session notes published.",
                 fields);
  co_return true;
}

// A refusal met earlier in the same pass, while pulling, also stops the push here. The listing is
// not narrowed to the user; pushOwedSessionNote checks the owner of each key.
QCoro::Task<void> SyncingSessionRecordingRepository::pushOwedSessionNotes(std::string uid) {
  if (sessionNotesRefused(uid)) co_return;
  auto listing = c_.local->loadStorageKeysOwingSessionNotes();
  const auto keys = co_await std::move(listing);
  for (const auto& key : keys) {
    // Checked for every key, since the account can change while the previous push is awaited.
    if (!isActiveUserFor(uid)) co_return;
    // A failed push ends this pass's push; the remaining notes stay owed.
    if (!co_await pushOwedSessionNote(key, uid)) co_return;
  }
}

}  // namespace quorvane::desktop
