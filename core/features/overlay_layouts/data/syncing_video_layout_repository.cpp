#include "core/features/overlay_layouts/data/syncing_video_layout_repository.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/features/overlay_layouts/data/video_layout_library_sync_merge.h"
#include "core/platform/async/settled.h"
#include "core/features/overlay_layouts/domain/overlay_layout_logs.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/sync/sync_merge.h"
#include "core/platform/time/clock.h"

namespace quorvane::overlay_layouts {

namespace {

DateTime nowUtc() { return DateTime::fromEpochMicroseconds(Clock::current().nowMicros(), true); }
DateTime wholeMillis(const DateTime& instant) {
  return DateTime::fromEpochMilliseconds(instant.millisecondsSinceEpoch(), true);
}
std::string isoOf(const std::optional<DateTime>& instant) {
  return instant ? instant->toUtc().toIso8601String() : "none";
}
bool hasContent(const SessionVideoLayoutLibrary& library) {
  return !library.presets.empty() || library.landscapeLayoutId || library.portraitLayoutId;
}

std::set<std::string> dirtySetOf(const sync::SyncMutationLog& log) {
  return {log.dirty().begin(), log.dirty().end()};
}

}  // namespace

SyncingVideoLayoutRepository::SyncingVideoLayoutRepository(Collaborators collaborators)
    : c_(std::move(collaborators)), logStore_(c_.preferences, std::string(kMutationLogKey)) {}

std::shared_ptr<SyncingVideoLayoutRepository> SyncingVideoLayoutRepository::create(
    std::shared_ptr<account::AuthRepository> auth, VideoLayoutCloudStore::Ptr cloud,
    std::shared_ptr<SharedPreferencesVideoLayoutStore> local, PreferencesStore::Ptr preferences) {
  auto repository = std::make_shared<SyncingVideoLayoutRepository>(
      Collaborators{std::move(auth), std::move(cloud), std::move(local), std::move(preferences)});
  repository->start();
  return repository;
}

SyncingVideoLayoutRepository::~SyncingVideoLayoutRepository() {
  sessionReceiver_.reset();
  if (scheduler_) scheduler_->dispose();
}

void SyncingVideoLayoutRepository::start() {
  std::weak_ptr<SyncingVideoLayoutRepository> weak = weak_from_this();
  scheduler_ = std::make_unique<sync::SyncPassScheduler>(
      [weak](std::exception_ptr error, StackTrace stack) {
        auto self = weak.lock();
        if (!self) return;
        const auto auth = self->c_.auth;
        auto presence = cloud::describeLocalSessionPresence([auth] { return auth->currentSession().has_value(); });
        LogFields fields;
        std::visit([&](const auto& value) { fields.set("has_user", LogValue(value)); }, presence);
        auto recording = cloud::recordCloudSyncFailure(error, std::move(stack), std::move(fields),
                                                       "video_layout_sync_drain_failed", "video_layout_sync");
      },
      [weak]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto passing = self->synchronize();
        co_await std::move(passing);
      },
      "video_layout_sync", [](const std::exception_ptr& error) { return cloud::isPermanentlyRefusedCloudFailure(error); });
  sessionReceiver_ = std::make_unique<QObject>();
  QObject::connect(c_.auth.get(), &account::AuthRepository::authStateChanged, sessionReceiver_.get(),
                   [weak](std::optional<account::AuthSession> session) {
                     if (auto self = weak.lock()) self->onSessionChanged(std::move(session));
                   });
  scheduler_->schedule();
}

bool SyncingVideoLayoutRepository::isSyncing() const { return scheduler_ && scheduler_->isDraining(); }
bool SyncingVideoLayoutRepository::isRetryPending() const { return scheduler_ && scheduler_->isRetryPending(); }

void SyncingVideoLayoutRepository::notifyAppResumed() { scheduler_->scheduleOnResume(); }

VideoLayoutLibraryWatch SyncingVideoLayoutRepository::watchLibrary(VideoLayoutLibraryListener listener) {
  return watchers_.add(std::move(listener));
}

// ---- local state ----------------------------------------------------------------------------------------

std::optional<DateTime> SyncingVideoLayoutRepository::localStamp() const {
  const auto ms = c_.preferences->getInt(kLocalUpdatedAtKey);
  if (!ms) return std::nullopt;
  return DateTime::fromEpochMilliseconds(*ms, true);
}

std::int64_t SyncingVideoLayoutRepository::localRevision() const {
  return c_.preferences->getInt(kLocalRevisionKey).value_or(0);
}

std::optional<std::string> SyncingVideoLayoutRepository::boundUserId() const {
  return c_.preferences->getString(kUserIdKey);
}

void SyncingVideoLayoutRepository::storeStamp(DateTime stamp) {
  c_.preferences->setInt(kLocalUpdatedAtKey, stamp.millisecondsSinceEpoch());
}

void SyncingVideoLayoutRepository::saveLog(const sync::SyncMutationLog::Ptr& before,
                                           const sync::SyncMutationLog::Ptr& after) {
  if (before == after) return;
  if (!logStore_.save(*after)) throw std::runtime_error("The layout sync mutation log could not be saved.");
}

void SyncingVideoLayoutRepository::migrateLegacyPendingFlag() {
  if (c_.preferences->getInt(kScalarTrackingKey)) return;
  if (c_.preferences->getBool(kLegacyPendingKey).value_or(false) && localStamp()) {
    const auto before = logStore_.load();
    saveLog(before, sync::SyncMutationLog::recordFieldEdits(before, {kLandscapeLayoutIdField, kPortraitLayoutIdField}));
    videoLayoutSyncLog().info(
        "Found an unsynced layout edit from a build without scalar dirty tracking; recorded its selections as dirty "
        "rather than losing them.");
  }
  c_.preferences->setInt(kScalarTrackingKey, 1);
}

void SyncingVideoLayoutRepository::dropLegacyPendingKey() {
  if (c_.preferences->contains(kLegacyPendingKey)) c_.preferences->remove(kLegacyPendingKey);
}

QCoro::Task<void> SyncingVideoLayoutRepository::resetLocalState() {
  const auto log = logStore_.load();
  if (!log->dirty().empty() || !log->deleted().empty()) {
    videoLayoutSyncLog().warning("Dropped unpushed layout changes of the previous account.",
                            {{"dirty", static_cast<std::int64_t>(log->dirty().size())},
                             {"deleted", static_cast<std::int64_t>(log->deleted().size())}});
  }
  auto storing = c_.local->save(SessionVideoLayoutLibrary::empty());
  co_await std::move(storing);
  c_.preferences->remove(kLocalUpdatedAtKey);
  c_.preferences->remove(kLocalRevisionKey);
  logStore_.clear();
  c_.preferences->remove(kLegacyPendingKey);
  watchers_.announce(SessionVideoLayoutLibrary::empty());
  videoLayoutSyncLog().info("Local layout library reset for account switch or sign-out.");
}

QCoro::Task<void> SyncingVideoLayoutRepository::adoptAccount(std::string userId) {
  const auto bound = boundUserId();
  if (bound == userId) co_return;
  if (bound) {
    auto resetting = resetLocalState();
    co_await std::move(resetting);
  }
  c_.preferences->setString(kUserIdKey, userId);
}

QCoro::Task<void> SyncingVideoLayoutRepository::clearActiveUser() {
  if (!boundUserId()) co_return;
  auto resetting = resetLocalState();
  co_await std::move(resetting);
  c_.preferences->remove(kUserIdKey);
}

QCoro::Task<void> SyncingVideoLayoutRepository::prepareLocalState() {
  migrateLegacyPendingFlag();
  const auto session = c_.auth->currentSession();
  if (!session) {
    auto clearing = clearActiveUser();
    co_await std::move(clearing);
  } else {
    auto adopting = adoptAccount(session->uid);
    co_await std::move(adopting);
  }
}

void SyncingVideoLayoutRepository::onSessionChanged(std::optional<account::AuthSession> session) {
  auto self = shared_from_this();
  if (!session) {
    auto clearing = settle(queue_.run([self] { return self->clearActiveUser(); }));
    return;
  }
  [](std::shared_ptr<SyncingVideoLayoutRepository> self, std::string userId) -> QCoro::Task<void> {
    auto adopting = settle(self->queue_.run([self, userId] { return self->adoptAccount(userId); }));
    auto outcome = co_await std::move(adopting);
    if (outcome.failed()) videoLayoutSyncLog().warning("The layout library could not follow the account change.");
    self->scheduler_->resetBackoff();
    self->scheduler_->schedule();
  }(self, session->uid);
}

// ---- reads and saves ------------------------------------------------------------------------------------

QCoro::Task<SessionVideoLayoutLibraryPtr> SyncingVideoLayoutRepository::loadLibrary() {
  auto self = shared_from_this();
  auto preparing = queue_.run([self] { return self->prepareLocalState(); });
  co_await std::move(preparing);
  auto loading = c_.local->load();
  co_return co_await std::move(loading);
}

QCoro::Task<void> SyncingVideoLayoutRepository::saveLibrary(SessionVideoLayoutLibraryPtr library) {
  auto self = shared_from_this();
  auto saving = queue_.run([self, library] { return self->lockedSave(library); });
  co_await std::move(saving);
}

QCoro::Task<void> SyncingVideoLayoutRepository::lockedSave(SessionVideoLayoutLibraryPtr next) {
  auto preparing = prepareLocalState();
  co_await std::move(preparing);
  auto loading = c_.local->load();
  const SessionVideoLayoutLibraryPtr previous = co_await std::move(loading);
  auto storing = c_.local->save(next);
  co_await std::move(storing);

  std::vector<std::string> deletedIds;
  for (const auto& preset : previous->presets) {
    if (!next->presetById(preset->id)) deletedIds.push_back(preset->id);
  }
  std::vector<std::pair<std::string, std::optional<Json>>> upserts;
  for (const auto& preset : next->presets) {
    const auto before = previous->presetById(preset->id);
    if (!before) {
      upserts.emplace_back(preset->id, std::nullopt);
      continue;
    }
    Json beforeJson = encodeVideoLayoutDocument(*before);
    if (!sync::syncedJsonEquals(beforeJson, encodeVideoLayoutDocument(*preset))) {
      upserts.emplace_back(preset->id, std::move(beforeJson));
    }
  }
  std::vector<std::string> fields;
  if (next->landscapeLayoutId != previous->landscapeLayoutId) fields.emplace_back(kLandscapeLayoutIdField);
  if (next->portraitLayoutId != previous->portraitLayoutId) fields.emplace_back(kPortraitLayoutIdField);

  const DateTime now = nowUtc();
  const auto before = logStore_.load();
  auto log = sync::SyncMutationLog::recordDeletes(before, deletedIds, now);
  log = sync::SyncMutationLog::recordUpserts(log, upserts);
  log = sync::SyncMutationLog::recordFieldEdits(log, fields);
  saveLog(before, log);

  const DateTime stamp = sync::nextSyncBaseline(now, localStamp());
  const std::int64_t revision = localRevision() + 1;
  storeStamp(stamp);
  c_.preferences->setInt(kLocalRevisionKey, revision);
  videoLayoutSyncLog().debug("Local layout library baseline advanced: updatedAt=" + wholeMillis(stamp).toIso8601String() +
                        " revision=" + std::to_string(revision));
  watchers_.announce(next);
  scheduler_->schedule();
}

// ---- sync pass ------------------------------------------------------------------------------------------

QCoro::Task<void> SyncingVideoLayoutRepository::synchronize() {
  auto self = shared_from_this();
  migrateLegacyPendingFlag();
  dropLegacyPendingKey();
  const auto session = c_.auth->currentSession();
  if (!session) {
    videoLayoutSyncLog().info("Sync skipped: no authenticated user.");
    co_return;
  }
  const std::string userId = session->uid;
  auto running = settle(runPass(userId));
  auto outcome = co_await std::move(running);
  if (!outcome.failed()) co_return;
  scheduler_->noteFailure(outcome.error);
  auto reporting = settle(reportPassFailure(outcome.error, userId, !logStore_.load()->isEmpty(), localRevision()));
  co_await std::move(reporting);
}

QCoro::Task<void> SyncingVideoLayoutRepository::reportPassFailure(std::exception_ptr error, std::string userId,
                                                                  bool retryPending, std::int64_t revision) {
  const auto auth = c_.auth;
  const bool userChanged = cloud::cloudUserChanged(userId, [auth]() -> std::optional<std::string> {
    if (auto session = auth->currentSession()) return session->uid;
    return std::nullopt;
  });
  LogFields fields{{"retry_pending", retryPending}, {"user_changed", userChanged}};
  std::visit([&](const auto& value) { fields.set("has_user", LogValue(value)); },
             cloud::describeLocalSessionPresence([auth] { return auth->currentSession().has_value(); }));
  fields.set("local_revision", revision);
  auto recording = cloud::recordCloudSyncFailure(error, StackTrace{"video layout sync pass"}, std::move(fields),
                                                 "video_layout_sync_failed", "video_layout_sync", userChanged);
  co_await std::move(recording);
}

QCoro::Task<void> SyncingVideoLayoutRepository::runPass(std::string userId) {
  auto self = shared_from_this();
  auto adopting = queue_.run([self, userId] { return self->adoptAccount(userId); });
  co_await std::move(adopting);

  const bool pending = !logStore_.load()->isEmpty();
  const auto stamp = localStamp();
  const std::int64_t revision = localRevision();
  videoLayoutSyncLog().debug(std::string("Sync started: pending=") + logFlagText(pending) + " localUpdatedAt=" + isoOf(stamp) +
                        " revision=" + std::to_string(revision));
  if (pending && stamp) {
    auto pushing = push(userId, *stamp);
    co_await std::move(pushing);
    co_return;
  }
  if (pending) {
    videoLayoutSyncLog().warning(
        "Unsynced local layout library with no sync baseline; using a pull-first sync to preserve and re-push it.");
  }
  auto cloudStore = c_.cloud;
  auto loading = PerformanceMonitor::trace(
      "video_layout_cloud_load", [cloudStore, userId] { return cloudStore->loadLibrary(userId); },
      {{"pending", logFlagText(pending)}});
  const auto snapshot = co_await std::move(loading);

  if (!snapshot) {
    auto readingLocal = c_.local->load();
    const auto local = co_await std::move(readingLocal);
    if (!hasContent(*local)) co_return;
    videoLayoutSyncLog().info("No cloud layout library found; creating cloud document.");
    auto pushing = push(userId, stamp.value_or(nowUtc()));
    co_await std::move(pushing);
    co_return;
  }
  const DateTime cloudStamp = wholeMillis(snapshot->updatedAt);
  if (!stamp) {
    auto readingLocal = c_.local->load();
    const auto local = co_await std::move(readingLocal);
    if (hasContent(*local) && local->updatedAt > cloudStamp.millisecondsSinceEpoch()) {
      videoLayoutSyncLog().info(
          "First cloud sync found newer local layout library; saving local copy before pulling cloud.",
          {{"localPresetCount", static_cast<std::int64_t>(local->presets.size())},
           {"cloudPresetCount", static_cast<std::int64_t>(snapshot->library->presets.size())},
           {"localUpdatedAt", DateTime::fromEpochMilliseconds(local->updatedAt, true).toIso8601String()},
           {"cloudUpdatedAt", cloudStamp.toIso8601String()}});
      auto pushing = push(userId, DateTime::fromEpochMilliseconds(local->updatedAt, true));
      co_await std::move(pushing);
      co_return;
    }
  } else if (stamp->isAfter(cloudStamp)) {
    auto pushing = push(userId, *stamp);
    co_await std::move(pushing);
    co_return;
  } else if (!cloudStamp.isAfter(*stamp)) {
    co_return;
  }
  if (localRevision() != revision) {
    videoLayoutSyncLog().debug("Cloud pull deferred: local revision changed during fetch.");
    co_return;
  }
  auto pulling = pull(*snapshot, userId, revision);
  co_await std::move(pulling);
}

QCoro::Task<void> SyncingVideoLayoutRepository::pull(CloudVideoLayoutLibrarySnapshot cloud, std::string userId,
                                                     std::int64_t revisionAtStart) {
  auto self = shared_from_this();
  auto applying = queue_.run([self, cloud, userId, revisionAtStart]() -> QCoro::Task<void> {
    auto& c = self->c_;
    auto readingLocal = c.local->load();
    const auto local = co_await std::move(readingLocal);
    const auto log = self->logStore_.load();
    const DateTime cloudStamp = wholeMillis(cloud.updatedAt);
    auto merged = std::make_shared<SessionVideoLayoutLibrary>();
    merged->presets = localAdoptionList(cloud, *local, dirtySetOf(*log), log->deleted());
    const auto scalars = sync::SyncScalarMerge::fromFields(log->fields());
    merged->landscapeLayoutId =
        scalars.isDirty(kLandscapeLayoutIdField) ? local->landscapeLayoutId : cloud.library->landscapeLayoutId;
    merged->portraitLayoutId =
        scalars.isDirty(kPortraitLayoutIdField) ? local->portraitLayoutId : cloud.library->portraitLayoutId;
    merged->updatedAt = cloud.library->updatedAt;
    std::vector<std::pair<std::string, std::optional<Json>>> preserved;
    for (const auto& preset : merged->presets) {
      if (!cloud.library->presetById(preset->id)) preserved.emplace_back(preset->id, std::nullopt);
    }
    const bool pushDue = !log->isEmpty() || !preserved.empty();
    videoLayoutSyncLog().info("Cloud pull started: presets=" + std::to_string(cloud.library->presets.size()) +
                         " landscapeLayoutId=" + cloud.library->landscapeLayoutId.value_or("default") +
                         " portraitLayoutId=" + cloud.library->portraitLayoutId.value_or("default") +
                         " updatedAt=" + cloudStamp.toIso8601String() +
                         " preservedLocalPresets=" + std::to_string(preserved.size()) +
                         " pushScheduled=" + logFlagText(pushDue));
    if (self->boundUserId() != userId) {
      videoLayoutSyncLog().warning("Discarded cloud pull: account changed during the fetch.");
      co_return;
    }
    if (self->localRevision() != revisionAtStart) co_return;
    auto storing = c.local->save(merged);
    co_await std::move(storing);
    if (pushDue) {
      self->saveLog(log, sync::SyncMutationLog::recordUpserts(log, preserved));
      const DateTime now = nowUtc();
      self->storeStamp(now.isAfter(cloudStamp) ? now : cloudStamp);
    } else {
      self->storeStamp(cloudStamp);
    }
    self->watchers_.announce(merged);
    if (pushDue) self->scheduler_->schedule();
  });
  co_await std::move(applying);
}

QCoro::Task<void> SyncingVideoLayoutRepository::push(std::string userId, DateTime pushTime) {
  auto self = shared_from_this();
  const std::int64_t revision = localRevision();
  const sync::SyncMutationLog::Ptr log = logStore_.load();
  auto readingLocal = c_.local->load();
  const SessionVideoLayoutLibraryPtr local = co_await std::move(readingLocal);

  auto cloudStore = c_.cloud;
  auto update = [log, local, pushTime](const std::optional<CloudVideoLayoutLibrarySnapshot>& stored) {
    return pushMergeVideoLayoutLibrary(stored, *local, *log, pushTime);
  };
  auto writing = PerformanceMonitor::trace(
      "video_layout_cloud_save", [cloudStore, update, userId] { return cloudStore->updateLibrary(update, userId); },
      {{"has_landscape_default", logFlagText(local->landscapeLayoutId.has_value())},
       {"has_portrait_default", logFlagText(local->portraitLayoutId.has_value())}},
      {{"preset_count", static_cast<std::int64_t>(local->presets.size())}});
  const std::optional<CloudVideoLayoutLibrarySnapshot> written = co_await std::move(writing);

  auto adopting = queue_.run([self, userId, revision, log, local, written, pushTime]() -> QCoro::Task<void> {
    if (self->boundUserId() != userId) {
      videoLayoutSyncLog().warning("Discarded push adoption: account changed during the cloud round-trip.");
      co_return;
    }
    if (self->localRevision() != revision) co_return;
    if (written) {
      std::set<std::string> dropped;
      for (const auto& id : log->dirty()) {
        if (!written->library->presetById(id)) dropped.insert(id);
      }
      auto adopted = std::make_shared<SessionVideoLayoutLibrary>();
      adopted->presets = localAdoptionList(*written, *local, dropped, log->deleted());
      adopted->landscapeLayoutId = written->library->landscapeLayoutId;
      adopted->portraitLayoutId = written->library->portraitLayoutId;
      adopted->updatedAt = written->library->updatedAt;
      auto storing = self->c_.local->save(adopted);
      co_await std::move(storing);
      self->watchers_.announce(adopted);
    }
    // Also when nothing was written: a log left behind would make every later pass push again.
    self->logStore_.clear();
    self->storeStamp(written ? written->updatedAt : pushTime);
  });
  co_await std::move(adopting);
  videoLayoutSyncLog().info("Merged local layout library into cloud: localPresets=" + std::to_string(local->presets.size()) +
                       " mergedPresets=" + std::to_string(written ? written->library->presets.size() : 0) +
                       " dirty=" + std::to_string(log->dirty().size()) +
                       " tombstones=" + std::to_string(log->deleted().size()) + " revision=" + std::to_string(revision));
}

}  // namespace quorvane::overlay_layouts
