#include "runner/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include "core/platform/paths/app_paths.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/process/termination_signals.h"
#include "desktop/platform/desktop_app_version.h"
#include "exportkit/jobs/persistent_track_video_export_job_manager.h"
#include "exportkit/render/track_video_chunked_export.h"
#include "runner/channels/desktop_folder_access_channel.h"
#include "runner/channels/desktop_poster_frame_channel.h"
#include "runner/channels/desktop_runtime_channel.h"
#include "runner/channels/desktop_video_audio_extractor.h"
#include "runner/channels/desktop_video_export_channel.h"
#include "runner/channels/host_channel_names.h"
#include "runner/host_log.h"
#include "runner/menus/desktop_menu_localization_controller.h"
#include "runner/menus/host_application_menu.h"
#include "runner/menus/host_menu_layout.h"
#include "runner/power_off_watcher.h"
#include "runner/window_frame.h"

namespace quorvane::host {

MainWindow::MainWindow(channels::BinaryMessenger& messenger, QWidget* parent)
    : QMainWindow(parent),
      messenger_(messenger),
      menuResourceRoot_(QString::fromLatin1(DesktopMenuLocalizationController::kDefaultResourceRoot)) {
  const auto file = hostConfigDirectory() / "host_defaults.ini";
  defaults_ = std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
}

MainWindow::~MainWindow() {
  // Termination signals go back to the plain quit of the event loop once the window is gone.
  setTerminationSignalAction({});
}

void MainWindow::setUp() {
  setWindowTitle(QStringLiteral("Quorvane"));
  setObjectName(QString::fromLatin1(kFrameAutosaveName));
  buildMenus();

  appView_ = new QWidget(this);
  appView_->setObjectName(QStringLiteral("appView"));
  auto* layout = new QVBoxLayout(appView_);
  layout->setContentsMargins(0, 0, 0, 0);
  setCentralWidget(appView_);

  setMinimumSize(kMinimumFrameSize);
  applyDefaultFrame();
  restoreSavedFrame();
  setGeometry(enforceMinimumSize(geometry()));
  keepFrameOnScreen();
  frameTracking_ = true;

  installChannels();

  powerOffObserver_ = new PowerOffWatcher(this);
  connect(powerOffObserver_, &PowerOffWatcher::willPowerOff, this, &MainWindow::notifySystemWillPowerOff);
  setTerminationSignalAction([window = QPointer<MainWindow>(this)] {
    if (window) {
      window->endForSystem();
    } else {
      QCoreApplication::quit();
    }
  });
}

void MainWindow::buildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("mainMenu"));
  // Non-native so that the bar is part of this window on every desktop, as the one menu of the program.
  bar->setNativeMenuBar(false);
  QMenu* application = bar->addMenu(QStringLiteral("Quorvane"));
  application->setObjectName(QString::fromLatin1(HostApplicationMenu::kIdentifier));
  application->menuAction()->setObjectName(QString::fromLatin1(HostApplicationMenu::kIdentifier));
  std::vector<MenuItemTemplate> standardMenus = hostStandardMenus(*this);
  for (const auto& menu : standardMenus) appendMenu(*bar, menu);

  // The templates are taken before any retitling, so every later request starts from the start-up titles.
  desktopMenuLocalizationController_ =
      std::make_unique<DesktopMenuLocalizationController>(bar, std::move(standardMenus), menuResourceRoot_);
  HostApplicationMenu::Actions actions;
  actions.about = [this] { showAbout(); };
  // Quitting from the menu takes the same path as closing the window.
  actions.quit = [this] { close(); };
  actions.title = [controller = desktopMenuLocalizationController_.get()](const QString& key) {
    return controller->title(key);
  };
  applicationMenu_ = new HostApplicationMenu(messenger_, *application, std::move(actions), this);
  // A language without a table keeps the titles the bar was built with.
  if (desktopMenuLocalizationController_->localize(bar,
                                                   DesktopMenuLocalizationController::resolvedInitialLanguageCode())) {
    applicationMenu_->rebuild();
  }
}

void MainWindow::showAbout() {
  const QString name = QStringLiteral("Quorvane");
  const QString version = QString::fromLatin1(desktop::DesktopAppVersion::kCompiledVersion.data(),
                                              qsizetype(desktop::DesktopAppVersion::kCompiledVersion.size()));
  const QString build = QString::fromLatin1(desktop::DesktopAppVersion::kCompiledBuildId.data(),
                                            qsizetype(desktop::DesktopAppVersion::kCompiledBuildId.size()));
  const QString title = desktopMenuLocalizationController_
                            ? desktopMenuLocalizationController_->title(QStringLiteral("About APP_NAME"))
                            : name;
  QMessageBox::about(this, title, QStringLiteral("<b>%1</b><br>%2 (%3)").arg(name, version, build));
}

void MainWindow::installChannels() {
  // The order is fixed: export, audio, poster frame, runtime, folder access,
  // menu localisation, app exit.
  // Export jobs are persisted and rendered in 10 s chunks by the job manager; "renderVideo" renders a request
  // with a main video plan in chunks, any other in one pass, outside the queue. Both keep the machine awake.
  videoExportChannel_ = new DesktopVideoExportChannel(
      messenger_,
      std::make_shared<exportkit::PersistentTrackVideoExportJobManager>(
          exportkit::PersistentTrackVideoExportJobManager::hostOptions(
              std::make_shared<exportkit::FfmpegTrackVideoChunkedRenderer>())),
      std::make_shared<exportkit::DirectTrackVideoExportRenderer>(), this);
  videoAudioExtractor_ = new DesktopVideoAudioExtractor(messenger_, this);
  posterFrameChannel_ = new DesktopPosterFrameChannel(messenger_, this);
  runtimeChannel_ = new DesktopRuntimeChannel(messenger_, this);
  folderAccessChannel_ = new DesktopFolderAccessChannel(messenger_, this, this);
  desktopMenuLocalizationController_->registerWith(messenger_);
  // The host only sends on the exit channel.
  appExitChannel_ = std::make_unique<channels::MethodChannel>(messenger_, kAppExitChannel);
}

void MainWindow::notifySystemWillPowerOff() {
  if (!appExitChannel_) return;
  appExitChannel_->invokeMethod("systemWillPowerOff");
}

void MainWindow::endForSystem() {
  if (endRequestedAt_) return;
  endRequestedAt_ = std::chrono::steady_clock::now();
  qCInfo(hostLog) << "The system asked the program to end.";
  // The application quits without asking and lets its work end whole; then the window's close ends the loop.
  if (appExitChannel_) appExitChannel_->invokeMethod("systemWillQuit");
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
  // Nothing keeps the program past its end wait: a dialog or a question that still holds the window is left.
  QTimer::singleShot(kEndWait, this, [] {
    qCWarning(hostLog) << "The program was still ending when its end wait ran out; it ends now.";
    QCoreApplication::exit(0);
  });
}

void MainWindow::applyDefaultFrame() {
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    resize(defaultFrameSize(std::nullopt, size()));
    return;
  }
  const QRect visible = screen->availableGeometry();
  setGeometry(centredFrame(defaultFrameSize(visible.size(), size()), visible));
}

void MainWindow::restoreSavedFrame() {
  const QVariant saved = defaults_->value(QString::fromLatin1(kFrameAutosaveName));
  if (!saved.canConvert<QRect>()) return;
  const QRect frame = saved.toRect();
  if (frame.isValid()) setGeometry(frame);
}

void MainWindow::keepFrameOnScreen() {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return;
  std::vector<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
  const QRect placed = frameOnScreens(geometry(), screens, primary->availableGeometry());
  if (placed != geometry()) setGeometry(placed);
}

void MainWindow::saveFrame() {
  if (!frameTracking_ || isMaximized() || isFullScreen()) return;
  if (frameSavingAllowed_ && !frameSavingAllowed_()) return;
  prepareSettingsFileForWrite(defaults_->fileName().toStdString());
  defaults_->setValue(QString::fromLatin1(kFrameAutosaveName), geometry());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  saveFrame();
  if (quitRequested_) {
    // The application's own quit closes its windows; let it.
    event->accept();
    return;
  }
  // Closing the window is a request to quit; the window stays until the program ends.
  quitRequested_ = true;
  event->ignore();
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (isVisible()) saveFrame();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isVisible()) saveFrame();
}

}  // namespace quorvane::host
