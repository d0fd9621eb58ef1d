#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/features/account/data/auth_repository.h"
#include "core/features/media_import/data/media_import_defaults_cloud_store.h"
#include "core/features/media_import/data/media_import_defaults_records.h"
#include "core/features/media_import/data/media_import_defaults_repository.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/sync/sync_pass_scheduler.h"

namespace quorvane::media_import {

// The defaults of the signed-in account: every read and save goes to this device's preference records at
// once, and sync passes (one at a time, retried with backoff) push edited fields to the account's cloud
// document or pull a newer cloud copy, field by field. The local state belongs to one account at a time:
// switching accounts or signing out resets it; edits made while no account was stored go to the next one.
// Logs under "media_import_defaults_sync". Main loop only; made once by start-up through `create`.
class SyncingMediaImportDefaultsRepository final
    : public MediaImportDefaultsRepository,
      public std::enable_shared_from_this<SyncingMediaImportDefaultsRepository> {
  Q_OBJECT

 public:
  static constexpr std::int64_t kStalePassMs = 300'000;

  // Subscribes to the account's changes and asks for a first pass.
  static std::shared_ptr<SyncingMediaImportDefaultsRepository> create(std::shared_ptr<account::AuthRepository> auth,
                                                                      MediaImportDefaultsCloudStore::Ptr cloud,
                                                                      PreferencesStore::Ptr preferences);
  SyncingMediaImportDefaultsRepository(std::shared_ptr<account::AuthRepository> auth,
                                       MediaImportDefaultsCloudStore::Ptr cloud, PreferencesStore::Ptr preferences);
  ~SyncingMediaImportDefaultsRepository() override;

  // Asks for a pass when none with an account began in the last 300 s.
  MediaImportDefaults current() override;
  QCoro::Task<void> save(MediaImportDefaults defaults) override;

  // One sync pass; cloud failures are reported and end the pass quietly (the scheduler retries).
  QCoro::Task<void> synchronize();

  // What to write for a push: none when the cloud has a copy and nothing was edited here; else the edited
  // (or, without a cloud copy, all) fields from here, the rest from the cloud, stamped after the cloud.
  static std::optional<CloudMediaImportDefaultsSnapshot> mergeForPush(
      const std::optional<CloudMediaImportDefaultsSnapshot>& remote, const std::set<std::string>& editedFields,
      const MediaImportDefaults& local, const DateTime& localStamp);

  bool isSyncing() const;

 protected:
  // A new listener of `changed` is a watcher: it gets a pass so that it sees the account's copy.
  void connectNotify(const QMetaMethod& signal) override;

 private:
  void start();
  void onSessionChanged(std::optional<account::AuthSession> session);
  QCoro::Task<void> prepareLocalStateForCurrentSession();
  QCoro::Task<void> adoptActiveUser(std::string uid);
  QCoro::Task<void> clearActiveUser();
  QCoro::Task<void> resetLocalState();
  QCoro::Task<void> lockedSave(MediaImportDefaults defaults);
  QCoro::Task<void> runPass(std::string uid);
  QCoro::Task<void> push(std::string uid, DateTime localStamp);
  QCoro::Task<void> pull(CloudMediaImportDefaultsSnapshot remote, std::string uid, std::int64_t revision);
  QCoro::Task<void> reportPassFailure(std::exception_ptr error, std::string uid, bool retryPending);

  std::shared_ptr<account::AuthRepository> auth_;
  MediaImportDefaultsCloudStore::Ptr cloud_;
  MediaImportDefaultsRecords records_;
  SerialQueue queue_;
  std::unique_ptr<sync::SyncPassScheduler> scheduler_;
  std::unique_ptr<QObject> sessionReceiver_;
  std::optional<std::int64_t> lastAccountPassMicros_;
};

}  // namespace quorvane::media_import
