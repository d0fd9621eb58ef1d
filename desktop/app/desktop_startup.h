#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/app/desktop_app_services.h"
#include "desktop/platform/desktop_window_resize_report.h"
#include "desktop/platform/host_system_values.h"
#include "desktop/platform/single_instance_lock.h"

class QWidget;

namespace quorvane::channels {
class BinaryMessenger;
}

namespace quorvane::desktop {

// Where the platform's parts of start-up come from. The defaults are the real
// ones; tests replace what they must.
struct DesktopStartupOptions {
  std::function<std::filesystem::path()> storageRoot;                  // the application-support directory
  std::function<std::shared_ptr<PreferencesStore>()> openPreferences;  // the preferences file
  SingleInstanceLock::Holder* locks = nullptr;                         // the process-wide holder
  std::shared_ptr<const HostSystemValues> systemValues;                // Linux's own files
  std::function<void()> quit;  // ends the process with status 0 (the already-running page)
  std::chrono::milliseconds staleFileSweepDelay{30'000};
  std::optional<std::string> updateFeedBase;  // the build's setting when not given
  // Called before the process ends for an update installer; this host's updater never asks for it.
  DesktopUpdater::ExitHook updaterExitHook;
  // The secure credential store for this installation's id (default: the Secret Service, else memory).
  std::function<QCoro::Task<std::shared_ptr<SecretStore>>(std::string)> openSecrets;
  // The error-reporting endpoint; the build's setting when not given (empty: the embedded object storage).
  std::optional<std::string> errorReportEndpoint;
};

// The application's start: runs the steps in their fixed order, awaiting
// each one that must finish first, builds every long-lived service once and
// puts the root view into the host's view. Before it opens anything of the
// data folder it takes the single-instance lock; a process that cannot take
// it shows only the already-running page and touches no file of the copy
// that holds it. Runs once; the object keeps the services for the life of
// the host's view, its parent.
class DesktopStartup : public QObject {
  Q_OBJECT

 public:
  // alreadyRunning: another copy holds the data folder; dataFolderNotWritable: no copy does, but the folder
  // cannot be made or its lock file cannot be written. Both show one page and open nothing.
  enum class Outcome { started, alreadyRunning, dataFolderNotWritable };

  DesktopStartup(channels::BinaryMessenger& messenger, QWidget& appView, DesktopStartupOptions options = {});
  ~DesktopStartup() override;

  QCoro::Task<Outcome> run();

  // Starts run() and keeps it going; a failure is logged and no root view is shown.
  void start();

  // The services once the sequence has built them; null before, and for a
  // process that found another copy running.
  const DesktopAppServices* services() const { return started_ ? &services_ : nullptr; }
  std::optional<Outcome> outcome() const { return outcome_; }
  QWidget* rootView() const { return rootView_; }
  // Follows the main window's resizes once the root view is shown.
  DesktopWindowResizeReport* windowResizeReport() const { return resizeReport_; }

  // At quit: hands sessions.db back (waiting at most `limit` for its worker) and closes the embedded
  // cloud, so that the next copy to start finds neither file held.
  void closeStores(std::chrono::milliseconds limit);

 signals:
  void finished();

 private:
  QCoro::Task<Outcome> runSteps();
  void showAlreadyRunning();
  void showDataFolderNotWritable(const DataFolderNotWritableError& refusal);
  QCoro::Task<void> restrictDataFolderToOwner();
  void openDiagnosticLog();
  void loadErrorReportConsent();
  void connectErrorReportDelivery();
  void loadLanguagePreference();
  void installDesktopVideoPlayback();
  void createAudioServices();
  void createAutoSyncServices();
  void createBackgroundTasks();
  void protectSessionAudioExports();
  void createVideoExportService();
  std::shared_ptr<DesktopChaseMap> createDesktopChaseMap();
  void createVideoExportQueue();
  void createDesktopExports();
  void createPreferenceStores();
  void syncMediaImportDefaults();
  void createUpdater();
  void assignTrackCatalogCache();
  void startTrackCatalogFill();
  void startTrackCatalogRefresh();
  void createCustomTracks();
  // The default overlay layouts (assets first, then the cloud's once signed in), the user's layout library
  // and the built-in layout catalogue.
  QCoro::Task<void> buildVideoOverlayLayouts();
  void startRemoteDefaultLayouts();
  void installCompositionRoot();
  void logCapabilities();
  void startUpdateCheck();
  QCoro::Task<void> openSessionLibrary();
  void buildVideoStores();
  void openCloud();
  void buildSessionImport();
  void buildLapAnalysis();
  void buildSessionVideo();
  void buildSessionAudio();
  QCoro::Task<void> startCloudAuth();
  void createAuthRepository();
  void createBugReporting(std::shared_ptr<account::FirebaseAuthRepository> auth);
  std::shared_ptr<account::DesktopLinkClient> desktopLinkClient(bool needsSdkAppCheck) const;
  void wireDisplayUnits();
  void createCommunity();
  QCoro::Task<void> sweepInterruptedImports();
  QCoro::Task<void> createAgentAccess();
  void scheduleStaleFileSweep();
  void sweepStaleFiles();
  QCoro::Task<void> sweepVideoPartials(std::filesystem::path storageRoot);
  QCoro::Task<void> sweepAbandonedStaging();
  QCoro::Task<void> sweepUnfinishedAudioMixes();
  QCoro::Task<void> sweepInterruptedVideoCopies();
  void showRootView();

  channels::BinaryMessenger& messenger_;
  QWidget& appView_;
  DesktopStartupOptions options_;
  DesktopAppServices services_;
  DesktopCompositionRoot compositionRoot_;
  bool started_ = false;
  bool running_ = false;
  std::optional<Outcome> outcome_;
  std::optional<QCoro::Task<void>> runner_;
  QPointer<QWidget> rootView_;
  QPointer<DesktopWindowResizeReport> resizeReport_;
};

// True once start-up in this process refused because another copy holds the data folder: such a copy
// writes nothing of its own into that folder, the host's saved window frame included.
bool desktopAppRefusedToStart();

// Starts the application in the host's view; the view owns what it builds.
void startDesktopApp(channels::BinaryMessenger& messenger, QWidget& appView);

// Called by the host as the process quits: closes the stores the running application opened.
void terminateDesktopApp();

}  // namespace quorvane::desktop
