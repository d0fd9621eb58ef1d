#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/account/data/auth_repository.h"
#include "core/features/overlay_layouts/data/shared_preferences_video_layout_store.h"
#include "core/features/overlay_layouts/data/video_layout_cloud_store.h"
#include "core/features/overlay_layouts/data/video_layout_library_repository.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/sync/sync_mutation_log.h"
#include "core/platform/sync/sync_pass_scheduler.h"

namespace quorvane::overlay_layouts {

// The layout library of a signed-in member: local first (every read and save goes to the preferences at
// once, a save never waits for the network) and mirrored to the account's cloud document by sync passes,
// one at a time, that pull the cloud copy when it is newer and push local changes when the local copy is,
// merging per preset and per default so that edits from two machines both survive. The local copy always
// belongs to the signed-in account: signing out or switching accounts empties it (the cloud copy stays).
// Main loop only; made once by start-up through `create`.
class SyncingVideoLayoutRepository final : public VideoLayoutLibraryRepository,
                                           public std::enable_shared_from_this<SyncingVideoLayoutRepository> {
 public:
  static constexpr std::string_view kUserIdKey = "videoLayouts.sync.userId";
  static constexpr std::string_view kLocalUpdatedAtKey = "videoLayouts.sync.localUpdatedAt";
  static constexpr std::string_view kLocalRevisionKey = "videoLayouts.sync.localRevision";
  static constexpr std::string_view kMutationLogKey = "videoLayouts.sync.mutationLog";
  static constexpr std::string_view kScalarTrackingKey = "videoLayouts.sync.scalarTracking";
  static constexpr std::string_view kLegacyPendingKey = "videoLayouts.sync.pending";

  // Subscribes to the account's changes and asks for a first pass.
  static std::shared_ptr<SyncingVideoLayoutRepository> create(std::shared_ptr<account::AuthRepository> auth,
                                                              VideoLayoutCloudStore::Ptr cloud,
                                                              std::shared_ptr<SharedPreferencesVideoLayoutStore> local,
                                                              PreferencesStore::Ptr preferences);
  ~SyncingVideoLayoutRepository() override;

  QCoro::Task<SessionVideoLayoutLibraryPtr> loadLibrary() override;
  QCoro::Task<void> saveLibrary(SessionVideoLayoutLibraryPtr library) override;
  VideoLayoutLibraryWatch watchLibrary(VideoLayoutLibraryListener listener) override;

  // One sync pass; cloud failures are reported and end the pass quietly (the scheduler retries).
  QCoro::Task<void> synchronize();
  // The application came back to the foreground: a pass unless one began less than five minutes ago.
  void notifyAppResumed();

  // A pass is running.
  bool isSyncing() const;
  bool isRetryPending() const;

  struct Collaborators {
    std::shared_ptr<account::AuthRepository> auth;
    VideoLayoutCloudStore::Ptr cloud;
    std::shared_ptr<SharedPreferencesVideoLayoutStore> local;
    PreferencesStore::Ptr preferences;
  };
  explicit SyncingVideoLayoutRepository(Collaborators collaborators);

 private:
  void start();
  void onSessionChanged(std::optional<account::AuthSession> session);
  QCoro::Task<void> prepareLocalState();
  QCoro::Task<void> adoptAccount(std::string userId);
  QCoro::Task<void> clearActiveUser();
  QCoro::Task<void> resetLocalState();
  QCoro::Task<void> lockedSave(SessionVideoLayoutLibraryPtr library);
  QCoro::Task<void> runPass(std::string userId);
  QCoro::Task<void> pull(CloudVideoLayoutLibrarySnapshot cloud, std::string userId, std::int64_t revisionAtStart);
  QCoro::Task<void> push(std::string userId, DateTime pushTime);
  void migrateLegacyPendingFlag();
  void dropLegacyPendingKey();
  std::optional<DateTime> localStamp() const;
  std::int64_t localRevision() const;
  std::optional<std::string> boundUserId() const;
  void storeStamp(DateTime stamp);
  void saveLog(const sync::SyncMutationLog::Ptr& before, const sync::SyncMutationLog::Ptr& after);
  QCoro::Task<void> reportPassFailure(std::exception_ptr error, std::string userId, bool retryPending,
                                      std::int64_t revision);

  Collaborators c_;
  sync::SyncMutationLogStore logStore_;
  VideoLayoutLibraryWatchers watchers_;
  SerialQueue queue_;
  std::unique_ptr<sync::SyncPassScheduler> scheduler_;
  std::unique_ptr<QObject> sessionReceiver_;
};

}  // namespace quorvane::overlay_layouts
