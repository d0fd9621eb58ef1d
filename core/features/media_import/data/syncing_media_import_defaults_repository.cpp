/*
 * Keeps the defaults on the device and reconciles them with the signed-in account's cloud copy in
 * scheduled passes. Reads and saves work on the local records; a pass then pushes the edited
 * fields or pulls a newer cloud state. Account changes, saves and the adoption of cloud results
 * run through one queue, while the cloud calls run outside it. Whatever a pass brings back is
 * therefore checked against the current user id and revision before it is stored. Instances must
 * come from create, which starts them once they are owned by a shared pointer.
 */
#include "core/features/media_import/data/syncing_media_import_defaults_repository.h"

#include <QMetaMethod>
#include <variant>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/media_import/data/media_import_defaults_json.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/sync/sync_merge.h"
#include "core/platform/time/clock.h"

namespace quorvane::media_import {

namespace {

const AppLogger& defaultsSyncLog() { return AppLog::of("media_import_defaults_sync"); }

// Reads the same replaceable clock that the pass timing uses, so stamps and staleness follow one
// time source.
DateTime nowUtc() { return DateTime::fromEpochMicroseconds(Clock::current().nowMicros(), true); }

DateTime toWholeMillis(const DateTime& instant) {
  return DateTime::fromEpochMilliseconds(instant.millisecondsSinceEpoch(), true);
}

std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// The fields of `local` whose names are edited (all of them when `everything`), the rest from `remote`.
MediaImportDefaults mergedFields(const MediaImportDefaults& remote, const MediaImportDefaults& local,
                                 const std::set<std::string>& edited, bool everything) {
  // Works on the encoded form because the edited names are JSON keys. With only clipSoundBlend
  // edited, that value comes from local and the other four from remote; a name that matches no
  // field has no effect.
  const Json remoteJson = encodeMediaImportDefaults(remote);
  Json merged = encodeMediaImportDefaults(local);
  if (!everything) {
    for (auto& [key, value] : merged.items()) {
      if (!edited.contains(key)) value = remoteJson.at(key);
    }
  }
  return decodeMediaImportDefaults(merged);
}

}  // namespace

SyncingMediaImportDefaultsRepository::SyncingMediaImportDefaultsRepository(
    std::shared_ptr<account::AuthRepository> auth, MediaImportDefaultsCloudStore::Ptr cloud,
    PreferencesStore::Ptr preferences)
    : auth_(std::move(auth)), cloud_(std::move(cloud)), records_(std::move(preferences), &nowUtc) {}

std::shared_ptr<SyncingMediaImportDefaultsRepository> SyncingMediaImportDefaultsRepository::create(
    std::shared_ptr<account::AuthRepository> auth, MediaImportDefaultsCloudStore::Ptr cloud,
    PreferencesStore::Ptr preferences) {
  auto repository =
      std::make_shared<SyncingMediaImportDefaultsRepository>(std::move(auth), std::move(cloud), std::move(preferences));
  // The start cannot move into the constructor: weak_from_this gives an empty pointer until a
  // shared pointer owns the object.
  repository->start();
  return repository;
}

SyncingMediaImportDefaultsRepository::~SyncingMediaImportDefaultsRepository() {
  // Destroying the receiver cuts the session connection before the scheduler is disposed of, so no
  // session change can reach a stopped scheduler.
  sessionReceiver_.reset();
  if (scheduler_) scheduler_->dispose();
}

void SyncingMediaImportDefaultsRepository::start() {
  // The callbacks hold weak pointers because the repository owns the scheduler; strong ones would
  // form a cycle and keep both alive for good.
  std::weak_ptr<SyncingMediaImportDefaultsRepository> weak = weak_from_this();
  scheduler_ = std::make_unique<sync::SyncPassScheduler>(
      [weak](std::exception_ptr error, StackTrace stack) {
        auto self = weak.lock();
        if (!self) return;
        const auto auth = self->auth_;
        LogFields fields;
        std::visit([&](const auto& value) { fields.set("has_user", LogValue(value)); },
                   cloud::describeLocalSessionPresence([auth] { return auth->currentSession().has_value(); }));
        auto recording = cloud::recordCloudSyncFailure(error, std::move(stack), std::move(fields),
                                                       "media_import_defaults_sync_drain_failed",
                                                       "media_import_defaults_sync");
      },
      [weak]() -> QCoro::Task<void> {
        // The strong pointer keeps the repository alive until the pass has finished, even if its
        // last outside owner lets go meanwhile.
        auto self = weak.lock();
        if (!self) co_return;
        co_await self->synchronize();
      },
      "media_import_defaults_sync",
      [](const std::exception_ptr& error) { return cloud::isPermanentlyRefusedCloudFailure(error); });
  sessionReceiver_ = std::make_unique<QObject>();
  QObject::connect(auth_.get(), &account::AuthRepository::authStateChanged, sessionReceiver_.get(),
                   [weak](std::optional<account::AuthSession> session) {
                     if (auto self = weak.lock()) self->onSessionChanged(std::move(session));
                   });
  // The first pass is requested without waiting for a session change, since a user may already be
  // signed in.
  scheduler_->schedule();
}

bool SyncingMediaImportDefaultsRepository::isSyncing() const { return scheduler_ && scheduler_->isDraining(); }

void SyncingMediaImportDefaultsRepository::connectNotify(const QMetaMethod& signal) {
  // A new listener triggers a pass, so that it soon hears of a newer cloud state. Before start
  // there is no scheduler and the connection is simply made.
  if (scheduler_ && signal == QMetaMethod::fromSignal(&MediaImportDefaultsRepository::changed)) scheduler_->schedule();
}

MediaImportDefaults SyncingMediaImportDefaultsRepository::current() {
  const std::int64_t now = Clock::current().nowMicros();
  // Reading requests a pass when none has run for an account yet or the last one is too old. The
  // multiplication turns milliseconds into microseconds. The caller gets the local value at once,
  // and any newer one arrives through the changed signal.
  if (scheduler_ && (!lastAccountPassMicros_ || now - *lastAccountPassMicros_ > kStalePassMs * 1000)) {
    scheduler_->schedule();
  }
  return records_.readValue();
}

// ---- Account handling -------------------------------------------------------------------------------------

QCoro::Task<void> SyncingMediaImportDefaultsRepository::resetLocalState() {
  records_.resetLocalState();
  // Listeners get the built-in defaults because the removed record now reads back as those.
  emit changed(kBuiltInMediaImportDefaults);
  defaultsSyncLog().info("Media import defaults reset for account switch or sign-out.");
  co_return;
}

QCoro::Task<void> SyncingMediaImportDefaultsRepository::adoptActiveUser(std::string uid) {
  const auto stored = records_.userId();
  // Three cases: the same user changes nothing, another user's state is wiped, and with no stored
  // user the local values stay and pass to this account. Edits made before the first sign-in are
  // thus pushed to it.
  if (stored == uid) co_return;
  // The wipe comes before the new id is stored. If it fails, the old id remains and the next
  // attempt wipes again, so one account's values do not end up under another.
  if (stored) co_await resetLocalState();
  records_.setUserId(uid);
}

QCoro::Task<void> SyncingMediaImportDefaultsRepository::clearActiveUser() {
  // With no stored user the values belong to the device, so being signed out does not erase them.
  if (!records_.userId()) co_return;
  co_await resetLocalState();
  records_.removeUserId();
}

QCoro::Task<void> SyncingMediaImportDefaultsRepository::prepareLocalStateForCurrentSession() {
  // Called from within a queued save, it brings the records in line with the session even when the
  // session signal has not been handled yet.
  if (const auto session = auth_->currentSession()) {
    co_await adoptActiveUser(session->uid);
  } else {
    co_await clearActiveUser();
  }
}

void SyncingMediaImportDefaultsRepository::onSessionChanged(std::optional<account::AuthSession> session) {
  auto self = shared_from_this();
  if (!session) {
    // Settling turns a failure into a result, as nobody awaits this task.
    auto clearing = settle(queue_.run([self] { return self->clearActiveUser(); }));
    return;
  }
  // The pointer and the id are parameters, not captures: the lambda object is gone after this
  // statement, while the coroutine's own parameters live on across its suspensions.
  [](std::shared_ptr<SyncingMediaImportDefaultsRepository> self, std::string uid) -> QCoro::Task<void> {
    auto queued = self->queue_.run([self, uid] { return self->adoptActiveUser(uid); });
    auto adopting = co_await settle(std::move(queued));
    if (adopting.failed()) defaultsSyncLog().warning("The media import defaults could not follow the account change.");
    // The backoff belongs to failures under the earlier session. The pass is scheduled even if
    // adoption failed, because it starts by adopting the user again.
    self->scheduler_->resetBackoff();
    self->scheduler_->schedule();
  }(self, session->uid);
}

// ---- Saves ------------------------------------------------------------------------------------------------

QCoro::Task<void> SyncingMediaImportDefaultsRepository::save(MediaImportDefaults defaults) {
  auto self = shared_from_this();
  // Queueing keeps a save from interleaving with an account change or with the adoption of a cloud
  // result. Awaiting it passes a refused write on to the caller.
  auto saving = queue_.run([self, defaults] { return self->lockedSave(defaults); });
  co_await std::move(saving);
}

QCoro::Task<void> SyncingMediaImportDefaultsRepository::lockedSave(MediaImportDefaults defaults) {
  // The account must be settled before the edit is recorded; a wipe coming afterwards would remove
  // the value just saved along with its log entry.
  co_await prepareLocalStateForCurrentSession();
  const auto changedNames = records_.recordSave(defaults);
  if (changedNames.empty()) co_return;
  emit changed(defaults);
  std::string fields;
  for (const auto& name : changedNames) fields += (fields.empty() ? "" : ",") + name;
  defaultsSyncLog().info("Media import defaults saved", {{"fields", fields}});
  scheduler_->schedule();
}

// ---- Sync pass --------------------------------------------------------------------------------------------

QCoro::Task<void> SyncingMediaImportDefaultsRepository::synchronize() {
  auto self = shared_from_this();
  const auto session = auth_->currentSession();
  if (!session) {
    defaultsSyncLog().debug("Sync skipped: no authenticated user.");
    co_return;
  }
  // Noted before the pass runs, so a failing pass also counts as recent and frequent reads do not
  // request one after another.
  lastAccountPassMicros_ = Clock::current().nowMicros();
  const std::string uid = session->uid;
  // The failure is caught as a value because it has to be handed to the scheduler and reported
  // before this coroutine ends.
  auto outcome = co_await settle(runPass(uid));
  if (!outcome.failed()) co_return;
  scheduler_->noteFailure(outcome.error);
  auto reporting = settle(reportPassFailure(outcome.error, uid, records_.hasPendingEdits()));
  co_await std::move(reporting);
}

QCoro::Task<void> SyncingMediaImportDefaultsRepository::reportPassFailure(std::exception_ptr error, std::string uid,
                                                                          bool retryPending) {
  const auto auth = auth_;
  // Compares the user the pass began with against the present one, so a failure caused by
  // switching accounts in mid-pass can be told from an ordinary one.
  const bool userChanged = cloud::cloudUserChanged(uid, [auth]() -> std::optional<std::string> {
    if (auto session = auth->currentSession()) return session->uid;
    return std::nullopt;
  });
  LogFields fields{{"retry_pending", retryPending}, {"user_changed", userChanged}};
  std::visit([&](const auto& value) { fields.set("has_user", LogValue(value)); },
             cloud::describeLocalSessionPresence([auth] { return auth->currentSession().has_value(); }));
  auto recording = cloud::recordCloudSyncFailure(error, StackTrace{"media import defaults sync pass"},
                                                 std::move(fields), "media_import_defaults_sync_failed",
                                                 "media_import_defaults_sync", userChanged);
  co_await std::move(recording);
}

QCoro::Task<void> SyncingMediaImportDefaultsRepository::runPass(std::string uid) {
  auto self = shared_from_this();
  // Adoption goes first: the edits, stamp and revision read below must belong to this user and not
  // to the one before.
  auto adopting = queue_.run([self, uid] { return self->adoptActiveUser(uid); });
  co_await std::move(adopting);
  const bool localEdits = records_.hasPendingEdits();
  const auto localStamp = records_.localStamp();
  const std::int64_t revision = records_.localRevision();
  // No load is needed here, since the push reads the stored document inside its own transaction.
  if (localEdits && localStamp) {
    co_await push(uid, *localStamp);
    co_return;
  }
  const auto remote = co_await cloud_->load(uid);
  if (!remote) {
    // With no usable cloud copy, local edits create one; a missing stamp is replaced by the
    // present time. Without edits nothing is uploaded.
    if (localEdits) co_await push(uid, localStamp.value_or(nowUtc()));
    co_return;
  }
  // Local stamps are kept in whole milliseconds, so the remote one is cut to match. A remote time
  // of 5.0007 s is stored locally as 5.000 s and would otherwise look newer on each pass.
  const DateTime remoteStamp = toWholeMillis(remote->updatedAt);
  // Equal stamps count as already pulled. A missing local stamp leads to a pull whatever the
  // remote stamp is.
  if (localStamp && !remoteStamp.isAfter(*localStamp)) co_return;
  co_await pull(*remote, uid, revision);
}

QCoro::Task<void> SyncingMediaImportDefaultsRepository::pull(CloudMediaImportDefaultsSnapshot remote, std::string uid,
                                                             std::int64_t revision) {
  auto self = shared_from_this();
  // The checks and the write share one queued step, so no save or account change can slip in
  // between them.
  auto merging = queue_.run([self, remote, uid, revision]() -> QCoro::Task<void> {
    auto& records = self->records_;
    if (records.userId() != uid) {
      defaultsSyncLog().warning("Discarded cloud pull: account changed during the fetch.");
      co_return;
    }
    // A save made during the fetch has raised the revision and requested its own pass, so this
    // result is dropped rather than laid over the newer value.
    if (records.localRevision() != revision) co_return;
    const MediaImportDefaults before = records.readValue();
    // Edits that are still waiting win over the cloud for their own fields; the remaining fields
    // follow the cloud.
    const MediaImportDefaults merged = mergedFields(remote.defaults, before, records.editedFields(), false);
    records.writeValue(merged);
    const bool keptLocalEdits = records.hasPendingEdits();
    const DateTime remoteStamp = toWholeMillis(remote.updatedAt);
    const DateTime now = nowUtc();
    // With edits kept, the merged state is newer than the cloud copy and takes the present time,
    // unless the remote stamp is already at or past it. Without edits it takes the remote stamp,
    // so the next pass finds nothing to pull.
    records.setLocalStamp(keptLocalEdits && now.isAfter(remoteStamp) ? now : remoteStamp);
    if (merged != before) emit self->changed(merged);
    defaultsSyncLog().info("Media import defaults pulled", {{"keptLocalEdits", keptLocalEdits}});
    // The kept edits now have a local stamp beside them, so the next pass goes straight to the
    // push.
    if (keptLocalEdits) self->scheduler_->schedule();
  });
  co_await std::move(merging);
}

QCoro::Task<void> SyncingMediaImportDefaultsRepository::push(std::string uid, DateTime localStamp) {
  auto self = shared_from_this();
  // These three are read with no suspension in between, so they describe one state; the revision
  // later shows whether that state still stands.
  const std::int64_t revision = records_.localRevision();
  const std::set<std::string> edited = records_.editedFields();
  const MediaImportDefaults local = records_.readValue();
  // Captures copies and touches no records, so the transaction can run it again with the same
  // outcome.
  auto updating = cloud_->update(uid, [edited, local, localStamp](const auto& remote) {
    return mergeForPush(remote, edited, local, localStamp);
  });
  const auto written = co_await std::move(updating);
  auto adopting = queue_.run([self, uid, revision, local, written, localStamp] {
    auto& records = self->records_;
    if (records.userId() != uid) {
      defaultsSyncLog().warning("Discarded push adoption: account changed during the cloud round-trip.");
      return;
    }
    // After a save during the round trip the whole mutation log stays, including fields just
    // pushed. The next pass sends them again with their current values, so the newer edit is not
    // lost.
    if (records.localRevision() != revision) return;
    if (written) {
      // The written state can hold other fields changed in the cloud meanwhile, so it replaces the
      // local value, and listeners are told only if it differs.
      records.writeValue(written->defaults);
      if (written->defaults != local) emit self->changed(written->defaults);
    }
    // The log is cleared after the value is stored; if that write throws, the edits remain logged
    // for another push.
    records.clearMutations();
    records.setLocalStamp(written ? written->updatedAt : localStamp);
  });
  co_await std::move(adopting);
  defaultsSyncLog().info("Media import defaults pushed", {{"fields", joined(edited)}});
}

std::optional<CloudMediaImportDefaultsSnapshot> SyncingMediaImportDefaultsRepository::mergeForPush(
    const std::optional<CloudMediaImportDefaultsSnapshot>& remote, const std::set<std::string>& editedFields,
    const MediaImportDefaults& local, const DateTime& localStamp) {
  // A cloud copy with no local edits to add needs no write. With no copy at all, every local field
  // is written, edited or not, since there is nothing to merge with.
  if (remote && editedFields.empty()) return std::nullopt;
  // If only clipSoundBlend was edited, to true, and the cloud has it false but recordingRumbleCut
  // true, both are written as true, even where the local recordingRumbleCut is still false.
  const MediaImportDefaults defaults =
      remote ? mergedFields(remote->defaults, local, editedFields, false) : local;
  const DateTime stamp =
      sync::mergedDocumentStamp(localStamp, remote ? std::optional(remote->updatedAt) : std::nullopt);
  return CloudMediaImportDefaultsSnapshot{defaults, stamp};
}

}  // namespace quorvane::media_import
