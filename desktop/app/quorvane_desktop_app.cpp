#include "desktop/app/quorvane_desktop_app.h"

#include "desktop/app/startup_paint_marker.h"
#include "desktop/features/background_tasks/background_tasks_page.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/features/account/presentation/desktop_auth_view_model.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/desktop_menu_bar.h"
#include "desktop/app/desktop_dialog_focus_return.h"
#include "desktop/app/desktop_modal_route_observer.h"
#include "desktop/app/desktop_root_task_centre.h"
#include "desktop/features/account/desktop_auth_gate.h"
#include "core/features/bug_report/data/bug_report_package_builder.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "desktop/features/bug_report/desktop_bug_report_app_info.h"
#include "desktop/features/bug_report/desktop_bug_report_dialog.h"
#include "desktop/features/community/community_page.h"
#include "desktop/features/import/desktop_session_footage_flow.h"
#include "desktop/features/session_import/desktop_session_import_dialog.h"
#include "desktop/features/session_video/imported_video_auto_sync_queue.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/settings/desktop_settings_page.h"
#include "desktop/features/overlay_layouts/desktop_layouts_page.h"
#include "desktop/features/video/desktop_space_play_pause.h"
#include "desktop/platform/qt_translations.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/features/track_map/map_tile_loader.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_snack_bar_host.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

using account::DesktopAuthStatus;

QString rootText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::shared_ptr<const l10n::AppLocalizations> catalogueFor(settings::AppLanguagePreference preference) {
  return l10n::lookupAppLocalizations(l10n::resolveAppLocale(preference, l10n::systemPreferredLocales()));
}

const char* authStatusName(DesktopAuthStatus status) {
  switch (status) {
    case DesktopAuthStatus::checking: return "checking";
    case DesktopAuthStatus::signedOut: return "signedOut";
    case DesktopAuthStatus::signedIn: return "signedIn";
  }
  return "checking";
}

// Runs the import command for the sessions page and answers the page once the dialog has closed, whatever
// it stored (nothing after Done on an empty review, the back arrow or Escape), so its command comes back.
QCoro::Task<void> importForSessionsPage(DesktopSessionImportCommand command, QPointer<QWidget> context,
                                        std::shared_ptr<session_import::SessionImportController> controller,
                                        std::function<void(std::vector<std::string>)> done) {
  auto ids = std::make_shared<std::vector<std::string>>();
  auto running = command.run(context, std::move(controller),
                             [ids](std::vector<SessionRecordingSummary> saved) -> QCoro::Task<void> {
                               for (const auto& summary : saved) ids->push_back(summary.id);
                               co_return;
                             });
  auto outcome = co_await settle(std::move(running));
  if (outcome.failed()) {
    AppLog::of("desktop.session_import")
        .warning("Session import ended with a failure.", {{"type", db::errorTypeName(outcome.error)}});
  }
  if (done) done(std::move(*ids));
}

}  // namespace

QCoro::Task<void> runDesktopUpdateCheck(DesktopSnackBarHost& messages, QString unavailableText,
                                        DesktopUpdater* updater) {
  QPointer<DesktopSnackBarHost> host(&messages);
  bool handedOver = false;
  if (updater != nullptr) {
    auto checking = updater->checkNow(false);
    handedOver = co_await std::move(checking);
  }
  if (handedOver || !host) co_return;
  host->showMessage(unavailableText);
}

QuorvaneDesktopApp::QuorvaneDesktopApp(const DesktopAppServices& services, channels::BinaryMessenger* messenger,
                                       QWidget* parent, DesktopRootTaskCentre* taskCentre)
    : QWidget(parent),
      currentRoute_([](const std::string& route) { auto publishing = AppObservability::setCurrentRoute(route); }),
      errorReportConsent_(services.errorReportConsent),
      updater_(services.updater.get()),
      layoutStore_(services.shellLayoutStore.get()),
      exitGuard_(services.exitGuard.get()),
      taskCentre_(taskCentre),
      appVersion_(services.appVersion),
      languagePreference_(services.languagePreference),
      saveLanguagePreference_(services.saveLanguagePreference),
      services_(&services) {
  setObjectName(QStringLiteral("rootView"));
  if (qApp != nullptr) desktopTheme().applyTo(*qApp);

  const auto catalogue = catalogueFor(languagePreference_);
  setLayoutDirection(catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  l10n::LocalizationScope::install(this, catalogue);
  applyQtOwnTranslations(catalogue->localeName());

  auth_ = std::make_unique<account::DesktopAuthViewModel>(services.authRepository, services.customTokenAuthenticator,
                                                          services.desktopLinkClient);
  modalRoutes_ = new DesktopModalRouteObserver(*this, currentRoute_);
  new DesktopDialogFocusReturn(*this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  messages_ = new DesktopSnackBarHost(*this);
  gate_ = new DesktopAuthGate(
      auth_.get(), services.errorReportConsent, [this] { checkForUpdates(); },
      [this](QWidget* parent) -> QWidget* { return buildShell(parent); }, this);
  // The space bar plays and pauses whatever playable view is on screen, once no focused control used it.
  spacePlayPause_ = new DesktopSpacePlayPause(gate_, this);
  layout->addWidget(spacePlayPause_);
  if (messenger != nullptr) menuBar_ = new DesktopMenuBar(*messenger, *this);

  // Without its cloud nobody can sign in here: the sign-in page says why and opens the local library.
  if (!services.cloud.isAvailable()) {
    gate_->setCloudOutage(services.cloud.isDamaged() ? DesktopCloudOutage::damaged : DesktopCloudOutage::unusable);
  }
  connect(auth_.get(), &account::DesktopAuthViewModel::changed, this, &QuorvaneDesktopApp::onAuthChanged);
  connect(gate_, &DesktopAuthGate::pageChanged, this, &QuorvaneDesktopApp::followGate);
  onAuthChanged();
  if (exitGuard_ != nullptr) {
    exitGuard_->setGate([this](DesktopExitReason reason) { return confirmExit(reason); });
  }
  if (taskCentre_ != nullptr) {
    taskCentre_->attachNotifier([this] { return l10n::appLocalizationsOf(this); }, [this] { openBackgroundTasks(); });
  }
}

QuorvaneDesktopApp::~QuorvaneDesktopApp() {
  disposed_ = true;
  *alive_ = false;
  lifecycleReport_.dispose();
  // Quitting no longer asks once the window is gone.
  if (exitGuard_ != nullptr) exitGuard_->setGate({});
  if (taskCentre_ != nullptr) taskCentre_->detachNotifier();
  // The gate's pages hold the view model; they go before it does.
  delete gate_;
  gate_ = nullptr;
  auth_->dispose();
  // Qt's own texts were the window's language; without the window they go back to Qt's English.
  applyQtOwnTranslations("en");
}

DesktopShell* QuorvaneDesktopApp::shell() const {
  return gate_ == nullptr ? nullptr : qobject_cast<DesktopShell*>(gate_->shell());
}

// Built each time a member arrives.
DesktopShell* QuorvaneDesktopApp::buildShell(QWidget* parent) {
  DesktopShellInputs inputs;
  inputs.localizations = l10n::LocalizationScope::of(this)->sharedLocalizations();
  inputs.currentRoute = &currentRoute_;
  inputs.layoutStore = layoutStore_;
  inputs.resolveVersion = [version = appVersion_](std::function<void(QString, QString)> answer) {
    answer(QString::fromStdString(version.version), QString::fromStdString(version.buildId));
  };
  if (const auto& session = auth_->session()) {
    DesktopAccount account;
    if (session->email) account.email = QString::fromStdString(*session->email);
    if (session->displayName) account.displayName = QString::fromStdString(*session->displayName);
    inputs.account = account;
  }
  inputs.signOut = [auth = auth_.get()] { auto signingOut = auth->signOut(); };
  inputs.messages = messages_;
  if (updater_ != nullptr) inputs.updater = updater_;
  if (services_->taskCentre) {
    if (taskStatus_ == nullptr) taskStatus_ = new background_tasks::BackgroundTaskStatusSource(services_->taskCentre.get(), this, this);
    inputs.tasks = taskStatus_;
  }
  inputs.checkForUpdates = [this] { checkForUpdates(); };
  inputs.pageFactory = [this](DesktopDestination destination, DesktopShell& shell) -> QWidget* {
    if (destination == DesktopDestination::settings) return new DesktopSettingsPage(settingsPageInputs());
    if (destination == DesktopDestination::sessions && services_->sessionLibrary) {
      auto* page = new SessionsPage(sessionsPageInputs(shell));
      markSessionsPagePaint(page, [page] { return !page->state().isLoading(); });
      return page;
    }
    if (destination == DesktopDestination::tasks && services_->taskCentre) {
      QPointer<DesktopShell> target(&shell);
      return new background_tasks::BackgroundTasksPage(services_->taskCentre.get(), layoutStore_,
                                                       [target](const QString& sessionId) {
                                                         if (target) auto opening = target->openSession(sessionId);
                                                       });
    }
    if (destination == DesktopDestination::community) {
      QPointer<DesktopShell> target(&shell);
      CommunityPage::Inputs page;
      page.community = services_->community;
      page.comparisonLapSources = services_->comparisonLapSources;
      page.layoutStore = services_->shellLayoutStore.get();
      page.onPlaceChanged = [this](const std::string& place) { currentRoute_.showPlace("community", place); };
      page.showMessage = [target](const QString& text) {
        if (target) target->showMessage(text);
      };
      return new CommunityPage(std::move(page));
    }
    if (destination == DesktopDestination::layouts && services_->videoOverlayLayouts) {
      QPointer<DesktopShell> target(&shell);
      return new DesktopLayoutsPage({*services_->videoOverlayLayouts, &shell.unsavedWorkGuard(),
                                     [target](const QString& text) {
                                       if (target) target->showMessage(text);
                                     }});
    }
    return nullptr;
  };
  inputs.openSessionInSessions = [this](const QString& sessionId) {
    sessionsNavigator_.openSession(sessionId.toStdString());
  };
  inputs.readySessionInSessions = [this](const QString& sessionId) {
    return sessionsNavigator_.readySession(sessionId.toStdString());
  };
  // Sessions shown at a day, a session or a lap: its sidebar item leads back to the library.
  inputs.returnToFirstLevel = [this](DesktopDestination destination) {
    if (destination != DesktopDestination::sessions || shell() == nullptr) return;
    if (auto* page = qobject_cast<SessionsPage*>(shell()->page(DesktopDestination::sessions))) page->returnToLibrary();
  };
  // The bug button exists only when the backend started and bug reports can reach its intake.
  if (services_->bugReportRepository) {
    inputs.reportBug = [this, repository = services_->bugReportRepository, sink = services_->bugReportFeedbackSink] {
      if (!bugReportBuilder_) {
        bugReportBuilder_ = std::make_shared<bug_report::BugReportPackageBuilder>(
            DiagnosticLog::instance(), [] { return desktopBugReportAppInfo(); });
      }
      auto showing = showDesktopBugReportDialog(QPointer<QWidget>(this), sink, bugReportBuilder_, repository);
    };
  }
  return new DesktopShell(std::move(inputs), parent);
}

SessionsPageInputs QuorvaneDesktopApp::sessionsPageInputs(DesktopShell& shell) {
  const DesktopAppServices& services = *services_;
  SessionsPageInputs page;
  page.library = services.sessionLibrary;
  page.catalog = services.trackCatalog;
  page.navigator = &sessionsNavigator_;
  page.layoutStore = services.shellLayoutStore.get();
  page.units = services.displayUnits.units;
  page.footage = services.videoClipResolver;
  page.sessionAudioRuntime = services.sessionAudioRuntime;
  page.sessionImport = services.footageImports.get();
  page.videoExport = services.videoExport;
  page.sessionDataExport = services.sessionDataExport;
  if (auto links = services.videoLinkStore) {
    page.deleteVideo = [links](SessionRecordingSummary session) { return links->deleteVideo(std::move(session)); };
  }
  page.createLapAnalysisViewModel = services.lapAnalysisViewModelFactory;
  page.createSessionVideoViewModel = services.sessionVideoViewModelFactory;
  page.chaseMapLayerBuilder = services.chaseMapLayerBuilder;
  // The session page's video workspace: picked media go through the footage import queue.
  if (auto imports = services.footageImports) {
    page.videoSection.importPickedFiles = [imports](std::vector<std::string> paths, SessionRecordingSummary session) {
      return imports->importPickedFiles(std::move(paths), std::move(session));
    };
    page.videoSection.isScanningFor = [imports](const std::string& sessionId) { return imports->isScanningFor(sessionId); };
  }
  page.videoSection.importedVideoAutoSync = services.importedVideoAutoSyncQueue;
  page.videoSection.cameraClockLedger = services.cameraClockLedgerStore;
  page.videoSection.clipAudioExtractor = services.clipAudioExtractor;
  page.videoSection.makeAudioController = services.makeSessionAudioController;
  page.comparisonLapSources = services.comparisonLapSources;
  page.onPlaceChanged = [this](const std::string& place) { currentRoute_.showPlace("sessions", place); };
  QPointer<DesktopShell> target(&shell);
  page.showMessage = [target](const QString& text) {
    if (target) target->showMessage(text);
  };
  page.videoSection.mapTileOrigin = configuredMapTileOrigin();
  page.videoSection.openBackgroundTasks = [target] {
    if (target) target->openBackgroundTasks();
  };
  page.deleteSession = services.sessionLibraryActions.deleteSession;
  // Footage comes in through the one import queue: the day's "Import videos" and the session's "Add media".
  if (auto imports = services.footageImports) {
    page.footageImports = imports.get();
    page.footageImport = new DesktopFootageImportStatus(imports.get(), this);
  }
  // A day import's footage is synced unattended, one session after another, through the unattended queue.
  if (auto queue = services.importedVideoAutoSyncQueue; queue && services.videoClipResolver) {
    page.syncImportedVideo = [queue, clips = services.videoClipResolver](
                                 SessionRecordingSummary session, std::set<std::string> groupsBefore)
        -> QCoro::Task<std::optional<DesktopImportedVideoSyncResult>> {
      auto resolving = clips->clipsFor(session);
      const std::vector<SessionVideoClip> resolved = co_await std::move(resolving);
      ImportedVideoAutoSyncRequest request{session, {}, std::move(groupsBefore)};
      for (const auto& clip : resolved) request.clips.push_back({clip.chapterIndex, clip.groupId, clip.file.string()});
      auto syncing = queue->enqueue(std::move(request));
      const std::optional<ImportAutoSyncResult> result = co_await std::move(syncing);
      if (!result) co_return std::nullopt;
      co_return DesktopImportedVideoSyncResult{result->searched, result->appliedSource};
    };
  }
  // The background task centre follows the page's automatic syncs while the page lives.
  if (auto centre = services.taskCentre) {
    page.registerAutoSync = [centre = std::weak_ptr(centre)](QPointer<DesktopImportedVideoAutoSync> autoSync) {
      if (auto held = centre.lock()) held->setAutoSync(std::move(autoSync));
    };
  }
  // "Import session" opens the import dialog over the window; the page reloads and selects what was saved.
  if (auto controller = services.sessionLibraryActions.importController) {
    page.importSessions = [this, controller](std::function<void(std::vector<std::string>)> done) {
      auto running = importForSessionsPage(sessionImport_, QPointer<QWidget>(this), controller, std::move(done));
    };
  }
  return page;
}

DesktopSettingsPageInputs QuorvaneDesktopApp::settingsPageInputs() {
  const DesktopAppServices& services = *services_;
  DesktopSettingsPageInputs page;
  if (services.updater) page.updater = std::make_shared<DesktopUpdaterTrackSource>(*services.updater);
  page.updateTrackStore = services.updateTrackStore.get();
  page.languagePreference = languagePreference_;
  page.setLanguagePreference = [this](settings::AppLanguagePreference preference) {
    return setLanguagePreference(preference);
  };
  page.mediaImportDefaults = services.mediaImportDefaults.get();
  if (auto exports = services.videoExportService) {
    page.videoExportCodecStore = services.videoExportCodecStore;
    page.hevcSupportQuery = [exports]() -> QCoro::Task<bool> {
      const auto capabilities = co_await exports->videoExportCapabilities();
      co_return capabilities.supportsHevcExport;
    };
  }
  page.errorReportConsent = services.errorReportConsent;
  page.agentAccess = services.agentAccess;
  page.diagnosticLog = &DiagnosticLog::instance();
  QPointer<DesktopSnackBarHost> host(messages_);
  page.snackBarHost = [host](const QString& text) {
    if (host) host->showMessage(text);
  };
  page.resolveVersion = [version = services.appVersion] { return version; };
  return page;
}

// A member who leaves takes their task list along; a start that was never signed in clears nothing.
void QuorvaneDesktopApp::onAuthChanged() {
  const DesktopAuthStatus status = auth_->status();
  if (wasSignedIn_ && status == DesktopAuthStatus::signedOut && taskCentre_ != nullptr) taskCentre_->clearForSignOut();
  wasSignedIn_ = status == DesktopAuthStatus::signedIn;
  followGate();
}

bool QuorvaneDesktopApp::showsWorkspace() const {
  return auth_->status() == DesktopAuthStatus::signedIn || (gate_ != nullptr && gate_->showsWorkspaceWithoutMember());
}

void QuorvaneDesktopApp::followGate() {
  currentRoute_.showGate(showsWorkspace()
                             ? std::nullopt
                             : std::optional<std::string>(std::string("auth.") + authStatusName(auth_->status())));
  updateMenu();
}

// Settings and background tasks belong to the workspace, sign-out to a member; at the sign-in page the menu
// offers the update check alone.
void QuorvaneDesktopApp::updateMenu() {
  if (menuBar_ == nullptr) return;
  DesktopMenuBarInputs menu;
  menu.checkForUpdates = [this] { checkForUpdates(); };
  if (showsWorkspace()) {
    menu.openBackgroundTasks = [this] { openBackgroundTasks(); };
    menu.openSettings = [this] { openSettings(); };
  }
  if (auth_->status() == DesktopAuthStatus::signedIn) {
    menu.signOut = [auth = auth_.get()] { auto signingOut = auth->signOut(); };
  }
  menuBar_->setInputs(std::move(menu));
}

void QuorvaneDesktopApp::openSettings() {
  if (DesktopShell* current = shell()) auto selecting = current->selectDestination(DesktopDestination::settings);
}

void QuorvaneDesktopApp::openBackgroundTasks() {
  if (DesktopShell* current = shell()) current->openBackgroundTasks();
}

void QuorvaneDesktopApp::checkForUpdates() {
  const auto& texts = l10n::l10n(this);
  // Without a feed there is nothing to check: such a build is updated by the package manager.
  const QString unavailable = rootText(updater_ != nullptr ? texts.desktopUpdatesUnavailable()
                                                           : texts.desktopUpdatesFromPackageManager());
  auto checking = runDesktopUpdateCheck(*messages_, unavailable, updater_);
}

QCoro::Task<void> QuorvaneDesktopApp::setLanguagePreference(settings::AppLanguagePreference preference) {
  if (preference == languagePreference_) co_return;
  // A refused save throws here and the language stays as it was.
  if (saveLanguagePreference_) saveLanguagePreference_(preference);
  languagePreference_ = preference;
  applyLanguage();
}

// Every screen below the scope reads its texts again on the change; the native menus follow through the
// menu bar.
void QuorvaneDesktopApp::applyLanguage() {
  const auto catalogue = catalogueFor(languagePreference_);
  auto* scope = l10n::LocalizationScope::of(this);
  setLayoutDirection(catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  // Qt's own texts (file panels, standard buttons) follow too.
  applyQtOwnTranslations(catalogue->localeName());
  if (scope->localizations().localeName() == catalogue->localeName()) return;
  scope->setLocalizations(catalogue);
  // Screens that read their texts again on QEvent::LanguageChange hear of every switch, also one that
  // installs no Qt catalogue (to English, Thai or Indonesian) and so posts no such event of its own.
  QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::LanguageChange));
}

// With the system's language in effect, a change of the system's locale is followed.
void QuorvaneDesktopApp::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange && languagePreference_ == settings::AppLanguagePreference::system) {
    applyLanguage();
  }
}

QCoro::Task<bool> QuorvaneDesktopApp::confirmExit(DesktopExitReason reason) {
  // No window to ask over (not shown yet, or gone): quit without asking.
  if (disposed_ || !isVisible() || taskCentre_ == nullptr) co_return true;
  auto asking = taskCentre_->confirmQuit(*this, reason);
  const bool quit = co_await std::move(asking);
  co_return quit;
}

// The prompt waits for the first frame, so the window is on screen behind it.
void QuorvaneDesktopApp::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (std::exchange(askedAfterFirstFrame_, true)) return;
  if (!errorReportConsent_ || errorReportConsent_->answer() != ErrorReportConsentAnswer::unasked) return;
  QTimer::singleShot(0, this, [this] {
    auto asking = askForErrorReportConsent(QPointer<QWidget>(this), errorReportConsent_);
  });
}

}  // namespace quorvane::desktop
