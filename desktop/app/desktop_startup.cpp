#include "desktop/app/desktop_startup.h"


#include "core/features/session/data/session_recording_codec.h"
#include "core/features/video_sync/data/method_channel_video_audio_extractor.h"
#include "core/features/video_sync/data/reusing_video_audio_extractor.h"
#include "core/features/session_audio/data/method_channel_session_audio_decoder.h"
#include "core/features/session_audio/data/session_audio_export_preparer.h"
#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/features/session_video/data/folder_volume_storage.h"
#include "core/features/session_video/data/pending_video_copies.h"
#include "desktop/platform/native_file_panels.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "desktop/features/video/desktop_session_video_player_adapter.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/features/session_video/desktop_sector_history_repository.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/features/session_video/session_video_view_model_factory.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtDebug>
#include <exception>
#include <stdexcept>

#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/features/account/data/auth_identity_probe.h"
#include "core/features/bug_report/data/firebase_bug_report_repository.h"
#include "core/features/cloud/data/embedded_callables.h"
#include "core/features/media_import/data/local_media_import_defaults_repository.h"
#include "core/features/media_import/data/syncing_media_import_defaults_repository.h"
#include "core/features/camera/data/gopro_usb_camera_scanner.h"
#include "core/platform/storage/private_temporary_folder.h"
#include "core/platform/time/clock.h"
#include "core/features/overlay_layouts/data/local_video_layout_repository.h"
#include "core/features/overlay_layouts/data/syncing_video_layout_repository.h"
#include "core/features/session_import/data/interrupted_import_sweep.h"
#include "core/features/tracks/data/shared_track_catalog.h"
#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/database/error_text.h"
#include "desktop/features/community/desktop_community.h"
#include "core/features/community/data/lap_reference_profiles.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/ffmpeg_log_route.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/paths/app_paths.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/preferences/json_file_preferences_store.h"
#include "desktop/features/bug_report/sentry_bug_report_feedback_sink.h"
#include "desktop/features/chase_map/chase_map_preview_layer.h"
#include "desktop/features/chase_map/desktop_chase_frame_prerenderer.h"
#include "desktop/features/chase_map/desktop_chase_map.h"
#include "desktop/features/track_map/map_tile_loader.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_import/desktop_session_import_dialog.h"
#include "desktop/features/session_import/session_import_file_pick.h"
#include "desktop/features/session_library/stale_video_partial_sweep.h"
#include "core/platform/async/next_turn.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/features/agent_access/data/agent_session_tools.h"
#include "desktop/features/agent_access/agent_session_reader_factory.h"
#include "desktop/features/startup/already_running_app.h"
#include "desktop/features/startup/data_folder_not_writable_app.h"
#include "desktop/features/updates/desktop_update_dialog.h"
#include "desktop/platform/feed_updater_backend.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/tracks/data/http_track_catalog_client.h"
#include "core/features/tracks/data/object_storage_track_catalog_client.h"
#include "desktop/platform/desktop_host_hardware.h"
#include "desktop/platform/desktop_window_resize_report.h"
#include "desktop/platform/native_file_panel_guard.h"
#include "desktop/platform/error_report_outbox.h"
#include "desktop/platform/sentry_observability_backend.h"
#include "desktop/platform/store_diagnostic_log_preferences.h"
#include "l10n/video_overlay_date_symbols.h"
#include "overlay/painters/overlay_fonts.h"
#include "core/features/session_video/data/method_channel_session_video_export_service.h"
#include "core/features/session_video/data/session_storage_export_activity_loader.h"
#include "core/features/session_video/data/video_export_queue_store.h"
#include "core/features/background_tasks/presentation/background_tasks_view_model.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "core/features/video_export/presentation/video_export_request_hydrator.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

const AppLogger& startupLog() { return AppLog::of("startup"); }

// The data folders whose every entry was once made private (see restrictDataFolderToOwner), and the build
// generation of those walks. Builds of generation 1 walked once but went on to make copied footage, exports and
// their folders readable to others: a folder walked by an earlier generation is walked again.
constexpr const char* kPrivateWalkedFoldersKey = "storage.privateWalkedFolders";
constexpr const char* kPrivateWalkGenerationKey = "storage.privateWalkGeneration";
constexpr std::int64_t kPrivateWalkGeneration = 2;

DesktopStartupOptions withDefaults(DesktopStartupOptions options) {
  if (!options.storageRoot) options.storageRoot = applicationSupportDirectory;
  if (!options.openSecrets) options.openSecrets = [](std::string id) { return openSecretStore(std::move(id)); };
  if (!options.openPreferences) {
    options.openPreferences = []() -> std::shared_ptr<PreferencesStore> {
      return JsonFilePreferencesStore::openDefault();
    };
  }
  if (options.locks == nullptr) options.locks = &SingleInstanceLock::processWide();
  if (!options.systemValues) options.systemValues = std::make_shared<LinuxHostSystemValues>();
  if (!options.quit) options.quit = [] { QCoreApplication::exit(0); };
  // Ending for an update installer passes the exit guard like any quit.
  if (!options.updaterExitHook) {
    options.updaterExitHook = []() -> QCoro::Task<void> {
      auto asking = confirmDesktopExit();
      if (!co_await std::move(asking)) co_return;
      prepareDesktopVideoForProcessExit();
      co_await releaseDesktopForProcessExit();
    };
  }
  return options;
}

void putIntoView(QWidget& appView, QWidget* root) {
  if (appView.layout() != nullptr) {
    appView.layout()->addWidget(root);
  } else {
    root->setGeometry(appView.rect());
  }
  root->show();
}

// Keeps the importer alive while its audio import runs.
QCoro::Task<void> importFolderAudio(std::shared_ptr<session_audio::FolderSessionAudioMatchImporter> importer,
                                    bool useInPlace, session_video::VideoImportCancellation isCancelled,
                                    session_video::AudioImportMatch match,
                                    session_video::VideoImportProgressCallback onProgress,
                                    SessionRecordingSummary session) {
  auto importing = importer->importAudioMatch(useInPlace, std::move(isCancelled), std::move(match),
                                              std::move(onProgress), std::move(session));
  co_await std::move(importing);
}

}  // namespace

DesktopStartup::DesktopStartup(channels::BinaryMessenger& messenger, QWidget& appView, DesktopStartupOptions options)
    : QObject(&appView), messenger_(messenger), appView_(appView), options_(withDefaults(std::move(options))) {
  // Before the host shows its window: the first footage shown later does not make the window again.
  prepareWindowForVideoSurfaces(appView);
  // The window's first frames, before the root view exists, are painted in the application's colours, not
  // the toolkit's light default.
  if (qApp != nullptr) desktopTheme().applyTo(*qApp);
}

// The root view uses the services (the exit guard, the updater, the layout store) until it is gone, and the
// host's view would delete it only after this object, its older sibling: it goes first.
DesktopStartup::~DesktopStartup() { delete rootView_.data(); }

void DesktopStartup::start() {
  runner_.emplace([](DesktopStartup* self) -> QCoro::Task<void> {
    try {
      auto steps = self->run();
      co_await std::move(steps);
    } catch (const std::exception& error) {
      startupLog().error("Start-up failed.", {{"error", error.what()}});
      qCritical().noquote() << "Start-up failed:" << error.what();
    } catch (...) {
      startupLog().error("Start-up failed.");
      qCritical().noquote() << "Start-up failed.";
    }
  }(this));
}

QCoro::Task<DesktopStartup::Outcome> DesktopStartup::run() {
  if (running_ || outcome_) throw std::logic_error("The start-up sequence runs once per process.");
  running_ = true;
  auto steps = runSteps();
  const Outcome outcome = co_await std::move(steps);
  outcome_ = outcome;
  running_ = false;
  emit finished();
  co_return outcome;
}

// The steps in their fixed order. Each later service adds its step here, in
// its place in the order, and its member to DesktopAppServices.
QCoro::Task<DesktopStartup::Outcome> DesktopStartup::runSteps() {
  // Logging first: what start-up logs before the diagnostic log is open is
  // kept and written once it opens.
  l10n::ensureVideoOverlayDateSymbolsLoaded();
  installAppLogging();
  // FFmpeg's own lines join the log rather than standard error, before any clip is read.
  routeFfmpegLogToAppLog();
  // The overlay's faces are registered here, on the main thread, before any worker paints an overlay.
  video_overlay::registerOverlayFonts();

  services_.storageRoot = options_.storageRoot();
  services_.preferences = options_.openPreferences();

  // The lock comes before anything of the data folder is opened or written,
  // the diagnostic log included, so a second copy never writes into the files
  // of the copy that holds it.
  std::optional<DataFolderNotWritableError> notWritable;
  SingleInstanceLock* lock = nullptr;
  try {
    lock = options_.locks->tryAcquire(services_.storageRoot);
  } catch (const DataFolderNotWritableError& refusal) {
    notWritable = refusal;
  }
  if (notWritable) {
    showDataFolderNotWritable(*notWritable);
    co_return Outcome::dataFolderNotWritable;
  }
  if (lock == nullptr) {
    showAlreadyRunning();
    co_return Outcome::alreadyRunning;
  }

  auto tightening = restrictDataFolderToOwner();
  co_await std::move(tightening);
  openDiagnosticLog();
  loadErrorReportConsent();
  loadLanguagePreference();
  installDesktopVideoPlayback();
  logDesktopHostHardware(options_.systemValues.get());
  createPreferenceStores();
  createUpdater();
  installCompositionRoot();
  openCloud();
  assignTrackCatalogCache();
  connectErrorReportDelivery();
  auto signingIn = startCloudAuth();
  co_await std::move(signingIn);
  syncMediaImportDefaults();
  createAudioServices();
  createAutoSyncServices();
  createVideoExportService();
  protectSessionAudioExports();
  auto sessionLibrary = openSessionLibrary();
  co_await std::move(sessionLibrary);
  auto interruptedImports = sweepInterruptedImports();
  co_await std::move(interruptedImports);
  auto unfinishedMixes = sweepUnfinishedAudioMixes();
  co_await std::move(unfinishedMixes);
  auto interruptedCopies = sweepInterruptedVideoCopies();
  co_await std::move(interruptedCopies);
  auto agentAccess = createAgentAccess();
  co_await std::move(agentAccess);
  logCapabilities();
  wireDisplayUnits();
  createCommunity();
  createVideoExportQueue();
  createCustomTracks();
  auto layouts = buildVideoOverlayLayouts();
  co_await std::move(layouts);
  buildSessionImport();
  buildLapAnalysis();
  buildSessionVideo();
  createDesktopExports();
  createBackgroundTasks();

  startupLog().info("Quorvane desktop starting.",
                    {{"storageRoot", services_.storageRoot.string()}, {"cloud", services_.cloud.choice.identity()}});
  scheduleStaleFileSweep();

  started_ = true;
  showRootView();
  startTrackCatalogFill();
  startTrackCatalogRefresh();
  startUpdateCheck();
  co_return Outcome::started;
}

namespace {
bool refusedToStart = false;
}  // namespace

bool desktopAppRefusedToStart() { return refusedToStart; }

void DesktopStartup::showAlreadyRunning() {
  refusedToStart = true;
  const std::string storageRoot = services_.storageRoot.string();
  startupLog().warning("Another Quorvane instance holds the data directory. Refusing to start.",
                       {{"storageRoot", storageRoot}});
  // This process never opens its diagnostic log, so the refusal goes to the
  // standard error stream as well.
  qWarning().noquote() << "Another Quorvane instance holds the data directory. Refusing to start. storageRoot:"
                       << QString::fromStdString(storageRoot);

  const auto language = settings::SharedPreferencesSettingsRepository(services_.preferences).loadLanguagePreference();
  auto* page = new AlreadyRunningApp(language, options_.quit, &appView_);
  rootView_ = page;
  putIntoView(appView_, page);
}

void DesktopStartup::showDataFolderNotWritable(const DataFolderNotWritableError& refusal) {
  refusedToStart = true;
  const std::string storageRoot = services_.storageRoot.string();
  const std::string reason = refusal.code().message();
  startupLog().warning("The data directory cannot be written. Refusing to start.",
                       {{"storageRoot", storageRoot}, {"reason", reason}});
  qWarning().noquote() << "The data directory cannot be written. Refusing to start. storageRoot:"
                       << QString::fromStdString(storageRoot) << "reason:" << QString::fromStdString(reason);

  const auto language = settings::SharedPreferencesSettingsRepository(services_.preferences).loadLanguagePreference();
  auto* page = new DataFolderNotWritableApp(language, refusal.folder(), refusal.code(), options_.quit, &appView_);
  rootView_ = page;
  putIntoView(appView_, page);
}

// Builds before this one made the data folder and its cloud readable to every user of the computer; what
// they left is made the user's own before anything else is opened. Nothing here stops the start.
// The walk over everything below a folder is needed once: it is remembered in the preferences when it
// failed nowhere, and since everything this build makes is private from the start, later starts only close
// the folder itself, which keeps what is below out of other users' reach (a data folder of 1,000 sessions
// holds some 7,000 entries, and the walk held every start up).
QCoro::Task<void> DesktopStartup::restrictDataFolderToOwner() {
  std::vector<fs::path> folders{services_.storageRoot};
  const fs::path cloudFolder = cloud::EmbeddedCloud::folderFor(services_.storageRoot);
  if (cloudFolder != services_.storageRoot / "cloud") folders.push_back(cloudFolder);
  // The host's settings (its window frame and export job list, the preferences) when they are kept apart.
  if (const fs::path settings = hostConfigDirectory(); settings != services_.storageRoot) folders.push_back(settings);
  const bool currentWalks = services_.preferences->getInt(kPrivateWalkGenerationKey) == kPrivateWalkGeneration;
  const auto walked = currentWalks
                          ? services_.preferences->getStringList(kPrivateWalkedFoldersKey).value_or(std::vector<std::string>{})
                          : std::vector<std::string>{};
  std::vector<std::pair<fs::path, bool>> plan;
  for (auto& folder : folders) {
    const bool once = std::find(walked.begin(), walked.end(), folder.string()) != walked.end();
    plan.emplace_back(std::move(folder), !once);
  }
  struct Walks {
    OwnerOnlyTightening total;
    std::vector<std::string> completed;  // folders walked whole without a failure
  };
  auto walking = WorkerPool::shared().runOrInline(
      [](const std::vector<std::pair<fs::path, bool>>& roots) {
        Walks done;
        for (const auto& [root, whole] : roots) {
          const OwnerOnlyTightening one = whole ? restrictToOwner(root) : restrictFolderToOwner(root);
          done.total.tightened += one.tightened;
          done.total.failed += one.failed;
          if (whole && one.failed == 0) done.completed.push_back(root.string());
        }
        return done;
      },
      std::move(plan));
  const Walks done = co_await std::move(walking);
  if (!done.completed.empty()) {
    auto remembered = walked;
    remembered.insert(remembered.end(), done.completed.begin(), done.completed.end());
    // A store that refuses either write only means the next start walks again: the generation is written
    // last, so a list it does not vouch for is never trusted.
    if (services_.preferences->setValue(kPrivateWalkedFoldersKey, std::move(remembered))) {
      services_.preferences->setValue(kPrivateWalkGenerationKey, kPrivateWalkGeneration);
    }
  }
  if (done.total.tightened == 0 && done.total.failed == 0) co_return;
  const LogFields fields{{"tightened", done.total.tightened}, {"failed", done.total.failed}};
  if (done.total.failed > 0) {
    startupLog().warning("Some files of the data folder could not be made private.", fields);
  } else {
    startupLog().info("Made the data folder private to its owner.", fields);
  }
}

// The log reads what earlier runs kept and writes it back trimmed on a worker while start-up goes on: what
// is logged meanwhile is kept in memory and merged in once the file is read (the log catches its own
// failures), so the first window does not wait for a long log.
void DesktopStartup::openDiagnosticLog() {
  auto initializing = DiagnosticLog::instance().initialize(
      services_.storageRoot / "diagnostics", std::make_shared<StoreDiagnosticLogPreferences>(services_.preferences));
}

// The consent comes right after the diagnostic log, so that the forwarder hears every later record; the
// client writes nothing but the user's own bug reports unless the answer is granted.
void DesktopStartup::loadErrorReportConsent() {
  auto consent = ErrorReportConsent::load(services_.preferences);
  services_.errorReportConsent = consent;
  AppLog::of("diagnostics")
      .info("Diagnostic log forwarding resolved.",
            {{"sentry_configured", true}, {"error_reports", errorReportConsentAnswerName(consent->answer())}});

  ErrorReportingOptions options;
  configureDesktopSentry(options, options_.errorReportEndpoint.value_or(std::string(desktopErrorReportEndpoint())));
  auto outbox = std::make_shared<ErrorReportOutbox>(services_.storageRoot / "diagnostics" / "error_reports");
  auto granted = [consent = std::weak_ptr<ErrorReportConsent>(consent)] {
    const auto current = consent.lock();
    return current != nullptr && current->isGranted();
  };
  services_.errorReporting = std::make_shared<ErrorReportingClient>(std::move(options), outbox, granted);
  // A refusal takes back what still waits to leave.
  if (consent->answer() == ErrorReportConsentAnswer::declined) outbox->clear();
  QObject::connect(consent.get(), &ErrorReportConsent::changed, this, [this] {
    if (services_.errorReportConsent->answer() == ErrorReportConsentAnswer::declined) {
      services_.errorReporting->discardPending();
    }
  });
  services_.diagnosticForwarder = SentryDiagnosticForwarder::forClient(*services_.errorReporting, granted);
  services_.diagnosticForwarder->install();
  // A slow file panel is reported once a run, and only with consent.
  NativeFilePanelHangGuard::instance().setSlowPanelReporter(
      sentrySlowFilePanelReport(granted, std::weak_ptr<ErrorReportingClient>(services_.errorReporting)));
}

// Reports go to the configured service when the build names one, else into the embedded object storage; with
// neither they wait in the outbox.
void DesktopStartup::connectErrorReportDelivery() {
  auto& client = *services_.errorReporting;
  const std::string& endpoint = client.options().endpoint;
  std::shared_ptr<ErrorReportTransport> transport;
  if (!endpoint.empty()) {
    try {
      transport = std::make_shared<HttpsErrorReportTransport>(endpoint);
    } catch (const std::exception&) {
      AppLog::of("diagnostics").warning("The error report endpoint is not usable; reports stay on this computer.");
    }
  } else if (services_.cloud.objects) {
    transport = std::make_shared<ObjectStorageErrorReportTransport>(
        services_.cloud.objects, [preferences = services_.preferences] { return errorReportInstallationId(*preferences); });
  }
  if (!transport) return;
  client.outbox()->setTransport(std::move(transport));
  auto delivering = client.outbox()->deliver();
}

void DesktopStartup::loadLanguagePreference() {
  services_.settings = std::make_unique<settings::SharedPreferencesSettingsRepository>(services_.preferences);
  services_.languagePreference = services_.settings->loadLanguagePreference();
  services_.saveLanguagePreference = [settings = services_.settings.get()](settings::AppLanguagePreference preference) {
    if (!settings->saveLanguagePreference(preference)) {
      throw std::runtime_error("The platform preference store refused the write.");
    }
  };
}

void DesktopStartup::installDesktopVideoPlayback() {
  if (!services_.exitGuard) {
    services_.exitGuard = std::make_unique<DesktopExitGuard>(messenger_);
    setInstalledDesktopExitGuard(services_.exitGuard.get());
  }
  startupLog().info("Desktop video playback initialised.");
}

// Audio comes with the export service, before the session library: every audio feature shares this decoder.
// The runtime asks the auth repository for the owner at every call, so signing in or out re-roots session audio.
void DesktopStartup::createAudioServices() {
  services_.sessionAudioDecoder = std::make_shared<session_audio::MethodChannelSessionAudioDecoder>(messenger_);
  std::weak_ptr<account::AuthRepository> auth = services_.authRepository;
  services_.sessionAudioRuntime = std::make_shared<session_audio::SessionAudioRuntime>(
      [auth]() -> std::optional<std::string> {
        const auto repository = auth.lock();
        if (!repository) return std::nullopt;
        const std::optional<account::AuthSession> session = repository->currentSession();
        if (!session) return std::nullopt;
        return session->uid;
      },
      services_.sessionAudioDecoder, services_.storageRoot);
  // Separate audio tracks play as voices: audio-only players that open their file paused.
  services_.sessionAudioRuntime->setVoicePlayerFactory(desktopSessionVideoPlayerFactory(desktopAudioVoicePlayback));
  if (services_.mediaImportDefaults) {
    services_.sessionAudioRuntime->setMediaImportDefaults(
        [defaults = services_.mediaImportDefaults] { return defaults->current(); });
  }
}

// One clip audio extractor for automatic sync: the host decodes, the reusing wrapper keeps each run's audio (16 kHz,
// up to 1,800 s a clip) so the chirp and engine-sound searches of a run decode each stretch once.
void DesktopStartup::createAutoSyncServices() {
  services_.clipAudioExtractor = std::make_shared<video_sync::ReusingVideoAudioExtractor>(
      std::make_shared<video_sync::MethodChannelVideoAudioExtractor>(messenger_));
  services_.videoAutoSyncResolver = std::make_shared<video_sync::VideoAutoSyncResolver>(
      std::make_shared<video_sync::SlateSyncDetector>(services_.clipAudioExtractor),
      std::make_shared<video_sync::GoProGpsSyncDetector>());
}

// Session audio files that queued exports captured stay where they are until those exports end, and the mix
// sweep spares the mixes that the host's unfinished jobs were sent with. The queue file stands for the export
// queue: it holds the record of every active export (the queue rewrites it after each change of phase), also
// before the queue of this run has restored.
void DesktopStartup::protectSessionAudioExports() {
  auto runtime = services_.sessionAudioRuntime;
  auto service = std::dynamic_pointer_cast<session_video::MethodChannelSessionVideoExportService>(
      services_.videoExportService);
  if (!runtime || !service) return;
  auto queue = std::make_shared<session_video::FileVideoExportQueueStore>(
      [root = services_.storageRoot]() -> QCoro::Task<std::filesystem::path> { co_return root; });
  runtime->protectExports([queue]() -> QCoro::Task<std::optional<std::vector<Json>>> {
    Settled<std::vector<Json>> records = co_await settle(queue->loadStrict());
    if (records.failed()) co_return std::nullopt;
    co_return session_video::queuedExportAudioSnapshots(*records.value);
  });
  std::weak_ptr<session_video::MethodChannelSessionVideoExportService> weakService = service;
  runtime->setExportMixesInUse([weakService]() -> QCoro::Task<std::optional<std::set<std::string>>> {
    const auto exports = weakService.lock();
    if (!exports) co_return std::nullopt;
    Settled<std::vector<session_video::SessionVideoExportJobSnapshot>> jobs =
        co_await settle(exports->listVideoExportJobs());
    if (jobs.failed()) co_return std::nullopt;
    std::set<std::string> mixes;
    for (const auto& job : *jobs.value) {
      if (!session_video::isActive(job.state)) continue;
      const std::optional<std::optional<std::string>> mix = exports->audioMixPathOf(job.jobId);
      if (!mix) co_return std::nullopt;  // a job of an earlier run: its mix is not known here
      if (*mix) mixes.insert(**mix);
    }
    co_return mixes;
  });
}

// The satellite chase view: its tiles under "chase_map_tiles/" in the cache folder (memory only when there is
// none), its imagery from the build's map tile origin and satellite token, and a disk budget that the
// preference "desktop.chaseMap.diskBudgetBytes" may change.
std::shared_ptr<DesktopChaseMap> DesktopStartup::createDesktopChaseMap() {
  std::optional<std::filesystem::path> tileFolder;
  try {
    tileFolder = applicationCacheDirectory() / kChaseMapTileFolderName;
  } catch (...) {
    AppLog::of("desktop.chase_map")
        .warning("No cache directory for chase map tiles; keeping them in memory.",
                 {{"error", db::errorTypeName(std::current_exception())}});
  }
  ChaseMapTileCache::Options options;
  if (services_.preferences) {
    if (const auto budget = services_.preferences->getInt(kChaseMapDiskBudgetPreference); budget && *budget > 0) {
      options.diskBudgetBytes = *budget;
    }
  }
  return DesktopChaseMap::create(std::move(tileFolder), configuredMapTileOrigin(), configuredChaseMapToken(),
                                 std::move(options));
}

void DesktopStartup::createVideoExportService() {
  services_.videoExportService = std::make_shared<session_video::MethodChannelSessionVideoExportService>(
      messenger_, services_.storageRoot / "exports");
  services_.videoExportCodecStore =
      std::make_shared<session_video::SharedPreferencesVideoExportCodecStore>(services_.preferences);
  services_.chaseFrameStore = std::make_shared<session_video::ChaseFrameStore>(
      [service = std::weak_ptr(services_.videoExportService)]()
          -> QCoro::Task<std::vector<session_video::SessionVideoExportJobSnapshot>> {
        auto held = service.lock();
        if (!held) throw std::runtime_error("The export service has stopped.");
        co_return co_await held->listVideoExportJobs();
      },
      []() -> QCoro::Task<std::filesystem::path> {
        co_return session_video::ensurePrivateCacheFolder(applicationCacheDirectory());
      },
      [root = services_.storageRoot]() -> QCoro::Task<std::filesystem::path> { co_return root; });
  if (!services_.videoMetadataProbe) services_.videoMetadataProbe = std::make_shared<session_video::Mp4VideoMetadataProbe>();
  services_.chaseMap = createDesktopChaseMap();
  services_.chaseMapLayerBuilder = chaseMapPreviewLayerBuilder(services_.chaseMap);
  services_.chasePrePass = std::make_shared<session_video::MapboxChasePrePass>(
      services_.chaseMap->prerenderer(), services_.chaseFrameStore, services_.videoMetadataProbe);
  services_.videoExportRequestBuilder = std::make_shared<video_export::VideoExportRequestBuilder>(
      services_.chaseMap != nullptr, services_.sessionAudioRuntime);
  services_.videoExportPreparer = std::make_shared<video_export::DefaultVideoExportPreparer>(
      video_overlay::SessionVideoOverlayTimelineBuilder{}, services_.chasePrePass, services_.videoExportCodecStore,
      services_.sessionAudioRuntime);
}

// The one export queue of the run over "video_export_queue.json" in the data folder: it restores the exports
// of the last run at once (re-attaching encodes the host still runs) and rebuilds queued requests from the
// library, the linked footage and the display units. Deletions and media clean-up of a session wait while an
// export still reads it: the library hears of every change of the queue's display jobs and asks the loader
// which sessions exports still use.
void DesktopStartup::createVideoExportQueue() {
  auto service = services_.videoExportService;
  if (!service || !services_.videoExportPreparer) return;
  auto store = std::make_shared<session_video::FileVideoExportQueueStore>(
      [root = services_.storageRoot]() -> QCoro::Task<std::filesystem::path> { co_return root; });
  std::weak_ptr<ZizadArivaSessionLibrary> weakLibrary = services_.sessionLibrary;
  video_export::DefaultVideoExportRequestHydrator::Sources sources;
  sources.loadSessions = [weakLibrary]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
    auto library = weakLibrary.lock();
    if (!library) throw std::runtime_error("The session library is closed.");
    auto loading = library->loadSessions();
    co_return co_await std::move(loading);
  };
  sources.repository = services_.sessionLibrary ? services_.sessionLibrary->playbackDataSource() : nullptr;
  sources.units = services_.displayUnits.units;
  sources.links = services_.videoLinkStore;
  if (auto* settings = services_.settings.get()) {
    sources.defaultDeltaReference = [settings] { return settings->loadDefaultDeltaReference(); };
  }
  if (!sources.repository) {
    // Without the library nothing queued can be rebuilt; the hydrator says so per entry.
    sources.loadSessions = []() -> QCoro::Task<std::vector<SessionRecordingSummary>> { co_return {}; };
  }
  services_.videoExportHydrator = std::make_shared<video_export::DefaultVideoExportRequestHydrator>(std::move(sources));
  services_.videoExportQueue = video_export::VideoExportQueueCoordinator::create(
      {.preparer = services_.videoExportPreparer,
       .hydrator = services_.videoExportHydrator,
       .service = service,
       .store = store,
       .cleanupGuard = services_.sessionStores.cleanupGuard,
       .chaseFrames = services_.chaseFrameStore,
       .clock = nullptr});
  services_.videoExportJobActions = std::make_shared<video_export::VideoExportJobActions>(services_.videoExportQueue);
  services_.backgroundTasks = std::make_shared<background_tasks::BackgroundTasksViewModel>(services_.videoExportJobActions);
  services_.backgroundTasks->load();
  if (!services_.sessionLibrary) return;
  auto loader = video_export::videoExportQueueActivity(services_.videoExportQueue, store, service);
  services_.sessionLibrary->attachVideoExportActivity(
      [queue = std::weak_ptr(services_.videoExportQueue)](std::function<void()> onActivity) {
        auto held = queue.lock();
        if (!held) return QMetaObject::Connection();
        return QObject::connect(held.get(), &video_export::VideoExportQueueCoordinator::displayJobsChanged, held.get(),
                                [onActivity] { onActivity(); });
      },
      [loader] { return loader->load(); });
}

// The export dialogs' services: the video export over the queue (its save destinations in the data folder,
// delivered as the queue finishes exports) and the session data export, whose archives are staged in a private
// "quorvane-data-exports-XXXXXX" folder of this run in the temporary folder. Both need the library's playback
// data.
void DesktopStartup::createDesktopExports() {
  auto streams = services_.sessionLibrary ? services_.sessionLibrary->playbackDataSource() : nullptr;
  DesktopVideoExport::Inputs video;
  video.queue = services_.videoExportQueue;
  video.builder = services_.videoExportRequestBuilder;
  video.streams = streams;
  video.units = services_.displayUnits.units;
  video.links = services_.videoLinkStore;
  video.service = services_.videoExportService;
  video.codecStore = services_.videoExportCodecStore;
  video.makeCompositionStore = services_.makeVideoCompositionStore;
  video.layouts = services_.videoOverlayLayouts;
  video.clipResolver = services_.videoClipResolver;
  video.supportDirectory = services_.storageRoot;
  video.hydrator = services_.videoExportHydrator;
  std::weak_ptr<ZizadArivaSessionLibrary> weakLibrary = services_.sessionLibrary;
  video.loadSessions = [weakLibrary]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
    auto library = weakLibrary.lock();
    if (!library) co_return std::vector<SessionRecordingSummary>{};
    auto loading = library->loadSessions();
    co_return co_await std::move(loading);
  };
  services_.videoExport = DesktopVideoExport::resolve(std::move(video));

  DesktopSessionDataExport::Inputs data;
  data.streams = streams;
  data.storageRoot = services_.storageRoot;
  data.manifest = [weakLibrary](std::string key) -> QCoro::Task<std::optional<std::string>> {
    auto library = weakLibrary.lock();
    if (!library) co_return std::nullopt;
    auto loading = library->loadSessionByStorageKey(key);
    const auto summary = co_await std::move(loading);
    if (!summary) co_return std::nullopt;
    co_return session::SessionRecordingCodec::encodeSession(*summary).dump();
  };
  if (auto videoExport = services_.videoExport) {
    data.reveal = [weak = std::weak_ptr(videoExport)](std::string path) -> QCoro::Task<bool> {
      auto held = weak.lock();
      if (!held) co_return false;
      auto revealing = held->revealInFileManager(std::move(path));
      co_return co_await std::move(revealing);
    };
  }
  services_.sessionDataExport = DesktopSessionDataExport::resolve(std::move(data));
  if (services_.sessionDataExport) {
    auto markers = std::make_shared<DesktopDataExportMarkers>(services_.storageRoot);
    services_.sessionDataExport->markers = markers;
    // A quit that stops waiting for an export leaves it undone: the next start says so.
    if (services_.exitGuard) {
      QObject::connect(services_.exitGuard.get(), &DesktopExitGuard::heldWorkAbandoned, services_.exitGuard.get(),
                       [markers] { markers->dropAtQuit(); });
    }
  }
}

// The background task centre over the footage imports, the history files in the data folder and, when the
// run has video export, the export queue with its save destinations; then its system notifications. Both
// start at once, without waiting.
void DesktopStartup::createBackgroundTasks() {
  std::optional<background_tasks::BackgroundExportSide> exports;
  if (services_.videoExport && services_.backgroundTasks && services_.videoExportQueue) {
    background_tasks::BackgroundExportSide side;
    side.exportJobs = services_.backgroundTasks;
    const std::weak_ptr<video_export::VideoExportQueueCoordinator> queue = services_.videoExportQueue;
    side.watchDisplayJobs = [queue](std::function<void(const background_tasks::BackgroundExportSide::DisplayJobs&)> listener)
        -> Broadcast<background_tasks::BackgroundExportSide::DisplayJobs>::Subscription {
      auto held = queue.lock();
      if (!held) return {};
      return held->watchDisplayJobs(std::move(listener));
    };
    side.entries = [queue] {
      auto held = queue.lock();
      return held ? held->entries() : std::vector<video_export::VideoExportQueueEntry>{};
    };
    side.clearByDisplayJobId = [queue](std::string id) -> QCoro::Task<void> {
      auto held = queue.lock();
      if (!held) co_return;
      auto clearing = held->clearByDisplayJobId(std::move(id));
      co_await std::move(clearing);
    };
    const std::weak_ptr<DesktopVideoExport> videoExport = services_.videoExport;
    side.loadDestinations = [videoExport]() -> QCoro::Task<background_tasks::BackgroundExportSide::Destinations> {
      auto held = videoExport.lock();
      if (!held) co_return background_tasks::BackgroundExportSide::Destinations{};
      auto loading = held->destinations()->load();
      co_return co_await std::move(loading);
    };
    side.deliveryOutcomeFor = [videoExport](const std::string& id) -> std::optional<DesktopExportDeliveryOutcome> {
      auto held = videoExport.lock();
      if (!held || held->delivery() == nullptr) return std::nullopt;
      return held->delivery()->outcomeFor(id);
    };
    side.fastExportAvailable = [videoExport]() -> QCoro::Task<bool> {
      auto held = videoExport.lock();
      if (!held) co_return false;
      auto asking = held->fastExportAvailable();
      co_return co_await std::move(asking);
    };
    side.retry = [videoExport](Json descriptor,
                               std::optional<std::string> destination) -> QCoro::Task<std::optional<std::string>> {
      auto held = videoExport.lock();
      if (!held) co_return std::nullopt;
      std::optional<video_export::VideoExportRequestDescriptor> stored;
      try {
        stored = video_export::VideoExportRequestDescriptor::fromJson(descriptor);
      } catch (const std::exception& error) {
        AppLog::of("background_tasks").warning("Stored export could not be read for a retry.", {{"error", error.what()}});
        co_return std::nullopt;
      }
      auto retrying = held->retry(std::move(*stored), std::move(destination));
      co_return co_await std::move(retrying);
    };
    side.openSavedExport = [videoExport](std::string fileName, std::string path) -> QCoro::Task<bool> {
      auto held = videoExport.lock();
      if (!held || !held->service()) co_return false;
      auto opening = held->service()->openSavedExport(std::move(fileName), std::move(path));
      co_return co_await std::move(opening);
    };
    exports = std::move(side);
  }
  auto history = std::make_shared<background_tasks::BackgroundTaskHistoryStore>(services_.storageRoot);
  services_.taskCentre = std::make_shared<background_tasks::DesktopBackgroundTasks>(
      QPointer<desktop::DesktopFootageImportCoordinator>(services_.footageImports.get()), std::move(history),
      std::move(exports));
  if (auto videoExport = services_.videoExport) {
    services_.taskCentre->setReveal([weak = std::weak_ptr(videoExport)](std::string path) -> QCoro::Task<bool> {
      auto held = weak.lock();
      if (!held) co_return false;
      auto revealing = held->revealInFileManager(std::move(path));
      co_return co_await std::move(revealing);
    });
    if (auto* delivery = videoExport->delivery()) {
      QObject::connect(delivery, &DesktopExportDestinationDelivery::outcome, services_.taskCentre.get(),
                       [centre = services_.taskCentre.get()](const std::string& id, DesktopExportDeliveryOutcome outcome) {
                         centre->onDelivery(id, outcome);
                       });
    }
  }
  if (auto dataExport = services_.sessionDataExport; dataExport && dataExport->markers) {
    // A data export the last run did not finish: what it left beside its name goes, and the task list says
    // which export did not happen (the quit went ahead without it) or did not finish (the program ended).
    services_.taskCentre->setUnfinishedDataExports([markers = dataExport->markers] {
      background_tasks::BackgroundTaskHistoryRecords records;
      const std::int64_t now = Clock::current().nowMs();
      for (const auto& unfinished : markers->takeUnfinished()) {
        background_tasks::BackgroundTaskHistoryRecord record;
        record.id = unfinished.marker.id;
        record.kind = background_tasks::BackgroundTaskKind::dataExport;
        record.outcome = background_tasks::BackgroundTaskOutcome::interrupted;
        record.finishedAtMs = now;
        record.errorCode = unfinished.end == DesktopDataExportEnd::droppedAtQuit ? background_tasks::kDataExportDroppedAtQuit
                                                                                 : background_tasks::kDataExportCutOff;
        record.destinationPath = unfinished.marker.path;
        record.fileName = std::filesystem::path(unfinished.marker.path).filename().string();
        record.dataExportScope = unfinished.marker.scope;
        records.push_back(std::move(record));
      }
      return records;
    });
  }
  auto starting = services_.taskCentre->start();
  services_.taskNotifier = std::make_shared<background_tasks::BackgroundTaskNotifier>(
      std::make_shared<background_tasks::FreedesktopNotifications>(), services_.taskCentre.get());
  AppLog::of("background_tasks.notify").info("System notifications resolved.", {{"enabled", true}});
  auto notifying = services_.taskNotifier->start();
  services_.taskCentreRoot =
      std::make_unique<background_tasks::BackgroundTaskCentreRoot>(services_.taskCentre, services_.taskNotifier);
}

void DesktopStartup::createPreferenceStores() {
  services_.shellLayoutStore = std::make_unique<DesktopShellLayoutStore>(*services_.preferences);
  services_.mediaImportDefaults =
      std::make_shared<media_import::LocalMediaImportDefaultsRepository>(services_.preferences);
}

// With the cloud backend the media-import defaults follow the signed-in account (the settings page edits the
// account's defaults); without it they stay on this machine, and a later launch with the account pushes them.
void DesktopStartup::syncMediaImportDefaults() {
  if (!services_.cloud.isAvailable() || services_.authRepository == nullptr) return;
  services_.mediaImportDefaults = media_import::SyncingMediaImportDefaultsRepository::create(
      services_.authRepository,
      std::make_shared<media_import::FirestoreMediaImportDefaultsCloudStore>(services_.cloud.documents),
      services_.preferences);
}

void DesktopStartup::createUpdater() {
  services_.updateTrackStore = std::make_unique<DesktopUpdateTrackStore>(*services_.preferences);
  const DesktopUpdateTrack track = services_.updateTrackStore->read();
  const std::string feedBase = options_.updateFeedBase.value_or(std::string(desktopUpdateFeedBase()));
  services_.appVersion = DesktopAppVersion::resolve();
  const DesktopAppVersion version = services_.appVersion;
  auto makeBackend = [this, version]() -> std::shared_ptr<AutoUpdaterBackend> {
    FeedUpdaterOptions options;
    options.buildId = version.buildId;
    options.displayVersion = version.version;
    // The answer opens over the root view, in its language.
    options.presentUserCheck = [this](const DesktopUpdateCheckOutcome& outcome) {
      showDesktopUpdateDialog(outcome, rootView_ ? rootView_.data() : QApplication::activeWindow());
    };
    return std::make_shared<FeedUpdaterBackend>(std::move(options));
  };
  services_.updater = DesktopUpdater::forHost(options_.updaterExitHook, track, makeBackend, feedBase);
}

void DesktopStartup::installCompositionRoot() {
  services_.capabilities = DesktopCapabilities::host();
  compositionRoot_.capabilities = services_.capabilities;
  compositionRoot_.updater = services_.updater.get();
  compositionRoot_.observability = std::make_shared<SentryObservabilityBackend>(services_.errorReporting);
  compositionRoot_.performanceRecorder = std::make_shared<SentryPerformanceTraceRecorder>(services_.errorReporting);
  compositionRoot_.installBackends();
}

// Stated once the backend step is done, so that the record says whether its callables exist.
void DesktopStartup::logCapabilities() {
  compositionRoot_.callables = services_.cloud.callables.get();
  compositionRoot_.chasePrerenderer = services_.chaseMap != nullptr;
  compositionRoot_.logCapabilities();
}

// Before anything loads the catalogue, so that the first load already sees a newer cached copy. The copy is
// the chosen cloud's: a server's published catalogue is kept apart from the embedded cloud's.
void DesktopStartup::assignTrackCatalogCache() {
  services_.trackCatalogCache = std::make_shared<TrackCatalogCacheStore>(
      TrackCatalogCacheStore::folderIn(services_.cloud.choice.dataFolderIn(services_.storageRoot)));
  TrackCatalogLoader::shared().setCacheStore(services_.trackCatalogCache);
  services_.trackCatalog = RuntimeTrackCatalog::shared();
}

// Behind the first frame; nothing waits for it and it never fails (an unreadable catalogue leaves
// the registry empty and is logged).
void DesktopStartup::startTrackCatalogFill() { populateRuntimeTrackCatalog(); }

// Behind the first frame, after the fill has read the cache: a catalogue downloaded now is used from
// the next launch. With an origin in the build the published catalogue is downloaded from it over
// HTTPS; without one it is the embedded backend's object, read with the backend's own access since it
// is public content at one fixed path.
void DesktopStartup::startTrackCatalogRefresh() {
  if (!services_.trackCatalogCache) return;
  std::shared_ptr<IoRemoteTrackCatalogClient> client;
  if (const std::string_view origin = desktopTrackCatalogOrigin(); !origin.empty()) {
    const auto url = HttpTrackCatalogClient::catalogUrlForOrigin(origin);
    if (!url) {
      startupLog().warning("The track catalogue origin of this build is not an https origin; refresh off.");
      return;
    }
    client = std::make_shared<HttpTrackCatalogClient>(*url);
  } else if (services_.cloud.embedded) {
    client = std::make_shared<ObjectStorageTrackCatalogClient>(std::make_shared<cloud::EmbeddedObjectStorage>(
        services_.cloud.embedded, cloud::EmbeddedObjectStorage::Access::backend));
  } else if (services_.cloud.choice.server && services_.cloud.objects) {
    // A server publishes its catalogue at the same path, readable by its members.
    client = std::make_shared<ObjectStorageTrackCatalogClient>(services_.cloud.objects);
  } else {
    return;
  }
  // The day between checks counts per cloud: switching clouds checks the other's catalogue at once.
  auto refresher = std::make_shared<TrackCatalogRefresher>(
      services_.trackCatalogCache, std::move(client), services_.preferences, nullptr,
      services_.cloud.choice.preferenceKey(TrackCatalogRefresher::kLastCheckedAtKey));
  services_.trackCatalogRefresh = std::make_unique<DesktopTrackCatalogRefresh>(std::move(refresher));
  services_.trackCatalogRefresh->start();
}

// The launch check runs behind the first frame; nothing waits for it, and it reports its own failures.
void DesktopStartup::startUpdateCheck() {
  if (!services_.updater) return;
  [](DesktopUpdater* updater) -> QCoro::Task<void> {
    try {
      co_await updater->startAndCheckForUpdates();
    } catch (const std::exception& error) {
      AppLog::of("updater").warning("The launch update check failed.", {{"error", error.what()}});
    }
  }(services_.updater.get());
}

// The one session library of the run, over sessions.db in the data folder, following the account chosen at
// start-up and mirroring the account's sessions to the cloud's document store and object storage (without a
// cloud, cloud deletions wait in the outbox). Its first open runs here, so the stores are ready before the
// first screen; the exit guard closes it at quit.
QCoro::Task<void> DesktopStartup::openSessionLibrary() {
  std::shared_ptr<session::SessionRecordingCloudStore> sessionCloud;
  if (services_.cloud.isAvailable() && services_.cloud.objects) {
    sessionCloud = std::make_shared<session::FirestoreSessionRecordingCloudStore>(services_.cloud.documents,
                                                                                 services_.cloud.objects);
  }
  services_.sessionLibrary = std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
      services_.storageRoot, services_.preferences, services_.authRepository, std::move(sessionCloud),
      std::make_shared<session_video::SessionVideoOperationGate>(),
      std::make_shared<session_media::SessionVideoCleanupExportGuard>()});
  if (services_.exitGuard) {
    services_.exitGuard->setStoreRelease(
        [library = services_.sessionLibrary] { return library->closeForQuit(); });
  }
  auto opening = services_.sessionLibrary->openStores();
  services_.sessionStores = co_await std::move(opening);
  services_.importedSessionSink = services_.sessionLibrary->importSink();
  buildVideoStores();
  if (auto playback = services_.sessionLibrary->playbackDataSource()) {
    services_.dayTrackOutlineLoader = std::make_shared<PlaybackSessionDayTrackOutlineLoader>(std::move(playback));
  }
}

// Agent access needs the library's restoring playback data source to read sessions; without it there is none
// and the settings page has no AI agents group. The token comes from this installation's secret store. The
// server starts here when the member left it on, without holding up the first screen.
QCoro::Task<void> DesktopStartup::createAgentAccess() {
  auto library = services_.sessionLibrary;
  if (!library || !library->playbackDataSource()) co_return;
  auto opening = options_.openSecrets(DesktopCloud::installationId(*services_.preferences));
  auto secrets = co_await std::move(opening);
  auto factory = [library, auth = services_.authRepository](std::string token) {
    auto reader = makeAgentSessionReader(*library, auth);
    return std::make_unique<agent_access::McpHttpServer>(std::move(token), agent_access::agentSessionTools(reader));
  };
  try {
    auto loading = agent_access::AgentAccess::load(services_.preferences, std::move(secrets), std::move(factory));
    services_.agentAccess = co_await std::move(loading);
  } catch (const std::exception& error) {
    AppLog::of("desktop.agent_access").warning("Agent access could not be set up.", {{"error", error.what()}});
    co_return;
  }
  [](std::shared_ptr<agent_access::AgentAccess> access) -> QCoro::Task<void> {
    try {
      co_await access->resume();
    } catch (const std::exception& error) {
      AppLog::of("desktop.agent_access").warning("Agent access could not start.", {{"error", error.what()}});
    }
  }(services_.agentAccess);
}

// The session footage stores share the library's gate and guard: a link edit or a copy into a session's video
// folder never meets the deletion of that session.
void DesktopStartup::buildVideoStores() {
  const auto& stores = services_.sessionStores;
  if (!services_.videoMetadataProbe) services_.videoMetadataProbe = std::make_shared<session_video::Mp4VideoMetadataProbe>();
  services_.videoImportStorageGuard = std::make_shared<session_video::VideoImportStorageGuard>(
      std::make_shared<session_video::MethodChannelPhoneStorageUsageProvider>(messenger_));
  if (stores.videoOperations && stores.cleanupGuard) {
    services_.videoLinkStore = std::make_shared<session_video::FileSessionVideoLinkStore>(
        stores.cleanupGuard, services_.videoMetadataProbe, stores.videoOperations, services_.storageRoot);
    services_.makeManualVideoImport = [links = services_.videoLinkStore, probe = services_.videoMetadataProbe,
                                       guard = services_.videoImportStorageGuard] {
      return std::make_unique<session_video::ManualVideoImportService>(links, probe, guard);
    };
    // Folder grants are remembered folder paths with the host's bookmarks; the plain folder panel stands in
    // when the host has no folder-access channel.
    desktop::DesktopFolderVolumeStorage::Options folderOptions;
    folderOptions.plainPicker = []() -> QCoro::Task<std::optional<std::string>> {
      auto panel = desktop::showNativeFilePanel(desktop::NativeFilePanel::chooseFolder, nullptr, {});
      const desktop::NativeFilePanelAnswer answer = co_await std::move(panel);
      if (!answer || answer->empty()) co_return std::nullopt;
      co_return answer->front().string();
    };
    services_.folderGrants = std::make_shared<desktop::DesktopFolderVolumeStorage>(
        services_.preferences, std::make_shared<desktop::MethodChannelDesktopFolderBookmarkAccess>(messenger_),
        std::move(folderOptions));
    services_.folderVolumeStorage = services_.folderGrants;
    auto footage = LinkStoreSessionVideoClipResolver::localCollaborators(services_.videoLinkStore,
                                                                          services_.storageRoot);
    footage.resolve = [grants = services_.folderGrants](std::string path) {
      return grants->resolveLinkedFilePath(std::move(path));
    };
    footage.relocate = [grants = services_.folderGrants](std::vector<desktop::LinkedFootageQuery> queries,
                                                         std::set<std::string> exclude) {
      return grants->relocateLinkedFiles(std::move(queries), std::move(exclude));
    };
    footage.classify = [grants = services_.folderGrants](const std::vector<std::string>& paths) {
      return grants->classifyUnavailableLinkedFiles(paths);
    };
    services_.videoClipResolver = std::make_shared<LinkStoreSessionVideoClipResolver>(std::move(footage));
    services_.posterFrames = std::make_shared<desktop::DesktopVideoPosterFrames>(
        std::make_shared<desktop::MethodChannelPosterFrameDecoder>(messenger_));
    AppLog::of("desktop.import.poster").info("Poster frame decoder resolved.", {{"decoder", "ffmpeg"}});
    services_.makeFolderMediaImport = [storage = services_.folderVolumeStorage, links = services_.videoLinkStore,
                                       guard = services_.videoImportStorageGuard] {
      return std::make_unique<session_video::FolderMediaImportService>(
          std::make_shared<session_video::Mp4VideoMetadataProbe>(), storage, links, guard);
    };
    services_.folderMediaImport = services_.makeFolderMediaImport();
    // The camera is sought on the host's USB network interfaces only; the scanner is asked only while an
    // import dialog polls for the camera.
    services_.goProMediaImport = std::make_shared<session_video::GoProMediaImportService>(
        [] { return std::make_shared<session_video::UsbOnlyGoProMediaAccessConnector>(); },
        std::make_shared<camera::NetworkInterfaceGoProUsbCameraScanner>(), services_.videoLinkStore,
        services_.videoImportStorageGuard,
        std::make_shared<session_video::MethodChannelPhoneStorageUsageProvider>(messenger_),
        session_video::makeQtGoProHttpClient(Clock::currentShared()), Clock::currentShared());
    desktop::DesktopFootageImportCoordinator::Collaborators imports;
    imports.goPro = services_.goProMediaImport.get();
    imports.detectGoPro = [camera = std::weak_ptr(services_.goProMediaImport)]() -> QCoro::Task<bool> {
      const auto service = camera.lock();
      if (!service) co_return false;
      auto detecting = service->isUsbCameraDetected();
      co_return co_await std::move(detecting);
    };
    imports.folderServiceFactory = [make = services_.makeFolderMediaImport] {
      return std::shared_ptr<session_video::FolderMediaImportService>(make());
    };
    imports.volumeStorage = services_.folderGrants;
    imports.loadGoProMatches = [camera = std::weak_ptr(services_.goProMediaImport)](
                                   SessionRecordingSummary session, session_video::VideoImportProgressCallback onProgress)
        -> QCoro::Task<std::vector<session_video::VideoImportMatch>> {
      const auto service = camera.lock();
      if (!service) co_return std::vector<session_video::VideoImportMatch>{};
      auto loading = service->loadMatches(camera::CameraDevice{"GoPro", "usb"}, std::move(onProgress),
                                          std::move(session));
      co_return co_await std::move(loading);
    };
    imports.loadGoProBatchMatches = [camera = std::weak_ptr(services_.goProMediaImport)](
                                        std::vector<SessionRecordingSummary> sessions,
                                        session_video::VideoImportCancellation isCancelled,
                                        session_video::VideoImportProgressCallback onProgress)
        -> QCoro::Task<std::vector<session_video::SessionVideoMatchSet>> {
      const auto service = camera.lock();
      if (!service) co_return std::vector<session_video::SessionVideoMatchSet>{};
      auto loading = service->loadBatchMatches(camera::CameraDevice{"GoPro", "usb"}, std::move(isCancelled),
                                               std::move(onProgress), std::move(sessions));
      co_return co_await std::move(loading);
    };
    imports.linkedFootage = [links = services_.videoLinkStore](SessionRecordingSummary session) {
      return links->loadManifestSegments(std::move(session));
    };
    // The footage checks read the same resolutions as the video views, so moved footage found there is
    // relinked through the one queue.
    imports.resolveFootage = [resolver = std::weak_ptr(services_.videoClipResolver)](SessionRecordingSummary session)
        -> QCoro::Task<desktop::SessionVideoResolution> {
      const auto footage = resolver.lock();
      if (!footage) throw std::logic_error("The footage resolver is gone.");
      auto resolving = footage->resolveFor(std::move(session));
      co_return co_await std::move(resolving);
    };
    imports.posterFrames = services_.posterFrames;
    imports.downloadGoProMatch = [camera = std::weak_ptr(services_.goProMediaImport)](
                                     bool append, session_video::VideoImportCancellation isCancelled, bool first,
                                     bool last, session_video::VideoImportMatch match,
                                     session_video::VideoImportProgressCallback onProgress,
                                     SessionRecordingSummary session) -> QCoro::Task<session_video::SessionVideoImportResult> {
      const auto service = camera.lock();
      if (!service) throw session_video::UsbCameraNotFoundException();
      auto downloading = service->downloadMatch(append, camera::CameraDevice{"GoPro", "usb"}, std::move(isCancelled),
                                                first, last, std::move(match), std::move(onProgress),
                                                std::move(session));
      co_return co_await std::move(downloading);
    };
    imports.links = services_.videoLinkStore;
    imports.makeManualImport = services_.makeManualVideoImport;
    services_.footageImports = std::make_shared<desktop::DesktopFootageImportCoordinator>(std::move(imports));
  }
  services_.makeVideoCompositionStore = [root = services_.storageRoot] {
    return std::make_shared<session_video::FileSessionVideoCompositionStore>(root);
  };
}

// The session page's video view models: over the library and the link store above, each with a composition
// store of its own; none without the library's playback data source.
void DesktopStartup::buildSessionVideo() {
  services_.sessionVideoViewModelFactory = makeSessionVideoViewModelFactory(
      services_.sessionLibrary, services_.videoLinkStore, services_.makeVideoCompositionStore,
      services_.displayUnits.units, services_.videoAutoSyncResolver,
      services_.trackCatalog && services_.sessionLibrary
          ? std::make_shared<lap_timing::LiveSectorHistoryLoader>(
                DesktopSectorHistoryRepository::over(services_.sessionLibrary), services_.trackCatalog)
          : nullptr,
      services_.videoOverlayLayouts);
  // Footage imported while its session's page is closed is synchronised here, one session at a time.
  if (services_.sessionVideoViewModelFactory) {
    services_.importedVideoAutoSyncQueue =
        std::make_shared<SerialImportedVideoAutoSyncQueue>(services_.sessionVideoViewModelFactory);
  }
  // What the camera clock notices told, per brand, kept in the preferences.
  if (services_.preferences) {
    services_.cameraClockLedgerStore =
        std::make_shared<session_video::PreferencesCameraClockLedgerStore>(services_.preferences);
  }
  buildSessionAudio();
}

// A session's audio controller plays its track previews on an audio-only player; the folder import adds matched
// recordings through a controller of its own, reading the session's samples from the library.
void DesktopStartup::buildSessionAudio() {
  const auto runtime = services_.sessionAudioRuntime;
  if (!runtime) return;
  services_.makeSessionAudioController = [runtime](session_audio::SessionAudioControllerInputs given) {
    const SessionRecordingSummary summary = given.session ? given.session() : SessionRecordingSummary{};
    session_audio::SessionAudioControllerInputs inputs = session_audio::runtimeSessionAudioInputs(
        *runtime, summary, desktop::desktopSessionVideoPlayerFactory(desktop::desktopAudioVoicePlayback));
    inputs.loadGpsSamples = std::move(given.loadGpsSamples);
    inputs.loadObdSamples = std::move(given.loadObdSamples);
    inputs.loadSegments = std::move(given.loadSegments);
    inputs.session = std::move(given.session);
    inputs.videoAlignment = std::move(given.videoAlignment);
    // The resolver's chirp and engine-sound tiers over the recording, unless the caller brings its own.
    if (given.tierSearch) inputs.tierSearch = std::move(given.tierSearch);
    return std::make_unique<session_audio::SessionAudioController>(std::move(inputs));
  };
  auto library = services_.sessionLibrary;
  if (!services_.folderMediaImport || !services_.videoLinkStore || !services_.makeVideoCompositionStore) return;
  services_.sessionAudioMatchImporter = std::make_shared<session_audio::FolderSessionAudioMatchImporter>(
      services_.makeVideoCompositionStore(), services_.folderMediaImport, services_.videoLinkStore,
      [runtime] { return runtime; }, library ? library->playbackDataSource() : nullptr);
  // Chosen folder audio is imported through an importer over the scanned folder's own service.
  if (services_.footageImports) {
    services_.footageImports->setAudioImport(
        [compositions = services_.makeVideoCompositionStore(), links = services_.videoLinkStore, runtime,
         playback = library ? library->playbackDataSource() : nullptr](
            std::shared_ptr<session_video::FolderMediaImportService> folder, bool useInPlace,
            session_video::VideoImportCancellation isCancelled, session_video::AudioImportMatch match,
            session_video::VideoImportProgressCallback onProgress, SessionRecordingSummary session) {
          return importFolderAudio(std::make_shared<session_audio::FolderSessionAudioMatchImporter>(
                                       compositions, std::move(folder), links, [runtime] { return runtime; }, playback),
                                   useInPlace, std::move(isCancelled), std::move(match), std::move(onProgress),
                                   std::move(session));
        });
  }
}

// Imports killed part-way at an earlier run left their stream folders, marked pending, with no library row:
// they go before the import can be used again (a sweep during an import would take its folder).
QCoro::Task<void> DesktopStartup::sweepInterruptedImports() {
  if (!services_.sessionStores.catalogue) co_return;
  auto sweeping = session_import::sweepInterruptedImports(services_.storageRoot, services_.sessionStores.catalogue);
  co_await std::move(sweeping);
}

// The lap analysis reads sessions through the library's restoring playback data source, which exists only
// once the backend started; without it there is no lap level and no "Add a lap". Friends' shared sessions
// and their names come through the community repositories when the backend started.
void DesktopStartup::buildLapAnalysis() {
  auto library = services_.sessionLibrary;
  std::shared_ptr<session::SessionStreamSource> source = library ? library->playbackDataSource() : nullptr;
  if (source) {
    auto units = services_.displayUnits.units;
    std::weak_ptr<ZizadArivaSessionLibrary> weakLibrary = library;
    const auto loadSessions = [weakLibrary]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
      auto library = weakLibrary.lock();
      if (!library) co_return std::vector<SessionRecordingSummary>{};
      auto loading = library->loadSessions();
      co_return co_await std::move(loading);
    };
    // Today's optimal lap reads the day's other sessions through the same source.
    auto dayOptimal = std::make_shared<lap_analysis::DayOptimalLapPreparer>(source);
    // Which of the day's passes were filmed, read from the sessions' linked footage.
    std::shared_ptr<video_export::DayOptimalVideoExportPreparer> dayOptimalVideo;
    if (auto links = services_.videoLinkStore) {
      dayOptimalVideo = std::make_shared<video_export::DayOptimalVideoExportPreparer>(
          loadSessions, [links](SessionRecordingSummary summary) { return links->loadSegments(std::move(summary)); },
          source);
    }
    services_.dayOptimalVideoExportPreparer = dayOptimalVideo;
    services_.lapAnalysisViewModelFactory = [source, units, loadSessions, dayOptimal,
                                             dayOptimalVideo](SessionRecordingSummary session) {
      lap_analysis::DesktopLapAnalysisViewModelOptions options;
      options.loadLibrarySessions = loadSessions;
      options.dayOptimalPreparer = dayOptimal;
      options.dayOptimalVideoPreparer = dayOptimalVideo;
      return std::make_unique<lap_analysis::DesktopLapAnalysisViewModel>(source, std::move(session), units,
                                                                         std::move(options));
    };
    AddComparisonLapSources sources;
    sources.loadLibrarySessions = loadSessions;
    sources.playbackDataSource = source;
    sources.catalog = services_.trackCatalog;
    if (const auto& community = services_.community) {
      sources.dataShares = community->repositories.dataShares;
      sources.profiles = std::make_shared<community::LapReferenceProfiles>(community->repositories.profiles);
    }
    services_.comparisonLapSources = std::move(sources);
  }
  const bool friends = services_.comparisonLapSources && services_.comparisonLapSources->hasFriends();
  AppLog::of("desktop.lap_analysis")
      .info("Comparison-lap sources resolved.",
            {{"own_library", services_.comparisonLapSources.has_value()}, {"friends", friends}});
}

// Imports pick through the file panel, match against the shared catalogue and the account's custom tracks,
// and offer the account's garage cars; accepted sessions go through the library's sink.
void DesktopStartup::buildSessionImport() {
  session_import::SessionImportControllerDeps deps;
  // The panel opens over the import dialog, the modal window the driver is looking at.
  const auto panelParent = [] {
    QWidget* over = QApplication::activeModalWidget();
    return QPointer<QWidget>(over != nullptr ? over : QApplication::activeWindow());
  };
  deps.pick = [panelParent] { return pickDesktopSessionImportFiles(panelParent()); };
  deps.loadTracks = services_.importTracksLoader;
  const DesktopDisplayUnits* units = &services_.displayUnits;
  deps.loadCars = [units] { return units->loadGarageCars(); };
  deps.sink = services_.importedSessionSink;
  deps.clock = [] { return DateTime::nowUtc(); };
  services_.sessionImport = std::make_shared<session_import::SessionImportController>(std::move(deps));

  // Our backend is embedded and always starts, so the full bundle of session actions is handed out.
  auto library = services_.sessionLibrary;
  services_.sessionLibraryActions = DesktopSessionLibraryActions{
      services_.sessionImport,
      [panelParent] { return pickDesktopSessionImportFiles(panelParent()); },
      [library](SessionRecordingSummary session) { return library->deleteSession(std::move(session)); },
      [library](SessionRecordingSummary session, std::optional<std::string> notes) {
        return library->saveSessionNotes(std::move(session), std::move(notes));
      }};
  AppLog::of("desktop.session_import")
      .info("Session import, delete and note editing wired.", {{"enabled", true}, {"reason", "ok"}});
}

// The cloud is chosen once per launch: a changed setting is read at the next one.
void DesktopStartup::openCloud() {
  services_.cloud = DesktopCloud::open(services_.storageRoot, CloudServerChoice::read(*services_.preferences));
}

// Display units follow the signed-in member's settings document; with no cloud (or no auth client)
// the local preferences answer.
void DesktopStartup::wireDisplayUnits() {
  settings::CloudUnitPreferences::CurrentAccount currentAccount;
  if (auto auth = services_.cloud.auth) {
    currentAccount = [auth]() -> std::optional<std::string> {
      if (auto user = auth->currentUser()) return user->uid;
      return std::nullopt;
    };
  }
  services_.displayUnits =
      DesktopDisplayUnits::wire(services_.preferences, services_.cloud.documents, std::move(currentAccount));
}

// The community exists only when the backend started, recognised by the account's unit preferences: it keeps
// its data in the cloud's document store and reads friends' sessions through the session cloud store under
// the friend's id; who may read what is the cloud's access rule (desktop_cloud.cpp). This host has no device
// attestation to wait for before the first read.
void DesktopStartup::createCommunity() {
  const auto& cloud = services_.cloud;
  if (!services_.displayUnits.account || !cloud.isAvailable() || !cloud.documents || !cloud.objects ||
      !services_.authRepository) {
    return;
  }
  auto sessionCloud = std::make_shared<session::FirestoreSessionRecordingCloudStore>(cloud.documents, cloud.objects);
  auto community = std::make_shared<DesktopCommunity>();
  community->repositories =
      CommunityRepositories::create(services_.authRepository, cloud.documents, std::move(sessionCloud));
  community->unitPreferences = services_.displayUnits.account;
  community->invalidate = [units = services_.displayUnits.account] { units->invalidate(); };
  services_.community = std::move(community);
  AppLog::of("desktop.community").info("Community repositories ready.");
}

// Custom tracks are read with the uid of the account session alone, and only when the cloud is there;
// the import's loader gives the catalogue's tracks without them otherwise.
void DesktopStartup::createCustomTracks() {
  if (services_.cloud.isAvailable() && services_.cloud.auth) {
    services_.customTracks = std::make_shared<CloudCustomTracks>(
        std::make_shared<FirestoreCustomTrackCloudStore>(services_.cloud.documents),
        [auth = services_.cloud.auth]() -> std::optional<std::string> {
          if (auto user = auth->currentUser()) return user->uid;
          return std::nullopt;
        });
  }
  services_.importTracksLoader = [custom = services_.customTracks] { return loadImportTracks(custom); };
}

// The asset defaults are installed before anything reads a layout. With the cloud backend the library follows
// the signed-in account (a pass also runs when the application comes back to the foreground); without it the
// library stays on this machine. The published defaults follow the first signed-in session.
QCoro::Task<void> DesktopStartup::buildVideoOverlayLayouts() {
  using namespace overlay_layouts;
  auto installing = installAssetDefaultVideoOverlayLayouts(bundledVideoLayoutAssetReader());
  co_await std::move(installing);
  auto store = std::make_shared<SharedPreferencesVideoLayoutStore>(services_.preferences);
  const bool syncing = services_.cloud.isAvailable() && services_.authRepository != nullptr;
  VideoLayoutLibraryRepository::Ptr repository;
  if (syncing) {
    auto repo = SyncingVideoLayoutRepository::create(
        services_.authRepository, FirestoreVideoLayoutCloudStore::create(services_.cloud.documents), store,
        services_.preferences);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      std::weak_ptr<SyncingVideoLayoutRepository> weak = repo;
      QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                       [weak](Qt::ApplicationState state) {
                         if (state != Qt::ApplicationActive) return;
                         if (auto resumed = weak.lock()) resumed->notifyAppResumed();
                       });
    }
    repository = std::move(repo);
  } else {
    repository = std::make_shared<LocalVideoLayoutRepository>(store);
  }
  services_.videoOverlayLayouts = std::make_shared<VideoOverlayLayouts>(VideoOverlayLayouts{
      std::move(repository),
      std::make_shared<AssetBuiltInVideoOverlayLayoutCatalogSource>(bundledVideoLayoutAssetReader())});
  AppLog::of("video_layouts")
      .info("Desktop layout library resolved.",
            {{"syncing", syncing}, {"firebase_ready", services_.cloud.isAvailable()}, {"attested_sdk", true}});
  startRemoteDefaultLayouts();
}

void DesktopStartup::startRemoteDefaultLayouts() {
  using namespace overlay_layouts;
  if (!services_.cloud.isAvailable()) return;
  auto auth = services_.authRepository;
  auto identity = [auth]() -> QCoro::Task<bool> { return firstSignedInSession(auth); };
  services_.remoteDefaultLayouts = std::make_shared<RemoteDefaultVideoOverlayLayoutStartupLoader>(
      std::move(identity), FirestoreDefaultVideoOverlayLayoutSource::create(services_.cloud.documents),
      FirestoreDefaultVideoOverlayLayoutSource::create(
          services_.cloud.documents, std::string(FirestoreDefaultVideoOverlayLayoutSource::kPortraitDocument)));
  [](std::shared_ptr<RemoteDefaultVideoOverlayLayoutStartupLoader> loader) -> QCoro::Task<void> {
    auto loading = settle(loader->load());
    auto outcome = co_await std::move(loading);
    if (outcome.failed()) AppLog::of("video_layout_default").warning("The published default layouts were not loaded.");
  }(services_.remoteDefaultLayouts);
}

// The user of the last launch is restored before the root view is built, so
// that the first screen already knows who is signed in.
QCoro::Task<void> DesktopStartup::startCloudAuth() {
  if (!services_.cloud.isAvailable()) {
    createAuthRepository();
    co_return;
  }
  auto opening = options_.openSecrets(DesktopCloud::installationId(*services_.preferences));
  auto secrets = co_await std::move(opening);
  try {
    auto starting = services_.cloud.startAuth(std::move(secrets), services_.preferences);
    co_await std::move(starting);
  } catch (const cloud::CloudException& e) {
    // The application still starts; the member signs in again.
    startupLog().error("The signed-in user could not be restored.", {{"code", e.code()}});
  } catch (const SecretStoreError& e) {
    startupLog().error("The signed-in user could not be restored.", {{"error", e.what()}});
  }
  createAuthRepository();
}

// Everything that follows the account reads one repository. Without the cloud's auth client the
// stand-in answers, and the application runs signed out.
void DesktopStartup::createAuthRepository() {
  std::shared_ptr<account::FirebaseAuthRepository> repository;
  if (auto auth = services_.cloud.auth) {
    try {
      repository = account::FirebaseAuthRepository::create(auth);
      startupLog().info("Firebase auth ready.");
    } catch (const std::exception&) {
      auto recording = AppObservability::recordNonFatal(std::current_exception(), StackTrace{"createAuthRepository"},
                                                        "firebase_init_failed", "startup");
    }
  }
  createBugReporting(repository);
  if (!repository) {
    auto unavailable = std::make_shared<account::UnavailableAuthRepository>();
    services_.authRepository = unavailable;
    services_.customTokenAuthenticator = unavailable;
    services_.anonymousSessions = nullptr;
    return;
  }
  // Error reports say what kind of identity the device used, read afresh after each change of account.
  auto probe = std::make_shared<account::AuthIdentityProbe>(services_.cloud.auth);
  AppObservability::setAuthIdentityRefreshHook([probe] { return probe->refresh(); });
  QObject::connect(repository.get(), &account::AuthRepository::authStateChanged, repository.get(),
                   [] { AppObservability::resetAuthIdentityStatus(); });
  services_.authRepository = repository;
  services_.customTokenAuthenticator = repository;
  services_.anonymousSessions = repository;
  services_.desktopLinkClient = desktopLinkClient(false);
}

// Bug reports need the backend: its intake stages and confirms them and its object storage keeps the
// bundles. Without it the shell offers no bug reports.
void DesktopStartup::createBugReporting(std::shared_ptr<account::FirebaseAuthRepository> auth) {
  const auto& log = AppLog::of("bug_report");
  services_.bugReportFeedbackSink = std::make_shared<SentryBugReportFeedbackSink>(services_.errorReporting);
  if (!auth || !services_.cloud.callables || !services_.cloud.objects) {
    log.info("Bug reports are unavailable: the backend did not start.");
    return;
  }
  services_.bugReportRepository =
      bug_report::FirebaseBugReportRepository::create(std::move(auth), services_.cloud.callables, services_.cloud.objects);
  log.info("Bug reports go through the backend intake.");
}

// The link is asked for by a signed-out desktop: its callables client carries neither an ID token nor an
// attestation token, over the same functions address and HTTP client as the others.
std::shared_ptr<account::DesktopLinkClient> DesktopStartup::desktopLinkClient(bool needsSdkAppCheck) const {
  if (!services_.cloud.callablesHttp) return nullptr;
  auto functions = std::make_shared<cloud::HttpsCallableFunctions>(cloud::HttpsCallableFunctions::Options{
      services_.cloud.callablesBaseUrl, services_.cloud.callablesHttp, {}, {},
      cloud::HttpsCallableFunctions::kDefaultTimeout, nullptr});
  return std::make_shared<account::DesktopLinkClient>(std::move(functions), services_.cloud.callablesAppId,
                                                      needsSdkAppCheck);
}

void DesktopStartup::scheduleStaleFileSweep() {
  AppLog::of("desktop.session_storage").info("Scheduled stale partial cleanup in 30s.");
  QTimer::singleShot(options_.staleFileSweepDelay, this, [this] { sweepStaleFiles(); });
}

// Removes the telemetry cache that the cloud mirror replaced. Never fails the
// application: a failure is reported and the sweep goes on.
void DesktopStartup::sweepStaleFiles() {
  const auto& log = AppLog::of("desktop.session_storage");
  const fs::path legacyCache = services_.storageRoot / "telemetry_cache";
  try {
    if (fs::exists(legacyCache)) {
      fs::remove_all(legacyCache);
      log.info("Removed the pre-mirror telemetry cache.");
    }
  } catch (const std::exception&) {
    log.reportable(std::current_exception(), StackTrace{"DesktopStartup::sweepStaleFiles"},
                   "legacy_telemetry_cache_removal_failed");
  }
  sweepVideoPartials(services_.storageRoot);
  sweepAbandonedStaging();
}

// The copies of picked-file imports that an earlier run was killed during, and that no link claims; nothing of
// this run imports yet.
QCoro::Task<void> DesktopStartup::sweepInterruptedVideoCopies() {
  auto sweeping =
      co_await settle(WorkerPool::shared().run(&session_video::sweepInterruptedVideoCopies, services_.storageRoot));
  if (sweeping.failed()) {
    AppObservability::recordNonFatal(sweeping.error, StackTrace{"DesktopStartup::sweepInterruptedVideoCopies"},
                                     "interrupted_video_copy_cleanup_failed", "desktop.session_storage");
  }
}

// What audio mix renders of earlier runs left unfinished; nothing of this run renders yet.
QCoro::Task<void> DesktopStartup::sweepUnfinishedAudioMixes() {
  auto sweeping = co_await settle(
      WorkerPool::shared().run(&session_audio::SessionAudioExportPreparer::sweepUnfinishedMixes, services_.storageRoot));
  if (sweeping.failed()) {
    AppObservability::recordNonFatal(sweeping.error, StackTrace{"DesktopStartup::sweepUnfinishedAudioMixes"},
                                     "unfinished_audio_mix_cleanup_failed", "desktop.session_storage");
  }
}

// The archive staging folders of earlier runs that were killed; this run's own is held, so it stays.
QCoro::Task<void> DesktopStartup::sweepAbandonedStaging() {
  auto sweeping = co_await settle(WorkerPool::shared().run([] {
    return sweepAbandonedTemporaryFolders(desktop::kDataExportStagingPrefix);
  }));
  if (sweeping.failed()) {
    AppObservability::recordNonFatal(sweeping.error, StackTrace{"DesktopStartup::sweepAbandonedStaging"},
                                     "data_export_staging_cleanup_failed", "desktop.session_storage");
  }
}

// Half-written video copies older than a day, swept on a worker; the result is logged, a failure reported.
QCoro::Task<void> DesktopStartup::sweepVideoPartials(std::filesystem::path storageRoot) {
  const auto& log = AppLog::of("desktop.session_storage");
  auto sweeping = co_await settle(WorkerPool::shared().run(&sweepStaleVideoPartials, std::move(storageRoot)));
  if (sweeping.failed()) {
    AppObservability::recordNonFatal(sweeping.error, StackTrace{"DesktopStartup::sweepVideoPartials"},
                                     "session_storage_partial_cleanup_failed", "desktop.session_storage");
    co_return;
  }
  const SessionStorageCleanupResult result = std::move(sweeping).get();
  log.info("Completed stale partial cleanup.", {{"candidate_files", result.candidateFiles},
                                                {"deleted_files", result.deletedFiles},
                                                {"skipped_files", result.skippedFiles},
                                                {"failed_files", result.failedFiles},
                                                {"reclaimed_bytes", result.reclaimedBytes}});
}

void DesktopStartup::showRootView() {
  auto* root = new QuorvaneDesktopApp(services_, &messenger_, &appView_, services_.taskCentreRoot.get());
  rootView_ = root;
  putIntoView(appView_, root);
  // Resizes of the main window go into error reports' context for as long as this start-up's view lives.
  resizeReport_ = new DesktopWindowResizeReport(nullptr, this);
  resizeReport_->attach(*appView_.window());
  // Closing the window and Quit ask the exit guard first.
  if (services_.exitGuard) services_.exitGuard->guardWindow(appView_.window());
}

namespace {
QPointer<DesktopStartup> runningStartup;
// How long a quit waits for its last log lines to be written.
constexpr std::chrono::milliseconds kQuitLogSettleLimit{500};
}  // namespace

void startDesktopApp(channels::BinaryMessenger& messenger, QWidget& appView) {
  auto* startup = new DesktopStartup(messenger, appView);
  runningStartup = startup;
  startup->start();
}

void terminateDesktopApp() {
  if (runningStartup) runningStartup->closeStores(std::chrono::milliseconds(1500));
}

void DesktopStartup::closeStores(std::chrono::milliseconds limit) {
  QElapsedTimer waited;
  waited.start();
  // Agents are turned away before the library they read closes.
  if (services_.agentAccess) services_.agentAccess->shutDown();
  // The session library's close for quit is the exit guard's store release.
  if (services_.exitGuard) services_.exitGuard->releaseStores(limit);
  // The release and the database's close each stop waiting after a bound of their own, and what they left
  // going (a sync pass ending, the worker's last jobs, its close of the file) goes on as the loop turns: the
  // rest of the limit waits for sessions.db to be let go, so that the next copy to start does not meet it held.
  if (const auto& database = services_.sessionStores.database) {
    const auto left = std::max<std::int64_t>(0, limit.count() - waited.elapsed());
    const auto& monitor = database->monitor();
    if (!turnLoopUntil([&monitor] { return !monitor.holdsFile(); }, std::chrono::milliseconds(left))) {
      AppLog::of("desktop.exit").warning("The session database still held its file when the quit went ahead.",
                                         {{"limit_ms", static_cast<std::int64_t>(limit.count())}});
    }
  }
  if (services_.cloud.embedded) services_.cloud.embedded->close();
  // The quit's own lines (a wait above that ran out among them) reach the log's file before the process goes.
  auto settled = std::make_shared<bool>(false);
  [](std::shared_ptr<bool> settled) -> QCoro::Task<void> {
    auto settling = DiagnosticLog::instance().whenWritesSettled();
    co_await std::move(settling);
    *settled = true;
  }(settled);
  turnLoopUntil([settled] { return *settled; }, kQuitLogSettleLimit);
}

}  // namespace quorvane::desktop
