#pragma once

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/account/data/auth_repository.h"
#include "core/features/session/data/session_recording_cloud_store.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session_import/data/imported_session_sink.h"
#include "core/platform/async/single_flight.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/platform/desktop_session_stores.h"
#include "desktop/platform/syncing_imported_session_sink.h"

namespace quorvane::desktop {

// What every session operation of a library closed for quit fails with.
class SessionStoreClosedForQuit : public std::runtime_error {
 public:
  SessionStoreClosedForQuit() : std::runtime_error("SessionStoreClosedForQuit") {}
};

class ZizadArivaSessionLibrary;

// The library's stream source: before each read it makes sure the session's telemetry is on this computer
// (the repository downloads what lives only in the cloud) and that the record points at the local stream
// files, then reads the session folders. Restored records are cached by restore key for the run.
class RestoringPlaybackDataSource final : public session::SessionStreamSource {
 public:
  // Reads go through the library while it lives: a reader holding the source past the library's end (a load
  // still on its way) is told the library is closed.
  explicit RestoringPlaybackDataSource(ZizadArivaSessionLibrary& library) : library_(&library) {}

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary summary) override;
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary summary) override;
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary summary) override;
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary summary) override;
  // Desktop sessions reach their footage through their linked clips, never through one video file.
  QCoro::Task<std::optional<std::string>> findVideoFilePath(SessionRecordingSummary summary);

  // The storage key, a NUL, then "streamId:storagePath:checksum" of every stream, sorted, joined by "|".
  static std::string restoreKey(const SessionRecordingSummary& summary);
  // The record with its OBD, GPS and GPS device status paths taken from the local files of those streams.
  static SessionRecordingSummary withLocalStreamPaths(SessionRecordingSummary summary);
  std::size_t cachedRestoreCount() const { return restored_.size(); }

 protected:
  // Restores the record once, then lets the session folders' store load and compute in its own way.
  QCoro::Task<void> runOverLoadedSession(SessionRecordingSummary summary,
                                         std::function<void(const session::LoadedSession&)> body,
                                         session::LoadedSessionStreams streams) override;

 private:
  QCoro::Task<SessionRecordingSummary> restore(SessionRecordingSummary summary);
  // The open stores' stream store; fails once the library closed.
  std::shared_ptr<session::SessionStreamStore> openStreams() const;

  QPointer<ZizadArivaSessionLibrary> library_;
  std::map<std::string, SessionRecordingSummary> restored_;
};

// The library's import sink: the one the command-line import uses too, over the library's stores.
using DesktopImportedSessionSink = SyncingImportedSessionSink;

// The one session store the desktop screens and services read sessions from. Local-first: lists, records
// and samples come from `sessions.db` and the session folders beside it, through the syncing repository,
// which keeps the signed-in account's cloud copy in step in the background. Opens on first use (callers
// during an open share it; a failed open is tried again by the next call) and closes at quit. Main loop
// only. Log scope "desktop.sessions.store".
class ZizadArivaSessionLibrary final : public QObject {
  Q_OBJECT
  friend class RestoringPlaybackDataSource;

 public:
  struct Config {
    std::filesystem::path storageRoot;  // the application data folder; sessions.db sits directly in it
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<account::AuthRepository> auth;  // null: signed out
    std::shared_ptr<session::SessionRecordingCloudStore> cloud;
    std::shared_ptr<session_video::SessionVideoOperationGate> videoOperations;
    std::shared_ptr<session_media::SessionVideoCleanupExportGuard> cleanupGuard;
  };

  static constexpr std::chrono::milliseconds kConfirmCompleteWait{30'000};

  explicit ZizadArivaSessionLibrary(Config config, QObject* parent = nullptr);
  ~ZizadArivaSessionLibrary() override;

  // The stores of the open library (opening it first); fails with SessionStoreClosedForQuit after quit.
  QCoro::Task<DesktopSessionStores> openStores();
  // The stores as they are now: empty before the first open and after closing.
  const DesktopSessionStores& currentStores() const { return stores_; }

  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions();
  QCoro::Task<std::optional<SessionRecordingSummary>> loadSessionByStorageKey(std::string storageKey);
  QCoro::Task<std::optional<SessionRecordingSummary>> loadSessionCopy(SessionRecordingSummary session);
  QCoro::Task<bool> refreshFromCloud();
  QCoro::Task<bool> confirmComplete();
  QCoro::Task<void> saveSessionNotes(SessionRecordingSummary session, std::optional<std::string> notes);
  QCoro::Task<void> saveVideoSyncOffset(SessionRecordingSummary session,
                                        std::optional<session_video::SessionVideoMutationToken> token);
  QCoro::Task<void> deleteSession(SessionRecordingSummary session);
  void attachVideoExportActivity(SyncingSessionRecordingRepository::ExportActivitySubscription subscribe,
                                 SyncingSessionRecordingRepository::ExportActivityLoader loader);

  // Never fails: stops passes, closes the database and the repository, and refuses everything after.
  QCoro::Task<void> closeForQuit();
  // Disposes of the repository and closes the database; the library is not used again.
  QCoro::Task<void> close();
  bool isClosedForQuit() const { return closedForQuit_; }
  // After `close` (or quit) the library does not open again.
  bool isClosed() const;
  const std::filesystem::path& storageRoot() const { return config_.storageRoot; }

  std::shared_ptr<RestoringPlaybackDataSource> playbackDataSource();
  std::shared_ptr<DesktopImportedSessionSink> importSink();

  // Tells the library whether the last cloud pull failed (the repository calls it after every pull); a pull a
  // quit cut short changes nothing.
  void recordCloudPullOutcome(std::exception_ptr error);

 signals:
  // The cached list or the pull outcome changed.
  void changes();

 private:
  QCoro::Task<std::shared_ptr<SyncingSessionRecordingRepository>> openRepository();
  QCoro::Task<std::shared_ptr<SyncingSessionRecordingRepository>> runOpen();
  // The open stores for an import's session folders; a state error once the library closed.
  QCoro::Task<DesktopSessionStores> openStoresForImport();
  QCoro::Task<std::vector<SessionRecordingSummary>> loadVisibleSessions();
  QCoro::Task<std::optional<SessionRecordingSummary>> loadVisibleSession(std::string storageKey);
  QCoro::Task<bool> refreshReachingCloud();
  QCoro::Task<bool> confirmCompleteOpen();
  QCoro::Task<void> waitForPassEnd(std::shared_ptr<SyncingSessionRecordingRepository> repository);
  std::optional<std::string> signedInUid() const;
  void emitChanges();

  struct PullFailure {
    std::exception_ptr error;
    std::optional<std::string> uid;
  };

  Config config_;
  bool closedForQuit_ = false;
  bool closed_ = false;
  DesktopSessionStores stores_;
  SingleFlight<std::shared_ptr<SyncingSessionRecordingRepository>> opening_;
  QMetaObject::Connection sessionChangesSubscription_;
  std::optional<PullFailure> lastPullFailure_;
  SyncingSessionRecordingRepository::ExportActivitySubscription exportSubscribe_;
  SyncingSessionRecordingRepository::ExportActivityLoader exportLoader_;
  std::shared_ptr<RestoringPlaybackDataSource> playbackDataSource_;
  std::shared_ptr<DesktopImportedSessionSink> importSink_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::desktop
